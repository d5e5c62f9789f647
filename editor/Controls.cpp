/*
 * Builds the knob panel, binds its six sliders to parameters through polled attachments and keeps
 * its four caption buttons lit to match the tube type and makeup parameters. A shared 30 ms timer
 * calls followParameters, which has each attachment catch up and relights buttons only when a
 * parameter's plain value differs from the one last followed. A press works the other way: it
 * lights its button at once and sets the parameter through the host. Layout is fixed arithmetic in
 * resized, with the dB scale placed between the two faders.
 */
#include "editor/Controls.h"

#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"
#include "ui/Assets.h"

namespace
{
    // How soon parameter changes show on the sliders and buttons: within a frame or two.
    constexpr int parameterPollMs = 30;

    // The knobs' travel is skewed while the parameters stay linear for the host. The attachment
    // gives the slider a range that converts through the parameter's own (linear) functions, which
    // would ignore a skew factor; so the knob gets a plain range with the same bounds and step,
    // skewed to put `midPoint` at mid-travel. The attachment itself works in plain values and is
    // not affected.
    void skewKnob (juce::Slider& knob, double midPoint)
    {
        // With midPoint 160 the release knob shows 160 at half its travel, whatever the
        // parameter's bounds.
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
        // The look and feel belongs to the shared assets; the destructor clears it from both
        // faders.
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
      dynamicsProcessor (processor),
      valueTreeState (parameterTree),
      followedTubeType (plainValueOf (ParameterIds::tubeType)),
      followedTubeMakeup (plainValueOf (ParameterIds::tubeMakeup))
{
    // Each attachment is given the tree's undo manager, so slider changes go through it.
    const auto attach = [this] (const char* parameterID, juce::Slider& slider)
    {
        return std::make_unique<SliderAttachment> (*valueTreeState.getParameter (parameterID), slider,
                                                   valueTreeState.undoManager);
    };
    // Attachments come first: they give the sliders their parameter ranges, which skewKnob copies
    // when the knobs are configured further down.
    thresholdAttachment = attach (ParameterIds::threshold, thresholdSlider);
    ceilingAttachment = attach (ParameterIds::ceiling, ceilingSlider);
    activationAttachment = attach (ParameterIds::activation, activationSlider);
    releaseAttachment = attach (ParameterIds::release, releaseSlider);
    peakLinkAttachment = attach (ParameterIds::peakLink, peakLinkSlider);
    stereoLinkAttachment = attach (ParameterIds::stereoLink, stereoLinkSlider);

    setOpaque (true);
    // The panel is painted from a cached image until something in it repaints.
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

    makeupButton.text = "MAKEUP";
    makeupButton.listener = this;
    makeupButton.normalColour = assets->background;
    makeupButton.highlightColour = assets->purple;
    // Initial lit states come from the values read in the initializer list, so the first poll
    // relights nothing unless a parameter moved since.
    makeupButton.setHighlighted (followedTubeMakeup == 1.0f);
    addAndMakeVisible (makeupButton);

    const std::pair<CaptionButton*, const char*> tubeButtons[] = {
        { &singleButton, "SINGLE" }, { &dualButton, "DUAL" }, { &brokenButton, "BROKEN" }
    };
    // The array index is the tube type's plain value: SINGLE is 0, DUAL 1, BROKEN 2, matching
    // tubeButtonFor.
    for (int type = 0; type < 3; ++type)
    {
        auto& button = *tubeButtons[type].first;
        button.text = tubeButtons[type].second;
        button.listener = this;
        button.normalColour = assets->background;
        button.highlightColour = assets->orange;
        button.setHighlighted (followedTubeType == (float) type);
        addAndMakeVisible (button);
    }

    addAndMakeVisible (vuMarker);

    // Polling starts only after every child exists.
    assets->timers.join (*this, parameterPollMs);
}

Controls::~Controls()
{
    // Leaving first stops further polls before the members they read are torn down.
    assets->timers.leave (*this);

    thresholdSlider.setLookAndFeel (nullptr);
    ceilingSlider.setLookAndFeel (nullptr);
}

void Controls::paint (juce::Graphics& g)
{
    g.fillAll (assets->darkSlate);
}

void Controls::resized()
{
    // In the editor the panel is 452 by 440, so the area is 404 by 392 and the body 404 by 372,
    // starting at (24, 44).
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

    // After the two 60-pixel faders, the 48-pixel gap and 20 more, 216 pixels remain in the
    // editor's layout, so column3 is 216 wide.
    auto column3 = body.removeFromLeft (juce::jmin (body.getWidth(), 220));

    auto buttonRow = column3.removeFromTop (42);
    // The button row keeps its top 20 pixels; the other 22 separate it from the knobs.
    buttonRow.removeFromBottom (22);
    singleButton.setBounds (buttonRow.removeFromLeft (56));
    buttonRow.removeFromLeft (2);
    dualButton.setBounds (buttonRow.removeFromLeft (56));
    buttonRow.removeFromLeft (2);
    brokenButton.setBounds (buttonRow.removeFromLeft (56));

    auto knobBlock = column3.removeFromTop (170);
    auto knob1 = knobBlock.removeFromLeft (100);
    activationLabel.setBounds (knob1.removeFromTop (20));
    // The makeup button sits under the tube knob, 80 pixels wide; with the 10-pixel gap the knob
    // keeps 120 pixels of height.
    makeupButton.setBounds (knob1.removeFromBottom (20).reduced (10, 0));
    knob1.removeFromBottom (10);
    activationSlider.setBounds (knob1);
    knobBlock.removeFromLeft (20);
    auto knob2 = knobBlock.removeFromLeft (100);
    releaseLabel.setBounds (knob2.removeFromTop (20));
    // Removing 30 here matches the 20 plus 10 under the tube knob, so both knobs are 120 tall and
    // level.
    knob2.removeFromBottom (30);
    releaseSlider.setBounds (knob2);

    // The link rows use exactly the last 160 pixels of column3: 372 less 42 and 170.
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
    // The parameter holds a normalised value; convertFrom0to1 returns it in the parameter's own
    // units, such as a tube type of 0, 1 or 2.
    return parameter->convertFrom0to1 (parameter->getValue());
}

void Controls::setPlainValueNotifyingHost (const char* parameterID, float plainValue)
{
    auto* parameter = valueTreeState.getParameter (parameterID);
    // Converted back to 0..1 and set through the host, so the host is told of the change.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void Controls::buttonPressed (PressableButton& button)
{
    // At most one tube button matches; it is lit right away rather than at the next poll.
    for (int type = 0; type < 3; ++type)
    {
        if (auto* tubeButton = tubeButtonFor ((float) type); &button == tubeButton)
        {
            lightTubeButton (*tubeButton);
            setPlainValueNotifyingHost (ParameterIds::tubeType, (float) type);
        }
    }

    if (&button == &makeupButton)
    {
        auto* makeup = valueTreeState.getParameter (ParameterIds::tubeMakeup);
        // Toggles the normalised value: exactly 1 becomes 0, anything else becomes 1.
        makeup->setValueNotifyingHost (makeup->getValue() == 1.0f ? 0.0f : 1.0f);
        // The button shows the value just set, read back through the parameter.
        followTubeMakeup (plainValueOf (ParameterIds::tubeMakeup));
    }

    repaint();
}

CaptionButton* Controls::tubeButtonFor (float tubeType)
{
    // Only the plain values 0, 1 and 2 have a button; any other value gives null.
    if (tubeType == 0.0f)
        return &singleButton;
    if (tubeType == 1.0f)
        return &dualButton;
    if (tubeType == 2.0f)
        return &brokenButton;
    return nullptr;
}

void Controls::lightTubeButton (CaptionButton& lit)
{
    for (auto* button : { &singleButton, &dualButton, &brokenButton })
        button->setHighlighted (button == &lit);
    repaint();
}

void Controls::followParameters()
{
    // Every attachment catches its slider up with its parameter on each tick.
    for (auto* attachment : { thresholdAttachment.get(), ceilingAttachment.get(), activationAttachment.get(),
                              releaseAttachment.get(), peakLinkAttachment.get(), stereoLinkAttachment.get() })
        attachment->followParameter();

    // The buttons follow the value as it is now, so a later change made here is never overridden
    // by an older automated one.
    if (const auto tubeType = plainValueOf (ParameterIds::tubeType); tubeType != followedTubeType)
    {
        // The followed value is stored before relighting, so each new value is acted on once.
        followedTubeType = tubeType;
        followTubeType (tubeType);
    }
    if (const auto makeup = plainValueOf (ParameterIds::tubeMakeup); makeup != followedTubeMakeup)
    {
        followedTubeMakeup = makeup;
        followTubeMakeup (makeup);
    }
}

void Controls::followTubeType (float plainValue)
{
    // Types without a button (3 and above) leave the lit button as it is.
    if (auto* button = tubeButtonFor (plainValue))
        lightTubeButton (*button);
}

void Controls::followTubeMakeup (float plainValue)
{
    // Only a plain value of exactly 1 lights the makeup button.
    makeupButton.setHighlighted (plainValue == 1.0f);
}
