#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/Controls.h"
#include "meters/LevelMeter.h"
#include "meters/Visualization.h"
#include "ui/Footer.h"
#include "ui/Header.h"
#include "ui/WindowTypefaces.h"

#include <memory>

class Assets;
class DynamicsAudioProcessor;

// The plug-in's window, 900 by 520 and fixed: header on top, footer at the bottom, and between
// them the knob panel, the visualization panel and the level meter column. It owns the shared UI
// context of its children and applies, every 100 ms, a whole setting that the GUI handed over
// (a snapshot recall or a paste).
//
// Message thread only: construction, layout, painting, keys, the timer and destruction.
class DynamicsAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer,
                                     public juce::KeyListener
{
public:
    DynamicsAudioProcessorEditor (DynamicsAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~DynamicsAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // No keyboard shortcuts: every key is left unhandled.
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

    // Applies a pending setting, if any.
    void timerCallback() override;

    static constexpr int editorWidth = 900;
    static constexpr int editorHeight = 520;

    // First, so that the children's texts find the window's typeface from their construction on.
    juce::SharedResourcePointer<WindowTypefaces> typefaces;
    std::shared_ptr<Assets> assets;
    Header header;
    Footer footer;
    Controls controls;
    Visualization visualization;
    LevelMeter levelMeter;
    DynamicsAudioProcessor& dynamicsProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

private:
    JUCE_DECLARE_NON_COPYABLE (DynamicsAudioProcessorEditor)
};
