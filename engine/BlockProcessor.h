#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Components that follow the audio stream's format. The processor calls only `prepareToPlay`
// of the two views it is linked to; `processBlock` is there for components that want audio.
// Deliberately no virtual destructor: nobody owns or deletes through this interface.
class BlockProcessor
{
public:
    virtual void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&, int, int) {}
    virtual void prepareToPlay (double /*sampleRate*/, int /*blockSize*/) {}

protected:
    ~BlockProcessor() = default;
};
