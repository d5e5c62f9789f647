// The standard design (what `palnor measure` reports): the synthetic signals of EBU Tech 3341 and
// Tech 3342 at 44.1 and 48 kHz, each against the document's value and tolerance and against
// libebur128 on the same samples, and the cases where the live design reads what the standard
// tools do not. Each signal is generated once and measured by both.

#include "loudness/ProgrammeMeasurement.h"
#include "support/Libebur128Reference.h"
#include "support/ReferenceTruePeak.h"
#include "support/LoudnessSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

using testing_support::Libebur128;
using testing_support::makeSineSegments;
using testing_support::Segment;

// The long signals check figures, which the plain build does. Under a sanitizer they would only
// run, for many minutes, the code paths that the short cases here already run there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  #define SKIP_LONG_SIGNALS_UNDER_A_SANITIZER() GTEST_SKIP() << "long signals: figures are checked in the plain build"
#else
  #define SKIP_LONG_SIGNALS_UNDER_A_SANITIZER()
#endif

namespace
{
    constexpr double rates[] = { 44100.0, 48000.0 };
    constexpr double none = ProgrammeMeasurement::nothingMeasured;

    // Tolerances of the documents, and of the agreement with libebur128 the measurement promises.
    // Both compute the same K-weighting and gate the same blocks, so integrated, momentary and
    // range agree to rounding; the short-term maxima differ by how often libebur128 is read (see
    // referenceOf), up to 0.015 LU on the EBU cases and 0.025 on programme.
    constexpr double documentLoudness = 0.1, documentRange = 1.0;
    constexpr double libraryExact = 0.001, libraryShortTermMax = 0.04, libraryTruePeak = 0.1;

    std::vector<Segment> repeated (int times, const std::vector<Segment>& pattern)
    {
        std::vector<Segment> segments;
        for (int i = 0; i < times; ++i)
            segments.insert (segments.end(), pattern.begin(), pattern.end());
        return segments;
    }

    constexpr double silence = -400.0;

    juce::AudioBuffer<float> stereoSine (double rate, const std::vector<Segment>& segments)
    {
        return makeSineSegments (2, rate, 1000.0, segments);
    }

    // libebur128's figures for a signal. Its maxima are read on the standard design's grid (the
    // momentary every bin, the short-term every fourth, at most 0.015 LU below its true maximum),
    // except on signals over 10 s: those are the EBU cases of long steady stretches and the
    // programmes, whose maxima do not depend on the grid, and reading libebur128 sums its window
    // anew each time (every 100 ms and every second there).
    struct Reference
    {
        double integrated, range, momentaryMax, shortTermMax, truePeak;
    };

    Reference referenceOf (const juce::AudioBuffer<float>& signal, double rate)
    {
        Libebur128 library (signal.getNumChannels(), rate, Libebur128::loudnessModes | EBUR128_MODE_TRUE_PEAK);
        Ebu128LoudnessMeter grid (LoudnessMeterConfiguration::standard());
        grid.prepareToPlay (rate, 512);
        const auto samplesPerBin = grid.getSamplesPerBin();

        const auto isLong = signal.getNumSamples() > 10.0 * rate;
        const auto momentaryEvery = isLong ? grid.getBinsIn100ms() : 1;
        const auto shortTermEvery = isLong ? 10 * grid.getBinsIn100ms() : 4;

        Reference r { 0.0, 0.0, none, none, 0.0 };
        int bins = 0;
        for (int start = 0; start < signal.getNumSamples(); start += samplesPerBin)
        {
            const auto n = juce::jmin (samplesPerBin, signal.getNumSamples() - start);
            library.add (signal, start, n);
            if (n < samplesPerBin)
                break;
            ++bins;
            const auto fed = start + n;
            if (fed >= 0.4 * rate && bins % momentaryEvery == 0)
                r.momentaryMax = juce::jmax (r.momentaryMax, library.momentary());
            if (fed >= 3.0 * rate && bins % shortTermEvery == 0)
                r.shortTermMax = juce::jmax (r.shortTermMax, library.shortTerm());
        }
        r.integrated = library.integrated();
        r.range = library.range();
        r.truePeak = library.truePeak();
        return r;
    }

    ProgrammeMeasurement::Result measure (const juce::AudioBuffer<float>& signal, double rate,
                                          const LoudnessMeterConfiguration& configuration = LoudnessMeterConfiguration::standard())
    {
        ProgrammeMeasurement measurement (configuration, rate);
        testing_support::feedInBlocks (signal, 512, [&] (const juce::AudioBuffer<float>& block) { measurement.add (block); });
        return measurement.getResult();
    }

