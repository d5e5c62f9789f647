#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The automatable parameters, in the order hosts list them: the first eight since the first
// release, then the ones added later.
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
    inline constexpr const char* truePeak = "true_peak";
    inline constexpr const char* oversampling = "oversampling";
}

// Parameters a state written before they existed does not name; such a state loads them with
// their defaults (off), not with whatever the plug-in held before.
inline constexpr const char* parametersAddedLater[] = { ParameterIds::truePeak, ParameterIds::oversampling };

// The saturation's oversampling choices, in the parameter's order (0, 1, 2).
inline const juce::StringArray oversamplingChoices { "Off", "2x", "4x" };

// The state tree's type: the root element of every saved state.
inline const juce::Identifier stateTreeType { "zel_palnor" };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
