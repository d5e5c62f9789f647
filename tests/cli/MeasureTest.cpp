// Drives the built `palnor` program from outside, on files written for the test.

#include "loudness/Ebu128LoudnessMeter.h"
#include "support/LoudnessSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
    // One run of the program: its exit status, its standard output, and what it wrote to standard
    // error.
    struct CommandRun
    {
        int exitCode;
        juce::String out, err;
    };

    // One file's figures as printed, by name.
    using Figures = std::map<juce::String, juce::String>;

    // The line names of the text output in the order it prints them for each file; numFields is
    // seven, so parse reads the output in groups of seven lines.
    const char* const names[] = { "file", "integrated", "range", "momentary_max", "shortterm_max", "sample_peak", "true_peak" };
    constexpr int numFields = (int) std::size (names);

    class MeasureCommandTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // CTest runs these cases in parallel processes: a shared name would let one case's
            // tear-down delete the files another is measuring.
            directory = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("palnor measure test " + juce::Uuid().toString());
            ASSERT_TRUE (directory.createDirectory());
        }

        void TearDown() override { directory.deleteRecursively(); }

        // Writes AIFF when the name ends in .aiff and WAV otherwise; the 32-bit WAV cases rely on
        // the file keeping float samples, as the NaN read-back below checks.
        juce::File write (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate, int bits)
        {
            const auto file = directory.getChildFile (name);
            std::unique_ptr<juce::AudioFormat> format;
            if (name.endsWith (".aiff"))
                format = std::make_unique<juce::AiffAudioFormat>();
            else
                format = std::make_unique<juce::WavAudioFormat>();

            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
            if (writer == nullptr)
            {
                ADD_FAILURE() << "cannot write " << name;
                return file;
            }
            // The writer now owns the stream, so the unique_ptr gives it up; when creation fails,
            // the unique_ptr still deletes it. The writer is destroyed at the end of the function,
            // which finishes the file.
            stream.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            return file;
        }

        // Runs the program through /bin/sh so that standard error lands in a file in the test
        // folder. Each word is single-quoted, which keeps the spaces, commas and double quotes in
        // the test's file names inside one argument. Only standard output is piped back.
        CommandRun run (const juce::StringArray& arguments)
        {
            const auto errFile = directory.getChildFile ("stderr.txt");
            juce::String command = juce::String (PALNOR_CLI).quoted ('\'');
            for (const auto& argument : arguments)
                command << " " << argument.quoted ('\'');
            command << " 2>" << errFile.getFullPathName().quoted ('\'');

            juce::ChildProcess process;
            if (! process.start (juce::StringArray { "/bin/sh", "-c", command }, juce::ChildProcess::wantStdOut))
                return { -1, {}, "could not start" };
            CommandRun result;
            result.out = process.readAllProcessOutput();
            // The output is read to its end before waiting, so the child never blocks on a full
            // pipe; the wait gives up after 60 seconds.
            process.waitForProcessToFinish (60000);
            result.exitCode = (int) process.getExitCode();
            // stderr.txt is read only after the process has ended, so it holds everything written.
            result.err = errFile.loadFileAsString();
            return result;
        }

        // Prepends the subcommand, so each case lists only its options and files.
        CommandRun measure (juce::StringArray arguments)
        {
            arguments.insert (0, "measure");
            return run (arguments);
        }

        // Splits the text output into one set of figures per file, checking the exact line
        // names, their order and the two decimals.
        static std::vector<Figures> parse (const juce::String& out)
        {
            // Blank lines are dropped before grouping. A count that is not a multiple of seven
            // fails the check, and the loop bound keeps only whole groups: 15 lines give two
            // files, and the last line is ignored.
            auto lines = juce::StringArray::fromLines (out);
            lines.removeEmptyStrings (false);
            EXPECT_EQ (lines.size() % numFields, 0) << out;

            std::vector<Figures> files;
            for (int i = 0; i + numFields - 1 < lines.size(); i += numFields)
            {
                Figures figures;
                for (int k = 0; k < numFields; ++k)
                {
                    const auto& line = lines[i + k];
                    const juce::String prefix = juce::String (names[k]) + ": ";
                    EXPECT_TRUE (line.startsWith (prefix)) << line;
                    const auto value = line.fromFirstOccurrenceOf (prefix, false, false);
                    // The first line is the file's path and is not checked as a number; the others
                    // must be two-decimal numbers or "none" for a figure that was not measured.
                    if (k > 0)
                        EXPECT_TRUE (isTwoDecimalNumber (value) || value == "none") << line;
                    figures[names[k]] = value;
                }
                files.push_back (figures);
            }
            return files;
        }

        // Accepts an optional leading minus, then digits with a point that is not first and
        // exactly two digits after the last point: "-23.00" passes, while "23", ".50" and "-9.0"
        // fail.
        static bool isTwoDecimalNumber (const juce::String& text)
        {
            const auto digits = text.trimCharactersAtStart ("-");
            return digits.containsOnly ("0123456789.") && digits.indexOfChar ('.') > 0
                && digits.fromLastOccurrenceOf (".", false, false).length() == 2;
        }

        // What the engine's default configuration (the plug-in's meter) reads from the same
        // samples before they were written, fed as the plug-in would feed it.
        static Figures expectedFor (const juce::AudioBuffer<float>& buffer, double rate)
        {
            // The meter takes 512-sample blocks, and its momentary and short-term readings are
            // taken after each block; -300 stands for nothing read yet. Only the four loudness
            // figures and the sample peak are built, so expectClose leaves the file name and the
            // true peak unchecked.
            Ebu128LoudnessMeter engine;
            engine.prepareToPlay (rate, 512);
            float momentaryMax = -300.0f, shortTermMax = -300.0f;
            testing_support::measureInBlocks (engine, buffer, 512, [&] (int)
            {
                momentaryMax = juce::jmax (momentaryMax, engine.getMomentaryLufs());
                shortTermMax = juce::jmax (shortTermMax, engine.getShortTermLufs());
            });
            // getMagnitude is the largest absolute sample over all channels; a sine at -20 dBFS
            // peaks at 0.1 and prints -20.00.
            const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());
            return { { "integrated", juce::String (engine.getIntegratedLufs(), 2) },
                     { "range", juce::String (engine.getLoudnessRange(), 2) },
                     { "momentary_max", juce::String (momentaryMax, 2) },
                     { "shortterm_max", juce::String (shortTermMax, 2) },
                     { "sample_peak", juce::String (20.0 * std::log10 (peak), 2) } };
        }

        // Only the names present in expected are compared, as numbers within the tolerance.
        static void expectClose (const Figures& actual, const Figures& expected, double tolerance)
        {
            for (const auto& [name, value] : expected)
                EXPECT_NEAR (actual.at (name).getDoubleValue(), value.getDoubleValue(), tolerance) << name;
        }

        juce::File directory;
    };

    // One 1 kHz sine segment of the given length at the given peak level in dBFS; in a 16-bit file
    // a -400 dB segment quantises to zeros.
    juce::AudioBuffer<float> sine (int channels, double rate, double seconds, double dbfs)
    {
        return testing_support::makeSineSegments (channels, rate, 1000.0, { { seconds, dbfs } });
    }
}

