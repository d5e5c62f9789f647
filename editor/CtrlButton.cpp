/*
 * Paints a flat caption button in its on or off colour with centred white bold text, shows a
 * pointing hand over it while enabled, and reports each mouse-down to its listener without
 * changing its own state.
 */
#include "editor/CtrlButton.h"

#include "ui/Assets.h"

namespace Zel
{
    CtrlButton::CtrlButton (std::shared_ptr<Assets> sharedAssets)
        : assets (std::move (sharedAssets))
    {
    }

    void CtrlButton::paint (juce::Graphics& g)
    {
        g.fillAll (selected ? onColour : offColour);
        g.setColour (juce::Colour (0xffffffff));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
    }

    void CtrlButton::mouseEnter (const juce::MouseEvent&)
    {
        // A disabled button keeps the normal cursor.
        if (isEnabled())
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void CtrlButton::mouseExit (const juce::MouseEvent&)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }

    void CtrlButton::mouseDown (const juce::MouseEvent&)
    {
        // Without a listener a press does nothing.
        if (listener != nullptr)
            listener->ctrlButtonPressed (this);
    }

    void CtrlButton::setSelected (bool shouldBeSelected)
    {
        if (shouldBeSelected != selected)
        {
            selected = shouldBeSelected;
            repaint();
        }
    }
}
