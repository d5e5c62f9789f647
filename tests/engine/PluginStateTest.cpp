#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"
#include "engine/PluginState.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    const char* const allIds[] = { "tube_type", "activation", "release", "threshold",
                                   "ceiling", "stereo_link", "peak_link", "tube_makeup" };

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
    EXPECT_EQ (parsed->getNumChildElements(), 8);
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
    EXPECT_EQ (second.tubeType.load(), 2.0f);
    EXPECT_EQ (second.ceilingGain.load(), first.ceilingGain.load());
    EXPECT_EQ (second.envelopes[2].releaseCoefficient.load(), first.envelopes[2].releaseCoefficient.load());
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

    // A PARAM without value sets its default; out-of-range values are clamped; values between
    // steps are snapped.
    chunk = makeChunk ("<zel_palnor><PARAM id=\"threshold\"/><PARAM id=\"activation\" value=\"2000\"/>"
                       "<PARAM id=\"release\" value=\"12.34\"/><PARAM id=\"ceiling\" value=\"-99\"/></zel_palnor>");
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (getPlain (processor, "threshold"), 0.0f);
    EXPECT_EQ (getPlain (processor, "activation"), 1000.0f);
    EXPECT_FLOAT_EQ (getPlain (processor, "release"), 12.3f);
    EXPECT_EQ (getPlain (processor, "ceiling"), -15.0f);
    EXPECT_EQ (processor.tubeMix.load(), 10.0f);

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

TEST (PluginState, stateTextIsTenCrLfLinesAndAppliesBack)
{
    DynamicsAudioProcessor processor;
    const auto text = PluginState::createStateText (processor.valueTreeState);

    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    ASSERT_EQ (lines.size(), 11); // ten lines, each ending in CR LF, and nothing after the last
    EXPECT_TRUE (lines[10].isEmpty());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (lines[i].endsWithChar ('\r')) << i;
    EXPECT_EQ (lines[0], "<zel_palnor>\r");
    EXPECT_EQ (lines[9], "</zel_palnor>\r");
    for (int i = 1; i < 9; ++i)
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
