#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "meters/LoudnessMeter.h"
#include "meters/WaveMeter.h"

#include <memory>

class Assets;

// The panel that shows the waveform view or the loudness view. Stand-in until the panel with its
// buttons is built: it holds the two views (so the processor can be linked to them) and fills
// its area with the panel background and nothing else.
//
// Message thread only.
class Visualization : public juce::Component
{
public:
    explicit Visualization (std::shared_ptr<Assets>);

    void paint (juce::Graphics&) override;

    std::shared_ptr<Assets> assets;
    WaveMeter waveMeter;
    LoudnessMeter loudnessMeter;

private:
    JUCE_DECLARE_NON_COPYABLE (Visualization)
};
