#include "editor/Controls.h"

#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"
#include "ui/Assets.h"

namespace
{
    // How soon automated tube changes show on the buttons: within a frame or two.
    constexpr int automationPollMs = 30;

    // Listened in this order; only the two tube parameters move a button.
    const char* const listenedParameters[] = {
        ParameterIds::tubeType, ParameterIds::activation, ParameterIds::release, ParameterIds::stereoLink,
        ParameterIds::peakLink, ParameterIds::threshold, ParameterIds::ceiling, ParameterIds::tubeMakeup
    };

    // The knobs' travel is skewed while the parameters stay linear for the host. The attachment
    // gives the slider a range that converts through the parameter's own (linear) functions, which
    // would ignore a skew factor; so the knob gets a plain range with the same bounds and step,
    // skewed to put `midPoint` at mid-travel. The attachment itself works in plain values and is
    // not affected.
    void skewKnob (juce::Slider& knob, double midPoint)
    {
        juce::NormalisableRange<double> skewed (knob.getMinimum(), knob.getMaximum(), knob.getInterval());
        skewed.setSkewForCentre (midPoint);
        knob.setNormalisableRange (skewed);
    }

    void configureCaption (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (9.0f, juce::Font::bold));
        label.setJustificationType (juce::Justification::centredTop);
    }

    // The two faders differ only in the side their pointer faces ("L" or "R").
    void configureFader (juce::Slider& fader, juce::LookAndFeel& lookAndFeel, const char* pointerSide)
    {
        fader.setLookAndFeel (&lookAndFeel);
        fader.setSliderStyle (juce::Slider::LinearVertical);
        fader.getProperties().set (ZelLookAndFeel::knobTypeProperty, pointerSide);
        fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 20);
    }

    // The two knobs differ in their tooltip, the value at mid-travel and the thumb's colour.
    void configureKnob (juce::Slider& knob, const juce::String& tooltip, double midPoint,
                        juce::Colour background, juce::Colour thumb)
    {
        knob.setTooltip (tooltip);
        knob.setSliderStyle (juce::Slider::Rotary);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
        skewKnob (knob, midPoint);
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, background);
        knob.setColour (juce::Slider::textBoxBackgroundColourId, background);
        knob.setColour (juce::Slider::textBoxOutlineColourId, background);
        knob.setColour (juce::Slider::thumbColourId, thumb);
    }
}

