#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/BlockProcessor.h"
#include "meters/LoudnessMeter.h"
#include "meters/WaveMeter.h"
#include "ui/Assets.h"
#include "ui/PressableButton.h"

#include <memory>

// The panel that shows one of the two views at a time, with a row of buttons below them to
// choose the view, pause and resume both, and clear both histories together with the loudness
// measurement. Every action posts a status line for the footer.
// Message thread only.
class Visualization : public juce::Component,
                      public PressableButton::Listener,
                      public BlockProcessor
{
public:
    enum VisualizationMode
    {
        waveformMode = 0,
        loudnessMode = 1
    };

    explicit Visualization (std::shared_ptr<Assets>);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows the view of the mode, lights its button and posts the view's name, even when that
    // view is already on show.
    void setMode (VisualizationMode);

    void buttonPressed (PressableButton&) override;

    std::shared_ptr<Assets> assets;
    WaveMeter waveMeter;
    LoudnessMeter loudnessMeter;
    CaptionButton envelopeButton;
    CaptionButton loudnessButton;
    CaptionButton freezeButton;
    CaptionButton resetButton;
    VisualizationMode mode = waveformMode;

    // The texts of the status line.
    static constexpr const char* waveformMessage = "Waveform view";
    static constexpr const char* loudnessMessage = "Loudness meter view";
    static constexpr const char* pausedMessage = "Visualizations paused";
    static constexpr const char* resumedMessage = "Visualizations resumed";
    static constexpr const char* resetMessage = "Meters reset";

private:
    void toggleFreeze();
    void resetMeters();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Visualization)
};
