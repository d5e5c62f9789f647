#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "support/CommaLocale.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;

namespace
{
    const char* const allIds[] = { "tube_type", "activation", "release", "threshold",
                                   "ceiling", "stereo_link", "peak_link", "tube_makeup", "true_peak",
                                   "oversampling" };

    // A host chunk around arbitrary text: magic, a stored length, the bytes, a zero byte.
    juce::MemoryBlock makeChunk (const juce::String& xml, int storedLength)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (storedLength);
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock makeChunk (const juce::String& xml)
    {
        return makeChunk (xml, (int) xml.getNumBytesAsUTF8());
    }

    // A state that sets the release to 200 ms, padded with spaces to exactly `numBytes` bytes.
    juce::String stateOfLength (int numBytes)
    {
        const juce::String head ("<zel_palnor><PARAM id=\"release\" value=\"200.0\"/>"), tail ("</zel_palnor>");
        const auto text = head + juce::String::repeatedString (" ", numBytes - (int) (head.getNumBytesAsUTF8() + tail.getNumBytesAsUTF8())) + tail;
        jassert (text.getNumBytesAsUTF8() == (size_t) numBytes);
        return text;
    }

    std::vector<float> allValues (DynamicsAudioProcessor& processor)
    {
        std::vector<float> values;
        for (auto* id : allIds)
            values.push_back (getPlain (processor, id));
        return values;
    }

    void setSomething (DynamicsAudioProcessor& processor)
    {
        setPlain (processor, "tube_type", 2.0f);
        setPlain (processor, "activation", 123.4f);
        setPlain (processor, "release", 321.0f);
        setPlain (processor, "threshold", -7.5f);
        setPlain (processor, "ceiling", -0.3f);
        setPlain (processor, "stereo_link", 12.0f);
        setPlain (processor, "peak_link", 99.9f);
        setPlain (processor, "tube_makeup", 1.0f);
    }
}

TEST (PluginState, chunkIsMagicLengthOneLineXmlAndZeroByte)
{
    DynamicsAudioProcessor processor;
    juce::MemoryBlock chunk;
    chunk.append ("previous contents", 17);
    processor.getStateInformation (chunk);

    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    const auto xml = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_FALSE (xml.containsChar ('\n'));
    EXPECT_FALSE (xml.startsWith ("<?xml"));
    EXPECT_TRUE (xml.startsWith ("<zel_palnor>"));
    EXPECT_TRUE (xml.contains ("<PARAM id=\"release\" value=\"50.0\"/>"));
    EXPECT_TRUE (xml.contains ("<PARAM id=\"stereo_link\" value=\"80.0\"/>"));
    EXPECT_TRUE (xml.contains ("<PARAM id=\"peak_link\" value=\"80.0\"/>"));
    EXPECT_TRUE (xml.contains ("<PARAM id=\"threshold\" value=\"0.0\"/>"));

    auto parsed = juce::parseXML (xml);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getNumChildElements(), (int) std::size (allIds));
}

TEST (PluginState, roundTripsIntoASecondInstance)
{
    DynamicsAudioProcessor first, second;
    setSomething (first);
    juce::MemoryBlock chunk;
    first.getStateInformation (chunk);
    second.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (allValues (second), allValues (first));
    // The signal path follows the restored parameters.
    EXPECT_EQ (second.engine.tubeType.load(), 2.0f);
    EXPECT_EQ (second.engine.ceilingGain.load(), first.engine.ceilingGain.load());
    EXPECT_EQ (second.engine.envelopes[2].releaseCoefficient.load(), first.engine.envelopes[2].releaseCoefficient.load());
}

TEST (PluginState, rootNameIsComparedWithoutRegardToCase)
{
    DynamicsAudioProcessor processor;
    const auto chunk = makeChunk ("<ZEL_PALNOR><PARAM id=\"release\" value=\"200.0\"/></ZEL_PALNOR>");
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (getPlain (processor, "release"), 200.0f);
}

