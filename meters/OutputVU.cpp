#include "meters/OutputVU.h"

#include <cstdio>

juce::String OutputVU::textFor (float decibels)
{
    if (decibels <= -92.0f)
        return "-inf";

    // Round to nearest as a fixed-precision stream does (0.05 shows as 0.1).
    char digits[64];
    std::snprintf (digits, sizeof (digits), "%.1f", (double) decibels);
    return juce::String (digits) + "db";
}

void OutputVU::paint (juce::Graphics& g)
{
    const auto shown = value.load();
    g.setColour (shown > 0.0f ? juce::Colour (0xffffa0a0) : juce::Colour (0xffffffff));
    g.drawText (textFor (shown), getLocalBounds(), juce::Justification::centred, true);
}
