#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PolledSliderAttachment.h"
#include "meters/VUMarker.h"
#include "ui/PressableButton.h"

#include <memory>

class Assets;
class DynamicsAudioProcessor;

// The knob panel: threshold and ceiling as vertical sliders with the dB scale between them, the
// tube type as three radio buttons, the tube mix and release knobs, the makeup toggle and the two
// link sliders. The sliders are bound to their parameters by attachments; the buttons are kept in
// step with the parameters by this panel.
//
// Message thread only. The panel listens to no parameter: host automation often arrives on the
// audio thread, where a listener would run the panel's code and anything it posts would lock and
// allocate. A short timer asks the parameters instead, whose values are atomics.
class Controls : public juce::Component,
                 public PressableButton::Listener,
                 private juce::Timer
{
public:
    Controls (std::shared_ptr<Assets>, DynamicsAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~Controls() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Message thread: a press on one of the four buttons.
    void buttonPressed (PressableButton&) override;

    // Brings the sliders and buttons in line with parameters that changed since the last call,
    // on whatever thread they were changed. The panel's timer calls it; tests call it instead of
    // waiting for the timer.
    void followParameters();

    using SliderAttachment = PolledSliderAttachment;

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
    CaptionButton singleButton;
    CaptionButton dualButton;
    CaptionButton brokenButton;
    CaptionButton makeupButton;
    DynamicsAudioProcessor& dynamicsProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;
    std::unique_ptr<SliderAttachment> thresholdAttachment;
    std::unique_ptr<SliderAttachment> ceilingAttachment;
    std::unique_ptr<SliderAttachment> activationAttachment;
    std::unique_ptr<SliderAttachment> releaseAttachment;
    std::unique_ptr<SliderAttachment> peakLinkAttachment;
    std::unique_ptr<SliderAttachment> stereoLinkAttachment;

private:
    void timerCallback() override { followParameters(); }

    // Bring the buttons in line with a parameter's plain value, without telling the host.
    CaptionButton* tubeButtonFor (float tubeType);
    void lightTubeButton (CaptionButton&);
    void followTubeType (float plainValue);
    void followTubeMakeup (float plainValue);

    float plainValueOf (const char* parameterID) const;
    void setPlainValueNotifyingHost (const char* parameterID, float plainValue);

    // The plain values the buttons last followed.
    float followedTubeType;
    float followedTubeMakeup;

    JUCE_DECLARE_NON_COPYABLE (Controls)
};
