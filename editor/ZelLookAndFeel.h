#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's slider drawing: linear sliders get a narrow track, a fill below the value and a
// pointer, its side chosen per slider by the component property `ZelKnobType` ("L" or "R").
class ZelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZelLookAndFeel() = default;
};
