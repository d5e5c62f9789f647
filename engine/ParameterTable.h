#pragma once

#include <juce_core/juce_core.h>

// The automatable parameters, in the order hosts list them: the first eight since the first
// release, then the ones added later. The signal path, the plug-in's parameter tree and the
// command line all name them by these ids.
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

// One parameter as the plug-in defines it, in plain values: the parameter tree is built from
// these, and the command line reads and snaps its values through them, so that a value given
// there reaches the signal path exactly as it would through a host.
struct ParameterDefinition
{
    const char* id;
    const char* name;               // what hosts list
    float minimum, maximum, step;   // plain units; a choice's index runs from 0 to its last
    float defaultValue;
    const char* label;              // hosts' label; null for none
    const char* unit;               // the value's text is its 0.1 step and this unit; null: `decimals` decimals
    int decimals;
    int version;                    // the release that added it, as hosts are told
    const juce::StringArray* choices; // a choice parameter's names; null for a number

    bool isChoice() const noexcept { return choices != nullptr; }

    // The range the parameter tree's parameter has, to the lambdas a choice's range snaps with.
    juce::NormalisableRange<float> range() const;

    // Any thread: a plain value as the parameter holds it after being set to it: clamped in
    // double first (a value beyond a float's range would become infinite), then snapped on the
    // way to the normalised value and back. NaN gives the default.
    float snap (double plainValue) const;
};

// Every parameter, in the order hosts list them.
const std::vector<ParameterDefinition>& parameterTable();

// The definition with this id, or null.
const ParameterDefinition* findParameter (const juce::String& id);
