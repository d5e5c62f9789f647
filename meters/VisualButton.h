#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Assets.h"

#include <memory>

class VisualButton;

class VisualButtonListener
{
public:
    virtual ~VisualButtonListener() = default;

    // Message thread, on mouse-down.
    virtual void visualButtonPressed (VisualButton*) = 0;
};

// A flat caption button of the visualization panel. Its owner sets the colours, the caption, the
// listener and the lit state directly, and repaints it when the lit state changes.
// Message thread only.
class VisualButton : public juce::Component
{
public:
    explicit VisualButton (std::shared_ptr<Assets>);

    // Stores the lit state and repaints only if it changed.
    void setHighlighted (bool shouldBeHighlighted);

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::shared_ptr<Assets> assets;
    juce::Colour normalColour { 0xff000000 };
    juce::Colour highlightColour { 0xffff0000 };
    bool highlighted = false;
    juce::String text { "A" };
    VisualButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualButton)
};
