#include "engine/FactoryPresets.h"
#include "engine/SaturationOversampler.h"
#include "engine/TruePeakLimiter.h"
#include "engine/Version.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "support/GuiHarness.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>

// The built VST3 and LV2 binaries, loaded by a separate host process with JUCE's own plug-in
// hosting, as a host application loads them.
namespace
{
    struct ProbeResult
    {
        int exitCode = -1;
        std::map<juce::String, juce::String> values;
        juce::String output;
    };

    ProbeResult runProbe (const juce::StringArray& arguments)
    {
        juce::StringArray command { PALNOR_HOST_PROBE };
        command.addArray (arguments);

        ProbeResult result;
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.exitCode = (int) process.getExitCode();

        juce::StringArray lines;
        lines.addLines (result.output);
        for (const auto& line : lines)
            if (line.contains ("="))
                result.values[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
        return result;
    }

    juce::String vst3Bundle() { return juce::File (PALNOR_VST3_BUNDLE).getFullPathName(); }
    juce::String lv2Bundle() { return juce::File (PALNOR_LV2_BUNDLE).getFullPathName(); }
    const juce::String lv2UriArgument = "--uri=" PALNOR_LV2_URI;

    juce::File writeInterleaved (const juce::AudioBuffer<float>& buffer, const juce::File& file)
    {
        std::vector<float> data;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                data.push_back (buffer.getSample (ch, i));
        file.replaceWithData (data.data(), data.size() * sizeof (float));
        return file;
    }

    juce::AudioBuffer<float> readInterleaved (const juce::File& file, int numChannels)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto frames = (int) (block.getSize() / sizeof (float)) / numChannels;
        const auto* data = static_cast<const float*> (block.getData());
        juce::AudioBuffer<float> buffer (numChannels, frames);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.setSample (ch, i, data[(size_t) i * (size_t) numChannels + (size_t) ch]);
        return buffer;
    }

    struct ParameterSetting
    {
        int index;
        float normalised;
        int hostedIndex = -1; // where the host lists it, when not at `index`
    };

