/*
 * Keeps a slider and a parameter in step without ever listening to the parameter. The slider
 * writes to the parameter through its listener callbacks, and a periodic caller of followParameter
 * moves the slider whenever the parameter's value differs from the last one it followed.
 * followedPlainValue holds the plain value the slider last showed. movingSliderToParameter marks
 * slider moves made here, so sliderValueChanged does not send them back. Each drag is bracketed by
 * a host gesture and starts a new undo transaction.
 */
#include "editor/PolledSliderAttachment.h"

PolledSliderAttachment::PolledSliderAttachment (juce::RangedAudioParameter& parameterToControl,
                                                juce::Slider& sliderToAttach, juce::UndoManager* undo)
    : parameter (parameterToControl), slider (sliderToAttach), undoManager (undo),
      followedPlainValue (parameterPlainValue())
{
    auto& p = parameter;
    slider.valueFromTextFunction = [&p] (const juce::String& text)
    {
        return (double) p.convertFrom0to1 (p.getValueForText (text));
    };
    slider.textFromValueFunction = [&p] (double value)
    {
        return p.getText (p.convertTo0to1 ((float) value), 0);
    };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    const auto& range = parameter.getNormalisableRange();
    slider.setNormalisableRange ({ range.start, range.end, range.interval, range.skew, range.symmetricSkew });

    movingSliderToParameter = true;
    slider.setValue (followedPlainValue, juce::dontSendNotification);
    movingSliderToParameter = false;
    slider.addListener (this);
}

PolledSliderAttachment::~PolledSliderAttachment()
{
    slider.removeListener (this);
}

float PolledSliderAttachment::parameterPlainValue() const
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

void PolledSliderAttachment::followParameter()
{
    const auto plainValue = parameterPlainValue();
    // An unchanged value leaves the slider alone. During a drag sliderValueChanged keeps this
    // value current, so a poll does not pull the slider back.
    if (plainValue == followedPlainValue)
        return;

    followedPlainValue = plainValue;
    // The flag stops this synchronous notification from being written back as a user edit. The
    // setter restores the flag on exit.
    const juce::ScopedValueSetter<bool> moving (movingSliderToParameter, true);
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void PolledSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (movingSliderToParameter)
        return;

    const auto normalised = parameter.convertTo0to1 ((float) slider.getValue());
    // Comparing normalised values avoids notifying the host when the slider lands on the value the
    // parameter already has.
    if (normalised != parameter.getValue())
        parameter.setValueNotifyingHost (normalised);

    // The slider already shows this value: the next poll need not move it back.
    followedPlainValue = parameterPlainValue();
}

void PolledSliderAttachment::sliderDragStarted (juce::Slider*)
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void PolledSliderAttachment::sliderDragEnded (juce::Slider*)
{
    parameter.endChangeGesture();
}
