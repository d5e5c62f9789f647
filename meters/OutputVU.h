#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The numeric readout of the held output peak: "-inf" at or below -92 dB, otherwise the level
// with one decimal and "db", light red above 0 dB. Transparent: only the text is drawn.
//
// Message thread only. The owner stores `value` and repaints the readout when it changes.
class OutputVU : public juce::Component
{
public:
    OutputVU() = default;

    void paint (juce::Graphics&) override;
    void resized() override {}

    // The text shown for a level in dB.
    static juce::String textFor (float decibels);

    std::atomic<float> value { -300.0f };

private:
    JUCE_DECLARE_NON_COPYABLE (OutputVU)
};
