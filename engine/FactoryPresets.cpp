/*
 * Defines the factory presets in one static table and turns any one of them into a full parameter
 * setting. find looks a preset up by name, ignoring case. settingOf walks parameterTable, starts
 * each parameter at its snapped default and overrides it with the preset's value, snapped to the
 * parameter's legal range.
 */
#include "engine/FactoryPresets.h"

#include "engine/ParameterTable.h"

namespace
{
    namespace Id = ParameterIds;

    // Tube types as the parameter counts them: 0 single, 1 dual, 2 broken.
    constexpr float dualTube = 1.0f, brokenTube = 2.0f;
    // Used for the on/off switches, tubeMakeup and truePeak.
    constexpr float on = 1.0f;
}

// The function-local static is built once, on the first call, and the language makes that
// initialisation thread-safe. Pointers returned by find stay valid because every call returns this
// same vector.
const std::vector<FactoryPresets::Preset>& FactoryPresets::all()
{
    // clang-format off
    static const std::vector<Preset> presets {
        { "Default", "the plug-in's defaults: limiting at 0 dB, no saturation", {} },
        { "Transparent Master -1 dB", "a finished master held at -1 dB with slow, linked release and no colour",
          { { Id::threshold, -1.0f }, { Id::ceiling, -1.0f }, { Id::release, 200.0f },
            { Id::stereoLink, 100.0f } } },
        { "Loud Master", "6 dB more level into a -0.3 dB ceiling, with a fast release",
          { { Id::threshold, -6.0f }, { Id::ceiling, -0.3f }, { Id::release, 25.0f },
            { Id::stereoLink, 60.0f }, { Id::peakLink, 60.0f } } },
        { "Warm Tube Colour", "the dual tube curve mixed in at 40 % with its makeup gain, gentle limiting at -1 dB",
          { { Id::tubeType, dualTube }, { Id::activation, 40.0f }, { Id::tubeMakeup, on },
            { Id::threshold, -2.0f }, { Id::ceiling, -1.0f }, { Id::release, 100.0f } } },
        { "Broken Tube Grit", "the broken tube curve at full mix for drums and bass, limited at -1 dB",
          { { Id::tubeType, brokenTube }, { Id::activation, 100.0f }, { Id::tubeMakeup, on },
            { Id::threshold, -3.0f }, { Id::ceiling, -1.0f }, { Id::release, 60.0f } } },
        { "Broadcast Safety", "True Peak on: no peak between the samples above -2 dBTP, with a slow release",
          { { Id::truePeak, on }, { Id::ceiling, -2.0f }, { Id::release, 150.0f },
            { Id::stereoLink, 100.0f }, { Id::peakLink, 100.0f } } },
    };
    // clang-format on
    return presets;
}

const FactoryPresets::Preset* FactoryPresets::find (const juce::String& name)
{
    // Linear scan where the first match wins, so of two names differing only in case the later one
    // is never found.
    for (const auto& preset : all())
        if (name.equalsIgnoreCase (preset.name))
            return &preset;
    return nullptr;
}

std::vector<std::pair<juce::String, float>> FactoryPresets::settingOf (const Preset& preset)
{
    std::vector<std::pair<juce::String, float>> setting;
    for (const auto& definition : parameterTable())
    {
        // The default is snapped as well, so an unnamed parameter sits on its step just as a named
        // one does.
        auto value = definition.snap (definition.defaultValue);
        // If a preset names a parameter twice, the later entry wins, and ids missing from the
        // table are ignored. For example, "Loud Master" replaces the threshold default with -6.
        for (const auto& named : preset.values)
            if (juce::String (definition.id) == named.parameterId)
                value = definition.range().snapToLegalValue (named.plainValue);
        // The output follows the table's order, not the preset's.
        setting.emplace_back (definition.id, value);
    }
    return setting;
}
