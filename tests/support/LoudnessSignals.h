#pragma once

#include "loudness/Ebu128LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace testing_support
{
    // A stretch of sine at a peak level in dBFS; -infinity (or below -300) is silence.
    struct Segment
    {
        double seconds;
        double dbfs;
    };

    // A sine, identical in every channel, whose phase runs on through the level changes, as in
    // the EBU test signals.
    juce::AudioBuffer<float> makeSineSegments (int numChannels, double sampleRate, double frequency,
                                               const std::vector<Segment>& segments);

    // Feeds a buffer to the engine in blocks of `blockSize` (the last one shorter); calls
    // `afterBlock` with the number of samples fed so far after each block.
    void measureInBlocks (Ebu128LoudnessMeter&, const juce::AudioBuffer<float>&, int blockSize,
                          const std::function<void (int samplesFed)>& afterBlock = {});

    // Calls `feed` with consecutive blocks of the buffer, `blockSize` long (the last one shorter).
    void feedInBlocks (const juce::AudioBuffer<float>&, int blockSize,
                       const std::function<void (const juce::AudioBuffer<float>& block)>& feed);

    // The gating steps counted in a histogram.
    int totalCount (const LoudnessHistogram&);
}
