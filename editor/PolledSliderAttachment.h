#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Binds a slider to a parameter, as the framework's slider attachment does, but never listens to
// the parameter. The framework's attachment is called on whatever thread changes the parameter,
// and from the audio thread (host automation) it posts a message, which locks and allocates
// there. This one is asked by the panel's timer instead: the parameter's value is an atomic, so
// automation costs the audio thread nothing, and the slider follows within one timer tick.
//
// Message thread only, including construction and destruction.
class PolledSliderAttachment : private juce::Slider::Listener
{
public:
    // The slider takes the parameter's range, text functions and default (for double-click).
    PolledSliderAttachment (juce::RangedAudioParameter&, juce::Slider&, juce::UndoManager*);
    ~PolledSliderAttachment() override;

    // Moves the slider to the parameter's value if the parameter moved since the last call.
    void followParameter();

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    float parameterPlainValue() const;

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    juce::UndoManager* undoManager;
    float followedPlainValue;
    bool movingSliderToParameter = false;

    JUCE_DECLARE_NON_COPYABLE (PolledSliderAttachment)
};
