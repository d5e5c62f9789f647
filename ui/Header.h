#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Assets.h"
#include "ui/HeaderButtons.h"
#include "ui/NavPanelButton.h"
#include "ui/SettingsWindow.h"

#include <memory>

// The top bar: the product name, four snapshot slots A to D, BYPASS, COPY, PASTE and the cog
// that shows the settings window. Slots and PASTE hand whole settings to the editor's timer
// through `Assets`; BYPASS flips the processor's flag directly; COPY keeps the setting here.
//
// Message thread only. The settings window is a native window, built when the cog is first
// pressed, so the header itself can be built without a display.
class Header : public juce::Component,
               public PressableButton::Listener
{
public:
    explicit Header (std::shared_ptr<Assets>);
    ~Header() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // A slot loads its setting, BYPASS, COPY and PASTE do what they say, the cog shows or hides
    // the settings window.
    void buttonPressed (PressableButton&) override;

    std::shared_ptr<Assets> assets;
    SwapButton slotA;
    SwapButton slotB;
    SwapButton slotC;
    SwapButton slotD;
    HeaderButton bypassButton;
    HeaderButton copyButton;
    HeaderButton pasteButton;
    NavPanelButton settingsButton;
    juce::Label nameLabel { "Dynamics" };
    std::unique_ptr<SettingsWindow> settingsWindow;
    SettingsComponent settingsComponent;
    juce::String copiedState;

private:
    void toggleBypass();
    void toggleSettingsWindow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};
