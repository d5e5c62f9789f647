#include "loudness/SecondOrderIIRFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    using Coefficients = SecondOrderIIRFilter::Coefficients;

    juce::AudioBuffer<float> noise (int numChannels, int numSamples, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
        return buffer;
    }

    void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

TEST (KWeightingFilter, derivesTheAnalogPrototypeFromThe48kCoefficientsToTheLastDigit)
{
    const SecondOrderIIRFilter shelf (KWeighting::preFilter);
    const auto& s = shelf.getPrototype();
    EXPECT_EQ (s.q, 0.7071752369554194);
    EXPECT_EQ (s.vh, 1.5848647011308554);
    EXPECT_EQ (s.vb, 1.2587209302325613);
    EXPECT_EQ (s.vl, 1.000000000000008);
    EXPECT_EQ (s.arctanK, 0.11008497038849221);

    const SecondOrderIIRFilter highPass (KWeighting::highPass);
    const auto& h = highPass.getPrototype();
    EXPECT_EQ (h.q, 0.5003270373250421);
    EXPECT_EQ (h.vh, 1.0049948987146884);
    EXPECT_EQ (h.vb, 0.0);
    EXPECT_EQ (h.vl, 0.0);
    EXPECT_EQ (h.arctanK, 0.0024959607321996717);
}

TEST (KWeightingFilter, coefficientsFollowTheSampleRateAndAreExactAt48k)
{
    SecondOrderIIRFilter shelf (KWeighting::preFilter);
    SecondOrderIIRFilter highPass (KWeighting::highPass);

    // Re-deriving at 48 kHz would round: the defining set must come back bit for bit, also
    // after the filter was prepared for another rate.
    for (auto* filter : { &shelf, &highPass })
    {
        filter->prepareToPlay (44100.0, 2);
        filter->prepareToPlay (48000.0, 2);
    }
    const auto expectExactly = [] (const Coefficients& actual, const Coefficients& expected)
    {
        EXPECT_EQ (actual.b0, expected.b0);
        EXPECT_EQ (actual.b1, expected.b1);
        EXPECT_EQ (actual.b2, expected.b2);
        EXPECT_EQ (actual.a1, expected.a1);
        EXPECT_EQ (actual.a2, expected.a2);
    };
    expectExactly (shelf.getCoefficients(), KWeighting::preFilter);
    expectExactly (highPass.getCoefficients(), KWeighting::highPass);

    // Published to 14 decimals.
    constexpr double tolerance = 6.0e-15;
    shelf.prepareToPlay (44100.0, 2);
    highPass.prepareToPlay (44100.0, 2);
    const auto& s44 = shelf.getCoefficients();
    EXPECT_NEAR (s44.b0, 1.53084123005035, tolerance);
    EXPECT_NEAR (s44.b1, -2.65097999515473, tolerance);
    EXPECT_NEAR (s44.b2, 1.16907907992159, tolerance);
    EXPECT_NEAR (s44.a1, -1.66365511325602, tolerance);
    EXPECT_NEAR (s44.a2, 0.71259542807323, tolerance);
    const auto& h44 = highPass.getCoefficients();
    EXPECT_NEAR (h44.b0, 0.99956006454251, tolerance);
    EXPECT_NEAR (h44.b1, -1.99912012908503, tolerance);
    EXPECT_EQ (h44.b2, h44.b0);
    EXPECT_NEAR (h44.a1, -1.98916967362980, tolerance);
    EXPECT_NEAR (h44.a2, 0.98919903578704, tolerance);

    shelf.prepareToPlay (96000.0, 2);
    highPass.prepareToPlay (96000.0, 2);
    EXPECT_NEAR (shelf.getCoefficients().b0, 1.55971422897580, tolerance);
    EXPECT_NEAR (shelf.getCoefficients().a1, -1.84460946989011, tolerance);
    EXPECT_NEAR (highPass.getCoefficients().a1, -1.99501754472472, tolerance);
}

