#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One segment of a light bar: lit while the level it is given has reached its threshold.
// Opaque, and repainted only when its state flips, so a bar costs nothing on quiet frames.
//
// Message thread only. The owner writes `onColour` and `onThreshold` right after construction.
class VULight : public juce::Component
{
public:
    VULight();

    void paint (juce::Graphics&) override;
    void resized() override {}

    // Lit at or above `onThreshold`; NaN counts as below.
    void checkValue (float level);

    juce::Colour offColour { 0xff141414 };
    juce::Colour onColour { 0xffff00ff };
    bool lit = false;
    float onThreshold = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE (VULight)
};
