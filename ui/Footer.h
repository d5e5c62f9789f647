#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/Assets.h"

#include <memory>

// The status line along the bottom of the editor: the product prefix and the latest message any
// component posted to `Assets`, and at its right end TRUE PEAK while that switch is on (its
// look-ahead delays the output, which a user should see). It polls, and repaints only when the
// text or the switch has changed.
// Message thread only.
class Footer : public juce::Component,
               public juce::Timer
{
public:
    explicit Footer (std::shared_ptr<Assets>);
    ~Footer() override;

    // Takes over a changed status message.
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override {}

    static constexpr const char* prefix = "Zel Palnor: ";
    static constexpr const char* truePeakMark = "TRUE PEAK";

    std::shared_ptr<Assets> assets;
    juce::String shownMessage;
    bool shownTruePeak = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Footer)
};
