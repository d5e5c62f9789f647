/*
 * Exercises Ebu128LoudnessMeter by preparing it at a sample rate, feeding audio through
 * processBlock (directly or through measureInBlocks from the harness), and reading back its
 * figures, its histograms and its bin grid. prepareToPlay comes first and sets the grid. reset
 * clears the figures but leaves the grid where it stands. resultsOf takes a snapshot of all five
 * figures so that two runs can be compared exactly. expectNothingMeasured states the empty
 * condition shared by a fresh engine, a reset engine and one fed only silence.
 */
#include "loudness/Ebu128LoudnessMeter.h"
#include "support/LoudnessSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testing_support::makeSineSegments;
using testing_support::measureInBlocks;
using testing_support::Segment;
using testing_support::totalCount;

namespace
{
    // The meter's own "no value yet" sentinel; the tests check whether a figure has been published
    // by comparing against it with != or >.
    constexpr float none = Ebu128LoudnessMeter::noMeasurement;

    // Snapshot of the five published figures, compared with exact float equality so that equal
    // runs must match to the bit.
    struct Results
    {
        float momentary, shortTerm, integrated, rangeLow, rangeHigh;
        // Plain == on floats, so a NaN in any field makes two snapshots unequal.
        bool operator== (const Results& o) const
        {
            return momentary == o.momentary && shortTerm == o.shortTerm && integrated == o.integrated
                && rangeLow == o.rangeLow && rangeHigh == o.rangeHigh;
        }
    };

    Results resultsOf (const Ebu128LoudnessMeter& e)
    {
        return { e.getMomentaryLufs(), e.getShortTermLufs(), e.getIntegratedLufs(), e.getRangeLowLufs(), e.getRangeHighLufs() };
    }

    // Found by argument-dependent lookup, so gtest prints both snapshots in full when EXPECT_EQ on
    // Results fails.
    std::ostream& operator<< (std::ostream& out, const Results& r)
    {
        return out << "M " << r.momentary << " S " << r.shortTerm << " I " << r.integrated
                   << " low " << r.rangeLow << " high " << r.rangeHigh;
    }

    // All five figures must equal the sentinel and both histograms must be empty; a histogram
    // entry left over from a reset or from silence would fail here.
    void expectNothingMeasured (const Ebu128LoudnessMeter& engine)
    {
        EXPECT_EQ (resultsOf (engine), (Results { none, none, none, none, none }));
        EXPECT_TRUE (engine.getIntegratedHistogram().isEmpty());
        EXPECT_TRUE (engine.getRangeHistogram().isEmpty());
    }

    // A varied stereo programme: 1.5 s sections at levels from -45 to -5 dB of tone and noise.
    juce::AudioBuffer<float> makeVariedProgramme (double sampleRate, double seconds, juce::int64 seed)
    {
        // Unscaled material from the harness, with seed choosing its content.
        auto buffer = testing_support::makeProgramme (2, (int) (seconds * sampleRate), sampleRate, 1.0f, seed);
        // A separate generator for the section gains, seeded one above the programme.
        juce::Random random (seed + 1);
        // Section length in samples, for example 66150 at 44.1 kHz.
        const auto section = (int) (1.5 * sampleRate);
        float gain = 1.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // A new gain is chosen at the first sample of each section: -45 + 40 × [0, 1) dB, so
            // between -45 and -5 dB.
            if (i % section == 0)
                gain = juce::Decibels::decibelsToGain (-45.0f + 40.0f * random.nextFloat());
            // Only the first two channels are scaled, which matches the two channels the programme
            // is built with.
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, buffer.getSample (ch, i) * gain);
        }
        return buffer;
    }
}

