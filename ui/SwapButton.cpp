/*
 * Implements the snapshot slot button. It repaints only when its latched state changes and shows a
 * pointing hand while enabled under the mouse. On mouse-down it passes a pointer to itself to its
 * listener.
 */
#include "ui/SwapButton.h"

SwapButton::SwapButton (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets))
{
}

void SwapButton::setHighlighted (bool shouldBeHighlighted)
{
    if (highlighted == shouldBeHighlighted)
        return;

    highlighted = shouldBeHighlighted;
    repaint();
}

void SwapButton::paint (juce::Graphics& g)
{
    // No background: the header shows through around the letter.
    g.setColour (highlighted ? juce::Colour (0xffffffff) : juce::Colour (0xff808080));
    g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void SwapButton::mouseEnter (const juce::MouseEvent&)
{
    if (isEnabled())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SwapButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void SwapButton::mouseDown (const juce::MouseEvent&)
{
    // With no listener set, a press does nothing.
    if (listener != nullptr)
        listener->swapButtonPressed (this);
}
