#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    struct Setting
    {
        float threshold, ceiling, stereoLink, peakLink, release;
    };

    struct Stream
    {
        double sampleRate;
        int blockSize;
    };

    const Setting settings[] = {
        { 0.0f, 0.0f, 80.0f, 80.0f, 50.0f },
        { -15.0f, -0.3f, 0.0f, 0.0f, 2.0f },
        { -6.0f, -15.0f, 100.0f, 100.0f, 1000.0f },
        { 6.0f, 6.0f, 50.0f, 0.0f, 10.0f },
        { -12.0f, -1.0f, 0.0f, 100.0f, 300.0f },
    };

    const Stream streams[] = {
        { 44100.0, 1 }, { 44100.0, 4096 }, { 48000.0, 64 }, { 48000.0, 333 },
        { 88200.0, 512 }, { 96000.0, 1024 }, { 176400.0, 17 }, { 192000.0, 4096 },
    };
}

// With saturation off the limiter never lets the output past the ceiling gain beyond rounding:
// the linked envelope always holds the sample's own magnitude, so the division brings it to 1 at
// most. The link mixes, the division and the ceiling gain each round, together by at most
// 4 float epsilons (eight half-steps); the README states the same bound.
TEST (CeilingProperty, noOutputSampleExceedsTheCeilingGainWithSaturationOff)
{
    juce::int64 seed = 1;
    for (const auto& setting : settings)
    {
        for (const auto& stream : streams)
        {
            SCOPED_TRACE (juce::String::formatted ("threshold %g ceiling %g stereo %g peak %g release %g rate %g block %d",
                                                   setting.threshold, setting.ceiling, setting.stereoLink,
                                                   setting.peakLink, setting.release, stream.sampleRate, stream.blockSize));
            DynamicsAudioProcessor processor;
            processor.prepareToPlay (stream.sampleRate, stream.blockSize);
            setPlain (processor, ParameterIds::threshold, setting.threshold);
            setPlain (processor, ParameterIds::ceiling, setting.ceiling);
            setPlain (processor, ParameterIds::stereoLink, setting.stereoLink);
            setPlain (processor, ParameterIds::peakLink, setting.peakLink);
            setPlain (processor, ParameterIds::release, setting.release);

            // Hot programme with independent channels, up to 12 dB over full scale.
            auto buffer = makeProgramme (2, (int) (stream.sampleRate * 0.25), stream.sampleRate, 4.0f, seed++);
            processInBlocks (processor, buffer, stream.blockSize);

            const auto limit = processor.engine.ceilingGain.load() * (1.0f + 4.0f * std::numeric_limits<float>::epsilon());
            ASSERT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), limit);
        }
    }
}
