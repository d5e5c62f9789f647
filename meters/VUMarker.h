#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Assets;

// The dB scale between the knob panel's threshold and ceiling sliders: a mark per dB from -15
// at the bottom to +6 at the top, ticks at both edges, the 0 dB ticks heavier. The marks line
// up with the sliders' travel, whose ranges are the same.
//
// Message thread only.
class VUMarker : public juce::Component
{
public:
    explicit VUMarker (std::shared_ptr<Assets>);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::shared_ptr<Assets> assets;
    const float inset = 12.0f;
    const float minDb = -15.0f;
    const float maxDb = 6.0f;
    const float stepDb = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE (VUMarker)
};