TEST (PluginState, badChunksChangeNothing)
{
    const juce::String goodXml ("<zel_palnor><PARAM id=\"release\" value=\"200.0\"/></zel_palnor>");
    struct Case { const char* what; juce::MemoryBlock chunk; };
    std::vector<Case> cases;
    cases.push_back ({ "eight bytes", makeChunk ({}, 0) });
    cases.back().chunk.setSize (8);
    cases.push_back ({ "length zero", makeChunk (goodXml, 0) });
    cases.push_back ({ "negative length", makeChunk (goodXml, -5) });
    cases.push_back ({ "malformed xml", makeChunk ("<zel_palnor><PARAM id=\"release\" value=\"200.0\"") });
    cases.push_back ({ "wrong root", makeChunk ("<other><PARAM id=\"release\" value=\"200.0\"/></other>") });
    cases.push_back ({ "not xml", makeChunk ("release=200") });
    auto wrongMagic = makeChunk (goodXml);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    cases.push_back ({ "wrong magic", wrongMagic });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DynamicsAudioProcessor processor;
        setSomething (processor);
        const auto before = allValues (processor);
        processor.setStateInformation (c.chunk.getData(), (int) c.chunk.getSize());
        EXPECT_EQ (allValues (processor), before);
    }
}

TEST (PluginState, lengthLargerThanTheDataIsCutToTheDataPresent)
{
    DynamicsAudioProcessor processor;
    const juce::String xml ("<zel_palnor><PARAM id=\"release\" value=\"200.0\"/></zel_palnor>");
    auto chunk = makeChunk (xml, 100000);
    chunk.setSize (chunk.getSize() - 1); // no zero byte either
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (getPlain (processor, "release"), 200.0f);
}

TEST (PluginState, partialChunksSetOnlyWhatTheyNameAndBringValuesIntoRange)
{
    DynamicsAudioProcessor processor;
    setSomething (processor);
    const auto before = allValues (processor);

    // Only release: the other seven keep their values.
    auto chunk = makeChunk ("<zel_palnor><PARAM id=\"release\" value=\"200.0\"/><PARAM id=\"nonsense\" value=\"3\"/></zel_palnor>");
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    auto after = allValues (processor);
    EXPECT_EQ (after[2], 200.0f);
    after[2] = before[2];
    EXPECT_EQ (after, before);

    // Unknown children stay in the tree and are written out again.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8).contains ("nonsense"));

    // Found by the fuzzer: an attribute named with a letter beyond ASCII is XML, but the
    // framework's reader (which earlier versions read states with) refuses it, so a kept child
    // drops it and every written state stays readable there.
    chunk = makeChunk (juce::String::fromUTF8 ("<zel_palnor><PARAM id=\"other\" value=\"1\" v\xd9\xa1l=\"2\"/></zel_palnor>"));
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    processor.getStateInformation (saved);
    const auto written = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9));
    ASSERT_NE (written, nullptr);
    auto* other = written->getChildByAttribute ("id", "other");
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->getStringAttribute ("value"), "1");
    EXPECT_EQ (other->getNumAttributes(), 2);

    // Also found by the fuzzer: kept children can make the written state longer than the text
    // they came in (">" is written escaped, four bytes each), past what a state may be.
    // They are dropped then, so the written state reads back.
    chunk = makeChunk ("<zel_palnor><PARAM id=\"release\" value=\"300.0\"/><PARAM id=\"other\" value=\""
                       + juce::String::repeatedString (">", 1100) + "\"/></zel_palnor>");
    ASSERT_LT (chunk.getSize(), (size_t) PluginState::maximumStateBytes);
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (allValues (processor)[2], 300.0f);
    processor.getStateInformation (saved);
    EXPECT_FALSE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8).contains ("other"));
    EXPECT_TRUE (PluginState::readChunk (processor.valueTreeState, saved.getData(), (int) saved.getSize()));

    // A PARAM without value keeps its value; out-of-range values are clamped; values between
    // steps are snapped.
    chunk = makeChunk ("<zel_palnor><PARAM id=\"threshold\"/><PARAM id=\"activation\" value=\"2000\"/>"
                       "<PARAM id=\"release\" value=\"12.34\"/><PARAM id=\"ceiling\" value=\"-99\"/></zel_palnor>");
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (getPlain (processor, "threshold"), -7.5f);
    EXPECT_EQ (getPlain (processor, "activation"), 1000.0f);
    EXPECT_FLOAT_EQ (getPlain (processor, "release"), 12.3f);
    EXPECT_EQ (getPlain (processor, "ceiling"), -15.0f);
    EXPECT_EQ (processor.engine.tubeMix.load(), 10.0f);

}

