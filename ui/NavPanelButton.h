#pragma once

#include "ui/PressableButton.h"

// The cog: an eight-toothed outline with a ring hub, drawn in lines, cyan while hovered, with a
// tooltip. Message thread only.
class NavPanelButton : public PressableButton,
                       public juce::TooltipClient
{
public:
    NavPanelButton() : PressableButton (true) {}

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String getTooltip() override { return tooltip; }

    juce::String tooltip;
    float margin = 0.2f;
    float glyphWidth = 0.0f;
    float glyphHeight = 0.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
};
