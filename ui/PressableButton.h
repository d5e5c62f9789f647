#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What every button of the window shares: it tells its listener on mouse-down (not on release:
// the slots and the panel captions answer the moment they are pressed), it shows a pointing hand
// while it is enabled and under the mouse, and it keeps a latched look that repaints only when it
// changes. Each kind paints itself from `text`, `highlighted` and `hovered`.
//
// Message thread only.
class PressableButton : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Message thread, on mouse-down.
        virtual void buttonPressed (PressableButton&) = 0;
    };

    // `repaintsOnHover`: whether the look changes while the mouse is over the button, so that
    // entering and leaving it repaint; the other buttons are not repainted for it.
    explicit PressableButton (bool repaintsOnHover = false);

    void setHighlighted (bool shouldBeHighlighted);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::String text { "A" };
    bool highlighted = false;
    bool hovered = false;
    Listener* listener = nullptr;

private:
    const bool repaintsOnHover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PressableButton)
};

// A flat caption button of the knob panel and of the visualization panel: its caption in white
// on `normalColour`, or on `highlightColour` while latched. The owner sets both colours.
class CaptionButton : public PressableButton
{
public:
    CaptionButton();

    void paint (juce::Graphics&) override;

    juce::Colour normalColour { 0xff000000 };
    juce::Colour highlightColour { 0xffff0000 };
};