    // The largest differences to the documents and to libebur128 over the run, printed after each
    // test so that the figures are in the log.
    struct Deviations
    {
        double document = 0.0, integrated = 0.0, momentary = 0.0, shortTerm = 0.0, range = 0.0, truePeak = 0.0;

        void note (double& largest, double difference) { largest = juce::jmax (largest, std::abs (difference)); }

        void print (const char* what) const
        {
            std::cout << "[ standard ] " << what << ": largest difference to the document " << document
                      << "; to libebur128: integrated " << integrated << " LU, momentary max " << momentary
                      << " LU, short-term max " << shortTerm << " LU, range " << range << " LU, true peak "
                      << truePeak << " dB\n";
        }
    };
}

TEST (StandardMeasurement, tech3341IntegratedLoudnessCases1To5)
{
    SKIP_LONG_SIGNALS_UNDER_A_SANITIZER();

    struct Case { const char* name; std::vector<Segment> segments; double expected; };
    const Case cases[] = {
        { "case 1", { { 20.0, -23.0 } }, -23.0 },
        { "case 2", { { 20.0, -33.0 } }, -33.0 },
        { "case 3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0 },
        { "case 4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0 },
        { "case 5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0 },
    };

    Deviations d;
    for (const auto rate : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            const auto signal = stereoSine (rate, c.segments);
            const auto m = measure (signal, rate);
            const auto r = referenceOf (signal, rate);
            EXPECT_NEAR (m.integrated, c.expected, documentLoudness);
            EXPECT_NEAR (m.integrated, r.integrated, libraryExact);
            EXPECT_NEAR (m.momentaryMax, r.momentaryMax, libraryExact);
            EXPECT_NEAR (m.shortTermMax, r.shortTermMax, libraryShortTermMax);
            // Cases 1 and 2 are steady: every window reads the same.
            if (c.segments.size() == 1)
            {
                EXPECT_NEAR (m.momentaryMax, c.expected, documentLoudness);
                EXPECT_NEAR (m.shortTermMax, c.expected, documentLoudness);
            }
            d.note (d.document, m.integrated - c.expected);
            d.note (d.integrated, m.integrated - r.integrated);
            d.note (d.momentary, m.momentaryMax - r.momentaryMax);
            d.note (d.shortTerm, m.shortTermMax - r.shortTermMax);
        }
    d.print ("Tech 3341 cases 1-5");
}

TEST (StandardMeasurement, tech3341WindowCases9To14)
{
    SKIP_LONG_SIGNALS_UNDER_A_SANITIZER();

    // Cases 9 and 12: a periodic signal whose window always holds one whole period reads -23
    // throughout once the window is complete (the curve's points) and at its maximum.
    struct Periodic { const char* name; std::vector<Segment> segments; bool momentary; double from; };
    const Periodic periodic[] = {
        { "case 9", repeated (10, { { 1.34, -20.0 }, { 1.66, -30.0 } }), false, 3.0 },
        { "case 12", repeated (25, { { 0.18, -20.0 }, { 0.22, -30.0 } }), true, 1.0 },
    };

    Deviations d;
    for (const auto rate : rates)
    {
        for (const auto& c : periodic)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            const auto signal = stereoSine (rate, c.segments);
            ProgrammeMeasurement measurement (LoudnessMeterConfiguration::standard(), rate);
            int points = 0;
            measurement.onCurvePoint ([&] (const ProgrammeMeasurement::CurvePoint& point)
            {
                if (point.seconds < c.from - 1.0e-9)
                    return;
                ++points;
                EXPECT_NEAR (c.momentary ? point.momentary : point.shortTerm, -23.0, documentLoudness) << point.seconds;
            });
            testing_support::feedInBlocks (signal, 512, [&] (const juce::AudioBuffer<float>& b) { measurement.add (b); });
            EXPECT_GT (points, 50);

            const auto m = measurement.getResult();
            const auto r = referenceOf (signal, rate);
            const auto value = c.momentary ? m.momentaryMax : m.shortTermMax;
            EXPECT_NEAR (value, -23.0, documentLoudness);
            EXPECT_NEAR (value, c.momentary ? r.momentaryMax : r.shortTermMax, c.momentary ? libraryExact : libraryShortTermMax);
            d.note (d.document, value + 23.0);
            d.note (c.momentary ? d.momentary : d.shortTerm, value - (c.momentary ? r.momentaryMax : r.shortTermMax));
        }

        // Cases 10 and 13: one file per offset; the tone starts at every offset the document
        // gives, on the grid or off it, and its window's maximum reads its level.
        // Cases 11 and 14: the same tones in one file, each louder than the last by 1 dB, so the
        // maximum after each slot is that slot's.
        struct Offsets { const char* name; double tone, step, after; bool momentary; };
        const Offsets offsets[] = { { "case 10/11", 3.0, 0.15, 1.0, false }, { "case 13/14", 0.4, 0.02, 1.0, true } };
        for (const auto& c : offsets)
        {
            ProgrammeMeasurement successive (LoudnessMeterConfiguration::standard(), rate);
            for (int i = 0; i < 20; ++i)
            {
                SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate) + ", offset " + juce::String (i));
                const auto oneFile = stereoSine (rate, { { i * c.step, silence }, { c.tone, -23.0 }, { c.after, silence } });
                const auto m = measure (oneFile, rate);
                const auto r = referenceOf (oneFile, rate);
                const auto value = c.momentary ? m.momentaryMax : m.shortTermMax;
                const auto referenceValue = c.momentary ? r.momentaryMax : r.shortTermMax;
                EXPECT_NEAR (value, -23.0, documentLoudness);
                EXPECT_NEAR (value, referenceValue, c.momentary ? libraryExact : libraryShortTermMax);
                d.note (d.document, value + 23.0);
                d.note (c.momentary ? d.momentary : d.shortTerm, value - referenceValue);

                const auto slot = stereoSine (rate, { { i * c.step, silence }, { c.tone, -38.0 + i }, { c.tone - i * c.step, silence } });
                testing_support::feedInBlocks (slot, 512, [&] (const juce::AudioBuffer<float>& b) { successive.add (b); });
                const auto s = successive.getResult();
                EXPECT_NEAR (c.momentary ? s.momentaryMax : s.shortTermMax, -38.0 + i, documentLoudness);
            }
        }
    }
    d.print ("Tech 3341 cases 9-14");
}

