/*
 * Paints a flat button in its normal or highlight colour with a centred white caption, shows a
 * pointing cursor while hovered if enabled, and reports each mouse-down to its listener when one
 * is set.
 */
#include "meters/VisualButton.h"

VisualButton::VisualButton (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets))
{
    setOpaque (true);
}

void VisualButton::setHighlighted (bool shouldBeHighlighted)
{
    // An unchanged state causes no repaint.
    if (highlighted == shouldBeHighlighted)
        return;

    highlighted = shouldBeHighlighted;
    repaint();
}

void VisualButton::paint (juce::Graphics& g)
{
    g.fillAll (highlighted ? highlightColour : normalColour);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void VisualButton::mouseEnter (const juce::MouseEvent&)
{
    // isEnabled() also answers for the parents: a button in a disabled panel does not invite.
    if (isEnabled())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void VisualButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void VisualButton::mouseDown (const juce::MouseEvent&)
{
    // The press is reported on mouse-down, not on release; without a listener nothing happens.
    if (listener != nullptr)
        listener->visualButtonPressed (this);
}
