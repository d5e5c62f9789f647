/*
 * Builds the settings content and its window. The constructor finds the True Peak and oversampling
 * parameters through the processor in the shared assets and seeds the toggle and combo box from
 * them. It wires their callbacks to send each user change to the host as one gesture. While either
 * parameter exists, the shared timer group calls followParameters to carry host-side changes back
 * into the controls, and the destructor leaves the group.
 */
#include "ui/SettingsWindow.h"

#include "engine/Version.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"

SettingsComponent::SettingsComponent (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets)),
      makerLink (MakerLink::caption, juce::URL (MakerLink::address))
{
    productLabel.setText ("Palnor Limiter", juce::dontSendNotification);
    productLabel.setFont (juce::Font (16.0f));
    productLabel.setBorderSize ({ 0, 1, 0, 1 }); // the link's inset, so both lines start together
    addAndMakeVisible (productLabel);

    versionLabel.setText (juce::String ("version ") + Version::text(), juce::dontSendNotification);
    versionLabel.setFont (juce::Font (12.0f));
    versionLabel.setJustificationType (juce::Justification::centredRight);
    versionLabel.setColour (juce::Label::textColourId, assets->paleBlue.withAlpha (0.6f));
    addAndMakeVisible (versionLabel);

    makerLink.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (makerLink);

    if (assets->processor != nullptr)
        truePeakParameter = assets->processor->valueTreeState.getParameter (ParameterIds::truePeak);
    // A normalised value at or above 0.5 counts as on. With no parameter the switch starts off and
    // sends nothing.
    followedTruePeak = truePeakParameter != nullptr && truePeakParameter->getValue() >= 0.5f;
    truePeakButton.setToggleState (followedTruePeak, juce::dontSendNotification);
    truePeakButton.onClick = [this]
    {
        // This is recorded before the checks, so the next followParameters sees no difference and
        // does not move the switch back.
        followedTruePeak = truePeakButton.getToggleState();
        const auto normalised = followedTruePeak ? 1.0f : 0.0f;
        // Nothing is sent when the parameter already holds the value, so the host gets no empty
        // gesture.
        if (truePeakParameter == nullptr || normalised == truePeakParameter->getValue())
            return;
        truePeakParameter->beginChangeGesture();
        truePeakParameter->setValueNotifyingHost (normalised);
        truePeakParameter->endChangeGesture();
    };
    addAndMakeVisible (truePeakButton);

    // Item ids start at 1, so the selected item index equals the parameter's choice index used
    // below.
    oversamplingChoice.addItemList (oversamplingChoices, 1);
    if (assets->processor != nullptr)
        oversamplingParameter = assets->processor->valueTreeState.getParameter (ParameterIds::oversampling);
    // convertFrom0to1 gives the choice index as a float, and the cast truncates it; for example,
    // 1.0 becomes item index 1.
    followedOversampling = oversamplingParameter != nullptr
                               ? (int) oversamplingParameter->convertFrom0to1 (oversamplingParameter->getValue()) : 0;
    oversamplingChoice.setSelectedItemIndex (followedOversampling, juce::dontSendNotification);
    oversamplingChoice.onChange = [this]
    {
        followedOversampling = oversamplingChoice.getSelectedItemIndex();
        // getSelectedItemIndex gives -1 while nothing is selected, and no value is sent then.
        if (oversamplingParameter == nullptr || followedOversampling < 0)
            return;
        const auto normalised = oversamplingParameter->convertTo0to1 ((float) followedOversampling);
        if (normalised == oversamplingParameter->getValue())
            return;
        oversamplingParameter->beginChangeGesture();
        oversamplingParameter->setValueNotifyingHost (normalised);
        oversamplingParameter->endChangeGesture();
    };
    // The size the switch's text is drawn at, wrapped over two lines rather than squeezed into one.
    oversamplingLabel.setFont (juce::Font (13.0f));
    oversamplingLabel.setMinimumHorizontalScale (1.0f);
    oversamplingLabel.setJustificationType (juce::Justification::topLeft);
    oversamplingLabel.setBorderSize ({ 0, 1, 0, 1 }); // as the product name: flush with the choice below
    addAndMakeVisible (oversamplingLabel);
    addAndMakeVisible (oversamplingChoice);

    // 100 ms is 10 ticks of the group's 10 ms grid. With neither parameter there is nothing to
    // follow.
    if (truePeakParameter != nullptr || oversamplingParameter != nullptr)
        assets->timers.join (*this, 100);
}

SettingsComponent::~SettingsComponent()
{
    // leave only clears matching entries, so this call also holds where the constructor never
    // joined.
    assets->timers.leave (*this);
}

void SettingsComponent::followParameters()
{
    if (truePeakParameter != nullptr)
    {
        const auto on = truePeakParameter->getValue() >= 0.5f;
        // Controls move only on a change, and dontSendNotification keeps their callbacks from
        // firing, so following never sends a value back to the host.
        if (on != followedTruePeak)
        {
            followedTruePeak = on;
            truePeakButton.setToggleState (on, juce::dontSendNotification);
        }
    }

    if (oversamplingParameter == nullptr)
        return;
    const auto index = (int) oversamplingParameter->convertFrom0to1 (oversamplingParameter->getValue());
    if (index != followedOversampling)
    {
        followedOversampling = index;
        oversamplingChoice.setSelectedItemIndex (index, juce::dontSendNotification);
    }
}

void SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (assets->darkSlate);
}

void SettingsComponent::resized()
{
    // The width is clamped at zero, so a window narrower than the two 20-pixel margins gives empty
    // rather than negative widths; at 300 wide, each row runs from 20 to 280.
    const auto width = juce::jmax (getWidth() - 40, 0);
    productLabel.setBounds (20, 20, width, 16);
    // The version takes the same bounds as the product name, and its right justification puts it
    // at the far end of that line.
    versionLabel.setBounds (20, 20, width, 16);
    makerLink.setBounds (20, 46, width, 16);
    // The toggle starts 4 pixels further left and is 4 pixels wider, so its right edge still ends
    // at width + 20.
    truePeakButton.setBounds (16, 80, width + 4, 40);
    oversamplingLabel.setBounds (20, 126, width, 34);
    oversamplingChoice.setBounds (20, 162, 90, 24);
}

SettingsWindow::SettingsWindow()
    : juce::DocumentWindow ("Settings", juce::Colours::grey,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            true)
{
}

void SettingsWindow::closeButtonPressed()
{
    setVisible (false);
}
