#include "engine/SaturationOversampler.h"
#include "engine/TruePeakLimiter.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/AliasedProducts.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The saturation's oversampling: what it takes off the aliased products, that it is the same
// saturation and limiter otherwise (only delayed by the latency it reports), and that the
// stage's chunks, channels and instruction sets leave no trace in the output.
using namespace testing_support;
using Factor = SaturationOversampler::Factor;

namespace
{
    constexpr Factor factors[] = { Factor::off, Factor::two, Factor::four };

    const char* nameOf (Factor factor)
    {
        return factor == Factor::off ? "off" : factor == Factor::two ? "2x" : "4x";
    }

    // The index of the sample of largest magnitude in a channel.
    int largestAt (const juce::AudioBuffer<float>& buffer, int channel)
    {
        int at = 0;
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, at)))
                at = i;
        return at;
    }
}

// A 7 kHz sine through DUAL at 300 % folds products of its harmonics back below the Nyquist
// frequency at about -43 dB; oversampled, they drop by at least 40 dB.
TEST (SaturationOversampler, takesAtLeastFortyDecibelsOffTheAliasedProductsOfAHighSineThroughDual)
{
    for (const int rate : { 44100, 48000 })
    {
        const auto plain = aliasedProductsThroughDual (rate, 7000, 0.5f, 300.0f, 0);
        EXPECT_NEAR (plain, -43.0, 1.0) << rate;
        for (const int choice : { 1, 2 })
            EXPECT_LE (aliasedProductsThroughDual (rate, 7000, 0.5f, 300.0f, choice), plain - 40.0) << rate << " " << choice;
    }
}

// The latency the host hears of is the delay an impulse takes through the whole path, for each
// setting, with True Peak off and on, at two rates; the saturation is on at a level where it
// is nearly linear, so that the impulse goes through the filters and comes out at their centre.
// Bypassed, the path keeps the delay, sample for sample.
TEST (SaturationOversampler, theReportedLatencyIsTheDelayOfAnImpulseAndBypassKeepsIt)
{
    for (const auto rate : { 44100.0, 96000.0 })
        for (const auto factor : factors)
            for (const bool truePeak : { false, true })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + nameOf (factor) + (truePeak ? ", True Peak" : ""));
                DynamicsAudioProcessor processor;
                setPlain (processor, ParameterIds::oversampling, (float) factor);
                setPlain (processor, ParameterIds::truePeak, truePeak ? 1.0f : 0.0f);
                setPlain (processor, ParameterIds::tubeType, 1.0f);
                setPlain (processor, ParameterIds::activation, 100.0f);
                processor.prepareToPlay (rate, 64);

                const auto latency = processor.getLatencySamples();
                EXPECT_EQ (latency, SaturationOversampler::latencyFor (factor) + (truePeak ? TruePeakLimiter::latencyFor (rate) : 0));

                juce::AudioBuffer<float> signal (2, 400);
                signal.clear();
                signal.setSample (0, 10, 0.05f);
                signal.setSample (1, 10, -0.05f);
                processInBlocks (processor, signal, 64);
                EXPECT_EQ (largestAt (signal, 0), 10 + latency);
                EXPECT_EQ (largestAt (signal, 1), 10 + latency);

                processor.engine.bypassed = true;
                auto input = makeSine (2, 700, rate, 1000.0, 0.8f);
                auto bypassed = input;
                processInBlocks (processor, bypassed, 64);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = latency + 300; i < input.getNumSamples(); ++i)
                        ASSERT_EQ (bypassed.getSample (ch, i), input.getSample (ch, i - latency)) << ch << " " << i;
            }
}

// Below the rates where the curves' harmonics fold back, the oversampled path is the plain one
// delayed: the same curve, mix and makeup, and the limiter's gain meeting the samples it was
// made for (a gain a sample early or late would show in a limited sine). Every curve, with the
// limiter working 6 dB into a sine, against the plain path's output shifted by the latency.
TEST (SaturationOversampler, atLowFrequenciesTheOversampledPathIsThePlainOneDelayed)
{
    constexpr double rate = 48000.0;
    const auto render = [&] (float tubeType, Factor factor)
    {
        DynamicsAudioProcessor processor;
        processor.prepareToPlay (rate, 256);
        setPlain (processor, ParameterIds::threshold, -6.0f);
        setPlain (processor, ParameterIds::tubeType, tubeType);
        setPlain (processor, ParameterIds::activation, 150.0f);
        setPlain (processor, ParameterIds::tubeMakeup, 1.0f);
        setPlain (processor, ParameterIds::stereoLink, 50.0f);
        setPlain (processor, ParameterIds::oversampling, (float) factor);
        auto signal = makeSine (2, 9600, rate, 200.0, 1.0f);
        processInBlocks (processor, signal, 256);
        return signal;
    };

    for (const float tubeType : { 0.0f, 1.0f, 2.0f })
    {
        const auto plain = render (tubeType, Factor::off);
        for (const auto factor : { Factor::two, Factor::four })
        {
            SCOPED_TRACE (juce::String ("tube type ") + juce::String (tubeType) + ", " + nameOf (factor));
            const auto oversampled = render (tubeType, factor);
            const auto latency = SaturationOversampler::latencyFor (factor);
            double largestDifference = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 4800; i < plain.getNumSamples() - latency; ++i)
                    largestDifference = std::max (largestDifference, (double) std::abs (oversampled.getSample (ch, i + latency)
                                                                                        - plain.getSample (ch, i)));
            EXPECT_LT (20.0 * std::log10 (largestDifference), -60.0);
        }
    }
}