TEST (StandardMeasurement, aBurstAnywhereOffTheGridReadsItsMomentaryMaximum)
{
    // 0.4 s at -23 starting at odd times: the grid is 5 ms or finer, so the best window misses at
    // most 2.5 ms of the burst (0.03 LU).
    for (const auto rate : rates)
        for (const auto start : { 0.0137, 0.1021, 0.2549, 0.3333 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, burst at " + juce::String (start) + " s");
            const auto m = measure (stereoSine (rate, { { start, silence }, { 0.4, -23.0 }, { 1.0, silence } }), rate);
            EXPECT_NEAR (m.momentaryMax, -23.0, 0.05);
        }
}

TEST (StandardMeasurement, tech3342LoudnessRangeCases1To4)
{
    SKIP_LONG_SIGNALS_UNDER_A_SANITIZER();

    struct Case { const char* name; std::vector<Segment> segments; double expected; };
    const Case cases[] = {
        { "case 1", { { 20.0, -20.0 }, { 20.0, -30.0 } }, 10.0 },
        { "case 2", { { 20.0, -20.0 }, { 20.0, -15.0 } }, 5.0 },
        { "case 3", { { 20.0, -40.0 }, { 20.0, -20.0 } }, 20.0 },
        { "case 4", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, 15.0 },
    };

    Deviations d;
    for (const auto rate : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            const auto signal = stereoSine (rate, c.segments);
            const auto m = measure (signal, rate);
            const auto r = referenceOf (signal, rate);
            EXPECT_NEAR (m.range, c.expected, documentRange);
            EXPECT_NEAR (m.range, r.range, libraryExact);
            d.note (d.document, m.range - c.expected);
            d.note (d.range, m.range - r.range);
        }
    d.print ("Tech 3342 cases 1-4");
}

TEST (StandardMeasurement, tech3341TruePeakCases15To19)
{
    // Sines whose samples miss the wave's peaks, as the document describes them: a quarter, a
    // sixth and an eighth of the sample rate, at phases that put the peaks between samples.
    // The standard's filter is not flat: its middle phases read 0.22 dB low at a sixth of the rate,
    // where libebur128's own filter reads 0.3 dB higher; the document's tolerance allows for it.
    struct Case { const char* name; double fraction, phaseDegrees, dbfs, fromLibrary; };
    const Case cases[] = {
        { "case 15", 1.0 / 4.0, 0.0, -6.0, libraryTruePeak },
        { "case 16", 1.0 / 4.0, 45.0, -6.0, libraryTruePeak },
        { "case 17", 1.0 / 6.0, 60.0, -6.0, 0.35 },
        { "case 18", 1.0 / 8.0, 67.5, -6.0, libraryTruePeak },
        { "case 19", 1.0 / 4.0, 45.0, 3.0, libraryTruePeak },
    };

    Deviations d;
    for (const auto rate : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            // Faded in and out over 20 ms: a sine that starts or stops off its zero crossing is a
            // step, whose overshoot between the samples is a true peak of its own.
            juce::AudioBuffer<float> signal (2, (int) rate);
            const auto amplitude = std::pow (10.0, c.dbfs / 20.0);
            const auto fade = (int) (0.02 * rate);
            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                const auto edge = juce::jmin (i, signal.getNumSamples() - 1 - i);
                const auto gain = edge < fade ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge / fade) : 1.0;
                const auto phase = 2.0 * juce::MathConstants<double>::pi * (c.fraction * i) + c.phaseDegrees * juce::MathConstants<double>::pi / 180.0;
                for (int ch = 0; ch < 2; ++ch)
                    signal.setSample (ch, i, (float) (gain * amplitude * std::sin (phase)));
            }

            const auto m = measure (signal, rate);
            const auto r = referenceOf (signal, rate);
            EXPECT_LE (m.truePeak, c.dbfs + 0.2);
            EXPECT_GE (m.truePeak, c.dbfs - 0.4);
            EXPECT_NEAR (m.truePeak, r.truePeak, c.fromLibrary);
            d.note (d.document, m.truePeak - c.dbfs);
            d.note (d.truePeak, m.truePeak - r.truePeak);
        }
    d.print ("Tech 3341 cases 15-19");
}

