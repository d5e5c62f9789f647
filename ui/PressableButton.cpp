/*
 * Implements the shared button behaviour and the flat caption button. The mouse handlers keep the
 * cursor and `hovered` current, and mouse-down hands the button itself to its listener at once.
 * `setHighlighted` keeps the latched flag that subclasses such as CaptionButton read when they
 * paint.
 */
#include "ui/PressableButton.h"

PressableButton::PressableButton (bool shouldRepaintOnHover)
    : repaintsOnHover (shouldRepaintOnHover)
{
}

void PressableButton::setHighlighted (bool shouldBeHighlighted)
{
    // Returning on an unchanged value skips the repaint, so callers may set the same state over
    // and over at no cost.
    if (highlighted == shouldBeHighlighted)
        return;

    highlighted = shouldBeHighlighted;
    repaint();
}

void PressableButton::mouseEnter (const juce::MouseEvent&)
{
    // isEnabled() also answers for the parents: a button in a disabled panel does not invite.
    if (isEnabled())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // This is set even while disabled, since only the cursor depends on being enabled.
    hovered = true;
    if (repaintsOnHover)
        repaint();
}

void PressableButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);

    hovered = false;
    if (repaintsOnHover)
        repaint();
}

void PressableButton::mouseDown (const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->buttonPressed (*this);
}

//==============================================================================
CaptionButton::CaptionButton()
{
    // The button is opaque because paint fills its whole bounds, so the framework need not paint
    // what lies behind it.
    setOpaque (true);
}

void CaptionButton::paint (juce::Graphics& g)
{
    g.fillAll (highlighted ? highlightColour : normalColour);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