TEST (PluginState, applyingAStateLeavesNoUndoHistory)
{
    DynamicsAudioProcessor processor;
    processor.undoManager.beginNewTransaction();
    processor.valueTreeState.state.setProperty ("scratch", 1, &processor.undoManager);
    ASSERT_TRUE (processor.undoManager.canUndo());

    auto chunk = makeChunk ("<zel_palnor><PARAM id=\"release\" value=\"200.0\"/></zel_palnor>");
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FALSE (processor.undoManager.canUndo());

    processor.valueTreeState.state.setProperty ("scratch", 2, &processor.undoManager);
    ASSERT_TRUE (processor.undoManager.canUndo());
    ASSERT_TRUE (PluginState::applyStateText (processor.valueTreeState, PluginState::createStateText (processor.valueTreeState)));
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST (PluginState, stateTextIsOneCrLfLinePerParameterAndAppliesBack)
{
    DynamicsAudioProcessor processor;
    const auto text = PluginState::createStateText (processor.valueTreeState);

    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    // A line per parameter between the root's two, each ending in CR LF, and nothing after the last.
    const auto numLines = (int) std::size (allIds) + 2;
    ASSERT_EQ (lines.size(), numLines + 1);
    EXPECT_TRUE (lines[numLines].isEmpty());
    for (int i = 0; i < numLines; ++i)
        EXPECT_TRUE (lines[i].endsWithChar ('\r')) << i;
    EXPECT_EQ (lines[0], "<zel_palnor>\r");
    EXPECT_EQ (lines[numLines - 1], "</zel_palnor>\r");
    for (int i = 1; i < numLines - 1; ++i)
    {
        EXPECT_TRUE (lines[i].startsWith ("  <PARAM id=\"")) << lines[i];
        EXPECT_FALSE (lines[i].startsWith ("   ")) << lines[i];
    }
    EXPECT_EQ (text, PluginState::createStateText (processor.valueTreeState));

    // Round trip through the text form.
    DynamicsAudioProcessor other;
    setSomething (other);
    ASSERT_TRUE (PluginState::applyStateText (processor.valueTreeState, PluginState::createStateText (other.valueTreeState)));
    EXPECT_EQ (allValues (processor), allValues (other));

    // Text that does not parse changes nothing.
    const auto before = allValues (processor);
    EXPECT_FALSE (PluginState::applyStateText (processor.valueTreeState, "<zel_palnor><PARAM"));
    EXPECT_EQ (allValues (processor), before);
}

namespace
{
    juce::MemoryBlock loadStateFile (const char* name)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (juce::File (PALNOR_STATE_FILES).getChildFile (name).loadFileAsData (block)) << name;
        return block;
    }

    bool apply (DynamicsAudioProcessor& processor, const juce::MemoryBlock& chunk)
    {
        return PluginState::readChunk (processor.valueTreeState, chunk.getData(), (int) chunk.getSize());
    }

    juce::String savedXml (DynamicsAudioProcessor& processor)
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation (chunk);
        return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) chunk.getSize() - 9);
    }

    // The value texts the next saved state holds for a parameter, in order.
    juce::StringArray savedValueTexts (DynamicsAudioProcessor& processor, const char* id)
    {
        juce::StringArray texts;
        if (auto xml = juce::parseXML (savedXml (processor)))
            for (auto* child : xml->getChildIterator())
                if (child->getStringAttribute ("id") == id)
                    texts.add (child->getStringAttribute ("value"));
        return texts;
    }

    void setAllToTheirMaximum (DynamicsAudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (1.0f);
    }

    // Largest output sample under a 1 kHz sine peaking at +12 dBFS for one second, or NaN as soon
    // as one sample is not finite.
    float peakUnderLoudSine (DynamicsAudioProcessor& processor)
    {
        processor.prepareToPlay (48000.0, 512);
        auto buffer = makeSine (2, 48000, 48000.0, 1000.0, 4.0f);
        processInBlocks (processor, buffer, 512);
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = buffer.getSample (ch, i);
                if (! std::isfinite (sample))
                    return std::numeric_limits<float>::quiet_NaN();
                peak = std::max (peak, std::abs (sample));
            }
        return peak;
    }
}

