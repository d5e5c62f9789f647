#pragma once

#include "ui/PressableButton.h"

// A rounded text button of the header (bypass, copy, paste): outlined, filled light grey while
// hovered or latched on.
class HeaderButton : public PressableButton
{
public:
    HeaderButton();

    void paint (juce::Graphics&) override;
};

// A snapshot slot button: only its letter, white while its slot is the active one.
class SwapButton : public PressableButton
{
public:
    SwapButton() = default;

    void paint (juce::Graphics&) override;
};