TEST (KWeightingFilter, keepingTheNumeratorMovesOnlyThePolesWithTheRate)
{
    // The reference tools' high-pass: (1, -2, 1) over poles that follow the rate as the
    // prototype's do, which is the defining set at 48 kHz, bit for bit, and at 8 kHz a passband
    // 0.21 dB above the one that keeps its 48 kHz gain.
    SecondOrderIIRFilter keptNumerator (KWeighting::highPass, SecondOrderIIRFilter::KeptAtOtherRates::numerator);
    SecondOrderIIRFilter keptGains (KWeighting::highPass);

    keptNumerator.prepareToPlay (8000.0, 1);
    keptNumerator.prepareToPlay (48000.0, 1);
    const auto& at48k = keptNumerator.getCoefficients();
    EXPECT_EQ (at48k.b0, KWeighting::highPass.b0);
    EXPECT_EQ (at48k.b1, KWeighting::highPass.b1);
    EXPECT_EQ (at48k.b2, KWeighting::highPass.b2);
    EXPECT_EQ (at48k.a1, KWeighting::highPass.a1);
    EXPECT_EQ (at48k.a2, KWeighting::highPass.a2);

    keptNumerator.prepareToPlay (8000.0, 1);
    keptGains.prepareToPlay (8000.0, 1);
    const auto& n = keptNumerator.getCoefficients();
    const auto& g = keptGains.getCoefficients();
    EXPECT_EQ (n.b0, 1.0);
    EXPECT_EQ (n.b1, -2.0);
    EXPECT_EQ (n.b2, 1.0);
    EXPECT_EQ (n.a1, g.a1);
    EXPECT_EQ (n.a2, g.a2);

    // At the Nyquist frequency, z = -1: the gain is (b0 - b1 + b2) / (1 - a1 + a2).
    const auto nyquistGainDb = [] (const SecondOrderIIRFilter::Coefficients& c)
    {
        return 20.0 * std::log10 ((c.b0 - c.b1 + c.b2) / (1.0 - c.a1 + c.a2));
    };
    EXPECT_NEAR (nyquistGainDb (n) - nyquistGainDb (g), 0.2148, 0.001);
}

TEST (KWeightingFilter, impulseStartsAtB0AndAConstantInputDecaysToExactZero)
{
    SecondOrderIIRFilter shelf (KWeighting::preFilter);
    shelf.prepareToPlay (48000.0, 1);
    juce::AudioBuffer<float> impulse (1, 4);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    shelf.processBlock (impulse);
    EXPECT_EQ (impulse.getSample (0, 0), (float) 1.53512485958697);

    // The high-pass removes a constant; what is left of it must end as true zeros, not as an
    // ever smaller tail that keeps the meter off its -300 floor.
    SecondOrderIIRFilter highPass (KWeighting::highPass);
    highPass.prepareToPlay (48000.0, 1);
    constexpr int length = 48000;
    juce::AudioBuffer<float> constant (1, length);
    juce::FloatVectorOperations::fill (constant.getWritePointer (0), 1.0f, length);
    highPass.processBlock (constant);

    int firstZero = -1;
    for (int i = 0; i < length; ++i)
    {
        const auto y = constant.getSample (0, i);
        ASSERT_TRUE (y == 0.0f || std::abs (y) > 1.0e-8f) << "sample " << i << " is " << y;
        if (y == 0.0f && firstZero < 0)
            firstZero = i;
    }
    ASSERT_GT (firstZero, 0);
    EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (constant.getReadPointer (0, length - 1000), 1000),
               juce::Range<float> (0.0f, 0.0f));
}

TEST (KWeightingFilter, leavesChannelsBeyondThePreparedOnesAndAnUnpreparedFilterDoesNothing)
{
    const auto input = noise (3, 256, 1);

    SecondOrderIIRFilter unprepared (KWeighting::preFilter);
    auto untouched = input;
    unprepared.processBlock (untouched);
    expectSameSamples (untouched, input);

    SecondOrderIIRFilter filter (KWeighting::preFilter);
    filter.prepareToPlay (48000.0, 2);
    auto filtered = input;
    filter.processBlock (filtered);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (filtered.getSample (2, i), input.getSample (2, i));
    EXPECT_NE (filtered.getSample (0, 1), input.getSample (0, 1));
    EXPECT_NE (filtered.getSample (1, 1), input.getSample (1, 1));

    // A block with fewer channels leaves the absent channel's state where it was.
    juce::AudioBuffer<float> leftOnly (1, 64);
    leftOnly.clear();
    filter.processBlock (leftOnly);
    SecondOrderIIRFilter reference (KWeighting::preFilter);
    reference.prepareToPlay (48000.0, 2);
    auto referenceInput = input;
    reference.processBlock (referenceInput);
    auto next = noise (2, 64, 2);
    auto referenceNext = next;
    filter.processBlock (next);
    reference.processBlock (referenceNext);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (next.getSample (1, i), referenceNext.getSample (1, i));
}

TEST (KWeightingFilter, preparingAgainStartsFromSilence)
{
    SecondOrderIIRFilter used (KWeighting::highPass);
    used.prepareToPlay (44100.0, 2);
    auto signal = noise (2, 1000, 3);
    used.processBlock (signal);
    used.prepareToPlay (44100.0, 2);

    SecondOrderIIRFilter fresh (KWeighting::highPass);
    fresh.prepareToPlay (44100.0, 2);

    auto a = noise (2, 500, 4);
    auto b = a;
    used.processBlock (a);
    fresh.processBlock (b);
    expectSameSamples (a, b);
}