TEST (LoudnessEngine, binGridFollowsTheSampleRate)
{
    // Expected grid per rate for the default configuration, for example 48 kHz: 2400 samples per
    // bin (50 ms), 3 s / 50 ms = 60, 400 ms = 8 bins, 100 ms = 2 bins.
    struct Row { double rate; int samplesPerBin, binsIn3s, binsIn400ms, binsIn100ms; };
    const Row rows[] = {
        { 44100.0, 2205, 60, 8, 2 },
        { 48000.0, 2400, 60, 8, 2 },
        { 88200.0, 4410, 60, 8, 2 },
        { 96000.0, 4800, 60, 8, 2 },
        { 192000.0, 9600, 60, 8, 2 },
        { 32000.0, 1600, 60, 8, 2 },
        { 22050.0, 735, 90, 12, 3 },
        { 11025.0, 1102, 30, 4, 1 },
        { 44100.5, 2205, 60, 8, 2 },  // the rule looks at the rate truncated, the bins at the rate
        { 7.0, 1, 30, 4, 1 },         // never less than one sample per bin
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (row.rate, 512);
        EXPECT_EQ (engine.getSamplesPerBin(), row.samplesPerBin);
        EXPECT_EQ (engine.getBinsIn3s(), row.binsIn3s);
        EXPECT_EQ (engine.getBinsIn400ms(), row.binsIn400ms);
        EXPECT_EQ (engine.getBinsIn100ms(), row.binsIn100ms);
        // prepareToPlay always starts the grid at bin 0.
        EXPECT_EQ (engine.getCurrentBin(), 0);
    }

    // A fresh engine is ready for 44.1 kHz; at 7 Hz a block still completes its bins.
    Ebu128LoudnessMeter fresh;
    // Before any prepareToPlay the default engine already has the 44.1 kHz grid.
    EXPECT_EQ (fresh.getSamplesPerBin(), 2205);
    // At 7 Hz a bin is one sample, so a 5-sample block completes five bins and leaves bin 5
    // current.
    fresh.prepareToPlay (7.0, 512);
    juce::AudioBuffer<float> block (2, 5);
    block.clear();
    fresh.processBlock (block);
    EXPECT_EQ (fresh.getCurrentBin(), 5);
}

TEST (LoudnessEngine, theStandardGridIsFiveMillisecondsOrFinerWithWholeSamplesWhereTheRateAllows)
{
    struct Row { double rate; int samplesPerBin, binsIn3s, binsIn400ms, binsIn100ms; };
    // Standard-configuration grid: at 48 kHz 240 samples is 5 ms, giving 600 bins in 3 s; at 44.1
    // kHz 210 samples (about 4.76 ms) gives 630 bins.
    const Row rows[] = {
        { 48000.0, 240, 600, 80, 20 },
        { 44100.0, 210, 630, 84, 21 },
        { 22050.0, 105, 630, 84, 21 },
        { 96000.0, 480, 600, 80, 20 },
        { 8000.0, 40, 600, 80, 20 },
        { 11025.0, 55, 600, 80, 20 }, // no multiple of 10 divides it: 200 bins of the rate's share
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        Ebu128LoudnessMeter engine (LoudnessMeterConfiguration::standard());
        engine.prepareToPlay (row.rate, 512);
        EXPECT_EQ (engine.getSamplesPerBin(), row.samplesPerBin);
        EXPECT_EQ (engine.getBinsIn3s(), row.binsIn3s);
        EXPECT_EQ (engine.getBinsIn400ms(), row.binsIn400ms);
        EXPECT_EQ (engine.getBinsIn100ms(), row.binsIn100ms);
    }
}

TEST (LoudnessEngine, theStandardDesignPublishesFromCompleteWindowsAndStartsAgainAfterAReset)
{
    // The rate 48000 with the standard grid gives 240-sample bins, so each callback below follows
    // one completed bin.
    constexpr double rate = 48000.0;
    Ebu128LoudnessMeter engine (LoudnessMeterConfiguration::standard());
    engine.prepareToPlay (rate, 512);

    // The second round is quieter: nothing of the first may remain in its figures.
    for (const auto level : { -23.0, -30.0 })
    {
        // Both rounds run on the same engine, the second after reset.
        SCOPED_TRACE (level == -23.0 ? "fresh" : "after a reset");
        const auto signal = makeSineSegments (2, rate, 1000.0, { { 4.0, level } });
        int fed = 0;
        measureInBlocks (engine, signal, engine.getSamplesPerBin(), [&] (int samplesFed)
        {
            fed = samplesFed;
            // Momentary and integrated must appear exactly when 0.4 s (19200 samples) has been
            // fed, not one bin before. Short-term and range-high must appear exactly at 3 s
            // (144000 samples).
            const auto momentaryDue = fed >= (int) (0.4 * rate);
            const auto shortTermDue = fed >= (int) (3.0 * rate);
            ASSERT_EQ (engine.getMomentaryLufs() != none, momentaryDue) << fed;
            ASSERT_EQ (engine.getIntegratedLufs() != none, momentaryDue) << fed;
            ASSERT_EQ (engine.getShortTermLufs() != none, shortTermDue) << fed;
            ASSERT_EQ (engine.getRangeHighLufs() != none, shortTermDue) << fed;
        });
        // A steady tone gives an integrated value at its level and a loudness range of zero.
        EXPECT_NEAR (engine.getIntegratedLufs(), level, 0.01);
        EXPECT_NEAR (engine.getLoudnessRange(), 0.0f, 0.001f);
        // After reset the engine must be empty again, and the quieter second round then checks
        // that no -23 dB energy lingers.
        engine.reset();
        expectNothingMeasured (engine);
    }
}

