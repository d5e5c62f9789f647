#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class NavPanelButton;

class NavPanelButtonListener
{
public:
    virtual ~NavPanelButtonListener() = default;

    // Message thread, on mouse-down.
    virtual void navPanelButtonPressed (NavPanelButton*) = 0;
};

// The cog: an eight-toothed outline with a ring hub, drawn in lines, cyan while hovered, with a
// tooltip. Message thread only.
class NavPanelButton : public juce::Component,
                       public juce::TooltipClient
{
public:
    NavPanelButton() = default;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::String getTooltip() override { return tooltip; }

    bool hovered = false;
    juce::String tooltip;
    float margin = 0.2f;
    float glyphWidth = 0.0f;
    float glyphHeight = 0.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
    NavPanelButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NavPanelButton)
};
