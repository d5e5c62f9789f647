/*
 * Exercises the limiter and saturation of DynamicsAudioProcessor by feeding short hand-built or
 * generated buffers through processBlock and checking output samples and the engine's published
 * values (divisors, output peaks, envelope states) against numbers worked out from the release
 * formula. Most tests use the UnlinkedLimiter fixture, prepared at 44.1 kHz with setUnlinked
 * applied; others build their own processors with different links, rates or curves. Tests that
 * check exact divisions first run a second of silence so that each envelope starts near zero
 * rather than at 1.0.
 */
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testing_support;

namespace
{
    // Per-sample release coefficient used in the expected envelope values: raised to the 2205th
    // power it comes to about 0.01, matching the release test below.
    constexpr float release50 = 0.99791366f;

    // tanh rounded to float from double precision: the correctly rounded value but for rare ties.
    float tanhOf (float x) { return (float) std::tanh ((double) x); }

    // A whole buffer goes through as one block with no MIDI, so within a test the envelope state
    // carries over from one call to the next.
    void processOnce (DynamicsAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // Brings the envelopes from their start value of 1.0 down to silence.
    void settleOnSilence (DynamicsAudioProcessor& processor)
    {
        // One second at 44.1 kHz: even from 1.0 the envelopes decay by far more than 0.01, since
        // 2205 samples already bring them to about 1 %.
        juce::AudioBuffer<float> silence (2, 44100);
        silence.clear();
        processOnce (processor, silence);
    }

    // Each test gets a fresh processor, prepared before setUnlinked so that the parameter changes
    // land on a prepared engine.
    struct UnlinkedLimiter : public ::testing::Test
    {
        UnlinkedLimiter()
        {
            processor.prepareToPlay (44100.0, 512);
            setUnlinked (processor);
        }

        void process (juce::AudioBuffer<float>& buffer) { processOnce (processor, buffer); }
        void settle() { settleOnSilence (processor); }

        DynamicsAudioProcessor processor;
    };
}

TEST_F (UnlinkedLimiter, sampleOfTwoAfterSilenceLeavesAtTheCeilingAndDecaysByTheReleaseFormula)
{
    settle();
    auto buffer = makeBuffer ({ 2.0f, 0.5f }, { 0.0f, 0.0f });
    process (buffer);

    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    const float envelope = 0.5f + release50 * (2.0f - 0.5f);
    EXPECT_EQ (buffer.getSample (0, 1), 0.5f / envelope);
    EXPECT_EQ (processor.engine.divisorPosLeft.load(), 2.0f);
    EXPECT_EQ (processor.engine.outputPeakLeft.load(), 1.0f);
    // The right channel only saw zeros: the non-positive branch, never above the threshold.
    EXPECT_EQ (processor.engine.divisorNegRight.load(), 1.0f);
    EXPECT_EQ (processor.engine.divisorPosRight.load(), 0.0f);
    EXPECT_EQ (processor.engine.divisorNegLeft.load(), 0.0f);
}

// The right channel is silenced so only the left divisors are examined; at −6 dB each half-wave's
// divisor should sit near 1 / thresholdGain, bringing the output peak back to about 1.0.
TEST_F (UnlinkedLimiter, sineSixDecibelsOverTheThresholdIsHalvedOnBothHalfWaves)
{
    setPlain (processor, ParameterIds::threshold, -6.0f);
    auto buffer = makeSine (2, 4410, 44100.0, 441.0, 1.0f);
    buffer.clear (1, 0, buffer.getNumSamples());
    process (buffer);

    const auto thresholdGain = processor.engine.thresholdGain.load();
    EXPECT_NEAR (processor.engine.divisorPosLeft.load(), 1.0f / thresholdGain, 0.01f);
    EXPECT_NEAR (processor.engine.divisorNegLeft.load(), 1.0f / thresholdGain, 0.01f);
    EXPECT_NEAR (processor.engine.outputPeakLeft.load(), 1.0f, 0.001f);
}

// All three positive samples stay under the threshold, so the divisor stays at 1.0 and 0.9 passes
// untouched; with no non-positive samples the negative divisor stays 0.
TEST_F (UnlinkedLimiter, positiveSamplesBelowTheThresholdPublishUnityAndNoNegativeDivisor)
{
    settle();
    auto buffer = makeBuffer ({ 0.1f, 0.5f, 0.9f }, { 0.0f, 0.0f, 0.0f });
    process (buffer);
    EXPECT_EQ (processor.engine.divisorPosLeft.load(), 1.0f);
    EXPECT_EQ (processor.engine.divisorNegLeft.load(), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 2), 0.9f);
}

