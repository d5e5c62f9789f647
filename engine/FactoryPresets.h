#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The factory presets, each a whole setting named for its use. This table is their one
// definition: the VST3 program list, the LV2 bundle's presets (written from the programs when the
// bundle is built) and `palnor process --preset` all read it.
//
// A preset names the parameters it sets; every other parameter takes its default when the preset
// is applied, so a parameter added after the table was written is at its default (off) in every
// preset, and a preset is the same setting whatever the plug-in held before.
namespace FactoryPresets
{
    struct Value
    {
        const char* parameterId;
        float plainValue;          // in the parameter's own unit (dB, ms, %, index)
    };

    struct Preset
    {
        const char* name;          // what hosts list and `--preset` takes
        const char* use;           // one line for `palnor presets`
        std::vector<Value> values;
    };

    // Every preset, in the order hosts list them; "Default" (every parameter at its default) is
    // first. Any thread.
    const std::vector<Preset>& all();

    // The preset of that name, compared without regard to case, or nullptr. Any thread.
    const Preset* find (const juce::String& name);

    // Every parameter, in `parameterTable`'s order, with the plain value the preset gives it, on
    // the parameter's step. Any thread.
    std::vector<std::pair<juce::String, float>> settingOf (const Preset&);
}