TEST (StandardMeasurement, agreesWithLibebur128OnProgramme)
{
    SKIP_LONG_SIGNALS_UNDER_A_SANITIZER();

    // Tone and noise in 1.5 s sections from -45 to -5 dB, and a drum-like loop of decaying noise
    // hits, band-limited as recorded programme is, up to +5 dBFS, whose true peak lies above its
    // samples. The range may differ by more than in the EBU cases: libebur128 takes a short-term
    // value every second for it, the standard design every 100 ms.
    Deviations d;
    for (const auto rate : rates)
    {
        const auto length = (int) (40.0 * rate);
        auto sections = testing_support::makeProgramme (2, length, rate, 1.0f, 5);
        juce::Random random (6);
        for (int start = 0; start < length; start += (int) (1.5 * rate))
            sections.applyGain (start, juce::jmin ((int) (1.5 * rate), length - start),
                                juce::Decibels::decibelsToGain (-45.0f + 40.0f * random.nextFloat()));

        juce::AudioBuffer<float> drums (2, length);
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::IIRFilter lowPass;
            lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 8000.0));
            for (int i = 0; i < length; ++i)
            {
                const auto sinceHit = std::fmod ((double) i / rate, 0.25);
                drums.setSample (ch, i, 4.0f * (float) std::exp (-sinceHit * 30.0) * (2.0f * random.nextFloat() - 1.0f));
            }
            lowPass.processSamples (drums.getWritePointer (ch), length);
        }
        drums.applyGain (1.78f / drums.getMagnitude (0, length));

        for (const auto* signal : { &sections, &drums })
        {
            SCOPED_TRACE (juce::String (signal == &drums ? "drums" : "sections") + " at " + juce::String (rate));
            const auto m = measure (*signal, rate);
            const auto r = referenceOf (*signal, rate);
            EXPECT_NEAR (m.integrated, r.integrated, libraryExact);
            EXPECT_NEAR (m.momentaryMax, r.momentaryMax, libraryExact);
            EXPECT_NEAR (m.shortTermMax, r.shortTermMax, libraryShortTermMax);
            EXPECT_NEAR (m.range, r.range, 0.5);
            // The sections' noise fills the band up to the Nyquist frequency, where libebur128's
            // short interpolation filter reads less of it than the meter's longer one: the meter
            // reads higher there (closer to a 16x reading), never lower. The band-limited drums
            // read the same on both.
            if (signal == &drums)
                EXPECT_NEAR (m.truePeak, r.truePeak, libraryTruePeak);
            else
                EXPECT_GE (m.truePeak, r.truePeak - 0.01);
            d.note (d.integrated, m.integrated - r.integrated);
            d.note (d.momentary, m.momentaryMax - r.momentaryMax);
            d.note (d.shortTerm, m.shortTermMax - r.shortTermMax);
            d.note (d.range, m.range - r.range);
            d.note (d.truePeak, m.truePeak - r.truePeak);
        }
    }
    d.print ("programme");
}

