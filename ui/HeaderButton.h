#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Assets.h"

#include <memory>

class HeaderButton;

class HeaderButtonListener
{
public:
    virtual ~HeaderButtonListener() = default;

    // Message thread, on mouse-down.
    virtual void headerButtonPressed (HeaderButton*) = 0;
};

// A rounded text button of the header: outlined, filled light grey while hovered or latched on.
// Message thread only.
class HeaderButton : public juce::Component
{
public:
    explicit HeaderButton (std::shared_ptr<Assets>);

    // Stores the latched look and repaints only if it changed.
    void setHighlighted (bool shouldBeHighlighted);

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::shared_ptr<Assets> assets;
    bool highlighted = false;
    bool hovered = false;
    juce::String text { "A" };
    HeaderButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderButton)
};
