/*
 * Drives the whole processor with hostile input over a grid of settings and checks, after every
 * block, that each output sample and each published meter value is finite. The first test builds
 * one fresh processor per threshold and activation and cycles the other parameters by a run index.
 * Each processor gets single hostile samples, whole hostile blocks, mixed blocks and then a mono
 * block, so the state left by one kind of input meets the next. The second test feeds hostile
 * samples while bypassed with the delaying stages on, then checks the blocks after the bypass
 * ends.
 */
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Whatever a host feeds in (NaN, infinities, denormals, finite values up to the largest float),
// no output sample and no published value may be non-finite, at any threshold and activation;
// and with the saturation off no output sample may pass the ceiling beyond float rounding.
using namespace testing_support;

namespace
{
    constexpr auto largest = std::numeric_limits<float>::max();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    // Denormals of both signs and finite values up to the largest float in both signs, beside NaN
    // and the infinities.
    const float hostileValues[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e-40f, -1.0e-45f,
                                    1.0e20f, -1.0e30f, 3.4e38f, -3.4e38f, largest, -largest };

    struct Run
    {
        float threshold, activation;
        int index;
    };

    void expectAllFinite (DynamicsAudioProcessor& processor, const juce::AudioBuffer<float>& block,
                          bool saturationOff, const char* what)
    {
        SCOPED_TRACE (what);
        // The bound reads ceilingGain after the block and allows a slack of four float epsilons
        // relative to it; for a gain of 1 that is about 1.0000005.
        const auto ceiling = processor.engine.ceilingGain.load() * (1.0f + 4.0f * std::numeric_limits<float>::epsilon());
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto y = block.getSample (ch, i);
                // A failed ASSERT here ends only this helper at the first bad sample; the calling
                // test records the failure and carries on.
                ASSERT_TRUE (std::isfinite (y)) << "sample " << i << " of channel " << ch << ": " << y;
                if (saturationOff)
                    ASSERT_LE (std::abs (y), ceiling) << "sample " << i << " of channel " << ch;
            }
        }

        // The meters are checked as well as the audio: both output peaks, the four divisor values
        // and all four loudness readings.
        for (const auto* value : { &processor.engine.outputPeakLeft, &processor.engine.outputPeakRight,
                                   &processor.engine.divisorPosLeft, &processor.engine.divisorNegLeft,
                                   &processor.engine.divisorPosRight, &processor.engine.divisorNegRight,
                                   &processor.engine.momentaryLoudness, &processor.engine.shortTermLoudness,
                                   &processor.engine.integratedLoudness, &processor.engine.loudnessRange })
            ASSERT_TRUE (std::isfinite (value->load()));
    }
}