// The stage works in chunks with histories carried over, in two instruction sets, on one or two
// channels: however a signal is cut into blocks, on either instruction set, the bits are those
// of one long block, and a mono block is the left of a stereo pair of identical channels.
TEST (SaturationOversampler, blocksInstructionSetsAndMonoLeaveNoTrace)
{
    const limiter::Settings settings { 1.3f, 0.6f, 0.4f, 2.5f, 0.9f, 1.1f, simd::float4 { 0.999f, 0.99f, 0.995f, 0.9f } };
    auto programme = makeProgramme (2, 3000, 48000.0, 2.0f, 5);
    programme.setSample (0, 1234, std::numeric_limits<float>::quiet_NaN());
    programme.setSample (1, 2000, std::numeric_limits<float>::infinity());

    const auto run = [&] (Factor factor, limiter::Curve curve, limiter::InstructionSet instructionSet, int blockSize, bool mono)
    {
        SaturationOversampler oversampler;
        juce::AudioBuffer<float> signal (mono ? 1 : 2, programme.getNumSamples());
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            signal.copyFrom (ch, 0, programme, mono ? 1 : ch, 0, programme.getNumSamples());
        limiter::State state { simd::float4 {} + 1.0f, {}, {} };
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, signal.getNumSamples() - start);
            state = oversampler.process (factor, curve, signal.getWritePointer (0) + start,
                                         mono ? nullptr : signal.getWritePointer (1) + start, n, settings, state, instructionSet);
        }
        return signal;
    };

    const auto fastest = limiter::fastestInstructionSet();
    for (const auto factor : { Factor::two, Factor::four })
        for (const auto curve : { limiter::Curve::off, limiter::Curve::single, limiter::Curve::dual, limiter::Curve::squared })
        {
            SCOPED_TRACE (juce::String (nameOf (factor)) + ", curve " + juce::String ((int) curve));
            const auto whole = run (factor, curve, limiter::InstructionSet::baseline, programme.getNumSamples(), false);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < whole.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (whole.getSample (ch, i)));

            for (const int blockSize : { 1, 7, 255, 256, 257, 1000 })
            {
                const auto cut = run (factor, curve, fastest, blockSize, false);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < whole.getNumSamples(); ++i)
                        ASSERT_EQ (cut.getSample (ch, i), whole.getSample (ch, i)) << "blocks of " << blockSize << ", " << ch << " " << i;
            }

            // The right channel, alone as mono, against the stereo pair of two such channels.
            const auto pair = [&]
            {
                auto copy = programme;
                copy.copyFrom (0, 0, programme, 1, 0, programme.getNumSamples());
                SaturationOversampler oversampler;
                limiter::State state { simd::float4 {} + 1.0f, {}, {} };
                oversampler.process (factor, curve, copy.getWritePointer (0), copy.getWritePointer (1),
                                     copy.getNumSamples(), settings, state, fastest);
                return copy;
            }();
            const auto mono = run (factor, curve, fastest, 512, true);
            for (int i = 0; i < mono.getNumSamples(); ++i)
                ASSERT_EQ (mono.getSample (0, i), pair.getSample (0, i)) << i;
        }
}

// Chosen while audio runs, the setting moves the latency the host hears of at once (on the
// message thread), and every block stays finite across the changes.
TEST (SaturationOversampler, theChoiceCanMoveWhileAudioRuns)
{
    DynamicsAudioProcessor processor;
    processor.prepareToPlay (44100.0, 128);
    setPlain (processor, ParameterIds::tubeType, 1.0f);
    setPlain (processor, ParameterIds::activation, 400.0f);
    setPlain (processor, ParameterIds::threshold, -8.0f);
    setPlain (processor, ParameterIds::truePeak, 1.0f);

    auto signal = makeProgramme (2, 128 * 90, 44100.0, 3.0f, 11);
    juce::MidiBuffer midi;
    for (int block = 0; block < 90; ++block)
    {
        const auto factor = factors[(block / 10 + block / 30) % 3];
        setPlain (processor, ParameterIds::oversampling, (float) factor);
        EXPECT_EQ (processor.getLatencySamples(), SaturationOversampler::latencyFor (factor) + TruePeakLimiter::latencyFor (44100.0));

        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, block * 128, 128);
        processor.processBlock (view, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE (std::isfinite (view.getSample (ch, i))) << block << " " << ch << " " << i;
    }
}
