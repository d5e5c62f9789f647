/*
 * Paints linear sliders that carry the style property. Style "L" or "R" gets a 3-pixel track with
 * a five-sided pointer on one side of it, and any other value gets a 16-pixel track with a block
 * thumb. Every style fills the track from the value down in a lighter grey and draws the pointer
 * or thumb in white.
 */
#include "ui/ZelLookAndFeel.h"

namespace
{
    const juce::Colour trackColour { 0xff3c3c3c };
    const juce::Colour fillColour { 0xff646464 };
    const juce::Colour pointerColour { 0xffffffff };

    // Outlined, then filled: the 1-pixel outline gives the small pentagon crisp edges.
    void paintPointer (juce::Graphics& g, const juce::Path& pointer)
    {
        g.setColour (pointerColour);
        g.strokePath (pointer, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.fillPath (pointer);
    }
}

const juce::Identifier ZelLookAndFeel::knobTypeProperty { "ZelKnobType" };

void ZelLookAndFeel::drawLinearSlider (juce::Graphics& g, int /*x*/, int y, int width, int height,
                                       float sliderPos, float minSliderPos, float maxSliderPos,
                                       juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto* knobType = slider.getProperties().getVarPointer (knobTypeProperty);
    // A slider without the property gets nothing drawn at all, not even the default look.
    if (knobType == nullptr)
        return;

    // Positions come from the slider's width alone. With width 40, cx is 20 and every style draws
    // within x 12 to 28.
    const int cx = width / 2;
    // p is sliderPos moved by minSliderPos minus maxSliderPos; where those two are equal, p equals
    // sliderPos.
    const float p = minSliderPos - (maxSliderPos - sliderPos);
    // The track area starts at the thumb indent (12) below the slider's top, so the fill from the
    // value reaches down to the bottom of the track area.
    const int fillHeight = (int) ((float) height + 12.0f - sliderPos);
    const auto x0 = (float) (cx - 8);

    const auto style = knobType->toString();

    if (style == "L")
    {
        g.setColour (trackColour);
        // The track runs from cx + 5 to cx + 8. The pointer's tip at x0 + 16, which is cx + 8,
        // reaches the track's right edge and points right across it.
        g.fillRect (juce::Rectangle<int> (cx + 5, y, 3, height));
        g.setColour (fillColour);
        // For example, with height 200 and sliderPos 60, the fill is 152 pixels tall.
        g.fillRect (juce::Rectangle<int> (cx + 5, (int) p, 3, fillHeight));

        juce::Path pointer;
        pointer.startNewSubPath (x0, p - 4.0f);
        pointer.lineTo (x0 + 10.666667f, p - 4.0f);
        pointer.lineTo (x0 + 16.0f, p);
        pointer.lineTo (x0 + 10.666667f, p + 4.0f);
        pointer.lineTo (x0, p + 4.0f);
        pointer.closeSubPath();
        paintPointer (g, pointer);
    }
    else if (style == "R")
    {
        g.setColour (trackColour);
        g.fillRect (juce::Rectangle<int> (cx - 8, y, 3, height));
        g.setColour (fillColour);
        g.fillRect (juce::Rectangle<int> (cx - 8, (int) p, 3, fillHeight));

        juce::Path pointer;
        pointer.startNewSubPath (x0 + 16.0f, p - 4.0f);
        pointer.lineTo (x0 + 5.333333f, p - 4.0f);
        // This mirrors "L": the tip at x0, which is cx - 8, meets the left edge of the track
        // running to cx - 5.
        pointer.lineTo (x0, p);
        pointer.lineTo (x0 + 5.333333f, p + 4.0f);
        pointer.lineTo (x0 + 16.0f, p + 4.0f);
        pointer.closeSubPath();
        paintPointer (g, pointer);
    }
    else
    {
        g.setColour (trackColour);
        g.fillRect (juce::Rectangle<int> (cx - 8, y, 16, height));
        g.setColour (fillColour);
        g.fillRect (juce::Rectangle<int> (cx - 8, (int) p, 16, fillHeight));
        g.setColour (pointerColour);
        // The 24-pixel thumb is centred on p, 12 pixels above it and 12 below.
        g.fillRect (juce::Rectangle<int> (cx - 8, (int) (p - 12.0f), 16, 24));
    }
}
