#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Assets;

// The top bar of the editor. Stand-in until the bar with its slot and text buttons is built: it
// fills its area with the header background and nothing else.
//
// Message thread only.
class Header : public juce::Component
{
public:
    explicit Header (std::shared_ptr<Assets>);

    void paint (juce::Graphics&) override;

    std::shared_ptr<Assets> assets;

private:
    JUCE_DECLARE_NON_COPYABLE (Header)
};
