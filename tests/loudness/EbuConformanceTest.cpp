// The synthetic test signals of EBU Tech 3341 (loudness metering) and Tech 3342 (loudness
// range), measured by the engine in the plug-in's live design and by libebur128 as an
// independent reference. The standard design has its own cases in StandardMeasurementTest.cpp.

#include "loudness/Ebu128LoudnessMeter.h"
#include "support/Libebur128Reference.h"
#include "support/LoudnessSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

using testing_support::Libebur128;
using testing_support::makeSineSegments;
using testing_support::measureInBlocks;
using testing_support::Segment;

namespace
{
    // Largest differences to libebur128 over the whole run, printed after each test so that
    // the figures are in the log. The range of the steady Tech 3341 signals is left out: the
    // engine counts the short-term values of the first 3 s, taken while its window was still
    // filling, which libebur128 does not, and a steady signal has nothing else to spread.
    struct Deviations
    {
        double integrated = 0.0, range = 0.0, momentary = 0.0, shortTerm = 0.0;

        void print (const char* what) const
        {
            std::cout << "[ libebur128 ] " << what << ": largest difference so far: integrated " << integrated
                      << " LU, range " << range << " LU, momentary " << momentary << " LU, short-term "
                      << shortTerm << " LU\n";
        }
    };
    Deviations deviations;

    struct Measured
    {
        double integrated, range;
        double libIntegrated, libRange;
    };

    Measured measureBoth (const juce::AudioBuffer<float>& signal, double sampleRate)
    {
        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (sampleRate, 512);
        Libebur128 reference (signal.getNumChannels(), sampleRate);
        measureInBlocks (engine, signal, 512);
        reference.add (signal, 0, signal.getNumSamples());

        return { engine.getIntegratedLufs(), engine.getLoudnessRange(), reference.integrated(), reference.range() };
    }

    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        double expected;
    };

    std::vector<Segment> repeated (int times, std::vector<Segment> pattern)
    {
        std::vector<Segment> segments;
        for (int i = 0; i < times; ++i)
            segments.insert (segments.end(), pattern.begin(), pattern.end());
        return segments;
    }

    constexpr double rates[] = { 44100.0, 48000.0 };
}

TEST (EbuConformance, tech3341IntegratedLoudnessWithinATenthOfAnLU)
{
    // Stereo 1 kHz sine, the same in both channels; levels in dBFS.
    const Case cases[] = {
        { "case 1", { { 20.0, -23.0 } }, -23.0 },
        { "case 2", { { 20.0, -33.0 } }, -33.0 },
        { "case 3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0 },
        { "case 4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0 },
        { "case 5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0 },
    };

    double largestError = 0.0;
    for (const auto rate : rates)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            const auto m = measureBoth (makeSineSegments (2, rate, 1000.0, c.segments), rate);
            EXPECT_NEAR (m.integrated, c.expected, 0.1);
            EXPECT_NEAR (m.libIntegrated, c.expected, 0.1);
            EXPECT_NEAR (m.integrated, m.libIntegrated, 0.1);
            deviations.integrated = juce::jmax (deviations.integrated, std::abs (m.integrated - m.libIntegrated));
            largestError = juce::jmax (largestError, std::abs (m.integrated - c.expected));
        }
    }
    std::cout << "[ Tech 3341 ] cases 1-5: largest deviation of the integrated loudness " << largestError << " LU\n";
    deviations.print ("after Tech 3341 cases 1-5");
}

TEST (EbuConformance, tech3341MomentaryAndShortTermReadSteadyAndPeriodicSignals)
{
    struct Window { const char* name; std::vector<Segment> segments; bool momentary; double settleSeconds; };
    const Window cases[] = {
        // Case 1 read continuously: both windows within 0.1 LU once filled.
        { "case 1, momentary", { { 20.0, -23.0 } }, true, 0.5 },
        { "case 1, short-term", { { 20.0, -23.0 } }, false, 3.1 },
        // Case 9: the 3 s window always holds one whole period of 1.34 s at -20 and 1.66 s at -30.
        { "case 9", repeated (20, { { 1.34, -20.0 }, { 1.66, -30.0 } }), false, 3.1 },
        // Case 12: the 400 ms window always holds one period of 0.18 s at -20 and 0.22 s at -30.
        { "case 12", repeated (25, { { 0.18, -20.0 }, { 0.22, -30.0 } }), true, 1.0 },
    };

    double largestError = 0.0;
    for (const auto rate : rates)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            const auto signal = makeSineSegments (2, rate, 1000.0, c.segments);
            Ebu128LoudnessMeter engine;
            engine.prepareToPlay (rate, 512);
            Libebur128 reference (2, rate);

            // In whole bins, so that both meters look at exactly the same window.
            const auto bin = engine.getSamplesPerBin();
            int done = 0;
            measureInBlocks (engine, signal, bin, [&] (int fed)
            {
                reference.add (signal, done, fed - done);
                done = fed;
                if (fed < c.settleSeconds * rate)
                    return;
                const auto value = c.momentary ? engine.getMomentaryLufs() : engine.getShortTermLufs();
                const auto referenceValue = c.momentary ? reference.momentary() : reference.shortTerm();
                ASSERT_NEAR (value, -23.0, 0.1) << "after " << fed;
                largestError = juce::jmax (largestError, std::abs (value + 23.0));
                auto& deviation = c.momentary ? deviations.momentary : deviations.shortTerm;
                deviation = juce::jmax (deviation, std::abs (value - referenceValue));
            });
        }
    }
    std::cout << "[ Tech 3341 ] cases 1, 9, 12: largest deviation of momentary/short-term " << largestError << " LU\n";
    deviations.print ("after Tech 3341 cases 1, 9, 12");
}

