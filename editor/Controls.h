#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/CtrlButton.h"
#include "meters/VUMarker.h"

#include <atomic>
#include <memory>

class Assets;
class DynamicsAudioProcessor;

// The knob panel: threshold and ceiling as vertical sliders with the dB scale between them, the
// tube type as three radio buttons, the tube mix and release knobs, the makeup toggle and the two
// link sliders. The sliders are bound to their parameters by attachments; the buttons are kept in
// step with the parameters by this panel.
//
// Message thread, except `parameterChanged`, which runs on whatever thread changed a parameter:
// off the message thread (host automation, often on the audio thread) it only sets an atomic flag,
// and a short timer on the message thread does the button work. Posting a message from there
// would lock and allocate on the audio thread.
class Controls : public juce::Component,
                 public juce::AudioProcessorValueTreeState::Listener,
                 public Zel::CtrlButtonListener,
                 private juce::Timer
{
public:
    Controls (std::shared_ptr<Assets>, DynamicsAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~Controls() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Message thread: a press on one of the four buttons.
    void ctrlButtonPressed (Zel::CtrlButton*) override;

    // Any thread.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Message thread: brings the buttons in line with automation recorded off the message thread.
    // The panel's timer calls it; tests call it instead of waiting for the timer.
    void followAutomation();

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    std::shared_ptr<Assets> assets;
    VUMarker vuMarker;
    juce::Label thresholdLabel;
    juce::Slider thresholdSlider;
    juce::Label ceilingLabel;
    juce::Slider ceilingSlider;
    juce::Label activationLabel;
    juce::Slider activationSlider;
    juce::Label releaseLabel;
    juce::Slider releaseSlider;
    juce::Label peakLinkLabel;
    juce::Slider peakLinkSlider;
    juce::Label stereoLinkLabel;
    juce::Slider stereoLinkSlider;
    Zel::CtrlButton singleButton;
    Zel::CtrlButton dualButton;
    Zel::CtrlButton brokenButton;
    Zel::CtrlButton makeupButton;
    DynamicsAudioProcessor& dynamicsProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    std::unique_ptr<SliderAttachment> thresholdAttachment;
    std::unique_ptr<SliderAttachment> ceilingAttachment;
    std::unique_ptr<SliderAttachment> activationAttachment;
    std::unique_ptr<SliderAttachment> releaseAttachment;
    std::unique_ptr<SliderAttachment> peakLinkAttachment;
    std::unique_ptr<SliderAttachment> stereoLinkAttachment;

private:
    void timerCallback() override { followAutomation(); }

    // Message thread: bring the buttons in line with a parameter's plain value.
    void followTubeType (float plainValue);
    void followTubeMakeup (float plainValue);

    float plainValueOf (const char* parameterID) const;
    void setPlainValueNotifyingHost (const char* parameterID, float plainValue);

    // Set off the message thread, cleared by the message thread when it follows.
    std::atomic<bool> tubeTypeToFollow { false };
    std::atomic<bool> tubeMakeupToFollow { false };

    JUCE_DECLARE_NON_COPYABLE (Controls)
};