TEST_F (MeasureCommandTest, likePluginPrintsWhatThePluginsMeterReadsInEveryFormatAndLayout)
{
    // Each case is written in its own rate, channel count and sample format, and the expected
    // figures come from the samples before writing.
    struct Case { const char* name; int channels; double rate; int bits; juce::AudioBuffer<float> signal; };
    Case cases[] = {
        { "stereo 48k 24-bit.wav", 2, 48000.0, 24,
          testing_support::makeSineSegments (2, 48000.0, 1000.0, { { 6.0, -20.0 }, { 6.0, -30.0 } }) },
        { "mono 44k1 16-bit.aiff", 1, 44100.0, 16, sine (1, 44100.0, 5.0, -20.0) },
        { "stereo 22k05 float.wav", 2, 22050.0, 32, sine (2, 22050.0, 4.0, -23.0) },
        { "mono 96k 24-bit.aiff", 1, 96000.0, 24, sine (1, 96000.0, 4.0, -18.0) },
    };

    juce::StringArray paths;
    for (auto& c : cases)
        paths.add (write (c.name, c.signal, c.rate, c.bits).getFullPathName());
    // Not a complete bin: nothing measured, but the peak is there.
    const auto shortFile = write ("short.wav", sine (2, 48000.0, 0.01, -6.0), 48000.0, 16);
    // At 16 bits the -400 dB sine writes only zeros, so even its sample peak prints as none.
    const auto silentFile = write ("silent.wav", sine (2, 48000.0, 5.0, -400.0), 48000.0, 16);
    paths.add (shortFile.getFullPathName());
    paths.add (silentFile.getFullPathName());

    // --like-plugin goes before the paths. The figures come back in argument order, so the short
    // file is the fifth set and the silent file the sixth.
    auto arguments = paths;
    arguments.insert (0, "--like-plugin");
    const auto result = measure (arguments);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.err.isEmpty()) << result.err;
    const auto files = parse (result.out);
    ASSERT_EQ ((int) files.size(), paths.size()) << result.out;

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_EQ (files[i].at ("file"), paths[(int) i]);
        // 16-bit quantisation moves the figures by at most a few hundredths.
        expectClose (files[i], expectedFor (cases[i].signal, cases[i].rate), cases[i].bits == 16 ? 0.03 : 0.011);
    }

    // Neither file yields a complete measurement, so each loudness figure prints as none, while
    // the short file still has its -6 dB peak.
    const Figures nothing { { "integrated", "none" }, { "range", "none" }, { "momentary_max", "none" }, { "shortterm_max", "none" } };
    for (const auto& [name, value] : nothing)
    {
        EXPECT_EQ (files[4].at (name), value) << name;
        EXPECT_EQ (files[5].at (name), value) << name;
    }
    EXPECT_EQ (files[4].at ("sample_peak"), "-6.00");
    EXPECT_EQ (files[5].at ("sample_peak"), "none");
}

