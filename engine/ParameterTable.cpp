/*
 * Declares each parameter once, as a row holding its limits, step, default, display label, unit,
 * decimals, the release that added it and an optional list of choices. From a row it derives the
 * range and snapping that the rest of the program uses. parameterTable builds the rows on its
 * first call and keeps them for the program's lifetime, so pointers returned by findParameter stay
 * valid. range gives a linear range for numeric rows and a rounding index range for choice rows,
 * and snap passes any plain value through that range.
 */
#include "engine/ParameterTable.h"

#include <cmath>

namespace
{
    // The release that added each parameter, as hosts are told (AU hosts need the hint).
    constexpr int firstVersion = 1;
    constexpr int truePeakVersion = 2;
    constexpr int oversamplingVersion = 3;
}

const std::vector<ParameterDefinition>& parameterTable()
{
    // clang-format off
    static const std::vector<ParameterDefinition> table {
        //  id                          name                        min     max      step  default label               unit    dec version              choices
        { ParameterIds::tubeType,     "Tube Type",                  0.0f,   10.0f,   1.0f,  0.0f, nullptr,            nullptr, 0, firstVersion,        nullptr },
        { ParameterIds::activation,   "Activation",                 0.0f, 1000.0f,   0.1f,  0.0f, nullptr,            nullptr, 1, firstVersion,        nullptr },
        { ParameterIds::release,      "Release",                    2.0f, 1000.0f,   0.1f, 50.0f, "RELEASE",          " ms",   1, firstVersion,        nullptr },
        { ParameterIds::threshold,    "Envelope Threshold",       -15.0f,    6.0f,   0.1f,  0.0f, "THRESHOLD",        " db",   1, firstVersion,        nullptr },
        { ParameterIds::ceiling,      "Ceiling",                  -15.0f,    6.0f,   0.1f,  0.0f, "CEILING",          " db",   1, firstVersion,        nullptr },
        { ParameterIds::stereoLink,   "Stereo Link",                0.0f,  100.0f,   0.1f, 80.0f, "STEREO LINK",      " %",    1, firstVersion,        nullptr },
        { ParameterIds::peakLink,     "Peak Link",                  0.0f,  100.0f,   0.1f, 80.0f, "PEAK LINK",        " %",    1, firstVersion,        nullptr },
        { ParameterIds::tubeMakeup,   "Tube Makeup Gain",           0.0f,    1.0f,   1.0f,  0.0f, "TUBE MAKEUP GAIN", nullptr, 0, firstVersion,        nullptr },
        { ParameterIds::truePeak,     "True Peak",                  0.0f,    1.0f,   1.0f,  0.0f, "TRUE PEAK",        nullptr, 0, truePeakVersion,     nullptr },
        { ParameterIds::oversampling, "Saturation Oversampling",    0.0f,    2.0f,   1.0f,  0.0f, "OVERSAMPLING",     nullptr, 0, oversamplingVersion, &oversamplingChoices },
    };
    // clang-format on
    return table;
}

const ParameterDefinition* findParameter (const juce::String& id)
{
    // A linear scan that returns the first row whose id matches; an unknown id gives nullptr.
    for (const auto& definition : parameterTable())
        if (id == definition.id)
            return &definition;
    return nullptr;
}

juce::NormalisableRange<float> ParameterDefinition::range() const
{
    // A numeric row's range is linear from minimum to maximum, with step as its interval.
    if (! isChoice())
        return { minimum, maximum, step };

    // The framework's choice parameter builds its range so; snapping through any other would
    // give a choice's index other bits than a host's setting gives it.
    juce::NormalisableRange<float> choiceRange { 0.0f, (float) choices->size() - 1.0f,
                                                 [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
                                                 [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
                                                 [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); } };
    // The interval is set after construction because the constructor taking functions has no
    // interval argument; snapping still goes through the rounding lambda.
    choiceRange.interval = 1.0f;
    return choiceRange;
}

float ParameterDefinition::snap (double plainValue) const
{
    // NaN would pass through the clamp unchanged, so it gives the row's default instead.
    if (std::isnan (plainValue))
        return defaultValue;

    const auto limits = range();
    // Clamping in double before the cast keeps the value within float's range, where the
    // conversion is defined.
    const auto clamped = (float) juce::jlimit ((double) limits.start, (double) limits.end, plainValue);
    // Snapping, normalising, clamping and converting back makes the result the value the range
    // itself yields from a normalised position, so it matches bit for bit one set that way; for
    // Release, 50.04 snaps to 50 and 5000 clamps to 1000.
    const auto normalised = limits.convertTo0to1 (limits.snapToLegalValue (clamped));
    return limits.snapToLegalValue (limits.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}