Controls::Controls (std::shared_ptr<Assets> sharedAssets, DynamicsAudioProcessor& processor,
                    juce::AudioProcessorValueTreeState& parameterTree)
    : assets (std::move (sharedAssets)),
      vuMarker (assets),
      singleButton (assets),
      dualButton (assets),
      brokenButton (assets),
      makeupButton (assets),
      dynamicsProcessor (processor),
      valueTreeState (parameterTree)
{
    thresholdAttachment = std::make_unique<SliderAttachment> (valueTreeState, ParameterIds::threshold, thresholdSlider);
    ceilingAttachment = std::make_unique<SliderAttachment> (valueTreeState, ParameterIds::ceiling, ceilingSlider);
    activationAttachment = std::make_unique<SliderAttachment> (valueTreeState, ParameterIds::activation, activationSlider);
    releaseAttachment = std::make_unique<SliderAttachment> (valueTreeState, ParameterIds::release, releaseSlider);
    peakLinkAttachment = std::make_unique<SliderAttachment> (valueTreeState, ParameterIds::peakLink, peakLinkSlider);
    stereoLinkAttachment = std::make_unique<SliderAttachment> (valueTreeState, ParameterIds::stereoLink, stereoLinkSlider);

    setOpaque (true);
    setBufferedToImage (true);

    configureCaption (thresholdLabel, "THRESHOLD");
    addAndMakeVisible (thresholdLabel);

    configureFader (thresholdSlider, assets->lookAndFeel, "L");
    addAndMakeVisible (thresholdSlider);

    configureCaption (ceilingLabel, "GAIN");
    addAndMakeVisible (ceilingLabel);

    configureFader (ceilingSlider, assets->lookAndFeel, "R");
    addAndMakeVisible (ceilingSlider);

    activationLabel.setText ("Tube", juce::dontSendNotification);
    addAndMakeVisible (activationLabel);

    configureKnob (activationSlider, "Tube Curve", 100.0, assets->background, assets->amber);
    addAndMakeVisible (activationSlider);

    releaseLabel.setText ("Release", juce::dontSendNotification);
    addAndMakeVisible (releaseLabel);

    configureKnob (releaseSlider, "Release Time", 160.0, assets->background, assets->green);
    addAndMakeVisible (releaseSlider);

    for (auto* linkSlider : { &stereoLinkSlider, &peakLinkSlider })
    {
        linkSlider->setSliderStyle (juce::Slider::LinearHorizontal);
        linkSlider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 20);
        linkSlider->setColour (juce::Slider::backgroundColourId, assets->background);
        linkSlider->setColour (juce::Slider::textBoxBackgroundColourId, assets->background);
        linkSlider->setColour (juce::Slider::textBoxOutlineColourId, assets->background);
    }

    stereoLinkLabel.setText ("Stereo Link", juce::dontSendNotification);
    addAndMakeVisible (stereoLinkLabel);
    addAndMakeVisible (stereoLinkSlider);
    peakLinkLabel.setText ("Peak Link", juce::dontSendNotification);
    addAndMakeVisible (peakLinkLabel);
    addAndMakeVisible (peakLinkSlider);

    const auto tubeType = plainValueOf (ParameterIds::tubeType);

    makeupButton.text = "MAKEUP";
    makeupButton.listener = this;
    makeupButton.offColour = assets->background;
    makeupButton.onColour = assets->purple;
    makeupButton.setSelected (plainValueOf (ParameterIds::tubeMakeup) == 1.0f);
    addAndMakeVisible (makeupButton);

    const std::pair<Zel::CtrlButton*, const char*> tubeButtons[] = {
        { &singleButton, "SINGLE" }, { &dualButton, "DUAL" }, { &brokenButton, "BROKEN" }
    };
    for (int type = 0; type < 3; ++type)
    {
        auto& button = *tubeButtons[type].first;
        button.text = tubeButtons[type].second;
        button.listener = this;
        button.offColour = assets->background;
        button.onColour = assets->orange;
        button.setSelected (tubeType == (float) type);
        addAndMakeVisible (button);
    }

    addAndMakeVisible (vuMarker);

    for (auto* id : listenedParameters)
        valueTreeState.addParameterListener (id, this);

    startTimer (automationPollMs);
}

Controls::~Controls()
{
    // The parameter tree outlives every editor: leave it before anything of the panel goes.
    // Removal takes the tree's listener lock, so no callback is running once it returns.
    for (auto* id : listenedParameters)
        valueTreeState.removeParameterListener (id, this);
    stopTimer();

    thresholdSlider.setLookAndFeel (nullptr);
    ceilingSlider.setLookAndFeel (nullptr);
}

void Controls::paint (juce::Graphics& g)
{
    g.fillAll (assets->darkSlate);
}

