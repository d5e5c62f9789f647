#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Seeded stereo signals the benchmarks share; built once per rate and kept.
namespace Programmes
{
    // Twenty seconds of music-like material (chords, bass, drum hits, sections of changing
    // level) normalised to peaks of 0 dBFS, as a mastered programme would be.
    const juce::AudioBuffer<float>& music (double sampleRate);

    // Ten seconds of independent uniform white noise with peaks at +5 dBFS.
    const juce::AudioBuffer<float>& whiteNoise (double sampleRate);
}
