#include "plugin/Lv2PortDetails.h"

#include "plugin/Parameters.h"

Lv2PortDetails getLv2PortDetails (const juce::AudioProcessorParameter& parameter)
{
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
    const auto id = withId != nullptr ? withId->paramID : juce::String();

    if (id == ParameterIds::threshold || id == ParameterIds::ceiling)
        return { "db", {} };
    if (id == ParameterIds::release)
        return { "ms", {} };
    if (id == ParameterIds::activation || id == ParameterIds::stereoLink || id == ParameterIds::peakLink)
        return { "pc", {} };
    // The curves the editor's buttons name; the other values of the range act as the first.
    if (id == ParameterIds::tubeType)
        return { {}, { { 0.0f, "SINGLE" }, { 1.0f, "DUAL" }, { 2.0f, "BROKEN" } } };
    return {};
}