TEST (NonFiniteInput, neverGivesANonFiniteOutputOrPublishedValueAndOffNeverPassesTheCeiling)
{
    const float activations[] = { 0.0f, 50.0f, 100.0f, 300.0f, 550.0f, 1000.0f };
    const float ceilings[] = { -15.0f, 0.0f, 6.0f };
    const float links[] = { 0.0f, 80.0f, 100.0f, 33.3f };

    int index = 0;
    // 22 thresholds from -15 to 6 in whole steps, each with six activations, give 132 runs. Whole
    // numbers are exact in float, so the loop does not drift.
    for (float threshold = -15.0f; threshold <= 6.0f; threshold += 1.0f)
    {
        for (const auto activation : activations)
        {
            // index runs from 1 to 132 and picks the other parameters by its remainders. For
            // example, index 7 gives tube type 1, makeup 0, ceiling 0, oversampling 0, stereo link
            // 33.3 and peak link 80.
            ++index;
            const auto tubeType = (float) (index % 3);
            const auto makeup = (float) ((index / 3) % 2);
            // The ceiling uses the same remainder as the tube type, so each tube type is always
            // paired with one ceiling.
            const auto ceiling = ceilings[index % 3];
            const auto oversampling = (float) ((index / 2) % 3);
            SCOPED_TRACE (juce::String::formatted ("threshold %g activation %g type %g makeup %g ceiling %g oversampling %g",
                                                   threshold, activation, tubeType, makeup, ceiling, oversampling));

            DynamicsAudioProcessor processor;
            processor.prepareToPlay (48000.0, 64);
            setPlain (processor, ParameterIds::threshold, threshold);
            setPlain (processor, ParameterIds::activation, activation);
            setPlain (processor, ParameterIds::tubeType, tubeType);
            setPlain (processor, ParameterIds::tubeMakeup, makeup);
            setPlain (processor, ParameterIds::ceiling, ceiling);
            setPlain (processor, ParameterIds::stereoLink, links[index % 4]);
            setPlain (processor, ParameterIds::peakLink, links[(index / 4) % 4]);
            setPlain (processor, ParameterIds::oversampling, oversampling);
            // The ceiling check applies only to runs with activation 0.
            const bool off = activation == 0.0f;
            juce::MidiBuffer midi;

            // Single hostile samples in a loud programme, one value per block, in either channel.
            auto programme = makeProgramme (2, 64 * (int) std::size (hostileValues), 48000.0, 2.0f, index);
            for (int k = 0; k < (int) std::size (hostileValues); ++k)
            {
                // Each block is a view into programme, so the output is written back there. The
                // hostile value goes to sample 17 of the left channel for even k and of the right
                // for odd k.
                juce::AudioBuffer<float> block (programme.getArrayOfWritePointers(), 2, 64 * k, 64);
                block.setSample (k % 2, 17, hostileValues[k]);
                processor.processBlock (block, midi);
                expectAllFinite (processor, block, off, "single sample");
            }

            // Whole blocks of one value, on both channels, then on the left against programme.
            for (const auto value : hostileValues)
            {
                // Every sample of both channels is set below, so the buffer's first contents never
                // matter.
                juce::AudioBuffer<float> block (2, 64);
                for (int i = 0; i < 64; ++i)
                    block.setSample (0, i, value), block.setSample (1, i, value);
                processor.processBlock (block, midi);
                expectAllFinite (processor, block, off, "whole block");

                // The right channel keeps programme while the left holds the hostile value
                // throughout, so the two channels differ for the whole block.
                auto mixed = makeProgramme (2, 64, 48000.0, 4.0f, index);
                for (int i = 0; i < 64; ++i)
                    mixed.setSample (0, i, value);
                processor.processBlock (mixed, midi);
                expectAllFinite (processor, mixed, off, "whole left block");
            }

            // A mono block of the largest float.
            juce::AudioBuffer<float> mono (1, 64);
            // Alternating signs of the largest float on a single channel, after two-channel
            // blocks, so the processor also meets a change in channel count.
            for (int i = 0; i < 64; ++i)
                mono.setSample (0, i, i % 2 == 0 ? largest : -largest);
            processor.processBlock (mono, midi);
            expectAllFinite (processor, mono, off, "mono");
        }
    }
}

// Bypassed, the stages whose delay the host compensates (True Peak, the oversampling) still run,
// as delays alone: a hostile sample goes through them as silence, so that neither the bypassed
// output nor the output after the bypass ends is ever non-finite.
TEST (NonFiniteInput, bypassedWithDelayingStagesNeverGivesANonFiniteOutputThenOrAfterwards)
{
    // The cases turn on True Peak alone, oversampling alone and both together.
    const struct { float truePeak, oversampling; } cases[] = { { 1.0f, 0.0f }, { 0.0f, 2.0f }, { 1.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("true peak %g, oversampling %g", c.truePeak, c.oversampling));
        DynamicsAudioProcessor processor;
        processor.prepareToPlay (48000.0, 64);
        setPlain (processor, ParameterIds::truePeak, c.truePeak);
        setPlain (processor, ParameterIds::oversampling, c.oversampling);
        juce::MidiBuffer midi;

        processor.engine.bypassed = true;
        for (const auto value : hostileValues)
        {
            auto block = makeProgramme (2, 64, 48000.0, 2.0f, 3);
            // One hostile sample per channel, at different positions, so each channel meets it in
            // a different part of the block.
            block.setSample (0, 17, value);
            block.setSample (1, 40, value);
            processor.processBlock (block, midi);
            // While bypassed only finiteness is checked, not the ceiling.
            expectAllFinite (processor, block, false, "bypassed");
        }

        processor.engine.bypassed = false;
        // Eight ordinary blocks after the bypass ends, where whatever the delaying stages still
        // hold comes out.
        for (int n = 0; n < 8; ++n)
        {
            auto block = makeProgramme (2, 64, 48000.0, 2.0f, 4 + n);
            processor.processBlock (block, midi);
            expectAllFinite (processor, block, false, "after the bypass");
        }
    }
}