TEST_F (MeasureCommandTest, reportsBadFilesOnStderrAndMeasuresTheOthers)
{
    const auto good = write ("good.wav", sine (2, 48000.0, 4.0, -23.0), 48000.0, 24);
    const auto missing = directory.getChildFile ("missing.wav");
    const auto text = directory.getChildFile ("text.wav");
    text.replaceWithText ("this is not audio\n");
    const auto empty = directory.getChildFile ("empty.aiff");
    empty.create();
    // Three channels, which the command refuses, as the error check below shows.
    const auto surround = write ("three channels.wav", sine (3, 48000.0, 1.0, -23.0), 48000.0, 16);
    // Too low a rate for the K-weighting (its filter is not even stable under about 3.4 kHz).
    const auto lowRate = write ("three kHz.wav", sine (2, 3000.0, 4.0, -20.0), 3000.0, 16);

    // The good file is given first and last, so stdout shows it twice with identical figures. Each
    // bad path between them, the folder itself included, gets one stderr line in argument order,
    // and the run ends with status 1.
    const juce::StringArray paths { good.getFullPathName(), missing.getFullPathName(), text.getFullPathName(),
                                    empty.getFullPathName(), surround.getFullPathName(), directory.getFullPathName(),
                                    lowRate.getFullPathName(), good.getFullPathName() };
    const auto result = measure (paths);
    EXPECT_EQ (result.exitCode, 1);

    const auto files = parse (result.out);
    ASSERT_EQ (files.size(), 2u) << result.out;
    EXPECT_EQ (files[0], files[1]);
    EXPECT_EQ (files[0].at ("file"), good.getFullPathName());
    EXPECT_EQ (files[0].at ("sample_peak"), "-23.00");

    // Six lines, one per bad path, each with the path, a colon and a reason longer than three
    // characters.
    auto errors = juce::StringArray::fromLines (result.err.trimEnd());
    ASSERT_EQ (errors.size(), 6) << result.err;
    const juce::File bad[] = { missing, text, empty, surround, directory, lowRate };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (errors[i].contains (bad[i].getFullPathName() + ": ")) << errors[i];
        EXPECT_GT (errors[i].fromLastOccurrenceOf (": ", false, false).length(), 3) << "a reason: " << errors[i];
    }
    // The missing file, the three-channel file and the 3 kHz file each name their specific reason.
    EXPECT_TRUE (errors[0].contains ("no such file"));
    EXPECT_TRUE (errors[3].contains ("3 channels"));
    EXPECT_TRUE (errors[5].contains ("3000 Hz"));
}