TEST (LoudnessEngine, theStandardDesignsFiguresDoNotDependOnWhenTheyAreRead)
{
    // Reading works the exact figures out from the blocks kept (and reorders the 3 s values):
    // an engine read after every bin ends where one read only at the end does, to the bit.
    const auto programme = makeVariedProgramme (44100.0, 30.0, 12);
    // Same programme, same configuration: one engine is read after every 210-sample bin, the other
    // only once, after blocks of 4096.
    Ebu128LoudnessMeter readOften (LoudnessMeterConfiguration::standard()), readOnce (LoudnessMeterConfiguration::standard());
    readOften.prepareToPlay (44100.0, 512);
    readOnce.prepareToPlay (44100.0, 512);

    float largestRange = 0.0f;
    measureInBlocks (readOften, programme, readOften.getSamplesPerBin(), [&] (int)
    {
        // Tracks the widest range seen while reading, to show that the frequent reads see real
        // spread and not only the final value.
        largestRange = juce::jmax (largestRange, readOften.getLoudnessRange());
        ASSERT_TRUE (std::isfinite (readOften.getIntegratedLufs()));
    });
    measureInBlocks (readOnce, programme, 4096);

    const auto final = resultsOf (readOnce);
    // Bit-exact equality: reading between blocks must not change any later figure.
    EXPECT_EQ (resultsOf (readOften), final);
    EXPECT_GT (final.integrated, -40.0f);
    // The programme's gain sections spread the range well beyond 5 LU, so the equality above is
    // not trivially true.
    EXPECT_GT (final.rangeHigh - final.rangeLow, 5.0f);
    EXPECT_GT (largestRange, 5.0f);
}

TEST (LoudnessEngine, binsCompleteBySampleCountAcrossBlocks)
{
    Ebu128LoudnessMeter engine;
    engine.prepareToPlay (44100.0, 512);
    const auto signal = testing_support::makeSine (2, 20000, 44100.0, 997.0, 0.5f);

    const auto feed = [&] (int start, int length)
    {
        // Wraps the signal's channel pointers from start for length samples without copying; the
        // const_cast only satisfies the referencing constructor.
        const juce::AudioBuffer<float> view (const_cast<float* const*> (signal.getArrayOfReadPointers()), 2, start, length);
        engine.processBlock (view);
    };

    // One sample short of a 2205-sample bin: nothing completes and momentary stays unpublished.
    feed (0, 2204);
    EXPECT_EQ (engine.getCurrentBin(), 0);
    EXPECT_EQ (engine.getSamplesInCurrentBin(), 2204);
    EXPECT_EQ (engine.getMomentaryLufs(), none);
    // The 2205th sample closes bin 0, and in the default design the momentary value appears with
    // that first bin.
    feed (2204, 1);
    EXPECT_EQ (engine.getCurrentBin(), 1);
    EXPECT_EQ (engine.getSamplesInCurrentBin(), 0);
    EXPECT_GT (engine.getMomentaryLufs(), none);
    // An empty block leaves the grid untouched.
    feed (2205, 0);
    EXPECT_EQ (engine.getCurrentBin(), 1);
    EXPECT_EQ (engine.getSamplesInCurrentBin(), 0);

    // A block far longer than the prepared size.
    engine.prepareToPlay (44100.0, 512);
    // 10000 = 4 × 2205 + 1180, so four bins close and 1180 samples remain open, even though the
    // block is far over the prepared 512.
    feed (0, 10000);
    EXPECT_EQ (engine.getCurrentBin(), 4);
    EXPECT_EQ (engine.getSamplesInCurrentBin(), 1180);
}