    // Processes programme through the hosted binary and through a processor in this process
    // with the same settings and blocks; both must agree bit for bit. A host that sends blocks
    // longer than it prepared the plug-in for (hostBlockSize) must get what blocks of the
    // prepared size would have given.
    void expectHostedMatchesInProcess (const juce::String& format, const juce::String& path, int numChannels,
                                       double sampleRate, int blockSize, const std::vector<ParameterSetting>& settings,
                                       int hostBlockSize = 0, juce::String* reportedLatency = nullptr)
    {
        const juce::TemporaryFile inputFile (".raw"), outputFile (".raw");
        const auto programme = testing_support::makeProgramme (numChannels, (int) sampleRate, sampleRate, 3.0f, 99);
        writeInterleaved (programme, inputFile.getFile());

        juce::StringArray arguments { lv2UriArgument, "process", format, path, juce::String (numChannels), juce::String (sampleRate),
                                      hostBlockSize > 0 ? juce::String (hostBlockSize) + "/" + juce::String (blockSize)
                                                        : juce::String (blockSize),
                                      inputFile.getFile().getFullPathName(),
                                      outputFile.getFile().getFullPathName() };
        for (const auto& setting : settings)
            arguments.add (juce::String (setting.hostedIndex >= 0 ? setting.hostedIndex : setting.index) + "="
                           + juce::String (setting.normalised, 9));

        const auto result = runProbe (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        if (reportedLatency != nullptr)
            *reportedLatency = result.values.count ("latency") > 0 ? result.values.at ("latency") : juce::String ("none");
        const auto hosted = readInterleaved (outputFile.getFile(), numChannels);
        ASSERT_EQ (hosted.getNumSamples(), programme.getNumSamples());

        DynamicsAudioProcessor processor;
        for (const auto& setting : settings)
            processor.getParameters()[setting.index]->setValueNotifyingHost (juce::String (setting.normalised, 9).getFloatValue());
        processor.prepareToPlay (sampleRate, blockSize);
        auto expected = programme;
        testing_support::processInBlocks (processor, expected, blockSize);

        int differences = 0;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                differences += hosted.getSample (ch, i) != expected.getSample (ch, i) ? 1 : 0;
        EXPECT_EQ (differences, 0);
        // The limiter really worked on this programme.
        EXPECT_LT (expected.getMagnitude (0, expected.getNumSamples()), programme.getMagnitude (0, programme.getNumSamples()));
    }

    const char* const parameterNames[] = { "Tube Type", "Activation", "Release", "Envelope Threshold",
                                           "Ceiling", "Stereo Link", "Peak Link", "Tube Makeup Gain", "True Peak",
                                           "Saturation Oversampling" };
}

TEST (HostedVst3, reportsNameParametersInOrderAndLayouts)
{
    const auto result = runProbe ({ "describe", "vst3", vst3Bundle() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (result.values.at ("name"), "Palnor Limiter");
    // The project's one version, which palnor and the settings window show too.
    EXPECT_EQ (result.values.at ("version"), Version::text());

    const char* const expected[] = { "Tube Type||0", "Activation||0.0", "Release|RELEASE|50 ms",
                                     "Envelope Threshold|THRESHOLD|0 db", "Ceiling|CEILING|0 db",
                                     "Stereo Link|STEREO LINK|80 %", "Peak Link|PEAK LINK|80 %",
                                     "Tube Makeup Gain|TUBE MAKEUP GAIN|0", "True Peak|TRUE PEAK|0",
                                     "Saturation Oversampling|OVERSAMPLING|Off" };
    for (int i = 0; i < (int) std::size (expected); ++i)
        EXPECT_EQ (result.values.at ("parameter." + juce::String (i)), expected[i]) << i;
    // JUCE's VST3 client adds the host's bypass parameter after the plug-in's own ten, and the
    // program change that the host's preset menu sets.
    EXPECT_EQ (result.values.at ("parameters"), "12");
    EXPECT_TRUE (result.values.at ("parameter.10").startsWith ("Bypass"));
    EXPECT_EQ (result.values.at ("parameter.11"), "Program||Default");

    // The factory presets are the program list, "Default" first.
    const auto& presets = FactoryPresets::all();
    EXPECT_EQ (result.values.at ("vst3.programlists"), "1");
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ (result.values.at ("vst3.program.0." + juce::String ((int) i)), presets[i].name);
    EXPECT_EQ (result.values.count ("vst3.program.0." + juce::String ((int) presets.size())), 0u);

    EXPECT_EQ (result.values.at ("layout.mono_mono"), "1");
    EXPECT_EQ (result.values.at ("layout.stereo_stereo"), "1");
    EXPECT_EQ (result.values.at ("layout.mono_stereo"), "0");
    EXPECT_EQ (result.values.at ("layout.stereo_mono"), "0");
    EXPECT_EQ (result.values.at ("layout.surround"), "0");
}

TEST (HostedLv2, reportsNameAllParametersAndTheStereoLayout)
{
    const auto result = runProbe ({ lv2UriArgument, "describe", "lv2", lv2Bundle() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (result.values.at ("name"), "Palnor Limiter");

    // LV2 hosts list control ports in their own order; every parameter must be there once.
    juce::StringArray names;
    for (const auto& [key, value] : result.values)
        if (key.startsWith ("parameter."))
            names.add (value.upToFirstOccurrenceOf ("|", false, false));
    for (auto* name : parameterNames)
        EXPECT_TRUE (names.contains (name)) << name;

    // The factory presets reach LV2 hosts as named presets, which they list in their own order.
    const auto& presets = FactoryPresets::all();
    ASSERT_EQ (result.values.at ("programs"), juce::String ((int) presets.size()));
    juce::StringArray listed;
    for (size_t i = 0; i < presets.size(); ++i)
        listed.add (result.values.at ("program." + juce::String ((int) i)));
    for (const auto& preset : presets)
        EXPECT_TRUE (listed.contains (preset.name)) << preset.name;

    EXPECT_EQ (result.values.at ("layout.stereo_stereo"), "1");
    EXPECT_EQ (result.values.at ("layout.surround"), "0");
}

namespace
{
    // A home folder of its own for the probes this test starts.
    struct ScopedHome
    {
        ScopedHome() : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
        {
            folder.createDirectory();
            setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        }
        ~ScopedHome()
        {
            setenv ("HOME", previous.toRawUTF8(), 1);
            folder.deleteRecursively();
        }

        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("palnor-home", "", false);
        const juce::String previous;
    };

    void replaceInFile (const juce::File& file, const juce::String& from, const juce::String& to)
    {
        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.contains (from)) << file.getFullPathName() << " has no " << from;
        file.replaceWithText (text.replace (from, to));
    }

    // An installed copy of the plug-in as lilv would prefer it: the same URI under another name,
    // with a newer version, so that it wins over the built bundle whichever of the two a host
    // loads first.
    juce::File installDecoyCopy (const juce::File& lv2Folder)
    {
        const auto decoy = lv2Folder.getChildFile ("PalnorLimiter.lv2");
        juce::File (PALNOR_LV2_BUNDLE).copyDirectoryTo (decoy);
        const auto description = decoy.getChildFile ("dsp.ttl");
        replaceInFile (description, "lv2:minorVersion 1 ;", "lv2:minorVersion 99 ;");
        replaceInFile (description, "doap:name \"Palnor Limiter\"", "doap:name \"Palnor Limiter (installed copy)\"");
        return decoy;
    }
}

// Hosts elsewhere on the machine (other makers' plug-ins in the system folders, an installed
// copy of this one in ~/.lv2) must not change which plug-in the tests measure.
TEST (HostedLv2, loadsExactlyTheGivenBundleAndSelectsThePlugInByUri)
{
    const ScopedHome home;
    const auto decoy = installDecoyCopy (home.folder.getChildFile (".lv2"));

    const auto installed = runProbe ({ lv2UriArgument, "describe", "lv2", decoy.getFullPathName() });
    ASSERT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_EQ (installed.values.at ("name"), "Palnor Limiter (installed copy)");

    const auto built = runProbe ({ lv2UriArgument, "describe", "lv2", lv2Bundle() });
    ASSERT_EQ (built.exitCode, 0) << built.output;
    EXPECT_EQ (built.values.at ("name"), "Palnor Limiter");

    const auto unknown = runProbe ({ "--uri=http://calf.sourceforge.net/plugins/Analyzer", "describe", "lv2", lv2Bundle() });
    EXPECT_NE (unknown.exitCode, 0);
    EXPECT_TRUE (unknown.output.contains ("is not in " + lv2Bundle())) << unknown.output;
    EXPECT_EQ (unknown.values.count ("name"), 0u) << unknown.output;
}

TEST (HostedVst3, processesBitForBitLikeTheProcessorInProcess)
{
    // threshold -9 dB, activation 35 %, tube type 1, stereo link 30 %, release 20 ms.
    auto normalised = [] (int index, float plain)
    {
        DynamicsAudioProcessor reference;
        return ParameterSetting { index, reference.getParameters()[index]->getValueForText (juce::String (plain)) };
    };
    const std::vector<ParameterSetting> settings { normalised (3, -9.0f), normalised (1, 35.0f), normalised (0, 1.0f),
                                                   normalised (5, 30.0f), normalised (2, 20.0f) };

    expectHostedMatchesInProcess ("vst3", vst3Bundle(), 2, 48000.0, 512, settings);
    expectHostedMatchesInProcess ("vst3", vst3Bundle(), 2, 96000.0, 100, settings);
    expectHostedMatchesInProcess ("vst3", vst3Bundle(), 1, 44100.0, 256, settings);
}

TEST (HostedLv2, processesBitForBitLikeTheProcessorInProcess)
{
    // LV2 carries plain values through control ports; defaults keep the comparison exact.
    expectHostedMatchesInProcess ("lv2", lv2Bundle(), 2, 48000.0, 512, {});
}

// With True Peak or the oversampling on, both formats tell the host the delay, and the output is
// the processor's own, delayed by exactly that: the host's latency compensation lines it up again.
TEST (HostedPlugins, truePeakAndOversamplingReportTheirLatencyToTheHost)
{
    using Factor = SaturationOversampler::Factor;
    const auto truePeakLatency = TruePeakLimiter::latencyFor (48000.0);
    for (const auto* format : { "vst3", "lv2" })
    {
        SCOPED_TRACE (format);
        const auto path = juce::String (format) == "vst3" ? vst3Bundle() : lv2Bundle();

        // LV2 hosts list the parameters in their own order.
        const auto description = runProbe ({ lv2UriArgument, "describe", format, path });
        const auto hostedIndexOf = [&] (const juce::String& name)
        {
            for (const auto& [key, value] : description.values)
                if (key.startsWith ("parameter.") && value.startsWith (name + "|"))
                    return key.fromFirstOccurrenceOf (".", false, false).getIntValue();
            return -1;
        };
        const ParameterSetting truePeak { 8, 1.0f, hostedIndexOf ("True Peak") };
        const ParameterSetting twice { 9, 0.5f, hostedIndexOf ("Saturation Oversampling") };
        const ParameterSetting fourTimes { 9, 1.0f, twice.hostedIndex };
        const ParameterSetting saturation { 1, 0.3f, hostedIndexOf ("Activation") };
        ASSERT_GE (truePeak.hostedIndex, 0) << description.output;
        ASSERT_GE (twice.hostedIndex, 0) << description.output;

        const struct { std::vector<ParameterSetting> settings; int latency; } cases[] = {
            { { truePeak }, truePeakLatency },
            { { saturation, twice }, SaturationOversampler::latencyFor (Factor::two) },
            { { saturation, fourTimes, truePeak }, SaturationOversampler::latencyFor (Factor::four) + truePeakLatency },
            { {}, 0 },
        };
        for (const auto& c : cases)
        {
            juce::String latency;
            expectHostedMatchesInProcess (format, path, 2, 48000.0, 512, c.settings, 0, &latency);
            EXPECT_EQ (latency, juce::String (c.latency));
        }
    }
}

// Hosts that break their promise of a largest block: the framework's buffers were made for the
// prepared size, and the longer block must neither write past them nor sound different.
TEST (HostedPlugins, blocksLongerThanPreparedComeOutAsPreparedSizedBlocks)
{
    for (const auto* format : { "vst3", "lv2" })
    {
        SCOPED_TRACE (format);
        const auto path = juce::String (format) == "vst3" ? vst3Bundle() : lv2Bundle();
        expectHostedMatchesInProcess (format, path, 2, 48000.0, 512, {}, 8192);
        expectHostedMatchesInProcess (format, path, 2, 44100.0, 64, {}, 4096);
    }
}

// The audio thread of a real host: every processBlock of the built binaries, over sample
// rates, block sizes (a longer block than prepared among them) and saturation off and on, with
// parameters automated from the audio thread, makes no heap allocation and no free, and every
// output sample is finite.
TEST (HostedPlugins, audioThreadNeverTouchesTheHeap)
{
    for (const auto* format : { "vst3", "lv2" })
    {
        SCOPED_TRACE (format);
        const auto path = juce::String (format) == "vst3" ? vst3Bundle() : lv2Bundle();
        const auto result = runProbe ({ lv2UriArgument, "realtime", format, path });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        int cases = 0;
        for (const auto& [key, value] : result.values)
            if (key.startsWith ("rt."))
            {
                ++cases;
                EXPECT_EQ (value, "0 0 0") << key << " (allocations, frees, non-finite samples)";
            }
        EXPECT_EQ (cases, 4 * 7 * 2);
    }
}

// A damaged session: the plug-in's own chunk intact, the framework's trailer after it (which
// carries the host bypass) with flipped bits, junk or a lying length. Every such state loads
// whole or changes nothing, and nothing crashes.
TEST (HostedVst3, damagedFrameworkTrailerAfterTheChunkNeverCrashesOrHalfLoads)
{
    const auto result = runProbe ({ "private-state-mutations", "vst3", vst3Bundle(), "400", "20261213" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (result.values.at ("intact.loads"), "1");
    EXPECT_EQ (result.values.at ("mutations"), "400");
    EXPECT_EQ (result.values.at ("mixed"), "0");
    EXPECT_EQ (result.values.at ("nonfinite"), "0");
    EXPECT_EQ (result.values.at ("loaded").getIntValue() + result.values.at ("refused").getIntValue(), 400);
    // Lying lengths are among the mutations, and are refused.
    EXPECT_GT (result.values.at ("refused").getIntValue(), 0);
}

TEST (HostedVst3, stateRoundTripsThroughTheHostInterface)
{
    DynamicsAudioProcessor reference;
    auto normalisedText = [&] (int index, float plain)
    {
        return juce::String (index) + "=" + juce::String (reference.getParameters()[index]->getValueForText (juce::String (plain)), 9);
    };

    const auto result = runProbe ({ "state", "vst3", vst3Bundle(), normalisedText (0, 2.0f), normalisedText (2, 321.0f),
                                    normalisedText (3, -7.5f), normalisedText (5, 12.0f), normalisedText (7, 1.0f) });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (result.values.at ("value.0"), "2");
    EXPECT_EQ (result.values.at ("value.1"), "0.0");
    EXPECT_EQ (result.values.at ("value.2"), "321 ms");
    EXPECT_EQ (result.values.at ("value.3"), "-7.5 db");
    EXPECT_EQ (result.values.at ("value.5"), "12 %");
    EXPECT_EQ (result.values.at ("value.6"), "80 %");
    EXPECT_EQ (result.values.at ("value.7"), "1");
}

// A host's NaN, infinities and values outside [0, 1], from an edit while stopped and from
// automation while playing, never reach a parameter: a non-finite value leaves it as it was, any
// other takes the nearer end of the range. Read as the host sees them after saving and loading.
TEST (HostedVst3, hostileParameterValuesNeverReachAParameter)
{
    const auto result = runProbe ({ "hostile-parameter-values", "vst3", vst3Bundle() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    struct Row
    {
        const char* hostValue;
        const char* expected; // nullptr: the value before
    };
    const Row rows[] = { { "nan", nullptr }, { "inf", nullptr }, { "-inf", nullptr },
                         { "1.5", "1" }, { "-0.5", "0" }, { "1e30", "1" } };

    for (const auto* route : { "edit", "automation" })
        for (const auto& row : rows)
            for (int index = 0; index < (int) std::size (parameterNames); ++index)
            {
                const auto key = juce::String (route) + "." + row.hostValue + "." + juce::String (index);
                const auto before = result.values.find ("baseline." + juce::String (index));
                const auto after = result.values.find (key);
                ASSERT_TRUE (before != result.values.end() && after != result.values.end()) << key << "\n" << result.output;
                EXPECT_EQ (after->second, row.expected != nullptr ? juce::String (row.expected) : before->second) << key;
            }
}

// A host restores a saved state into an instance it has already used: set to other values,
// processed, before the restore and after it. The values it shows afterwards are the saved ones,
// whatever the order (each order is one string of steps, see the probe).
TEST (HostedPlugins, aRestoredStateShowsItsValuesWhateverTheHostDidBefore)
{
    for (const auto* format : { "vst3", "lv2" })
    {
        SCOPED_TRACE (format);
        const auto path = juce::String (format) == "vst3" ? vst3Bundle() : lv2Bundle();
        const auto result = runProbe ({ lv2UriArgument, "restore-orders", format, path });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        for (const auto* order : { "r", "sr", "pr", "spr", "rp", "srp", "sprp", "rsr" })
            for (const auto* name : parameterNames)
            {
                const auto saved = result.values.find (juce::String ("saved.") + name);
                const auto shown = result.values.find (juce::String (order) + "." + name);
                ASSERT_TRUE (saved != result.values.end() && shown != result.values.end()) << order << " " << name << "\n" << result.output;
                EXPECT_EQ (shown->second, saved->second) << order << " " << name;
            }
    }
}

// The editor only shows the values: opened before the host sets Tube Type and Tube Makeup, it
// must not send the values it found on opening, which the VST3 wrapper would hand the host with
// the next block, over the host's.
TEST (HostedVst3, openingTheEditorNeverOverwritesWhatTheHostSets)
{
    if (! testing_support::hasDisplay())
        GTEST_SKIP() << testing_support::whyNoDisplay();

    const auto result = runProbe ({ "editor-announcement", "vst3", vst3Bundle() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    for (const auto* as : { "value.", "loaded." })
    {
        EXPECT_EQ (result.values.at (juce::String (as) + "0"), "2") << as;
        EXPECT_EQ (result.values.at (juce::String (as) + "7"), "1") << as;
    }
}
