/*
 * Painting for the header's two PressableButton kinds. HeaderButton draws a light-grey rounded
 * outline, filled while it is highlighted or hovered, and SwapButton draws only its letter, white
 * when highlighted and grey otherwise.
 */
#include "ui/HeaderButtons.h"

namespace
{
    const juce::Colour lightGrey { 0xffc8c8c8 };
    constexpr float cornerSize = 12.0f;
}

HeaderButton::HeaderButton()
    : PressableButton (true)
{
}

void HeaderButton::paint (juce::Graphics& g)
{
    // One-pixel inset top and bottom; jmax keeps the height at zero on buttons under 2 pixels
    // tall.
    const juce::Rectangle<float> outline (0.0f, 1.0f, (float) getWidth(), (float) juce::jmax (getHeight() - 2, 0));
    const bool filled = highlighted || hovered;

    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.setColour (lightGrey);
    g.drawRoundedRectangle (outline, cornerSize, 1.333f);

    if (filled)
        g.fillRoundedRectangle (outline, cornerSize);

    // Black text on the filled outline, light grey text on the bare outline.
    g.setColour (filled ? juce::Colours::black : lightGrey);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void SwapButton::paint (juce::Graphics& g)
{
    // No background: the header shows through around the letter.
    g.setColour (highlighted ? juce::Colour (0xffffffff) : juce::Colour (0xff808080));
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}