TEST (LoudnessEngine, gatesEvery100ms)
{
    // At 44.1 kHz every second bin, at 22.05 kHz every third, at 11.025 kHz every bin.
    for (const double rate : { 44100.0, 22050.0, 11025.0 })
    {
        SCOPED_TRACE (rate);
        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (rate, 512);
        // Bins per 100 ms gating block: 2, 3 and 1 for the three rates.
        const auto binsPerGate = engine.getBinsIn100ms();
        const auto signal = testing_support::makeSine (2, engine.getSamplesPerBin() * 12, rate, 997.0, 0.5f);

        int binsDone = 0;
        measureInBlocks (engine, signal, engine.getSamplesPerBin(), [&] (int)
        {
            ++binsDone;
            // Each histogram gains one entry per completed gating block; with integer division, at
            // 22.05 kHz bins 1 and 2 give 0 entries and bin 3 gives 1.
            ASSERT_EQ (totalCount (engine.getIntegratedHistogram()), binsDone / binsPerGate) << "after bin " << binsDone;
            ASSERT_EQ (totalCount (engine.getRangeHistogram()), binsDone / binsPerGate) << "after bin " << binsDone;
        });
    }
}

TEST (LoudnessEngine, histogramKeysRoundHalvesAwayFromZero)
{
    // Keys are tenths of an LU: -23.06 × 10 = -230.6 gives -231, 0.26 gives 3, -0.04 gives 0, and
    // -99.96 gives -1000.
    const std::pair<double, int> cases[] = {
        { -23.06, -231 }, { -23.04, -230 }, { 0.26, 3 }, { -0.26, -3 }, { -0.04, 0 }, { -99.96, -1000 },
    };
    for (const auto& [lufs, key] : cases)
        EXPECT_EQ (LoudnessHistogram::keyFor (lufs), key) << lufs;
}

TEST (LoudnessEngine, fullScaleSineReadsZeroLufsAndOneChannelMinus3)
{
    struct Case { const char* name; int channels; bool silentRight; float expected; };
    // A single active channel carries half the stereo energy: 10 × log10(0.5) ≈ -3.01 LU.
    const Case cases[] = {
        { "stereo", 2, false, 0.0f },
        { "mono block", 1, false, -3.01f },
        { "stereo, right silent", 2, true, -3.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (48000.0, 512);
        // Four seconds of full-scale 997 Hz tone at 48 kHz.
        auto signal = testing_support::makeSine (c.channels, 4 * 48000, 48000.0, 997.0, 1.0f);
        if (c.silentRight)
            signal.clear (1, 0, signal.getNumSamples());

        measureInBlocks (engine, signal, 512, [&] (int fed)
        {
            // Once the window holds only whole bins of signal (500 ms: 400 ms plus the bin
            // that was open at the start).
            if (fed >= 24000)
                ASSERT_NEAR (engine.getMomentaryLufs(), c.expected, 0.01f) << "after " << fed;
            // 3 s plus one 2400-sample bin, for the same reason as the momentary threshold of
            // 24000 samples.
            if (fed >= 3 * 48000 + 2400)
                ASSERT_NEAR (engine.getShortTermLufs(), c.expected, 0.01f) << "after " << fed;
        });
    }
}

TEST (LoudnessEngine, steadySineAtMinus23)
{
    Ebu128LoudnessMeter engine;
    engine.prepareToPlay (48000.0, 512);
    const auto signal = makeSineSegments (2, 48000.0, 997.0, { { 100.0, -23.0 } });

    // Keeps the last range read at or before 35 s of the 100 s tone.
    float rangeAt35s = 0.0f;
    measureInBlocks (engine, signal, 512, [&] (int fed)
    {
        if (fed >= 4 * 48000)
        {
            ASSERT_NEAR (engine.getMomentaryLufs(), -23.0f, 0.01f) << "after " << fed;
            ASSERT_NEAR (engine.getShortTermLufs(), -23.0f, 0.01f) << "after " << fed;
        }
        if (fed <= 35 * 48000)
            rangeAt35s = engine.getLoudnessRange();
    });

    // The blocks taken while the window filled enter the histogram lower, so the integrated
    // value comes from below and is within 0.01 LU after 100 s.
    EXPECT_LE (engine.getIntegratedLufs(), -23.0f);
    EXPECT_NEAR (engine.getIntegratedLufs(), -23.0f, 0.01f);
    // A steady tone spreads nothing, so the range stays exactly 0 and its two ends coincide.
    EXPECT_EQ (rangeAt35s, 0.0f);
    EXPECT_EQ (engine.getRangeLowLufs(), engine.getRangeHighLufs());
}

TEST (LoudnessEngine, relativeGateDropsTheQuietPassagesAndSilenceIsNotCounted)
{
    // 10 s at -20 and 10 s at -40 LUFS, three times: the energy mean is about -23, so the
    // relative gate near -33 drops the quiet passages.
    Ebu128LoudnessMeter alternating;
    alternating.prepareToPlay (48000.0, 512);
    std::vector<Segment> segments;
    for (int i = 0; i < 3; ++i)
    {
        // Each pair is 10 s at -20 and 10 s at -40, so the loud half dominates the energy mean.
        segments.push_back ({ 10.0, -20.0 });
        segments.push_back ({ 10.0, -40.0 });
    }
    measureInBlocks (alternating, makeSineSegments (2, 48000.0, 997.0, segments), 512);
    // The blocks that straddle a level change pull it a little below -20.
    EXPECT_LT (alternating.getIntegratedLufs(), -20.0f);
    EXPECT_GT (alternating.getIntegratedLufs(), -20.2f);
    // Key -400 is -40.0 LUFS: the quiet blocks are present in the histogram even though the
    // relative gate excludes them.
    EXPECT_GT (alternating.getIntegratedHistogram().countAt (-400), 50); // counted, but gated out

    // Silence between two loud passages changes nothing: below -70 LUFS it does not move the
    // gate, below -100 it is not even in the histogram. 1 kHz fits the rate, so both versions
    // resume in the same phase.
    const auto measureWithGap = [] (double gapSeconds)
    {
        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (48000.0, 512);
        // A -400 dB segment acts as silence between two 10 s passages at -20.
        measureInBlocks (engine, makeSineSegments (2, 48000.0, 1000.0, { { 10.0, -20.0 }, { gapSeconds, -400.0 }, { 10.0, -20.0 } }), 512);
        return std::make_pair (engine.getIntegratedLufs(), totalCount (engine.getIntegratedHistogram()));
    };
    const auto shortGap = measureWithGap (2.0);
    const auto longGap = measureWithGap (20.0);
    // Stretching the gap from 2 s to 20 s changes neither the integrated value (within 1e-4) nor
    // the histogram count, so the silent blocks add no entries.
    EXPECT_NEAR (longGap.first, shortGap.first, 1.0e-4f);
    EXPECT_EQ (longGap.second, shortGap.second);

    Ebu128LoudnessMeter silent;
    silent.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 10 * 48000);
    silence.clear();
    measureInBlocks (silent, silence, 512);
    expectNothingMeasured (silent);
}

