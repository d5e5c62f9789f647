#pragma once

#include "plugin/DynamicsAudioProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace testing_support
{
    // Sets a parameter by its plain value through the host-notifying path, so the processor's
    // parameter callback runs exactly as it does under host automation.
    void setPlain (DynamicsAudioProcessor&, const char* parameterId, float plainValue);
    float getPlain (DynamicsAudioProcessor&, const char* parameterId);

    // Threshold and ceiling 0 dB, no saturation, both links 0: the plainest limiter.
    void setUnlinked (DynamicsAudioProcessor&);

    juce::AudioBuffer<float> makeBuffer (std::vector<float> left, std::vector<float> right);

    // Runs a whole buffer through the processor in blocks of `blockSize` samples.
    void processInBlocks (DynamicsAudioProcessor&, juce::AudioBuffer<float>&, int blockSize);

    // Seeded programme: noise bursts with a slowly moving level, peaks up to `peak`.
    juce::AudioBuffer<float> makeProgramme (int numChannels, int numSamples, double sampleRate,
                                            float peak, juce::int64 seed);

    juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate,
                                       double frequency, float peak);
}