TEST (PluginState, everyStateTheProgramHasWrittenLoadsItsValues)
{
    DynamicsAudioProcessor settings;
    setSomething (settings);
    setPlain (settings, "release", 1000.0f);
    setPlain (settings, "ceiling", -0.1f);
    setPlain (settings, "stereo_link", 12.3f);
    DynamicsAudioProcessor commaSettings;
    setSomething (commaSettings);
    setPlain (commaSettings, "release", 12.3f);
    setPlain (commaSettings, "activation", 1000.0f);
    setPlain (commaSettings, "ceiling", -0.1f);
    setPlain (commaSettings, "stereo_link", 12.3f);
    DynamicsAudioProcessor defaults;

    const struct { const char* file; DynamicsAudioProcessor& expected; } cases[] = {
        { "default.chunk", defaults },
        { "settings.chunk", settings },
        // The first releases wrote the framework's own chunk, with an XML declaration.
        { "settings-declaration.chunk", settings },
        // Written in a host with a German locale: "1.000,0" and "12,30000019073486".
        { "settings-comma.chunk", commaSettings },
    };

    // Every one of these states was written before True Peak and the oversampling existed: it
    // loads with both off, as the setting sounded then, even over a plug-in that had them on.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        DynamicsAudioProcessor processor;
        setAllToTheirMaximum (processor);
        EXPECT_TRUE (apply (processor, loadStateFile (c.file)));
        EXPECT_EQ (allValues (processor), allValues (c.expected));
    }

    // A snapshot slot's text, as the editor keeps it.
    DynamicsAudioProcessor processor;
    setPlain (processor, "true_peak", 1.0f);
    setPlain (processor, "oversampling", 2.0f);
    const auto text = loadStateFile ("settings.txt").toString();
    EXPECT_TRUE (PluginState::applyStateText (processor.valueTreeState, text));
    EXPECT_EQ (allValues (processor), allValues (settings));

    // A state that names them sets them like any other parameter.
    setPlain (settings, "true_peak", 1.0f);
    setPlain (settings, "oversampling", 1.0f);
    EXPECT_TRUE (apply (processor, [&] { juce::MemoryBlock chunk; settings.getStateInformation (chunk); return chunk; }()));
    EXPECT_EQ (allValues (processor), allValues (settings));
}

TEST (PluginState, valuesThatDoNotReadAsFiniteNumbersLeaveTheirParameters)
{
    const char* const values[] = { nullptr, "", "abc", "nan", "-nan", "NaN", "inf", "-inf", "Infinity",
                                   "1e999", "-1e400", "12 ms", "0x10", "1e", "--5", "5-", "1 2" };

    for (const auto* value : values)
    {
        SCOPED_TRACE (value == nullptr ? "no value" : value);
        DynamicsAudioProcessor processor;
        setSomething (processor);
        const auto before = allValues (processor);
        const auto attribute = value == nullptr ? juce::String() : " value=\"" + juce::String (value) + "\"";
        const auto chunk = makeChunk ("<zel_palnor><PARAM id=\"release\"" + attribute + "/><PARAM id=\"ceiling\"" + attribute
                                      + "/><PARAM id=\"threshold\"" + attribute + "/></zel_palnor>");

        EXPECT_TRUE (apply (processor, chunk)) << "the rest of the state is taken in";
        EXPECT_EQ (allValues (processor), before);
        EXPECT_EQ (savedValueTexts (processor, "release"), juce::StringArray ("321.0"));
        EXPECT_EQ (savedValueTexts (processor, "threshold"), juce::StringArray ("-7.5"));
    }
}