TEST_F (MeasureCommandTest, momentaryMaximumSeesEveryBinWhereBinsAreShorterThanABlock)
{
    // At 8 kHz a bin is 400 samples, so some 512-sample blocks complete two bins. A burst off the
    // bin grid peaks in one of those.
    constexpr double rate = 8000.0;
    // Silence, a 0.4 s burst of 500 Hz at -6 dBFS, then two seconds of silence, written with 32
    // bits so that the samples stay as built.
    auto signal = testing_support::makeSineSegments (1, rate, 500.0, { { 0.05, -400.0 }, { 0.4, -6.0 }, { 2.0, -400.0 } });
    const auto file = write ("burst 8k.wav", signal, rate, 32);

    // The maximum over every bin: fed one sample at a time, the engine is read after each bin.
    Ebu128LoudnessMeter engine;
    engine.prepareToPlay (rate, 512);
    float everyBinMax = -300.0f;
    testing_support::measureInBlocks (engine, signal, 1, [&] (int)
    {
        everyBinMax = juce::jmax (everyBinMax, engine.getMomentaryLufs());
    });

    const auto files = parse (measure ({ "--like-plugin", file.getFullPathName() }).out);
    ASSERT_EQ (files.size(), 1u);
    // The command's maximum must lie within 0.006 of the every-bin maximum, a little above the
    // 0.005 of two-decimal rounding; reading only at the end of each 512-sample block could miss
    // the bin that peaks inside it.
    EXPECT_NEAR (files[0].at ("momentary_max").getDoubleValue(), everyBinMax, 0.006);
}