TEST (EbuConformance, tech3342LoudnessRangeWithinOneLU)
{
    const Case cases[] = {
        { "case 1", { { 20.0, -20.0 }, { 20.0, -30.0 } }, 10.0 },
        { "case 2", { { 20.0, -20.0 }, { 20.0, -15.0 } }, 5.0 },
        { "case 3", { { 20.0, -40.0 }, { 20.0, -20.0 } }, 20.0 },
        { "case 4", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, 15.0 },
    };

    double largestError = 0.0;
    for (const auto rate : rates)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            const auto m = measureBoth (makeSineSegments (2, rate, 1000.0, c.segments), rate);
            EXPECT_NEAR (m.range, c.expected, 1.0);
            EXPECT_NEAR (m.libRange, c.expected, 1.0);
            deviations.range = juce::jmax (deviations.range, std::abs (m.range - m.libRange));
            largestError = juce::jmax (largestError, std::abs (m.range - c.expected));
        }
    }
    std::cout << "[ Tech 3342 ] cases 1-4: largest deviation of the loudness range " << largestError << " LU\n";
    deviations.print ("after Tech 3342 cases 1-4");
}

TEST (EbuConformance, agreesWithLibebur128OnAVariedProgramme)
{
    for (const auto rate : rates)
    {
        SCOPED_TRACE (rate);
        // Tone and noise in 1.5 s sections from -45 to -5 dB, 60 s.
        auto programme = testing_support::makeProgramme (2, (int) (60.0 * rate), rate, 1.0f, 5);
        juce::Random random (6);
        const auto section = (int) (1.5 * rate);
        for (int start = 0; start < programme.getNumSamples(); start += section)
        {
            const auto gain = juce::Decibels::decibelsToGain (-45.0f + 40.0f * random.nextFloat());
            programme.applyGain (start, juce::jmin (section, programme.getNumSamples() - start), gain);
        }

        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (rate, 512);
        Libebur128 reference (2, rate);
        int done = 0;
        measureInBlocks (engine, programme, engine.getSamplesPerBin(), [&] (int fed)
        {
            reference.add (programme, done, fed - done);
            done = fed;
            if (fed < 3.1 * rate)
                return;
            const auto momentary = std::abs (engine.getMomentaryLufs() - reference.momentary());
            const auto shortTerm = std::abs (engine.getShortTermLufs() - reference.shortTerm());
            ASSERT_LT (momentary, 0.01) << "after " << fed;
            ASSERT_LT (shortTerm, 0.01) << "after " << fed;
            deviations.momentary = juce::jmax (deviations.momentary, momentary);
            deviations.shortTerm = juce::jmax (deviations.shortTerm, shortTerm);
        });

        const auto integrated = std::abs (engine.getIntegratedLufs() - reference.integrated());
        const auto range = std::abs (engine.getLoudnessRange() - reference.range());
        EXPECT_LT (integrated, 0.1);
        EXPECT_LT (range, 1.0);
        deviations.integrated = juce::jmax (deviations.integrated, integrated);
        deviations.range = juce::jmax (deviations.range, range);
    }
    deviations.print ("after the varied programme");
}