TEST (PluginState, valuesOutOfRangeOrBetweenStepsAreStoredAsTheParameterHoldsThem)
{
    const struct { const char* id; const char* text; float held; } cases[] = {
        { "activation", "2000", 1000.0f },
        { "ceiling", "-99", -15.0f },
        { "threshold", "1e300", 6.0f },
        { "threshold", "-1e300", -15.0f },
        { "release", "12.34", 12.3f },
        { "release", "0", 2.0f },
        { "tube_type", "3.7", 4.0f },
        { "tube_makeup", "0.2", 0.0f },
        { "peak_link", "-0", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.text);
        DynamicsAudioProcessor processor;
        const auto chunk = makeChunk (juce::String ("<zel_palnor><PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/></zel_palnor>");

        // Twice: the second time the parameter already holds the clamped value and does not
        // change, which is when the tree used to keep the text as given.
        for (int load = 0; load < 2; ++load)
        {
            ASSERT_TRUE (apply (processor, chunk));
            EXPECT_FLOAT_EQ (getPlain (processor, c.id), c.held);
            const auto saved = savedValueTexts (processor, c.id);
            ASSERT_EQ (saved.size(), 1);
            EXPECT_EQ ((float) saved[0].getDoubleValue(), getPlain (processor, c.id)) << saved[0];
        }
    }
}

TEST (PluginState, ofSeveralChildrenForOneParameterTheLastValueThatReadsCounts)
{
    DynamicsAudioProcessor processor;
    const auto chunk = makeChunk ("<zel_palnor><PARAM id=\"release\" value=\"100\"/><PARAM id=\"release\" value=\"200\"/>"
                                  "<PARAM id=\"release\" value=\"nan\"/><PARAM id=\"release\"/></zel_palnor>");
    ASSERT_TRUE (apply (processor, chunk));
    EXPECT_EQ (getPlain (processor, "release"), 200.0f);
    EXPECT_EQ (savedValueTexts (processor, "release"), juce::StringArray ("200.0"));
}

// The length limit holds to the byte, for a host's chunk and for a pasted text alike: a state as
// long as a state may be is taken in, one a byte longer is refused and changes nothing.
TEST (PluginState, aStateUpToTheLengthLimitIsTakenInAndOneByteMoreIsRefused)
{
    for (const auto length : { PluginState::maximumStateBytes, PluginState::maximumStateBytes + 1 })
    {
        const auto text = stateOfLength (length);
        ASSERT_EQ (text.getNumBytesAsUTF8(), (size_t) length);
        const auto takenIn = length <= PluginState::maximumStateBytes;
        SCOPED_TRACE (length);

        DynamicsAudioProcessor fromChunk, fromText;
        EXPECT_EQ (apply (fromChunk, makeChunk (text)), takenIn);
        EXPECT_EQ (PluginState::applyStateText (fromText.valueTreeState, text), takenIn);
        for (auto* processor : { &fromChunk, &fromText })
            EXPECT_EQ (getPlain (*processor, "release"), takenIn ? 200.0f : 50.0f);
    }
}

TEST (PluginState, hostileChunksAreRefusedAndChangeNothing)
{
    // 100,000 nested elements, about 700 KB: the framework's parser recursed once per level.
    juce::String deep ("<zel_palnor>");
    deep << juce::String::repeatedString ("<a>", 100000) << juce::String::repeatedString ("</a>", 100000) << "</zel_palnor>";

    // A well-formed megabyte: the framework's parser took about a second over it.
    const auto large = "<zel_palnor>" + juce::String::repeatedString ("<PARAM id=\"release\" value=\"200.0\"/>", 30000) + "</zel_palnor>";

    struct { const char* what; juce::MemoryBlock chunk; } cases[] = {
        // The root element and printable junk, 366 bytes: the framework's parser never returned.
        { "root and junk", loadStateFile ("junk-after-root.chunk") },
        { "deep", makeChunk (deep) },
        { "large", makeChunk (large) },
        { "one byte too long", makeChunk (stateOfLength (PluginState::maximumStateBytes + 1)) },
        { "entities", makeChunk ("<!DOCTYPE zel_palnor [<!ENTITY a \"200\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                 "<zel_palnor><PARAM id=\"release\" value=\"&a;\"/></zel_palnor>") },
        { "external entity", makeChunk ("<!DOCTYPE zel_palnor [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
                                        "<zel_palnor><PARAM id=\"release\" value=\"&e;\"/></zel_palnor>") },
        { "undeclared entity", makeChunk ("<zel_palnor><PARAM id=\"release\" value=\"&e;\"/></zel_palnor>") },
        { "junk after the root", makeChunk ("<zel_palnor><PARAM id=\"release\" value=\"200.0\"/></zel_palnor>junk") },
        { "not UTF-8", makeChunk (juce::String ("<zel_palnor><PARAM id=\"release\" value=\"200.0\" x=\"?\"/></zel_palnor>")) },
    };

    // A byte that cannot start a UTF-8 sequence, in place of the question mark.
    auto& notUtf8 = cases[std::size (cases) - 1].chunk;
    static_cast<char*> (notUtf8.getData())[8 + 49] = (char) 0xff;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DynamicsAudioProcessor processor;
        setSomething (processor);
        const auto before = PluginState::createStateText (processor.valueTreeState);
        EXPECT_FALSE (apply (processor, c.chunk));
        EXPECT_EQ (PluginState::createStateText (processor.valueTreeState), before);

        // The same text pasted.
        const auto* bytes = static_cast<const char*> (c.chunk.getData());
        const auto text = juce::String::fromUTF8 (bytes + 8, (int) c.chunk.getSize() - 9);
        EXPECT_FALSE (PluginState::applyStateText (processor.valueTreeState, text));
        EXPECT_EQ (PluginState::createStateText (processor.valueTreeState), before);
    }

    // Nesting within the size limit is no harm: what lies deeper than the parameters is dropped.
    DynamicsAudioProcessor processor;
    const auto nested = "<zel_palnor><PARAM id=\"release\" value=\"200.0\">" + juce::String::repeatedString ("<a>", 500)
                        + juce::String::repeatedString ("</a>", 500) + "</PARAM></zel_palnor>";
    EXPECT_TRUE (apply (processor, makeChunk (nested)));
    EXPECT_EQ (getPlain (processor, "release"), 200.0f);
    EXPECT_FALSE (savedXml (processor).contains ("<a"));
}

