#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Assets.h"

#include <memory>

// Where the settings window points the user to: the maker's site.
namespace MakerLink
{
    inline constexpr const char* caption = "Palnor Limiter on the web";
    inline constexpr const char* address = "https://palnor.example/";
}

// The content of the settings window: the product name, a link to the maker and the switches
// that cost latency and so stay out of the main window: True Peak and the saturation's
// oversampling. Message thread only.
class SettingsComponent : public juce::Component,
                          private juce::Timer
{
public:
    explicit SettingsComponent (std::shared_ptr<Assets>);
    ~SettingsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::shared_ptr<Assets> assets;
    juce::Label productLabel;
    juce::Label versionLabel;      // "version 0.1.0", at the right end of the product's line
    juce::HyperlinkButton makerLink;
    juce::ToggleButton truePeakButton { "True Peak: hold the peaks between the samples at the ceiling (1.5 ms latency)" };
    juce::Label oversamplingLabel { {}, "Saturation oversampling: no folded harmonics (31 or 36 samples latency)" };
    juce::ComboBox oversamplingChoice;

    // Moves the switch and the choice to their parameters' values where the parameters moved.
    // Both ask their parameters on a timer instead of listening to them, since a host automates
    // them from the audio thread, where the framework's attachments would lock and allocate.
    void followParameters();

private:
    // The processor's parameters; none while no processor is linked.
    juce::RangedAudioParameter* truePeakParameter = nullptr;
    bool followedTruePeak = false;
    juce::RangedAudioParameter* oversamplingParameter = nullptr;
    int followedOversampling = 0;

    void timerCallback() override { followParameters(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};

// The small window the header's cog toggles. Closing it only hides it: the header owns it and
// shows it again on the next press. Constructing it opens a native window, so it needs a display.
// Message thread only.
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow();

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
