/*
 * A rounded text button with its own listener interface. Entering and leaving track the hover
 * state and the cursor, a mouse-down calls the listener at once, and paint fills the outline while
 * the button is hovered or highlighted.
 */
#include "ui/HeaderButton.h"

namespace
{
    const juce::Colour lightGrey { 0xffc8c8c8 };
    constexpr float cornerSize = 12.0f;
}

HeaderButton::HeaderButton (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets))
{
}

void HeaderButton::setHighlighted (bool shouldBeHighlighted)
{
    // Skips the repaint when the state is unchanged.
    if (highlighted == shouldBeHighlighted)
        return;

    highlighted = shouldBeHighlighted;
    repaint();
}

void HeaderButton::paint (juce::Graphics& g)
{
    // Inset one pixel at the top and bottom; jmax keeps the height at zero on buttons under 2
    // pixels tall.
    const juce::Rectangle<float> outline (0.0f, 1.0f, (float) getWidth(), (float) juce::jmax (getHeight() - 2, 0));
    const bool filled = highlighted || hovered;

    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.setColour (lightGrey);
    g.drawRoundedRectangle (outline, cornerSize, 1.333f);

    if (filled)
        g.fillRoundedRectangle (outline, cornerSize);

    // Black text on the light grey fill, light grey text otherwise.
    g.setColour (filled ? juce::Colours::black : lightGrey);
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void HeaderButton::mouseEnter (const juce::MouseEvent&)
{
    // Only the cursor depends on being enabled; hover is set either way, so a disabled button
    // still fills while hovered.
    if (isEnabled())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);

    hovered = true;
    repaint();
}

void HeaderButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    hovered = false;
    repaint();
}

void HeaderButton::mouseDown (const juce::MouseEvent&)
{
    // Fires on mouse-down, not on release; with no listener set a press does nothing.
    if (listener != nullptr)
        listener->headerButtonPressed (this);
}
