#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's slider drawing: linear sliders get a narrow track, a fill below the value and a
// pointer, its side chosen per slider by the component property `ZelKnobType` ("L" or "R"; any
// other value gives a plain wide thumb). Everything else is the default V4 look.
//
// Message thread only, as all painting.
class ZelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZelLookAndFeel() = default;

    // The component property that selects the style.
    static const juce::Identifier knobTypeProperty;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ZelLookAndFeel)
};