// Worked case at 50 % link: the right divisor is 0.5 × its own 0.5 plus 0.5 × the left's 4.0, that
// is 2.25, so 0.5 becomes about 0.222.
TEST_F (UnlinkedLimiter, stereoLinkSharesTheLargerEnvelopeAcrossChannels)
{
    struct Case { float stereoLink; float expectedRight; };
    // Left at 4.0 drives the envelope; the right channel at 0.5 is divided by it only when linked.
    const Case cases[] = { { 0.0f, 0.5f }, { 100.0f, 0.5f / 4.0f }, { 50.0f, 0.5f / (0.5f * 0.5f + 4.0f * 0.5f) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stereoLink);
        DynamicsAudioProcessor linked;
        setUnlinked (linked);
        setPlain (linked, ParameterIds::stereoLink, c.stereoLink);
        settleOnSilence (linked);

        auto buffer = makeBuffer ({ 4.0f }, { 0.5f });
        processOnce (linked, buffer);
        EXPECT_FLOAT_EQ (buffer.getSample (1, 0), c.expectedRight);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f);
    }
}

// A fresh positive envelope after silence: 3.0 brings it to 3.0, the output to 1.0, and the next
// sample lets it decay toward 0 to 3.0 × 0.99791 ≈ 2.994, so a linked −0.5 becomes about −0.167.
TEST_F (UnlinkedLimiter, peakLinkDecidesWhetherTheQuietHalfWaveIsReduced)
{
    struct Case { float peakLink; float expectedNegative; };
    // A positive peak of 3.0 then a small negative sample: with peak link the negative half-wave
    // is divided by the positive envelope too.
    const float positiveEnvelope = 0.0f + release50 * (3.0f - 0.0f);
    // With peak link at 0 the negative sample is compared only to its own envelope, and −0.5 stays
    // −0.5.
    const Case cases[] = { { 0.0f, -0.5f }, { 100.0f, -0.5f / positiveEnvelope } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peakLink);
        DynamicsAudioProcessor linked;
        setUnlinked (linked);
        setPlain (linked, ParameterIds::peakLink, c.peakLink);
        settleOnSilence (linked);

        auto buffer = makeBuffer ({ 3.0f, -0.5f }, { 0.0f, 0.0f });
        processOnce (linked, buffer);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 1), c.expectedNegative);
    }
}

TEST_F (UnlinkedLimiter, tubeTypesShapeTheSignalAsTheirCurvesSay)
{
    struct Case { float tubeType; float (*curve) (float); };
    // Types 5 and 10 are expected to behave as type 0, the plain tanh.
    const Case cases[] = {
        { 0.0f, [] (float x) { return tanhOf (x); } },
        { 1.0f, [] (float x) { return tanhOf (tanhOf (x)); } },
        { 2.0f, [] (float x) { auto s = tanhOf (x); return s * s; } },
        { 5.0f, [] (float x) { return tanhOf (x); } },
        { 10.0f, [] (float x) { return tanhOf (x); } },
    };
    // Every input stays below the threshold, and both signs are covered so the squared curve's
    // sign change is checked.
    const float inputs[] = { 0.25f, -0.5f, 0.9f, -0.01f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tubeType);
        DynamicsAudioProcessor tube;
        setUnlinked (tube);
        setPlain (tube, ParameterIds::tubeType, c.tubeType);
        // Activation 50 is a half mix: for x = 0.25 on type 0 the expected output is 0.125 + 0.5 ×
        // tanh(0.25) ≈ 0.2475.
        setPlain (tube, ParameterIds::activation, 50.0f);
        settleOnSilence (tube);

        // Below the threshold no division happens: the output is the mixed curve.
        for (auto x : inputs)
        {
            auto buffer = makeBuffer ({ x }, { x });
            processOnce (tube, buffer);
            // The saturation's tanh is within 1 ulp of the correctly rounded one.
            EXPECT_FLOAT_EQ (buffer.getSample (0, 0), x * 0.5f + c.curve (x) * 0.5f) << x;
        }
    }
}