TEST (StandardMeasurement, countsOnlyCompleteWindowsWhereTheLiveDesignCountsFillingOnes)
{
    const auto live = LoudnessMeterConfiguration::liveDisplay();
    for (const auto rate : rates)
    {
        SCOPED_TRACE (rate);
        // No complete 400 ms window: nothing measured but the peaks.
        const auto shortSine = stereoSine (rate, { { 0.2, -10.0 } });
        const auto m = measure (shortSine, rate);
        for (const auto value : { m.integrated, m.range, m.momentaryMax, m.shortTermMax })
            EXPECT_EQ (value, none);
        EXPECT_NEAR (m.samplePeak, -10.0, 0.001);
        EXPECT_GT (measure (shortSine, rate, live).integrated, -20.0) << "the live design counts the filling window";

        // Under 3 s, momentary and integrated but no short-term value and no range.
        const auto twoSeconds = measure (stereoSine (rate, { { 2.0, -23.0 } }), rate);
        EXPECT_NEAR (twoSeconds.integrated, -23.0, documentLoudness);
        EXPECT_EQ (twoSeconds.shortTermMax, none);
        EXPECT_EQ (twoSeconds.range, none);

        // Steady signals have no loudness range: a sine, and a loop of decaying tone hits shorter
        // than the 3 s window (the live design counts the values of the filling window and reads
        // several LU).
        juce::AudioBuffer<float> loop (2, (int) (20.0 * rate));
        for (int i = 0; i < loop.getNumSamples(); ++i)
        {
            const auto sinceHit = std::fmod ((double) i / rate, 0.5);
            const auto value = (float) (0.5 * std::exp (-sinceHit * 12.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 150.0 * sinceHit));
            for (int ch = 0; ch < 2; ++ch)
                loop.setSample (ch, i, value);
        }
        EXPECT_LE (measure (loop, rate).range, 0.1);
        EXPECT_GT (measure (loop, rate, live).range, 1.0);
        EXPECT_LE (measure (stereoSine (rate, { { 20.0, -23.0 } }), rate).range, 0.1);
    }
}

// A programme that ends on a peak between its last samples: one period of the sines of Tech 3341
// cases 16 and 18 at -6 dBFS, after half a second of quiet tone. The measurement reads the
// programme as ending there, as libebur128 reads it followed by silence (neither meter has read
// that peak until its filter has moved past the last samples).
TEST (StandardMeasurement, aPeakAmongTheLastSamplesReadsItsTruePeak)
{
    struct Row { const char* name; double fraction, phaseDegrees; };
    const Row rows[] = { { "case 16", 1.0 / 4.0, 45.0 }, { "case 18", 1.0 / 8.0, 67.5 } };

    Deviations d;
    for (const auto rate : rates)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.name) + " at " + juce::String (rate));
            auto signal = stereoSine (rate, { { 0.5, -30.0 } });
            const auto period = (int) std::lround (1.0 / row.fraction);
            for (int k = 0; k < period; ++k)
            {
                const auto phase = juce::MathConstants<double>::twoPi * row.fraction * k + row.phaseDegrees * juce::MathConstants<double>::pi / 180.0;
                for (int ch = 0; ch < 2; ++ch)
                    signal.setSample (ch, signal.getNumSamples() - period + k, (float) (0.5 * std::sin (phase)));
            }

            Libebur128 library (2, rate, EBUR128_MODE_TRUE_PEAK);
            juce::AudioBuffer<float> silence (2, 64);
            silence.clear();
            library.add (signal, 0, signal.getNumSamples());
            library.add (silence, 0, silence.getNumSamples());

            const auto m = measure (signal, rate);
            EXPECT_GT (m.truePeak, m.samplePeak + 1.0);
            // The programme ends on a step, whose overshoot libebur128's shorter filter reads
            // lower; the 16x reading is the one to meet.
            EXPECT_NEAR (m.truePeak, juce::Decibels::gainToDecibels (testing_support::referenceTruePeak (signal)), 0.05);
            EXPECT_NEAR (m.truePeak, library.truePeak(), 0.3);
            d.note (d.truePeak, m.truePeak - library.truePeak());
        }
    d.print ("a peak among the last samples");
}