TEST (PluginState, nonFiniteValuesNeverReachTheParametersOrTheOutput)
{
    // Reported: a NaN ceiling made every sample NaN, a NaN threshold silence, and a NaN link or
    // release stopped the limiting (+11.9 dBFS out of a programme that leaves at 0 dBFS).
    const char* const ids[] = { "ceiling", "threshold", "stereo_link", "peak_link", "release" };
    const char* const values[] = { "nan", "inf", "-inf" };

    for (const auto* id : ids)
        for (const auto* value : values)
        {
            SCOPED_TRACE (juce::String (id) + " " + value);
            DynamicsAudioProcessor processor;
            const auto before = allValues (processor);
            const auto chunk = makeChunk (juce::String ("<zel_palnor><PARAM id=\"") + id + "\" value=\"" + value + "\"/></zel_palnor>");
            EXPECT_TRUE (apply (processor, chunk));
            EXPECT_EQ (allValues (processor), before);

            const auto peak = peakUnderLoudSine (processor);
            EXPECT_LE (peak, 1.0f + 1.0e-6f);
            EXPECT_GT (peak, 0.9f);
        }
}

TEST (PluginState, frameworkDataAfterTheChunkIsIgnoredWhateverItHolds)
{
    // Some formats append the framework's own data; a damaged copy of it changes nothing here.
    auto chunk = loadStateFile ("settings.chunk");
    DynamicsAudioProcessor expected;
    ASSERT_TRUE (apply (expected, chunk));

    juce::Random random (8);
    for (int i = 0; i < 64; ++i)
    {
        const auto junk = (char) random.nextInt (256);
        chunk.append (&junk, 1);
    }

    DynamicsAudioProcessor processor;
    EXPECT_TRUE (apply (processor, chunk));
    EXPECT_EQ (allValues (processor), allValues (expected));
}

TEST (PluginState, writtenWithAPointWhateverTheHostsLocale)
{
    DynamicsAudioProcessor processor;
    setSomething (processor);
    setPlain (processor, "release", 1000.0f);
    setPlain (processor, "ceiling", -0.1f);
    juce::MemoryBlock classicChunk, commaChunk;
    processor.getStateInformation (classicChunk);
    const auto classicText = PluginState::createStateText (processor.valueTreeState);

    DynamicsAudioProcessor other;
    {
        ScopedCommaLocale commaLocale;
        processor.getStateInformation (commaChunk);
        EXPECT_EQ (PluginState::createStateText (processor.valueTreeState), classicText);
        EXPECT_TRUE (apply (other, commaChunk));
    }

    EXPECT_EQ (commaChunk, classicChunk);
    EXPECT_TRUE (classicText.contains ("value=\"1000.0\"")) << classicText;
    EXPECT_EQ (allValues (other), allValues (processor));
}