void Controls::resized()
{
    auto area = getLocalBounds().reduced (24);
    auto labelRow = area.removeFromTop (20);
    auto body = area;

    const auto labelAbove = [&labelRow] (juce::Rectangle<int> column)
    {
        return juce::Rectangle<int> (column.getX(), labelRow.getY(), column.getWidth(), labelRow.getHeight());
    };

    const auto column1 = body.removeFromLeft (60);
    thresholdSlider.setBounds (column1);
    thresholdLabel.setBounds (labelAbove (column1));

    const auto gap1 = body.removeFromLeft (48);

    const auto column2 = body.removeFromLeft (60);
    ceilingSlider.setBounds (column2);
    ceilingLabel.setBounds (labelAbove (column2));

    body.removeFromLeft (20);

    auto column3 = body.removeFromLeft (juce::jmin (body.getWidth(), 220));

    auto buttonRow = column3.removeFromTop (42);
    buttonRow.removeFromBottom (22);
    singleButton.setBounds (buttonRow.removeFromLeft (56));
    buttonRow.removeFromLeft (2);
    dualButton.setBounds (buttonRow.removeFromLeft (56));
    buttonRow.removeFromLeft (2);
    brokenButton.setBounds (buttonRow.removeFromLeft (56));

    auto knobBlock = column3.removeFromTop (170);
    auto knob1 = knobBlock.removeFromLeft (100);
    activationLabel.setBounds (knob1.removeFromTop (20));
    makeupButton.setBounds (knob1.removeFromBottom (20).reduced (10, 0));
    knob1.removeFromBottom (10);
    activationSlider.setBounds (knob1);
    knobBlock.removeFromLeft (20);
    auto knob2 = knobBlock.removeFromLeft (100);
    releaseLabel.setBounds (knob2.removeFromTop (20));
    knob2.removeFromBottom (30);
    releaseSlider.setBounds (knob2);

    column3.removeFromTop (20);
    stereoLinkLabel.setBounds (column3.removeFromTop (20));
    stereoLinkSlider.setBounds (column3.removeFromTop (40));
    column3.removeFromTop (20);
    peakLinkLabel.setBounds (column3.removeFromTop (20));
    peakLinkSlider.setBounds (column3.removeFromTop (40));

    // The scale spans the gap between the two vertical sliders and reaches 5 pixels into each.
    vuMarker.setBounds (column1.getRight() - 5, body.getY(), juce::jmax (0, gap1.getWidth() + 10), body.getHeight());
}

float Controls::plainValueOf (const char* parameterID) const
{
    auto* parameter = valueTreeState.getParameter (parameterID);
    return parameter->convertFrom0to1 (parameter->getValue());
}

void Controls::setPlainValueNotifyingHost (const char* parameterID, float plainValue)
{
    auto* parameter = valueTreeState.getParameter (parameterID);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void Controls::ctrlButtonPressed (Zel::CtrlButton* button)
{
    const std::pair<Zel::CtrlButton*, float> tubeButtons[] = {
        { &singleButton, 0.0f }, { &dualButton, 1.0f }, { &brokenButton, 2.0f }
    };

    for (const auto& [tubeButton, type] : tubeButtons)
    {
        if (button != tubeButton)
            continue;

        for (const auto& other : tubeButtons)
            if (other.first != button)
                other.first->setSelected (false);
        button->setSelected (true);
        setPlainValueNotifyingHost (ParameterIds::tubeType, type);
    }

    if (button == &makeupButton)
    {
        auto* makeup = valueTreeState.getParameter (ParameterIds::tubeMakeup);
        makeup->setValueNotifyingHost (makeup->getValue() == 1.0f ? 0.0f : 1.0f);
    }

    repaint();
}

void Controls::parameterChanged (const juce::String& parameterID, float newValue)
{
    const bool isTubeType = parameterID == ParameterIds::tubeType;
    const bool isTubeMakeup = parameterID == ParameterIds::tubeMakeup;
    if (! isTubeType && ! isTubeMakeup)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (isTubeType)
            followTubeType (newValue);
        else
            followTubeMakeup (newValue);
        return;
    }

    // Host automation: no component may be touched here. The message thread follows the
    // parameter's value as it is when it gets there, so a later change made on the message thread
    // is never overridden by an older automated one.
    (isTubeType ? tubeTypeToFollow : tubeMakeupToFollow).store (true);
}

void Controls::followAutomation()
{
    if (tubeTypeToFollow.exchange (false))
        followTubeType (plainValueOf (ParameterIds::tubeType));
    if (tubeMakeupToFollow.exchange (false))
        followTubeMakeup (plainValueOf (ParameterIds::tubeMakeup));
}

void Controls::followTubeType (float plainValue)
{
    // Types without a button (3 and above) leave the lit button as it is.
    if (plainValue == 0.0f && ! singleButton.isSelected())
        ctrlButtonPressed (&singleButton);
    else if (plainValue == 1.0f && ! dualButton.isSelected())
        ctrlButtonPressed (&dualButton);
    else if (plainValue == 2.0f && ! brokenButton.isSelected())
        ctrlButtonPressed (&brokenButton);
}

void Controls::followTubeMakeup (float plainValue)
{
    makeupButton.setSelected (plainValue == 1.0f);
}