TEST_F (UnlinkedLimiter, squaredCurveAtFullMixNeverGoesNegative)
{
    setPlain (processor, ParameterIds::tubeType, 2.0f);
    setPlain (processor, ParameterIds::activation, 100.0f);
    auto buffer = makeSine (2, 4410, 44100.0, 100.0, 1.5f);
    process (buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_GE (buffer.getSample (ch, i), 0.0f);
}

TEST_F (UnlinkedLimiter, makeupGainScalesTheSaturatedSignalAndIsIgnoredAtZeroMix)
{
    settle();
    setPlain (processor, ParameterIds::tubeMakeup, 1.0f);
    setPlain (processor, ParameterIds::activation, 100.0f);
    setPlain (processor, ParameterIds::tubeType, 1.0f);
    auto buffer = makeBuffer ({ 0.5f }, { 0.5f });
    process (buffer);
    // Full mix of the dual curve scaled by the makeup gain, with the constants as the test gives
    // them.
    EXPECT_EQ (buffer.getSample (0, 0), std::tanh (std::tanh (0.5f)) * (1.55759609f * 0.986f));

    // Activation 0 with makeup on is bit-identical to activation 0 with makeup off.
    auto programme = makeProgramme (2, 8192, 44100.0, 1.8f, 7);
    // Both processors keep whatever activation they start with; only the makeup switch differs, so
    // any difference in the bits would come from makeup.
    DynamicsAudioProcessor withMakeup, withoutMakeup;
    setPlain (withMakeup, ParameterIds::tubeMakeup, 1.0f);
    auto a = programme, b = programme;
    processInBlocks (withMakeup, a, 256);
    processInBlocks (withoutMakeup, b, 256);
    for (int i = 0; i < programme.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
}

// One sample of 10.0 sets the envelope, then silence lets it decay; 1 % of 10.0 is 0.1.
TEST_F (UnlinkedLimiter, releaseFallsToOnePercentInTheReleaseTimeAtTheReferenceRate)
{
    struct Case { double sampleRate; int samplesToOnePercent; };
    // The release is defined at 44.1 kHz in samples: 50 ms is 2205 samples at any host rate.
    const Case cases[] = { { 44100.0, 2205 }, { 88200.0, 2205 } };

    for (const auto& c : cases)
    {
        DynamicsAudioProcessor limiter;
        // At 88.2 kHz the same 2205 samples are expected, so the coefficient does not follow the
        // host rate.
        limiter.prepareToPlay (c.sampleRate, 512);
        setUnlinked (limiter);
        auto buffer = makeBuffer ({ 10.0f }, { 0.0f });
        processOnce (limiter, buffer);

        juce::AudioBuffer<float> silence (2, c.samplesToOnePercent);
        silence.clear();
        processOnce (limiter, silence);
        EXPECT_NEAR (limiter.engine.envelopes[LimiterEngine::positiveLeft].envelope, 0.1f, 0.0005f);
    }
}

TEST_F (UnlinkedLimiter, bypassIsBitExactAndPublishesNothing)
{
    auto programme = makeProgramme (2, 4096, 44100.0, 3.0f, 3);
    process (programme);
    // Meter and envelope values are captured so that the bypassed block can be shown to leave them
    // alone.
    const auto peak = processor.engine.outputPeakLeft.load();
    const auto divisor = processor.engine.divisorPosLeft.load();
    const auto envelope = processor.engine.envelopes[0].envelope;

    // A different programme is used while bypassed, so any processing or meter update would show.
    processor.engine.bypassed = true;
    auto input = makeProgramme (2, 4096, 44100.0, 5.0f, 4);
    auto buffer = input;
    process (buffer);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
    EXPECT_EQ (processor.engine.outputPeakLeft.load(), peak);
    EXPECT_EQ (processor.engine.divisorPosLeft.load(), divisor);
    EXPECT_EQ (processor.engine.envelopes[0].envelope, envelope);
}

TEST_F (UnlinkedLimiter, zeroLengthBlockPublishesZeroPeaksAndDivisors)
{
    auto programme = makeProgramme (2, 1024, 44100.0, 3.0f, 5);
    process (programme);
    ASSERT_GT (processor.engine.outputPeakLeft.load(), 0.0f);

    // A two-channel buffer of zero samples: the meters are expected to reset to 0 rather than keep
    // the previous block's values.
    juce::AudioBuffer<float> empty (2, 0);
    process (empty);
    for (auto* value : { &processor.engine.outputPeakLeft, &processor.engine.outputPeakRight, &processor.engine.divisorPosLeft,
                         &processor.engine.divisorNegLeft, &processor.engine.divisorPosRight, &processor.engine.divisorNegRight })
        EXPECT_EQ (value->load(), 0.0f);
}

TEST_F (UnlinkedLimiter, monoBlockBehavesLikeAStereoBlockOfIdenticalChannels)
{
    DynamicsAudioProcessor mono, stereo;
    for (auto* p : { &mono, &stereo })
    {
        p->prepareToPlay (48000.0, 512);
        setPlain (*p, ParameterIds::threshold, -9.0f);
        setPlain (*p, ParameterIds::activation, 40.0f);
        setPlain (*p, ParameterIds::tubeType, 1.0f);
    }

    // The same one-channel programme goes to a mono buffer and to both channels of a stereo one,
    // cut into identical 500-sample blocks.
    auto programme = makeProgramme (1, 6000, 48000.0, 1.0f, 11);
    juce::AudioBuffer<float> monoBuffer (programme);
    juce::AudioBuffer<float> stereoBuffer (2, programme.getNumSamples());
    stereoBuffer.copyFrom (0, 0, programme, 0, 0, programme.getNumSamples());
    stereoBuffer.copyFrom (1, 0, programme, 0, 0, programme.getNumSamples());

    processInBlocks (mono, monoBuffer, 500);
    processInBlocks (stereo, stereoBuffer, 500);

    ASSERT_EQ (monoBuffer.getNumChannels(), 1);
    for (int i = 0; i < programme.getNumSamples(); ++i)
        ASSERT_EQ (monoBuffer.getSample (0, i), stereoBuffer.getSample (0, i));
    // The right-channel meters of the mono processor are compared too, so mono must publish them
    // as a stereo pair of identical channels would.
    EXPECT_EQ (mono.engine.outputPeakLeft.load(), stereo.engine.outputPeakLeft.load());
    EXPECT_EQ (mono.engine.outputPeakRight.load(), stereo.engine.outputPeakRight.load());
    EXPECT_EQ (mono.engine.divisorNegRight.load(), stereo.engine.divisorNegRight.load());
}

TEST_F (UnlinkedLimiter, nonFiniteInputLeavesAsSilenceAndDoesNotPoisonTheEnvelopes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    settle();

    // The right channel starts with NaN while the left begins on a finite 2.0, so an unsafe value
    // on one channel must not reach the other's output either.
    auto buffer = makeBuffer ({ 2.0f, nan, inf, -inf, 2.0f, 0.5f }, { nan, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    process (buffer);

    EXPECT_EQ (buffer.getSample (0, 1), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 2), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 0), 0.0f);
    for (const auto& follower : processor.engine.envelopes)
        EXPECT_TRUE (std::isfinite (follower.envelope));

    // The limiter works normally from the next finite sample: the envelope decayed over three
    // silent samples from 2.0 and jumps back to 2.0.
    EXPECT_EQ (buffer.getSample (0, 4), 1.0f);
    EXPECT_EQ (processor.engine.divisorPosLeft.load(), 2.0f);
    EXPECT_TRUE (std::isfinite (processor.engine.outputPeakLeft.load()));

    // An input that overflows the threshold gain is no different.
    setPlain (processor, ParameterIds::threshold, -15.0f);
    auto huge = makeBuffer ({ 3.0e38f, 0.01f }, { -3.0e38f, 0.01f });
    process (huge);
    EXPECT_EQ (huge.getSample (0, 0), 0.0f);
    EXPECT_TRUE (std::isfinite (huge.getSample (0, 1)));
    for (const auto& follower : processor.engine.envelopes)
        EXPECT_TRUE (std::isfinite (follower.envelope));
}
