#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Assets;

// The status line at the bottom of the editor. Stand-in until the status line is built: it
// fills its area with the footer background and nothing else.
//
// Message thread only.
class Footer : public juce::Component
{
public:
    explicit Footer (std::shared_ptr<Assets>);

    void paint (juce::Graphics&) override;

    std::shared_ptr<Assets> assets;

private:
    JUCE_DECLARE_NON_COPYABLE (Footer)
};
