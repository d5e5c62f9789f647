// `palnor process` driven from outside on files written for the test, checked against the
// plug-in's processor run in this process.

#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "support/CliHarness.h"
#include "support/Libebur128Reference.h"
#include "support/LoudnessSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <cstring>
#include <map>
#include <thread>

namespace
{
    using namespace testing_support;

    // Runs the command-line program with "process" put first, so every test in this file reaches
    // only that subcommand. The arguments are taken by value, so inserting the subcommand leaves
    // the caller's array as it was.
    CommandRun process (juce::StringArray arguments, const ScratchDirectory& scratch)
    {
        arguments.insert (0, "process");
        return runPalnor (arguments, scratch);
    }

    // Compares two buffers bit for bit with memcmp, with no tolerance at all. A value of 0.0 and
    // one of -0.0 count as different here, so any sign flip or tiny rounding in the command fails
    // the tests that use this.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // The channel and frame counts are checked first. A length mismatch then gives false, and
        // memcmp never reads past the shorter buffer.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Files in a folder, hidden ones included (a left-over partial output would be hidden).
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        // The first pass lists the folder without hidden entries. A second pass is needed because
        // the flag excludes exactly the dot-names a partial output would have.
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (file.getFileName());
        // The ".*" pattern with no ignore flag picks up the dot-named entries.
        // addIfNotAlreadyThere keeps any name the first pass already found from being listed
        // twice.
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            names.addIfNotAlreadyThere (file.getFileName());
        // A stderr.txt in the folder is dropped, so that the expected lists name only the inputs
        // and the outputs the command left.
        names.removeString ("stderr.txt");
        // Sorts case-sensitively, so results compare with literal arrays written in sorted order,
        // such as {"existing.wav", "in.wav", "other.wav", "state.txt"}.
        names.sort (false);
        return names;
    }

    // Figures of one text report, by name.
    std::map<juce::String, double> figures (const juce::String& out)
    {
        // Each "name: value" line becomes one entry, for example "integrated: -14.02" gives
        // values["integrated"] = -14.02. The "file: " line is skipped because its value is a path.
        // A name seen twice keeps its last value, and a value that is not a number reads as 0.
        std::map<juce::String, double> values;
        for (const auto& line : juce::StringArray::fromLines (out))
            if (line.contains (": ") && ! line.startsWith ("file: "))
                values[line.upToFirstOccurrenceOf (": ", false, false)] = line.fromFirstOccurrenceOf (": ", false, false).getDoubleValue();
        return values;
    }

    // Programmes of different crest factors: a steady two-tone pad, noise bursts with a moving
    // level, and sharp drum hits over a quiet bed.
    juce::AudioBuffer<float> steadyPad (double rate, double seconds)
    {
        // The frame count truncates rate times seconds: 44100 Hz for 12 s gives 529200 frames. The
        // peak stays at most 0.3 on the left and 0.27 on the right, so the crest factor is low.
        juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            // The pad is a 220 Hz sine at 0.2 plus an 1870 Hz sine at 0.1. The right channel gets
            // 0.9 times the left, so the channels are correlated but not identical.
            const auto value = 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                             + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1870.0 * t);
            buffer.setSample (0, i, (float) value);
            buffer.setSample (1, i, (float) (0.9 * value));
        }
        return buffer;
    }

    juce::AudioBuffer<float> drumHits (double rate, double seconds)
    {
        // Stereo throughout, with the same truncated frame count as steadyPad.
        juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
        // The fixed seed makes every call give the same noise bed. Two programmes built with the
        // same arguments, as in the "drum hits" and "quieter" cases, are therefore identical.
        juce::Random random (11);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            // The time wraps every half second, so a hit starts twice a second. At t = 1.2 s,
            // sinceHit is 0.2 s.
            const auto sinceHit = std::fmod (t, 0.5);
            // Each hit is a 70 Hz sine under an exponential decay with a 40 ms time constant (1/25
            // s). It starts from zero and stays below 0.9 in magnitude.
            const auto hit = 0.9 * std::exp (-sinceHit * 25.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 70.0 * sinceHit);
            // The bed is uniform noise within plus or minus 0.02. It is added on the left and
            // subtracted on the right, so the two channels differ only by the bed.
            const auto bed = 0.02 * (random.nextDouble() * 2.0 - 1.0);
            buffer.setSample (0, i, (float) (hit + bed));
            buffer.setSample (1, i, (float) (hit - bed));
        }
        return buffer;
    }

    // The processor of the plug-in, set up as a host sets it up for a file, run here.
    juce::AudioBuffer<float> renderInProcess (juce::AudioBuffer<float> signal, double rate, int blockSize,
                                              const std::map<juce::String, float>& parameters, const juce::String& stateText = {})
    {
        // Builds a fresh processor for each call, so no state carries over from an earlier render.
        DynamicsAudioProcessor processor;
        // Uses a mono layout for one channel and stereo for anything else. Input and output are
        // given the same layout.
        const auto layout = signal.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);
        // EXPECT rather than ASSERT, since the function must return a buffer. A failure is
        // recorded, but the render still runs.
        EXPECT_TRUE (processor.setBusesLayout (buses));
        // The state text is applied before the single parameters, so a parameter given beside a
        // state overrides it. This is the rule the command is tested to follow.
        if (stateText.isNotEmpty())
            EXPECT_TRUE (PluginState::applyStateText (processor.valueTreeState, stateText));
        for (const auto& [id, value] : parameters)
            setPlain (processor, id.toRawUTF8(), value);
        // Prepared only after every setting is applied, and the latency is read after this. It
        // therefore reflects the settings above, such as true peak or oversampling.
        processor.prepareToPlay (rate, blockSize);

        // A host compensates the latency it is told: it reads the output that much later.
        const auto latency = processor.getLatencySamples();
        // Adds latency frames of silence at the end, so the last input samples still reach the
        // output. With 96000 frames and a latency of 64, the processor runs 96064 frames.
        juce::AudioBuffer<float> padded (signal.getNumChannels(), signal.getNumSamples() + latency);
        padded.clear();
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            padded.copyFrom (ch, 0, signal, ch, 0, signal.getNumSamples());
        // Block size is varied by the callers, from 7 to 1000 frames, to match the command's
        // --block.
        processInBlocks (processor, padded, blockSize);
        // Copies back the frames from latency onwards into the by-value signal. The returned
        // render thus lines up with the input and keeps its length.
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            signal.copyFrom (ch, 0, padded, ch, latency, signal.getNumSamples());
        return signal;
    }
}

