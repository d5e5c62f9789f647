#include "meters/OutputVU.h"

#include "engine/NumberText.h"


juce::String OutputVU::textFor (float decibels)
{
    if (decibels <= -92.0f)
        return "-inf";

    // Round to nearest as a fixed-precision stream does (0.05 shows as 0.1), with a point
    // whatever locale the host set: juce::String's own conversion takes the global C++ locale.
    return NumberText::format (decibels, 1) + "db";
}

void OutputVU::paint (juce::Graphics& g)
{
    const auto shown = value.load();
    const auto text = textFor (shown);
    // Light red marks a peak over full scale that the readout can show. A limited output stands
    // at the ceiling within float rounding (+0.000001 dB at most), which reads "0.0db" and must
    // not look like an over.
    const auto over = shown > 0.0f && text != "0.0db";
    g.setColour (over ? juce::Colour (0xffffa0a0) : juce::Colour (0xffffffff));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