// From telephone speech to high-resolution masters, against libebur128 on the same samples: steady
// sines low, in the middle and high in the band (the K-weighting's two stages and its warping near
// the top of the band at the low rates), and a programme of tone and full-band noise in sections
// that the gates partly drop. The K-weighting follows the reference tools' own derivation at each
// rate and the integrated loudness is computed from the blocks, not from 0.1 LU classes, so the
// figures agree to rounding, far inside the two hundredths the measurement promises; the
// short-term maxima differ by libebur128 being read every fourth bin.
TEST (StandardMeasurement, agreesWithLibebur128WithinTwoHundredthsFrom8To192kHz)
{
    SKIP_LONG_SIGNALS_UNDER_A_SANITIZER();

    constexpr double everyRate[] = { 8000.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 };

    Deviations d;
    for (const auto rate : everyRate)
    {
        // 10 kHz where the band reaches it, otherwise 0.4 of the rate.
        const auto high = juce::jmin (10000.0, 0.4 * rate);
        struct Signal { juce::String name; juce::AudioBuffer<float> samples; };
        std::vector<Signal> signals;
        for (const auto frequency : { 100.0, 1000.0, high })
            signals.push_back ({ juce::String (frequency) + " Hz sine", makeSineSegments (2, rate, frequency, { { 5.0, -20.0 } }) });

        // 10 s, so that libebur128 is read on the whole grid (see referenceOf).
        auto programme = testing_support::makeProgramme (2, (int) (10.0 * rate), rate, 1.0f, 8);
        juce::Random random (9);
        for (int start = 0; start < programme.getNumSamples(); start += (int) (1.5 * rate))
            programme.applyGain (start, juce::jmin ((int) (1.5 * rate), programme.getNumSamples() - start),
                                 juce::Decibels::decibelsToGain (-45.0f + 40.0f * random.nextFloat()));
        signals.push_back ({ "programme", std::move (programme) });

        for (const auto& signal : signals)
        {
            SCOPED_TRACE (signal.name + " at " + juce::String (rate) + " Hz");
            const auto m = measure (signal.samples, rate);
            const auto r = referenceOf (signal.samples, rate);
            EXPECT_NEAR (m.integrated, r.integrated, libraryExact);
            EXPECT_NEAR (m.momentaryMax, r.momentaryMax, libraryExact);
            EXPECT_NEAR (m.shortTermMax, r.shortTermMax, 0.005);
            d.note (d.integrated, m.integrated - r.integrated);
            d.note (d.momentary, m.momentaryMax - r.momentaryMax);
            d.note (d.shortTerm, m.shortTermMax - r.shortTermMax);
            std::cout << "[ standard ] " << signal.name << " at " << rate << " Hz, to libebur128: integrated "
                      << m.integrated - r.integrated << ", momentary max " << m.momentaryMax - r.momentaryMax
                      << ", short-term max " << m.shortTermMax - r.shortTermMax << " LU\n";
        }
    }
    d.print ("8 to 192 kHz");
}

// Loudness a hundredth of an LU apart reads a hundredth apart, as libebur128 reads it: 0.1 LU
// classes would put -5.962 at -6.00 and -5.859 at -5.90, and a range of 7.37 LU at 7.4.
TEST (StandardMeasurement, integratedLoudnessAndRangeAreNotQuantised)
{
    constexpr double rate = 48000.0;
    // The K-weighting lifts 1 kHz by this much.
    constexpr double weightingAt1kHz = 0.0067;
    for (const auto loudness : { -5.962, -5.859, -6.0, -5.99, -5.98, -5.97, -5.96, -5.95, -5.94, -5.93, -5.92, -5.91 })
    {
        SCOPED_TRACE (juce::String (loudness) + " LUFS");
        const auto signal = stereoSine (rate, { { 2.0, loudness - weightingAt1kHz } });
        const auto m = measure (signal, rate);
        const auto r = referenceOf (signal, rate);
        EXPECT_NEAR (r.integrated, loudness, 0.001);
        EXPECT_NEAR (m.integrated, r.integrated, libraryExact);
    }

    // Each level holds the 3 s window long enough to set its percentile.
    const auto steps = stereoSine (rate, { { 8.0, -20.0 }, { 8.0, -27.37 } });
    const auto m = measure (steps, rate);
    EXPECT_NEAR (referenceOf (steps, rate).range, 7.37, 0.001);
    EXPECT_NEAR (m.range, 7.37, 0.001);
}
