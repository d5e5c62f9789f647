#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The eight automatable parameters, in the order hosts list them.
namespace ParameterIds
{
    inline constexpr const char* tubeType = "tube_type";
    inline constexpr const char* activation = "activation";
    inline constexpr const char* release = "release";
    inline constexpr const char* threshold = "threshold";
    inline constexpr const char* ceiling = "ceiling";
    inline constexpr const char* stereoLink = "stereo_link";
    inline constexpr const char* peakLink = "peak_link";
    inline constexpr const char* tubeMakeup = "tube_makeup";
}

// The state tree's type: the root element of every saved state.
inline const juce::Identifier stateTreeType { "zel_palnor" };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
