// The command-line program's subcommands run in this process under a global C++ locale with a
// decimal comma and points between thousands, as a German host or a program that adopts the
// user's locale sets: every number it writes keeps the point, so that the JSON stays JSON and
// scripts read the same figures in every locale.

#include "cli/MeasureCommand.h"
#include "cli/ProcessCommand.h"
#include "support/CliHarness.h"
#include "support/CommaLocale.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <iostream>
#include <sstream>

namespace
{
    using namespace testing_support;

    struct InProcessRun
    {
        int exitCode;
        juce::String out, err;
    };

    // Runs a subcommand here, under the comma locale, with what it prints to cout and cerr caught.
    InProcessRun runUnderCommaLocale (int (*command) (const Arguments&), const juce::StringArray& texts)
    {
        Arguments arguments;
        for (const auto& text : texts)
            arguments.push_back (text.toStdString());
        std::ostringstream out, err;
        auto* const previousOut = std::cout.rdbuf (out.rdbuf());
        auto* const previousErr = std::cerr.rdbuf (err.rdbuf());
        int exitCode;
        {
            const ScopedCommaLocale comma;
            exitCode = command (arguments);
        }
        std::cout.rdbuf (previousOut);
        std::cerr.rdbuf (previousErr);
        return { exitCode, out.str(), err.str() };
    }

    // Each property of a JSON object is a number, apart from "file".
    void expectNumbersIn (const juce::String& jsonLine)
    {
        const auto parsed = juce::JSON::parse (jsonLine);
        ASSERT_TRUE (parsed.isObject()) << jsonLine;
        for (const auto& property : parsed.getDynamicObject()->getProperties())
            if (property.name.toString() != "file")
                EXPECT_TRUE (property.value.isDouble() || property.value.isInt()) << property.name.toString() << " in " << jsonLine;
    }
}

TEST (CommaLocaleOutput, measureAndProcessWriteEveryNumberWithAPoint)
{
    ScratchDirectory scratch;
    constexpr double rate = 48000.0;
    // Loud enough that a limited copy can reach -14 LUFS, with figures that have decimals.
    const auto input = writeSoundFile (scratch / "in.wav", makeProgramme (2, (int) (6.0 * rate), rate, 0.9f, 4), rate,
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const auto curve = scratch / "curve.csv";

    const auto json = runUnderCommaLocale (MeasureCommand::run, { "--json", "--csv", curve.getFullPathName(), input.getFullPathName() });
    ASSERT_EQ (json.exitCode, 0) << json.err;
    expectNumbersIn (json.out.trim());

    const auto text = runUnderCommaLocale (MeasureCommand::run, { input.getFullPathName() });
    ASSERT_EQ (text.exitCode, 0) << text.err;
    juce::StringArray lines;
    lines.addLines (text.out.trim());
    lines.remove (0); // the file's name
    for (const auto& line : lines)
        EXPECT_TRUE (line.fromFirstOccurrenceOf (": ", false, false).containsOnly ("-0123456789.")) << line;

    juce::StringArray curveLines;
    curveLines.addLines (curve.loadFileAsString().trim());
    ASSERT_GT (curveLines.size(), 10);
    for (const auto& line : curveLines)
        EXPECT_EQ (juce::StringArray::fromTokens (line, ",", "\"").size(), 4) << line;

    const auto limited = scratch / "limited.wav";
    const auto processed = runUnderCommaLocale (ProcessCommand::run, { "--quiet", "--json", "--target-lufs", "-14",
                                                                       "-o", limited.getFullPathName(), input.getFullPathName() });
    ASSERT_EQ (processed.exitCode, 0) << processed.err;
    expectNumbersIn (processed.out.trim());
    EXPECT_TRUE (juce::JSON::parse (processed.out).hasProperty ("threshold")) << processed.out;

    // What it says when it cannot do what was asked, with the number it names.
    const auto missed = runUnderCommaLocale (ProcessCommand::run, { "--quiet", "--target-lufs", "-60", "--ceiling", "0", "-o",
                                                                    (scratch / "missed.wav").getFullPathName(), input.getFullPathName() });
    EXPECT_EQ (missed.exitCode, 1);
    EXPECT_TRUE (missed.err.contains ("the target of -60.0 LUFS") && missed.err.contains ("threshold of 6.0 dB")) << missed.err;

    const auto refused = runUnderCommaLocale (ProcessCommand::run, { "--release", "5000", "-o", limited.getFullPathName(),
                                                                     input.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_TRUE (refused.err.contains ("is out of range: 2 to 1000 ms")) << refused.err;
}
