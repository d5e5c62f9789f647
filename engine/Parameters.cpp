/*
 * Builds the plug-in's parameter layout: eight float parameters, each made through one helper that
 * gives them all version 1 and a translated name. The ones with a unit also get a label and a text
 * function that shows the value on its 0.1 step followed by the unit.
 */
#include "engine/Parameters.h"

#include <cmath>

namespace
{
    // Parameter version hint; bump for parameters added in later releases (AU hosts need it).
    constexpr int firstVersion = 1;

    // The unit-suffixed texts ignore the host's maximum length: the numbers are short anyway.
    // They show the value on its 0.1 step: snapping leaves float residue (-0.1 is stored as
    // -0.0999994), which six significant digits would otherwise print.
    auto textWithUnit (const char* unit)
    {
        // The lambda holds only the unit pointer, not a copy, so the text must outlive the
        // parameter; every caller here passes a string literal.
        return [unit] (float value, int /*maximumLength*/)
        {
            // For example, 50.04 becomes 500.4, rounds to 500 and comes back as 50.0f before the
            // unit is appended.
            return juce::String (std::round (value * 10.0f) / 10.0f) + unit;
        };
    }

    std::unique_ptr<juce::AudioParameterFloat> makeParameter (const char* id, const char* name,
                                                             juce::NormalisableRange<float> range,
                                                             float defaultValue,
                                                             juce::AudioParameterFloatAttributes attributes = {})
    {
        // The same version goes to every parameter, so none is marked as added in a later release.
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, firstVersion },
                                                            juce::translate (name),
                                                            range,
                                                            defaultValue,
                                                            attributes);
    }

    // Combines the host's label with the unit-suffixed text; parameters without it use JUCE's
    // default value text.
    juce::AudioParameterFloatAttributes labelledWithUnit (const char* label, const char* unit)
    {
        return juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (textWithUnit (unit));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The step of 1 snaps the tube type to whole numbers from 0 to 10, and no unit text is
    // attached.
    layout.add (makeParameter (ParameterIds::tubeType, "Tube Type", Range (0.0f, 10.0f, 1.0f), 0.0f));
    layout.add (makeParameter (ParameterIds::activation, "Activation", Range (0.0f, 1000.0f, 0.1f), 0.0f));
    // The minimum of 2 keeps the release above zero.
    layout.add (makeParameter (ParameterIds::release, "Release", Range (2.0f, 1000.0f, 0.1f), 50.0f,
                               labelledWithUnit ("RELEASE", " ms")));
    layout.add (makeParameter (ParameterIds::threshold, "Envelope Threshold", Range (-15.0f, 6.0f, 0.1f), 0.0f,
                               labelledWithUnit ("THRESHOLD", " db")));
    layout.add (makeParameter (ParameterIds::ceiling, "Ceiling", Range (-15.0f, 6.0f, 0.1f), 0.0f,
                               labelledWithUnit ("CEILING", " db")));
    layout.add (makeParameter (ParameterIds::stereoLink, "Stereo Link", Range (0.0f, 100.0f, 0.1f), 80.0f,
                               labelledWithUnit ("STEREO LINK", " %")));
    layout.add (makeParameter (ParameterIds::peakLink, "Peak Link", Range (0.0f, 100.0f, 0.1f), 80.0f,
                               labelledWithUnit ("PEAK LINK", " %")));
    // With range 0 to 1 and step 1, this acts as a switch that only holds 0 or 1.
    layout.add (makeParameter (ParameterIds::tubeMakeup, "Tube Makeup Gain", Range (0.0f, 1.0f, 1.0f), 0.0f,
                               juce::AudioParameterFloatAttributes().withLabel ("TUBE MAKEUP GAIN")));
    return layout;
}