TEST (LoudnessEngine, resetStartsANewMeasurementWhereTheGridStands)
{
    Ebu128LoudnessMeter engine;
    engine.prepareToPlay (48000.0, 512);
    // 5 × 48000 + 1000 = 241000 samples is 100 whole 2400-sample bins plus 1000 samples, so a bin
    // is open at the reset.
    const auto signal = testing_support::makeSine (2, 5 * 48000 + 1000, 48000.0, 997.0, 0.5f);
    measureInBlocks (engine, signal, 512);
    ASSERT_GT (engine.getIntegratedLufs(), none);
    ASSERT_GT (engine.getRangeHighLufs(), none);
    const auto bin = engine.getCurrentBin();
    const auto inBin = engine.getSamplesInCurrentBin();
    ASSERT_GT (inBin, 0);

    engine.reset();
    expectNothingMeasured (engine);
    EXPECT_EQ (engine.getLoudnessRange(), 0.0f);
    // reset keeps both the bin index and the samples already counted in the open bin.
    EXPECT_EQ (engine.getCurrentBin(), bin);
    EXPECT_EQ (engine.getSamplesInCurrentBin(), inBin);

    // The open bin continues: it completes after the samples it still lacks, and what it held
    // before the reset is gone, so the first momentary value is that of this tail alone.
    const auto lacking = engine.getSamplesPerBin() - inBin;
    auto tail = testing_support::makeSine (2, lacking, 48000.0, 997.0, 0.5f);
    // Blocks of 1399 then 1, so the bin closes only on the very last sample.
    measureInBlocks (engine, tail, lacking - 1);
    // The index wraps within the 3 s ring, for example 100 % 60 = 40 moving to 41.
    EXPECT_EQ (engine.getCurrentBin(), (bin + 1) % engine.getBinsIn3s());
    // Only 1400 of the 8 × 2400 = 19200 window samples carry the half-amplitude tone: 10 ×
    // log10(1400/19200) - 6.02 ≈ -17.39.
    const auto expected = 10.0 * std::log10 ((double) lacking / (engine.getSamplesPerBin() * engine.getBinsIn400ms())) - 6.02;
    EXPECT_NEAR (engine.getMomentaryLufs(), expected, 0.1);
}