TEST_F (MeasureCommandTest, nonFiniteSamplesInAFloatFileCountAsSilence)
{
    auto clean = sine (2, 48000.0, 8.0, -23.0);
    auto withBadSamples = clean;
    auto withZeros = clean;
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf };
    // Thirty positions 12007 samples apart, from 1000 up to 1000 + 29 × 12007 = 349203, all inside
    // the 384000 samples of 8 s at 48 kHz. The channel alternates and the value cycles through
    // NaN, +inf and -inf, while the other copy gets zeros at the same places.
    for (int k = 0; k < 30; ++k)
    {
        const auto position = 1000 + k * 12007;
        withBadSamples.setSample (k % 2, position, bad[k % 3]);
        withZeros.setSample (k % 2, position, 0.0f);
    }

    const auto badFile = write ("nan and inf.wav", withBadSamples, 48000.0, 32);
    const auto zeroFile = write ("zeros.wav", withZeros, 48000.0, 32);

    // The file really holds them.
    juce::WavAudioFormat wav;
    // The reader owns the stream. Reading 1001 samples reaches position 1000, where k = 0 put a
    // NaN on channel 0.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (badFile.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> readBack (2, 1001);
    reader->read (&readBack, 0, 1001, 0, true, true);
    ASSERT_TRUE (std::isnan (readBack.getSample (0, 1000)));
    // The reader is released before the command opens the same file.
    reader.reset();

    const auto result = measure ({ badFile.getFullPathName(), zeroFile.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    const auto files = parse (result.out);
    ASSERT_EQ (files.size(), 2u) << result.out;
    // Every figure of the file with NaN and infinities must equal, text for text, that of the file
    // with zeros in the same places.
    for (const auto* name : { "integrated", "range", "momentary_max", "shortterm_max", "sample_peak", "true_peak" })
        EXPECT_EQ (files[0].at (name), files[1].at (name)) << name;
    EXPECT_NEAR (files[0].at ("integrated").getDoubleValue(), -23.0, 0.1);
    EXPECT_EQ (files[0].at ("sample_peak"), "-23.00");

    // Finite samples near the largest float, whose interpolation overflows: every figure stays a
    // number JSON holds (found by mutating files).
    auto huge = clean;
    // A -23 dBFS sine peaks at about 0.0708, so scaling it by 1e37 gives peaks near 7.1e35, still
    // a finite float in the file.
    huge.applyGain (1.0e37f);
    const auto hugeFile = write ("huge.wav", huge, 48000.0, 32);
    const auto json = measure ({ "--json", hugeFile.getFullPathName() });
    juce::var object;
    ASSERT_TRUE (juce::JSON::parse (json.out.trim(), object).wasOk()) << json.out;
    for (const auto* name : { "integrated", "range", "momentary_max", "shortterm_max", "sample_peak", "true_peak" })
        EXPECT_TRUE (object[name].isDouble() && std::isfinite ((double) object[name])) << name << " in " << json.out;
    // The true peak, which looks between samples, must come out at least as high as the sample
    // peak.
    EXPECT_GE ((double) object["true_peak"], (double) object["sample_peak"]) << json.out;
}

TEST_F (MeasureCommandTest, jsonGivesTheSameFiguresOneObjectPerLine)
{
    // A name with double quotes checks that the JSON escapes the path; the mono AIFF at 44.1 kHz
    // gives the second object.
    const auto a = write ("a \"quoted\" name.wav", sine (2, 48000.0, 4.0, -23.0), 48000.0, 24);
    const auto b = write ("b.aiff", sine (1, 44100.0, 4.0, -30.0), 44100.0, 16);
    const juce::StringArray paths { a.getFullPathName(), b.getFullPathName() };

    const auto text = measure (paths);
    auto jsonArguments = paths;
    // --json goes between the two paths, so options must be taken wherever they stand.
    jsonArguments.insert (1, "--json");
    const auto json = measure (jsonArguments);
    EXPECT_EQ (json.exitCode, 0);
    const auto figures = parse (text.out);
    auto lines = juce::StringArray::fromLines (json.out.trimEnd());
    ASSERT_EQ (lines.size(), 2) << json.out;
    ASSERT_EQ (figures.size(), 2u);

    for (int i = 0; i < 2; ++i)
    {
        juce::var object;
        ASSERT_TRUE (juce::JSON::parse (lines[i], object).wasOk()) << lines[i];
        EXPECT_EQ (object["file"].toString(), paths[i]);
        for (const auto* name : { "integrated", "range", "momentary_max", "shortterm_max", "sample_peak", "true_peak" })
        {
            // Each JSON number must equal the text output's figure and must also be written with
            // the same characters after its quoted name.
            EXPECT_DOUBLE_EQ ((double) object[name], figures[(size_t) i].at (name).getDoubleValue()) << name;
            EXPECT_TRUE (lines[i].contains (juce::String ("\"") + name + "\": " + figures[(size_t) i].at (name))) << lines[i];
        }
    }
}

TEST_F (MeasureCommandTest, helpAndUsageErrors)
{
    const auto overview = run ({ "--help" });
    EXPECT_EQ (overview.exitCode, 0);
    EXPECT_TRUE (overview.out.contains ("measure")) << overview.out;

    const auto help = run ({ "measure", "--help" });
    EXPECT_EQ (help.exitCode, 0);
    for (const auto* word : { "palnor measure", "--json", "--like-plugin", "--csv", "--momentary", "--shortterm",
                              "WAV", "AIFF", "file:", "integrated:", "range:", "momentary_max:", "shortterm_max:",
                              "sample_peak:", "true_peak:", "none", "null", "stderr" })
        EXPECT_TRUE (help.out.contains (word)) << word;

    const auto audio = write ("audio.wav", sine (2, 48000.0, 1.0, -23.0), 48000.0, 16);
    const auto audioBefore = audio.loadFileAsString();
    // Four usage errors: no file, an unknown option, --csv with no path after it, and --momentary
    // without --csv.
    const juce::StringArray usageErrors[] = {
        { "measure" },
        { "measure", "--loud", "x.wav" },
        { "measure", "x.wav", "--csv" },
        { "measure", "--momentary", "x.wav" },
    };
    for (const auto& arguments : usageErrors)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto usage = run (arguments);
        EXPECT_EQ (usage.exitCode, 2);
        EXPECT_TRUE (usage.out.isEmpty());
        // One line that names the problem and where the help is, not the whole help.
        EXPECT_TRUE (usage.err.startsWith ("palnor measure: ")) << usage.err;
        EXPECT_TRUE (usage.err.trimEnd().endsWith ("(palnor measure --help says more)")) << usage.err;
        EXPECT_EQ (juce::StringArray::fromLines (usage.err.trimEnd()).size(), 1) << usage.err;
    }
    EXPECT_EQ (audio.loadFileAsString(), audioBefore);

    // The conventions: --name=value as --name value, a switch with =1 or =0, the version, and
    // the help by `help COMMAND` too.
    const auto csv = directory.getChildFile ("curve.csv");
    // --json=1 and --shortterm=yes set switches and --momentary=0 clears one, so the curve has
    // only the shortterm column; --csv=PATH works as --csv PATH.
    const auto withEquals = run ({ "measure", "--json=1", "--csv=" + csv.getFullPathName(), "--shortterm=yes", "--momentary=0", audio.getFullPathName() });
    EXPECT_EQ (withEquals.exitCode, 0) << withEquals.err;
    EXPECT_TRUE (withEquals.out.startsWith ("{\"file\": ")) << withEquals.out;
    EXPECT_TRUE (csv.loadFileAsString().startsWith ("file,seconds,shortterm\n")) << csv.loadFileAsString();
    EXPECT_EQ (run ({ "measure", "--json=maybe", audio.getFullPathName() }).exitCode, 2);
    // `help measure` must print exactly what `measure --help` printed.
    EXPECT_EQ (run ({ "help", "measure" }).out, help.out);
    const auto version = run ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The version line is the program name, a space, then only digits and points.
    EXPECT_TRUE (version.out.startsWith ("palnor ") && version.out.trim().fromFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789.")) << version.out;
}

TEST_F (MeasureCommandTest, theStandardModeMeasuresOnlyCompleteWindowsAndReportsTheTruePeak)
{
    // A burst off the 50 ms grid, a file shorter than one 400 ms window, a steady sine, and a
    // quarter-rate sine whose samples all miss its peaks by 45 degrees (3 dB).
    auto quarterRate = sine (2, 48000.0, 2.0, -400.0);
    // Each sample is 0.5·sin(i·90° + 45°), so every sample is ±0.3536 and the sample peak is
    // 20·log10(0.3536) = -9.03 dB. The waveform between samples reaches 0.5, which is -6.02 dB,
    // and the true peak should come near that.
    for (int i = 0; i < quarterRate.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            quarterRate.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::halfPi * i + 0.25 * juce::MathConstants<double>::pi));
    // 0.0137 s of silence is about 658 samples at 48 kHz, so the 0.4 s burst starts between the
    // 2400-sample steps of a 50 ms grid.
    const auto burst = testing_support::makeSineSegments (2, 48000.0, 1000.0, { { 0.0137, -400.0 }, { 0.4, -23.0 }, { 1.0, -400.0 } });

    // Two 44.1 kHz files: 0.2 s is shorter than one window, while 20 s of steady sine fills many.
    const juce::StringArray paths { write ("burst.wav", burst, 48000.0, 32).getFullPathName(),
                                    write ("short.wav", sine (2, 44100.0, 0.2, -10.0), 44100.0, 32).getFullPathName(),
                                    write ("steady.wav", sine (2, 44100.0, 20.0, -23.0), 44100.0, 32).getFullPathName(),
                                    write ("quarter rate.wav", quarterRate, 48000.0, 32).getFullPathName() };
    const auto result = measure (paths);
    EXPECT_EQ (result.exitCode, 0) << result.err;
    const auto files = parse (result.out);
    ASSERT_EQ (files.size(), 4u) << result.out;

    // A stereo 1 kHz sine at -23 dBFS reads about -23 LUFS, and the maximum must reach that once a
    // measured window covers the burst.
    EXPECT_NEAR (files[0].at ("momentary_max").getDoubleValue(), -23.0, 0.05);
    for (const auto* name : { "integrated", "range", "momentary_max", "shortterm_max" })
        EXPECT_EQ (files[1].at (name), "none") << name;
    EXPECT_EQ (files[1].at ("sample_peak"), "-10.00");
    // In JSON what was not measured is null, not a number a script could take for a level.
    const auto shortJson = measure ({ "--json", paths[1] });
    juce::var shortObject;
    ASSERT_TRUE (juce::JSON::parse (shortJson.out.trim(), shortObject).wasOk()) << shortJson.out;
    for (const auto* name : { "integrated", "range", "momentary_max", "shortterm_max" })
        EXPECT_TRUE (shortObject.getProperty (name, 0).isVoid()) << name << " in " << shortJson.out;
    EXPECT_TRUE (shortJson.out.contains ("\"integrated\": null")) << shortJson.out;
    // A steady level gives a loudness range of exactly zero.
    EXPECT_EQ (files[2].at ("range"), "0.00");
    EXPECT_NEAR (files[2].at ("integrated").getDoubleValue(), -23.0, 0.05);
    EXPECT_NEAR (files[2].at ("shortterm_max").getDoubleValue(), -23.0, 0.05);
    EXPECT_EQ (files[3].at ("sample_peak"), "-9.03");
    EXPECT_NEAR (files[3].at ("true_peak").getDoubleValue(), -6.02, 0.2);
}