TEST (KWeightingFilter, nonFiniteSamplesEnterAsSilenceAndLeaveTheStateClean)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf };

    auto withBadSamples = noise (2, 600, 5);
    auto withZeros = withBadSamples;
    for (int k = 0; k < 3; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto position = 100 + 150 * k + ch;
            withBadSamples.setSample (ch, position, badValues[k]);
            withZeros.setSample (ch, position, 0.0f);
        }
    }

    SecondOrderIIRFilter a (KWeighting::preFilter), b (KWeighting::preFilter);
    a.prepareToPlay (48000.0, 2);
    b.prepareToPlay (48000.0, 2);
    a.processBlock (withBadSamples);
    b.processBlock (withZeros);
    expectSameSamples (withBadSamples, withZeros);

    // The largest float overshoots the float range in the filter: saturated, not infinite.
    juce::AudioBuffer<float> extreme (1, 8);
    extreme.clear();
    extreme.setSample (0, 0, std::numeric_limits<float>::max());
    extreme.setSample (0, 1, -std::numeric_limits<float>::max());
    a.processBlock (extreme);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (std::isfinite (extreme.getSample (0, i))) << i;
}

// The meter feeds its bins through the cascade, which runs the two stages interleaved (in wide
// lanes with a fill and a drain where the processor allows, pairwise otherwise), so its sums must
// be those of the two filters run in turn, squared in float and summed in sample order: across
// run lengths that start, fill and drain those lanes in every phase, carried from run to run
// (also through a tail left between the stages, and across a change of channels with a tail
// pending), through levels near the flush to zero, and through hostile samples.
TEST (KWeightingFilter, theCascadeSumsWhatBothFiltersInTurnGiveToTheBit)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto largest = std::numeric_limits<float>::max();
    const int runLengths[] = { 1, 8, 3, 13, 64, 4, 511, 9, 7, 12, 65, 2, 16, 5, 6, 10, 11, 2400, 64, 64, 128 };

    struct Case
    {
        double sampleRate;
        const char* channels; // per run, cycled: '1' mono, '2' stereo
        bool withTail;
    };
    const Case cases[] = {
        { 48000.0, "1", false }, { 48000.0, "2", false }, { 44100.0, "2", false },
        { 48000.0, "1", true }, { 48000.0, "2", true }, { 44100.0, "2", true },
        { 48000.0, "22221", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, channels " + c.channels + (c.withTail ? ", with a tail" : ""));
        const auto pattern = juce::String (c.channels);
        const auto numChannels = pattern.containsChar ('2') ? 2 : 1;

        // Levels around the flush at 1e-8 first, while the sums are small enough to show every
        // square, then silence, then loud noise; each for a while.
        constexpr int section = 3200;
        auto input = noise (numChannels, 4 * section, 7 + numChannels);
        const float levels[] = { 2.0e-9f, 3.0e-8f, 0.0f, 1.0f };
        for (int k = 0; k < 4; ++k)
            input.applyGain (k * section, section, levels[k]);
        const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, largest, -largest, 1.0e20f, 1.0e-40f };
        for (int k = 0; k < (int) std::size (hostile); ++k)
            for (int ch = 0; ch < numChannels; ++ch)
                input.setSample (ch, 3 * section + 40 + 97 * k + 5 * ch, hostile[k]);

        SecondOrderIIRFilter first (KWeighting::preFilter), second (KWeighting::highPass);
        SecondOrderIIRFilter referenceFirst (KWeighting::preFilter), referenceSecond (KWeighting::highPass);
        for (auto* filter : { &first, &second, &referenceFirst, &referenceSecond })
            filter->prepareToPlay (c.sampleRate, numChannels);
        SecondOrderIIRFilter::CascadeTail tail;

        double sums[2] = { 0.0, 0.0 };
        double expected[2] = { 0.0, 0.0 };
        int start = 0;
        for (int run = 0; start < input.getNumSamples(); ++run)
        {
            const auto length = juce::jmin (runLengths[run % (int) std::size (runLengths)], input.getNumSamples() - start);
            const auto runChannels = pattern[run % pattern.length()] == '2' ? 2 : 1;
            SecondOrderIIRFilter::addCascadeSquares (first, second, input.getReadPointer (0, start),
                                                     runChannels > 1 ? input.getReadPointer (1, start) : nullptr,
                                                     length, sums, c.withTail ? &tail : nullptr);

            juce::AudioBuffer<float> piece (runChannels, length);
            for (int ch = 0; ch < runChannels; ++ch)
                piece.copyFrom (ch, 0, input, ch, start, length);
            referenceFirst.processBlock (piece);
            referenceSecond.processBlock (piece);
            for (int ch = 0; ch < runChannels; ++ch)
                for (int i = 0; i < length; ++i)
                    expected[ch] += (double) std::min (piece.getSample (ch, i) * piece.getSample (ch, i), largest);
            start += length;

            // With a tail, the sums are behind until it is finished, which every third run does.
            if (c.withTail && run % 3 != 2 && start < input.getNumSamples())
                continue;
            SecondOrderIIRFilter::finishCascade (second, tail, sums);
            for (int ch = 0; ch < numChannels; ++ch)
                ASSERT_EQ (sums[ch], expected[ch]) << "channel " << ch << ", after the run of " << length << " to " << start;
        }
        EXPECT_TRUE (std::isfinite (sums[0]));
    }
}
