#include "ui/SettingsWindow.h"

#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"
#include "engine/Version.h"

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
        if (auto* parameter = assets->processor->valueTreeState.getParameter (ParameterIds::truePeak))
            truePeakAttachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, truePeakButton);
    addAndMakeVisible (truePeakButton);
}

void SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (assets->darkSlate);
}

void SettingsComponent::resized()
{
    const auto width = juce::jmax (getWidth() - 40, 0);
    productLabel.setBounds (20, 20, width, 16);
    versionLabel.setBounds (20, 20, width, 16);
    makerLink.setBounds (20, 46, width, 16);
    truePeakButton.setBounds (16, 80, width + 4, 40);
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
