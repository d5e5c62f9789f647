#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Assets.h"

#include <memory>

class SwapButton;

class SwapButtonListener
{
public:
    virtual ~SwapButtonListener() = default;

    // Message thread, on mouse-down.
    virtual void swapButtonPressed (SwapButton*) = 0;
};

// A snapshot slot button: only its letter, white while its slot is the active one.
// Message thread only.
class SwapButton : public juce::Component
{
public:
    explicit SwapButton (std::shared_ptr<Assets>);

    // Stores the flag and repaints only if it changed.
    void setHighlighted (bool shouldBeHighlighted);

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::shared_ptr<Assets> assets;
    bool highlighted = false;
    juce::String text { "A" };
    SwapButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwapButton)
};