TEST (LoudnessEngine, resultIsTheSameForAnyBlockShape)
{
    // Long blocks are measured in pieces of the prepared size; extra channels are ignored.
    const auto programme = makeVariedProgramme (48000.0, 20.0, 7);

    Ebu128LoudnessMeter reference;
    reference.prepareToPlay (48000.0, 512);
    measureInBlocks (reference, programme, 512);
    const auto expected = resultsOf (reference);
    // Guards ensuring the reference run is loud and varied enough for the comparisons to mean
    // something.
    ASSERT_GT (expected.integrated, -60.0f);
    ASSERT_GT (expected.rangeHigh, expected.rangeLow);

    Ebu128LoudnessMeter whole;
    whole.prepareToPlay (48000.0, 512);
    // The whole 20 s in one call, far beyond the prepared 512.
    whole.processBlock (programme);
    EXPECT_EQ (resultsOf (whole), expected);

    Ebu128LoudnessMeter irregular;
    irregular.prepareToPlay (48000.0, 512);
    juce::Random random (11);
    for (int start = 0; start < programme.getNumSamples();)
    {
        // Random lengths from 0 to 4999, including empty blocks, trimmed to what remains.
        const auto n = juce::jmin (random.nextInt ({ 0, 5000 }), programme.getNumSamples() - start);
        const juce::AudioBuffer<float> view (const_cast<float* const*> (programme.getArrayOfReadPointers()), 2, start, n);
        irregular.processBlock (view);
        start += n;
    }
    EXPECT_EQ (resultsOf (irregular), expected);

    juce::AudioBuffer<float> fourChannels (4, programme.getNumSamples());
    for (int ch = 0; ch < 4; ++ch)
        fourChannels.copyFrom (ch, 0, programme, ch % 2, 0, programme.getNumSamples());
    fourChannels.applyGain (2, 0, programme.getNumSamples(), 3.0f);
    Ebu128LoudnessMeter extraChannels;
    extraChannels.prepareToPlay (48000.0, 512);
    measureInBlocks (extraChannels, fourChannels, 1024);
    EXPECT_EQ (resultsOf (extraChannels), expected);
}

TEST (LoudnessEngine, nonFiniteSamplesCountAsSilenceAndTheMeasurementGoesOn)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const auto clean = makeVariedProgramme (44100.0, 12.0, 21);
    auto withBadSamples = clean;
    auto withZeros = clean;
    juce::Random random (3);
    // Sixty positions alternate between channels and cycle through NaN, +inf and -inf; withZeros
    // puts 0 at the same positions.
    for (int k = 0; k < 60; ++k)
    {
        const auto ch = k % 2;
        const auto position = random.nextInt (clean.getNumSamples());
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf };
        withBadSamples.setSample (ch, position, bad[k % 3]);
        withZeros.setSample (ch, position, 0.0f);
    }

    Ebu128LoudnessMeter a, b;
    a.prepareToPlay (44100.0, 512);
    b.prepareToPlay (44100.0, 512);
    measureInBlocks (a, withBadSamples, 512);
    measureInBlocks (b, withZeros, 512);
    // Exact equality: each non-finite sample is measured as a zero sample.
    EXPECT_EQ (resultsOf (a), resultsOf (b));
    EXPECT_GT (a.getIntegratedLufs(), -60.0f);
    EXPECT_GT (a.getMomentaryLufs(), -80.0f);

    // Finite samples at the top of the float range keep every value finite too, and the
    // measurement follows the signal afterwards.
    juce::AudioBuffer<float> extreme (2, 2000);
    extreme.clear();
    // The largest finite float, positive on the left and negative on the right one sample later.
    extreme.setSample (0, 10, std::numeric_limits<float>::max());
    extreme.setSample (1, 11, -std::numeric_limits<float>::max());
    a.processBlock (extreme);
    // Four seconds of -23 dB tone after the extreme block.
    measureInBlocks (a, makeSineSegments (2, 44100.0, 997.0, { { 4.0, -23.0 } }), 512);
    for (const auto value : { a.getMomentaryLufs(), a.getShortTermLufs(), a.getIntegratedLufs(), a.getRangeLowLufs(), a.getRangeHighLufs() })
        EXPECT_TRUE (std::isfinite (value)) << value;
    // After 4 s the 3 s window holds only the tone, so short-term is back at -23.
    EXPECT_NEAR (a.getShortTermLufs(), -23.0f, 0.02f);
}