TEST_F (MeasureCommandTest, csvWritesTheLoudnessCurveEvery100ms)
{
    const auto a = write ("a.wav", sine (2, 48000.0, 4.0, -23.0), 48000.0, 32);
    const auto b = write ("b, with a comma.wav", sine (1, 44100.0, 0.5, -20.0), 44100.0, 32);
    const auto csv = directory.getChildFile ("curve.csv");
    // The older text at the path must be replaced, not appended to, as the line count shows.
    csv.replaceWithText ("an older curve\n");

    const auto both = measure ({ "--csv", csv.getFullPathName(), a.getFullPathName(), b.getFullPathName() });
    EXPECT_EQ (both.exitCode, 0) << both.err;
    EXPECT_EQ (parse (both.out).size(), 2u);
    auto lines = juce::StringArray::fromLines (csv.loadFileAsString().trimEnd());
    // A header, 40 rows for the 4 s file and 5 for the 0.5 s file: one row every 100 ms.
    ASSERT_EQ (lines.size(), 1 + 40 + 5) << csv.loadFileAsString();
    EXPECT_EQ (lines[0], "file,seconds,momentary,shortterm");
    // The momentary value from the first complete 400 ms window, the short-term one from 3 s.
    const auto cells = [] (const juce::String& line) { return juce::StringArray::fromTokens (line, ",", "\""); };
    const auto expectRow = [&] (const juce::String& line, const juce::File& file, const char* seconds, double momentary, double shortTerm)
    {
        const auto row = cells (line);
        ASSERT_EQ (row.size(), 4) << line;
        EXPECT_EQ (row[0].unquoted(), file.getFullPathName()) << line;
        EXPECT_EQ (row[1], seconds) << line;
        // An empty cell where the window is not complete yet.
        const auto expectCell = [&] (const juce::String& cell, double value)
        {
            if (value <= -300.0)
                EXPECT_TRUE (cell.isEmpty()) << line;
            else
                EXPECT_NEAR (cell.getDoubleValue(), value, 0.05) << line;
        };
        expectCell (row[2], momentary);
        expectCell (row[3], shortTerm);
    };
    // Row n holds n × 0.1 s, so lines[3] is 0.30 s, before the first complete 400 ms window; -300
    // marks a cell that must be empty.
    expectRow (lines[3], a, "0.30", -300.0, -300.0);
    expectRow (lines[4], a, "0.40", -23.0, -300.0);
    expectRow (lines[29], a, "2.90", -23.0, -300.0);
    expectRow (lines[30], a, "3.00", -23.0, -23.0);
    // The last row is the mono -20 dBFS file at 0.50 s, which reads -23 LUFS like the stereo -23
    // dBFS file; its name holds a comma, so its cell is quoted.
    expectRow (lines[45], b, "0.50", -23.0, -300.0);
    EXPECT_TRUE (lines[45].startsWith ("\"" + b.getFullPathName() + "\",")) << lines[45];

    const auto shortTermOnly = measure ({ "--shortterm", "--csv", csv.getFullPathName(), a.getFullPathName() });
    EXPECT_EQ (shortTermOnly.exitCode, 0) << shortTermOnly.err;
    lines = juce::StringArray::fromLines (csv.loadFileAsString().trimEnd());
    // A header and 40 rows. With one curve the first row ends in an empty short-term cell, and a
    // path without a comma is not quoted.
    ASSERT_EQ (lines.size(), 41);
    EXPECT_EQ (lines[0], "file,seconds,shortterm");
    EXPECT_EQ (lines[1], a.getFullPathName() + ",0.10,");

    // A folder that does not exist: the measurement is printed, the failure said, nothing left behind.
    const auto nowhere = directory.getChildFile ("no such folder").getChildFile ("curve.csv");
    const auto failed = measure ({ "--csv", nowhere.getFullPathName(), a.getFullPathName() });
    // The failed curve alone gives status 1, while the file's figures still reach stdout.
    EXPECT_EQ (failed.exitCode, 1);
    EXPECT_EQ (parse (failed.out).size(), 1u);
    EXPECT_TRUE (failed.err.contains (nowhere.getFullPathName())) << failed.err;
}