TEST (ProcessCommand, atUnityEveryFormatAndDepthComesBackBitForBit)
{
    ScratchDirectory scratch;
    // Below the threshold, so the limiter passes every sample untouched; dither stays on, and
    // must leave samples that already sit on the output's grid alone.
    struct Case { const char* input; int inputFormat; const char* output; const char* bits; int channels; };
    // The last two cases change container and depth on the way. 24-bit FLAC is widened to float
    // WAV, and 16-bit WAV to 24-bit FLAC. Every 16-bit value fits in 24 bits and every 24-bit
    // value in a float, so the samples can still match exactly.
    const Case cases[] = {
        { "s16.wav",   SF_FORMAT_WAV | SF_FORMAT_PCM_16,  "s16 out.wav",   "16",  2 },
        { "s24.wav",   SF_FORMAT_WAV | SF_FORMAT_PCM_24,  "s24 out.wav",   "24",  1 },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,   "float out.wav", "32f", 2 },
        { "s16.flac",  SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "s16 out.flac",  "16",  1 },
        { "s24.flac",  SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "s24 out.flac",  "24",  2 },
        { "s16.aiff",  SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "s16 out.aiff",  "16",  2 },
        { "float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "float out.aif", "32f", 1 },
        { "s24 to float.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "widened.wav", "32f", 2 },
        { "s16 to 24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "s16 to 24 out.flac", "24", 2 },
    };

    for (const auto& c : cases)
    {
        // Labels any failure inside the loop with the input's name.
        SCOPED_TRACE (c.input);
        // Uses the same level argument of 0.5 for every case. With the 2.0 that a later test says
        // peaks at +6 dBFS, 0.5 would sit near -6 dBFS.
        const auto input = writeSoundFile (scratch / c.input, makeProgramme (c.channels, 30000, 44100.0, 0.5f, 3),
                                           44100.0, c.inputFormat);
        const auto output = scratch / c.output;
        // No --overwrite here, because each case writes to an output name of its own.
        const auto result = process ({ input.getFullPathName(), "-o", output.getFullPathName(), "--bits", c.bits }, scratch);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // The harness's stderr is not a terminal, so a clean run must print nothing there at all.
        EXPECT_TRUE (result.err.isEmpty()) << "no progress line where stderr is no terminal: " << result.err;

        const auto original = readSoundFile (input);
        const auto copy = readSoundFile (output);
        // The rate is checked on its own, since sameSamples compares only samples.
        EXPECT_EQ (copy.sampleRate, 44100.0);
        EXPECT_TRUE (sameSamples (original.samples, copy.samples));
    }

    // True Peak and the oversampling (with the saturation off) delay what they pass untouched,
    // which the command takes off again: the file comes back bit for bit, from the longest input
    // to one shorter than the latency, in any block size.
    for (const auto& delaying : { juce::StringArray { "--true-peak" }, juce::StringArray { "--oversampling", "4x" },
                                  juce::StringArray { "--oversampling", "2x", "--true-peak" } })
        for (const auto frames : { 30000, 500, 10 })
            for (const auto* block : { "512", "1", "50" })
            {
                SCOPED_TRACE (delaying.joinIntoString (" ") + ", " + juce::String (frames) + " frames in blocks of " + block);
                // The input and the output names are the same in every iteration. The input is
                // rewritten each time, and --overwrite lets the output be replaced.
                const auto input = writeSoundFile (scratch / "short.wav", makeProgramme (2, frames, 44100.0, 0.5f, 4), 44100.0,
                                                   SF_FORMAT_WAV | SF_FORMAT_FLOAT);
                const auto output = scratch / "short out.wav";
                auto arguments = delaying;
                arguments.addArray ({ "--block", block, input.getFullPathName(), "-o", output.getFullPathName(), "--bits", "32f",
                                      "--overwrite" });
                const auto result = process (arguments, scratch);
                ASSERT_EQ (result.exitCode, 0) << result.err;
                EXPECT_TRUE (sameSamples (readSoundFile (input).samples, readSoundFile (output).samples));
            }
}

TEST (ProcessCommand, outputIsBitForBitWhatTheProcessorGivesInAHost)
{
    ScratchDirectory scratch;
    constexpr double rate = 48000.0;
    // Peaks up to +6 dBFS in float, so that every setting limits.
    const auto stereo = makeProgramme (2, 96000, rate, 2.0f, 5);
    const auto mono = makeProgramme (1, 96000, rate, 2.0f, 6);
    // Float WAV input and --bits 32f output mean no format conversion touches the samples. The
    // command's file can then be compared exactly with the in-process render.
    const auto stereoFile = writeSoundFile (scratch / "stereo.wav", stereo, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto monoFile = writeSoundFile (scratch / "mono.wav", mono, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    using P = std::map<juce::String, float>;
    // options go to the command and parameters to renderInProcess. block must equal the command's
    // --block. Cases with no --block use 512, so the test also relies on the command's default
    // block being 512.
    struct Case { juce::StringArray options; P parameters; int block; };
    // The option-to-parameter pairs fix the mapping. "--tube dual" is 1 and "broken" is 2,
    // "--oversampling 2x" is 1 and "4x" is 2, and a bare flag such as --makeup or --true-peak is
    // 1. "--stereo-link=0" and "--block=64" check the form with an equals sign.
    const Case cases[] = {
        { {}, {}, 512 },
        { { "--threshold", "-6", "--ceiling", "-1" }, { { ParameterIds::threshold, -6.0f }, { ParameterIds::ceiling, -1.0f } }, 512 },
        { { "--release", "300", "--stereo-link=0", "--peak-link", "100", "--block=64" },
          { { ParameterIds::release, 300.0f }, { ParameterIds::stereoLink, 0.0f }, { ParameterIds::peakLink, 100.0f } }, 64 },
        { { "--tube", "dual", "--activation", "60", "--makeup", "--threshold", "-3.7", "--block", "1000" },
          { { ParameterIds::tubeType, 1.0f }, { ParameterIds::activation, 60.0f }, { ParameterIds::tubeMakeup, 1.0f },
            { ParameterIds::threshold, -3.7f } }, 1000 },
        { { "--tube", "broken", "--activation", "250", "--ceiling", "-15", "--release", "2" },
          { { ParameterIds::tubeType, 2.0f }, { ParameterIds::activation, 250.0f }, { ParameterIds::ceiling, -15.0f },
            { ParameterIds::release, 2.0f } }, 512 },
        // With True Peak's look-ahead the output still lines up with the input and keeps its length,
        // also where a block is shorter than the latency.
        { { "--true-peak", "--threshold", "-6", "--ceiling", "-1" },
          { { ParameterIds::truePeak, 1.0f }, { ParameterIds::threshold, -6.0f }, { ParameterIds::ceiling, -1.0f } }, 512 },
        { { "--true-peak", "--activation", "300", "--tube", "dual", "--block", "7" },
          { { ParameterIds::truePeak, 1.0f }, { ParameterIds::activation, 300.0f }, { ParameterIds::tubeType, 1.0f } }, 7 },
        // So does it with the saturation oversampled.
        { { "--oversampling", "4x", "--activation", "300", "--tube", "dual", "--threshold", "-6", "--block", "7" },
          { { ParameterIds::oversampling, 2.0f }, { ParameterIds::activation, 300.0f }, { ParameterIds::tubeType, 1.0f },
            { ParameterIds::threshold, -6.0f } }, 7 },
        { { "--oversampling", "2x", "--true-peak", "--activation", "80" },
          { { ParameterIds::oversampling, 1.0f }, { ParameterIds::truePeak, 1.0f }, { ParameterIds::activation, 80.0f } }, 512 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        // Every case runs on both the stereo and the mono file. The buffer is held by pointer, so
        // it is not copied on each pass.
        for (const auto& [file, signal] : { std::pair { stereoFile, &stereo }, std::pair { monoFile, &mono } })
        {
            const auto output = scratch / ("out " + file.getFileName());
            auto arguments = c.options;
            // --overwrite is needed because the output names "out stereo.wav" and "out mono.wav"
            // repeat across cases.
            arguments.addArray ({ file.getFullPathName(), "-o", output.getFullPathName(), "--bits", "32f", "--overwrite" });
            const auto result = process (arguments, scratch);
            ASSERT_EQ (result.exitCode, 0) << result.err;
            EXPECT_TRUE (sameSamples (readSoundFile (output).samples, renderInProcess (*signal, rate, c.block, c.parameters)))
                << file.getFileName();
        }
    }

    // A setting copied from the editor gives the same render as in the host; an option given
    // beside it wins.
    DynamicsAudioProcessor source;
    setPlain (source, ParameterIds::threshold, -9.0f);
    setPlain (source, ParameterIds::release, 120.0f);
    setPlain (source, ParameterIds::tubeType, 1.0f);
    setPlain (source, ParameterIds::activation, 40.0f);
    setPlain (source, ParameterIds::stereoLink, 30.0f);
    // The state text is made from a processor set the way the editor would be. It is written to a
    // file, because the command reads it only through --state.
    const auto stateText = PluginState::createStateText (source.valueTreeState);
    const auto stateFile = scratch / "copied state.txt";
    stateFile.replaceWithText (stateText);
    const auto output = scratch / "from state.wav";
    // --ceiling is given beside the state. The expected render applies the state and then the
    // ceiling of -2, so it passes only if the option wins over the state's ceiling.
    const auto result = process ({ "--state", stateFile.getFullPathName(), "--ceiling", "-2", stereoFile.getFullPathName(),
                                   "-o", output.getFullPathName(), "--bits", "32f" }, scratch);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (sameSamples (readSoundFile (output).samples,
                              renderInProcess (stereo, rate, 512, { { ParameterIds::ceiling, -2.0f } }, stateText)));
}

TEST (ProcessCommand, loudnessTargetIsReachedOnProgrammesOfEveryCrestFactor)
{
    ScratchDirectory scratch;
    constexpr double rate = 44100.0;
    struct Case { const char* name; juce::AudioBuffer<float> signal; double target; const char* ceiling; };
    // The programmes range from a steady pad to sharp hits, so the command must reach the target
    // whatever the crest factor.
    const Case cases[] = {
        { "steady pad.wav", steadyPad (rate, 12.0), -14.0, "-1" },
        { "noise bursts.flac", makeProgramme (2, (int) (rate * 12.0), rate, 0.8f, 9), -10.0, "-1" },
        { "drum hits.wav", drumHits (rate, 12.0), -14.0, "-1" },
        // Quieter than the input: the threshold goes up rather than down.
        { "quieter.wav", drumHits (rate, 12.0), -21.0, "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The input is 24-bit in both cases, as FLAC or as WAV depending on the name's extension.
        const auto input = writeSoundFile (scratch / c.name, c.signal, rate,
                                           juce::String (c.name).endsWith (".flac") ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                                                                                   : SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        // The output is always FLAC. No --bits is given, so it takes the command's default depth.
        const auto output = scratch / ("limited " + input.getFileNameWithoutExtension() + ".flac");
        // The output option comes before the input here, which shows the order of arguments does
        // not matter.
        const auto result = process ({ "--target-lufs", juce::String (c.target), "--ceiling", c.ceiling,
                                       "-o", output.getFullPathName(), input.getFullPathName() }, scratch);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto report = figures (result.out);
        // The command's own report must land within 0.1 LU of the target.
        EXPECT_NEAR (report.at ("integrated"), c.target, 0.1) << result.out;
        // The reported threshold must stay within -15 to 6 dB, the same range the option check
        // gives for --threshold.
        EXPECT_GE (report.at ("threshold"), -15.0);
        EXPECT_LE (report.at ("threshold"), 6.0);

        // Measured again from the file, apart from the command's own report; the ceiling holds.
        const auto measured = figures (runPalnor ({ "measure", output.getFullPathName() }, scratch).out);
        EXPECT_NEAR (measured.at ("integrated"), c.target, 0.1);
        // The ceiling string is read as a number, so "-1" limits the sample peak to -1.0 and "0"
        // to 0.0.
        EXPECT_LE (measured.at ("sample_peak"), juce::String (c.ceiling).getDoubleValue());
    }
}

// From EBU R128's -23 down to -31 and up to -5 LUFS, on programmes of every crest factor, with
// the output never above the ceiling: the threshold and the ceiling move together.
TEST (ProcessCommand, everyTargetFromMinus31ToMinus5IsReachedUnderTheCeiling)
{
    ScratchDirectory scratch;
    constexpr double rate = 44100.0;
    // Sharp drum hits 19 dB above their loudness reach -11 LUFS at the most the limiter takes
    // (15 dB); the other two go all the way.
    const struct { const char* name; juce::AudioBuffer<float> signal; std::vector<double> targets; } programmes[] = {
        { "pad.wav", steadyPad (rate, 10.0), { -31.0, -23.0, -16.0, -9.0, -5.0 } },
        { "drums.wav", drumHits (rate, 10.0), { -31.0, -23.0, -16.0, -12.0 } },
        { "bursts.wav", makeProgramme (2, (int) (rate * 10.0), rate, 0.8f, 9), { -31.0, -23.0, -16.0, -9.0, -5.0 } },
    };
    for (const auto& [name, signal, targets] : programmes)
    {
        // Each programme is written once and reused for all of its targets.
        const auto input = writeSoundFile (scratch / name, signal, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (const auto target : targets)
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (target));
            const auto output = scratch / "out.wav";
            // The same output name is used for every target, hence --overwrite.
            const auto result = process ({ "--target-lufs", juce::String (target), "--ceiling=-1", "--bits", "32f", "--overwrite",
                                           "-o", output.getFullPathName(), input.getFullPathName() }, scratch);
            ASSERT_EQ (result.exitCode, 0) << result.err;
            const auto report = figures (result.out);
            EXPECT_NEAR (report.at ("integrated"), target, 0.1) << result.out;
            EXPECT_LE (report.at ("sample_peak"), -1.0) << result.out;
            // The reported ceiling may end below the one given, since the threshold and ceiling
            // move together. It must never be above -1.
            EXPECT_LE (report.at ("ceiling"), -1.0) << result.out;
        }
    }
}

// A loud programme brought down to -23 LUFS is only turned down: every sample is the input's
// times one gain, with no gain reduction anywhere.
TEST (ProcessCommand, aTargetBelowTheProgrammeIsReachedByGainAlone)
{
    ScratchDirectory scratch;
    constexpr double rate = 48000.0;
    // About -9 LUFS: more than the threshold alone can take away (6 dB above the ceiling).
    const auto signal = makeProgramme (2, (int) (rate * 8.0), rate, 0.9f, 9);
    const auto input = writeSoundFile (scratch / "loud.wav", signal, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto output = scratch / "quiet.wav";
    const auto result = process ({ "--target-lufs", "-23", "--ceiling", "-1", "--bits", "32f", "-o", output.getFullPathName(),
                                   input.getFullPathName() }, scratch);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NEAR (figures (result.out).at ("integrated"), -23.0, 0.1) << result.out;

    const auto written = readSoundFile (output).samples;
    // The output must keep the input's length, with no frames added or dropped.
    ASSERT_EQ (written.getNumSamples(), signal.getNumSamples());
    // The gain is taken as the ratio of the first left samples. If the written first sample is
    // zero, the gain is 0, and the gain check further down fails.
    const auto gain = written.getSample (0, 0) != 0.0f ? (double) written.getSample (0, 0) / signal.getSample (0, 0) : 0.0;
    double largestDeparture = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            if (std::abs (signal.getSample (ch, i)) > 0.01f)
                largestDeparture = std::max (largestDeparture, std::abs ((double) written.getSample (ch, i) / signal.getSample (ch, i) / gain - 1.0));
    EXPECT_GT (gain, 0.0);
    // A gain below one shows the programme was turned down and not up.
    EXPECT_LT (gain, 1.0);
    EXPECT_LT (largestDeparture, 1.0e-5) << "the limiter worked on a programme that only needed turning down";
}

// A delivery in one command: the loudness target and a true-peak ceiling together, checked with
// libebur128, on programmes whose peaks between the samples go well above their sample peaks.
TEST (ProcessCommand, aTargetWithTruePeakMeetsTheLoudnessAndTheTruePeakCeiling)
{
    ScratchDirectory scratch;
    constexpr double rate = 44100.0;
    // Two programmes with peaks between samples are checked, but not the pad.
    const std::pair<const char*, juce::AudioBuffer<float>> programmes[] = {
        { "bursts.wav", makeProgramme (2, (int) (rate * 10.0), rate, 0.8f, 9) },
        { "drums.wav", drumHits (rate, 10.0) },
    };
    for (const auto& [name, signal] : programmes)
    {
        const auto input = writeSoundFile (scratch / name, signal, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        for (const auto target : { -23.0, -14.0 })
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (target));
            const auto output = scratch / "delivery.wav";
            // --true-peak with --ceiling -1 asks for the ceiling to hold between samples as well
            // as at them.
            const auto result = process ({ "--target-lufs", juce::String (target), "--ceiling", "-1", "--true-peak", "--bits", "32f",
                                           "--overwrite", "-o", output.getFullPathName(), input.getFullPathName() }, scratch);
            ASSERT_EQ (result.exitCode, 0) << result.err;

            const auto written = readSoundFile (output).samples;
            // The true-peak look-ahead adds latency. An output of equal length shows the command
            // removed it.
            ASSERT_EQ (written.getNumSamples(), signal.getNumSamples()) << "the look-ahead is compensated";
            // Measured with libebur128 in its loudness modes plus true peak, independently of the
            // command's own meter.
            testing_support::Libebur128 reference (2, rate, testing_support::Libebur128::loudnessModes | EBUR128_MODE_TRUE_PEAK);
            reference.add (written, 0, written.getNumSamples());
            EXPECT_NEAR (reference.integrated(), target, 0.1);
            // This is the true peak, so inter-sample overs above -1 dBTP fail even where every
            // sample is below -1.
            EXPECT_LE (reference.truePeak(), -1.0);
        }
    }
}

TEST (ProcessCommand, anUnreachableTargetSaysTheClosestLoudnessAndWritesNothing)
{
    ScratchDirectory scratch;
    constexpr double rate = 44100.0;
    const auto input = writeSoundFile (scratch / "pad.wav", steadyPad (rate, 8.0), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);

    // Too loud for a ceiling of -12 dB even with 15 dB of gain into the limiter, and too quiet
    // for the 6 dB the threshold can take away.
    for (const auto& [target, ceiling] : { std::pair { "-3", "-12" }, std::pair { "-60", "0" } })
    {
        SCOPED_TRACE (target);
        // --json is given so the test can check that even a JSON run prints nothing on stdout when
        // it is refused.
        const auto result = process ({ "--target-lufs", target, "--ceiling", ceiling, "-o",
                                       (scratch / "out.wav").getFullPathName(), input.getFullPathName(), "--json" }, scratch);
        // Exit code 1 and empty stdout show the run was refused before any report was made.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
        EXPECT_TRUE (result.err.contains ("cannot be reached") && result.err.contains ("the closest is ")) << result.err;
        // The number right after "the closest is " is read as the loudness the command says it can
        // reach.
        const auto closest = result.err.fromFirstOccurrenceOf ("the closest is ", false, false).getDoubleValue();
        // That figure must differ from the target by more than the 0.1 LU the other tests allow,
        // so it is a real alternative and not the target repeated.
        EXPECT_GT (std::abs (closest - juce::String (target).getDoubleValue()), 0.1) << result.err;
        // The loud target must name the threshold at its lowest, -15 dB, and the quiet one at its
        // highest, 6 dB.
        EXPECT_TRUE (result.err.contains (juce::String (target) == "-3" ? "threshold of -15.0 dB" : "threshold of 6.0 dB")) << result.err;
        // Only the input remains, with no output and no hidden partial file, since namesIn lists
        // hidden files too.
        EXPECT_EQ (namesIn (scratch.directory), juce::StringArray { "pad.wav" });
    }
}

TEST (ProcessCommand, refusedRunsWriteNothingAndSayWhy)
{
    ScratchDirectory scratch;
    const auto input = writeSoundFile (scratch / "in.wav", makeProgramme (2, 20000, 48000.0, 0.5f, 1), 48000.0,
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto other = writeSoundFile (scratch / "other.wav", makeProgramme (2, 20000, 48000.0, 0.5f, 2), 48000.0,
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto existing = scratch / "existing.wav";
    // existing.wav holds text, so any write to it would be visible as a changed content.
    existing.replaceWithText ("keep me");
    const auto badState = scratch / "state.txt";
    badState.replaceWithText ("<not a state/>");
    const auto in = input.getFullPathName();
    const auto out = (scratch / "out.wav").getFullPathName();

    // Exit code 2 marks the option and usage errors in this table. 1 marks the rest, which
    // includes --bits 8.
    struct Case { juce::StringArray arguments; int exitCode; const char* reason; };
    // Several cases reach the same file by another route. "/./in.wav" names the input with a
    // different path text and is refused even with --overwrite. The empty preset and a preset
    // given beside --state are each refused with their own message.
    const Case cases[] = {
        { { (scratch / "missing.wav").getFullPathName(), "-o", out }, 1, "no such file" },
        { { in, "-o", in }, 1, "is an input; an input is never written over" },
        { { in, "-o", scratch.directory.getFullPathName() + "/./in.wav", "--overwrite" }, 1, "is an input" },
        { { in, "-o", existing.getFullPathName() }, 1, "exists; --overwrite replaces it" },
        { { in, "-o", (scratch / "out.mp3").getFullPathName() }, 1, "extension must be .wav, .flac, .aif or .aiff" },
        { { in, "-o", (scratch / "out.flac").getFullPathName(), "--bits", "32f" }, 1, "FLAC holds integer samples only" },
        { { in, "-o", (scratch / "no such folder").getChildFile ("out.wav").getFullPathName() }, 1, "does not exist" },
        { { in, "-o", out, "--threshold", "-20" }, 2, "--threshold -20 is out of range: -15 to 6 dB" },
        { { in, "-o", out, "--release", "1" }, 2, "--release 1 is out of range: 2 to 1000 ms" },
        { { in, "-o", out, "--stereo-link", "100.5" }, 2, "out of range: 0 to 100 %" },
        { { in, "-o", out, "--ceiling", "-3dB" }, 2, "--ceiling takes a number, not '-3dB'" },
        { { in, "-o", out, "--ceiling", "nan" }, 2, "--ceiling takes a number" },
        { { in, "-o", out, "--tube", "triple" }, 2, "--tube takes single, dual or broken" },
        { { in, "-o", out, "--oversampling", "8x" }, 2, "--oversampling takes off, 2x or 4x, not '8x'" },
        { { in, "-o", out, "--bits", "8" }, 1, "--bits takes 16, 24 or 32f" },
        { { in, "-o", out, "--state", badState.getFullPathName() }, 2, "is not a state text" },
        { { in, "-o", out, "--target-lufs", "-14", "--threshold", "-3" }, 2, "give one or the other" },
        { { in, other.getFullPathName(), "-o", out }, 2, "use --out-dir" },
        { { in }, 2, "no output given" },
        { { in, "-o", out, "--release" }, 2, "--release needs a value" },
        { { in, "-o", out, "--preset", "Loud" }, 2, "unknown preset 'Loud': the presets are Default, Transparent Master -1 dB," },
        { { in, "-o", out, "--preset", "" }, 2, "unknown preset ''" },
        { { in, "-o", out, "--preset", "default", "--state", badState.getFullPathName() }, 2, "give either --preset or --state" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = process (c.arguments, scratch);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.err.contains (c.reason)) << result.err;
        // A usage error must fit on one line. trimEnd removes the final newline, and then no
        // newline may remain.
        if (c.exitCode == 2)
            EXPECT_EQ (result.err.trimEnd().indexOfChar ('\n'), -1) << "a usage error is one line: " << result.err;
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
        // After every refused run the folder holds just the four files made above. No out.wav or
        // hidden partial file was left.
        EXPECT_EQ (namesIn (scratch.directory), (juce::StringArray { "existing.wav", "in.wav", "other.wav", "state.txt" }));
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
    }

    // With several inputs the good ones are still written.
    const auto folder = scratch / "outputs";
    folder.createDirectory();
    // The missing file sits between two good inputs, so the run must go on past it.
    const auto result = process ({ in, (scratch / "missing.wav").getFullPathName(), other.getFullPathName(),
                                   "--out-dir", folder.getFullPathName() }, scratch);
    // Exit code 1 reports the failure, while the two good inputs are still written under their own
    // names.
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (namesIn (folder), (juce::StringArray { "in.wav", "other.wav" }));
    // Removing the folder puts the scratch listing back to the files made above.
    folder.deleteRecursively();

    // --overwrite replaces an output that is not an input.
    const auto replaced = process ({ in, "-o", existing.getFullPathName(), "--overwrite" }, scratch);
    EXPECT_EQ (replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ (readSoundFile (existing).samples.getNumSamples(), 20000);
}

TEST (ProcessCommand, aTruncatedInputIsProcessedAsFarAsItGoesWithAWarning)
{
    ScratchDirectory scratch;
    const auto input = writeSoundFile (scratch / "cut.wav", makeProgramme (2, 100000, 48000.0, 0.5f, 4), 48000.0,
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // Cuts the file short, so the header promises more frames than the data holds.
    truncate (input, 0.5);
    // Counts the frames that are actually present, read back through the test support code.
    const auto present = readSoundFile (input).samples.getNumSamples();
    const auto output = scratch / "out.wav";

    const auto result = process ({ input.getFullPathName(), "-o", output.getFullPathName() }, scratch);
    EXPECT_EQ (result.exitCode, 1);
    // The warning gives the missing frame count. If 50000 of the 100000 frames remained, it would
    // read "ends 50000 frames before its header says".
    EXPECT_TRUE (result.err.contains (input.getFullPathName() + ": warning: the file ends " + juce::String (100000 - present)
                                      + " frames before its header says")) << result.err;
    // The output holds every frame that was present.
    EXPECT_EQ (readSoundFile (output).samples.getNumSamples(), present);
    // The report is still printed although the run exits with 1.
    EXPECT_TRUE (result.out.contains ("integrated: "));
}

TEST (ProcessCommand, anInterruptedRunLeavesNoFileBehind)
{
    ScratchDirectory scratch;
    // Long enough that the run is still writing when it is interrupted.
    const auto input = writeSoundFile (scratch / "long.wav", makeProgramme (2, 48000 * 240, 48000.0, 0.5f, 8), 48000.0,
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto output = scratch / "out.flac";

    // Each signal gets its own run. The first run must remove its output, or the second would fail
    // before it starts.
    for (const auto signalNumber : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signalNumber);
        const std::string program = PALNOR_CLI, inputPath = input.getFullPathName().toStdString(),
                          outputPath = output.getFullPathName().toStdString();
        // -q keeps the progress line out. The same output path is used in both runs, so
        // --overwrite is not needed.
        const char* const argv[] = { program.c_str(), "process", "-q", inputPath.c_str(), "-o", outputPath.c_str(), nullptr };
        pid_t child = 0;
        // posix_spawn is used instead of the harness, so the test has the child's pid to signal
        // and to reap.
        ASSERT_EQ (posix_spawn (&child, program.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ), 0);

        // Wait for the partial output to appear, then interrupt.
        bool writing = false;
        // Polls every 5 ms for up to 2000 tries, about 10 s. It waits for a second name in the
        // folder, which is the partial output, hidden or not.
        for (int i = 0; i < 2000 && ! writing; ++i)
        {
            writing = namesIn (scratch.directory).size() > 1;
            if (! writing)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        kill (child, signalNumber);
        int status = 0;
        // The child is reaped before writing is asserted, so a failed wait still leaves no child
        // running.
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (writing);
        // The run must end by the signal itself, not by a normal exit, which shows it was still
        // running when signalled.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << "still writing when interrupted";
        // Only the input is left, so the interrupted run removed its partial output.
        EXPECT_EQ (namesIn (scratch.directory), juce::StringArray { "long.wav" });
    }
}

TEST (ProcessCommand, parallelJobsWriteTheSameFilesAsOne)
{
    ScratchDirectory scratch;
    juce::StringArray inputs;
    // Inputs alternate by index. Even ones are stereo float WAV at level 1.5, odd ones mono 24-bit
    // FLAC at 0.99. Seeds 20 to 23 make each input different.
    for (int i = 0; i < 4; ++i)
        inputs.add (writeSoundFile (scratch / ("song " + juce::String (i) + (i % 2 == 0 ? ".wav" : ".flac")),
                                    makeProgramme (2 - i % 2, 44100 * 3, 44100.0, i % 2 == 0 ? 1.5f : 0.99f, 20 + i), 44100.0,
                                    i % 2 == 0 ? SF_FORMAT_WAV | SF_FORMAT_FLOAT : SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
                        .getFullPathName());

    std::map<int, juce::String> reports;
    for (const auto jobs : { 1, 2 })
    {
        const auto folder = scratch / ("jobs " + juce::String (jobs));
        folder.createDirectory();
        auto arguments = inputs;
        // --threshold -8 gives every file some work. --json makes the reports comparable as text.
        arguments.addArray ({ "--out-dir", folder.getFullPathName(), "-j", juce::String (jobs), "--threshold", "-8", "--json" });
        const auto result = process (arguments, scratch);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // Each run's folder path is replaced by "DIR", so reports written to different folders can
        // compare equal.
        reports[jobs] = result.out.replace (folder.getFullPathName(), "DIR");
    }

    // Equal reports mean two jobs print the same lines in the same order as one job.
    EXPECT_EQ (reports[1], reports[2]);
    // One JSON line per input, four in all.
    EXPECT_EQ (juce::StringArray::fromLines (reports[1].trim()).size(), 4);
    for (const auto& name : namesIn (scratch / "jobs 1"))
        EXPECT_TRUE ((scratch / "jobs 1").getChildFile (name).hasIdenticalContentTo ((scratch / "jobs 2").getChildFile (name))) << name;
    EXPECT_EQ (namesIn (scratch / "jobs 1").size(), 4);
}

TEST (ProcessCommand, progressIsDrawnOnATerminalOnlyAndQuietSilencesIt)
{
    ScratchDirectory scratch;
    // Needs script(1) to give the program a terminal, without which no progress line is drawn.
    if (! juce::File ("/usr/bin/script").existsAsFile())
        GTEST_SKIP() << "no script(1) to give the program a terminal";

    // Long enough that a fast machine still spends several of the line's 100 ms redraws on it.
    const auto input = writeSoundFile (scratch / "in.wav", makeProgramme (2, 48000 * 180, 48000.0, 0.5f, 3), 48000.0,
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const auto quiet : { false, true })
    {
        const auto transcript = scratch / "transcript";
        // The report on stdout goes to /dev/null, so the transcript holds what reaches the
        // terminal on stderr.
        const auto command = juce::String (PALNOR_CLI) + " process " + (quiet ? "-q " : "") + "--overwrite '"
                           + input.getFullPathName() + "' -o '" + (scratch / "out.wav").getFullPathName() + "' >/dev/null";
        // script's -e makes it return the command's exit code, and -q keeps its own start and end
        // lines out. Its own output goes to /dev/null too.
        ASSERT_EQ (std::system (("script -q -e -c \"" + command + "\" '" + transcript.getFullPathName() + "' >/dev/null").toRawUTF8()), 0);
        const auto text = transcript.loadFileAsString();
        // The progress line must show the file name, a percentage and "x real time" without -q,
        // and none of them with -q.
        EXPECT_EQ (text.contains ("in.wav ") && text.contains ("%") && text.contains ("x real time"), ! quiet) << text;
    }
}

TEST (ProcessCommand, helpNamesEveryOption)
{
    ScratchDirectory scratch;
    const auto help = process ({ "--help" }, scratch);
    EXPECT_EQ (help.exitCode, 0);
    // Covers the 21 options, so an option missing from the help text fails by its name.
    for (const auto* option : { "--threshold", "--ceiling", "--release", "--tube", "--activation", "--makeup",
                                "--stereo-link", "--peak-link", "--true-peak", "--oversampling", "--preset", "--state", "--target-lufs", "--out-dir", "--bits",
                                "--no-dither", "--overwrite", "--block", "--jobs", "--json", "--quiet" })
        EXPECT_TRUE (help.out.contains (option)) << option;
    // The top-level help must mention the process subcommand.
    EXPECT_TRUE (runPalnor ({ "--help" }, scratch).out.contains ("process"));
}

TEST (ProcessCommand, reducingTo16BitsAddsRepeatableTpdfDitherOrRoundsWithoutIt)
{
    ScratchDirectory scratch;
    constexpr double rate = 48000.0;
    // At a level argument of 1.5 the limiter works on much of the programme, so the samples are
    // not already on the 16-bit grid.
    const auto signal = makeProgramme (2, 48000, rate, 1.5f, 12);
    const auto input = writeSoundFile (scratch / "in.wav", signal, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The float reference uses the same threshold and the default block of 512. The written files
    // then differ from it only by the reduction to 16 bits.
    const auto render = renderInProcess (signal, rate, 512, { { ParameterIds::threshold, -4.0f } });

    // Each call writes a 16-bit file with threshold -4 and reads it back. It expects exit code 0.
    const auto write = [&] (const juce::String& name, const juce::StringArray& extra)
    {
        juce::StringArray arguments { input.getFullPathName(), "-o", (scratch / name).getFullPathName(), "--bits", "16", "--threshold", "-4" };
        arguments.addArray (extra);
        EXPECT_EQ (process (arguments, scratch).exitCode, 0);
        return readSoundFile (scratch / name).samples;
    };
    const auto rounded = write ("rounded.wav", { "--no-dither" });
    const auto dithered = write ("dithered.wav", {});
    // A second dithered run into FLAC tests that the dither repeats across runs and containers.
    write ("dithered again.flac", {});

    // In units of the 16-bit step: rounding is off by at most half a step; TPDF dither (two
    // uniform values, a step each) by at most one and a half, with an RMS of half a step (a
    // variance of 1/6 from the dither and 1/12 from the rounding) and no bias. Full scale, where
    // the largest code clips, is left out.
    double largestRoundingError = 0.0, largestDitherError = 0.0, ditherErrorSum = 0.0, ditherErrorSquares = 0.0;
    int changedByDither = 0, count = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < render.getNumSamples(); ++i)
        {
            // Scales to 16-bit steps, with 32768 steps to full scale: 0.25 becomes 8192.
            const auto exact = (double) render.getSample (ch, i) * 32768.0;
            // Values above 32766 steps are skipped, since dither there could push past the largest
            // code, 32767, and clip.
            if (std::abs (exact) > 32766.0)
                continue;
            ++count;
            const auto roundingError = (double) rounded.getSample (ch, i) * 32768.0 - exact;
            const auto ditherError = (double) dithered.getSample (ch, i) * 32768.0 - exact;
            largestRoundingError = juce::jmax (largestRoundingError, std::abs (roundingError));
            largestDitherError = juce::jmax (largestDitherError, std::abs (ditherError));
            ditherErrorSum += ditherError;
            ditherErrorSquares += ditherError * ditherError;
            // Counts the samples whose dithered value differs from the plain rounding.
            changedByDither += rounded.getSample (ch, i) != dithered.getSample (ch, i) ? 1 : 0;
        }
    // More than one channel's worth of samples must remain, so most samples were compared.
    ASSERT_GT (count, render.getNumSamples());
    EXPECT_LE (largestRoundingError, 0.5);
    EXPECT_LE (largestDitherError, 1.5);
    // An error above one step shows the dither really adds noise beyond rounding.
    EXPECT_GT (largestDitherError, 1.0);
    EXPECT_NEAR (ditherErrorSum / count, 0.0, 0.02);
    // The expected RMS is sqrt(1/6 + 1/12) = sqrt(0.25) = 0.5 step.
    EXPECT_NEAR (std::sqrt (ditherErrorSquares / count), 0.5, 0.03);
    // More than 30% of samples must differ from the rounded file, showing the dither changes many
    // values and not only a few.
    EXPECT_GT (changedByDither, (int) (0.3 * count));

    // The same dither on every run and in every container.
    EXPECT_TRUE (sameSamples (dithered, readSoundFile (scratch / "dithered again.flac").samples));
}
