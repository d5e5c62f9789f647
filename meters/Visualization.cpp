/*
 * Lays out a panel where the waveform and loudness meters share one area above a row of four
 * caption buttons, with one meter visible at a time. Each button reports to buttonPressed, which
 * tells the buttons apart by address and calls setMode, toggleFreeze or resetMeters. The freeze
 * button's highlight is the pause state, and it is copied into both meters' active flags.
 */
#include "meters/Visualization.h"

#include "plugin/DynamicsAudioProcessor.h"

namespace
{
    constexpr int border = 2;
    constexpr int buttonStripHeight = 22;
    constexpr int buttonHeight = 20;
    constexpr int viewButtonWidth = 64;
    constexpr int actionButtonWidth = 46;
    constexpr int buttonGap = 2;
}

Visualization::Visualization (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets)),
      waveMeter (assets),
      loudnessMeter (assets)
{
    // Held only until the closing setMode (loudnessMode), which opens the panel on the loudness
    // view.
    mode = waveformMode;
    setOpaque (true);

    addAndMakeVisible (waveMeter);

    struct ButtonSetup
    {
        CaptionButton& button;
        const char* text;
        juce::Colour highlightColour;
        bool highlighted;
    };

    const ButtonSetup setups[] {
        { envelopeButton, "ENVELOPE", assets->purple, true },
        { loudnessButton, "LOUDNESS", assets->purple, false },
        { freezeButton, "FREEZE", assets->amber, false },
        { resetButton, "RESET", assets->amber, false },
    };

    for (const auto& setup : setups)
    {
        setup.button.text = setup.text;
        setup.button.normalColour = assets->background;
        setup.button.highlightColour = setup.highlightColour;
        setup.button.highlighted = setup.highlighted;
        setup.button.listener = this;
        addAndMakeVisible (setup.button);
    }

    // Added last, so in the shared bounds it lies above the wave meter; setMode hides whichever
    // one is not shown.
    addAndMakeVisible (loudnessMeter);

    setMode (loudnessMode);
}

void Visualization::paint (juce::Graphics& g)
{
    // The panel is opaque, so this fill must cover every pixel; it shows as the 2-pixel border and
    // in the gaps of the button row.
    g.fillAll (assets->midGrey);
}

void Visualization::resized()
{
    juce::Rectangle<int> area (border, border,
                               juce::jmax (0, getWidth() - 2 * border),
                               juce::jmax (0, getHeight() - 2 * border));

    // Example: a 300 by 200 panel gives a 296 by 196 area; the strip takes its bottom 22 rows,
    // leaving both meters 296 by 174.
    auto strip = area.removeFromBottom (juce::jmin (area.getHeight(), buttonStripHeight));
    waveMeter.setBounds (area);
    loudnessMeter.setBounds (area);

    auto row = strip.removeFromBottom (juce::jmin (strip.getHeight(), buttonHeight));

    // Each takes at most what is left, so a narrow panel shrinks the buttons placed last first.
    const auto fromLeft = [&row] (int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };
    const auto fromRight = [&row] (int width) { return row.removeFromRight (juce::jmin (width, row.getWidth())); };

    // At 296 wide, the left pair and its gap take 130 pixels and the right pair 94, leaving 72
    // between them.
    loudnessButton.setBounds (fromLeft (viewButtonWidth));
    fromLeft (buttonGap);
    envelopeButton.setBounds (fromLeft (viewButtonWidth));
    freezeButton.setBounds (fromRight (actionButtonWidth));
    fromRight (buttonGap);
    resetButton.setBounds (fromRight (actionButtonWidth));
}

void Visualization::setMode (VisualizationMode newMode)
{
    mode = newMode;

    // Any other value is stored but changes neither the views nor the buttons.
    if (newMode != waveformMode && newMode != loudnessMode)
        return;

    const bool showWaveform = newMode == waveformMode;

    envelopeButton.setHighlighted (showWaveform);
    loudnessButton.setHighlighted (! showWaveform);
    waveMeter.setVisible (showWaveform);
    loudnessMeter.setVisible (! showWaveform);
    repaint();

    assets->postStatus (showWaveform ? waveformMessage : loudnessMessage);
}

void Visualization::toggleFreeze()
{
    // The highlight is the only record of whether the meters are paused.
    freezeButton.setHighlighted (! freezeButton.highlighted);

    if (freezeButton.highlighted)
    {
        assets->postStatus (pausedMessage);
        loudnessMeter.active = false;
        waveMeter.active = false;
    }
    else
    {
        assets->postStatus (resumedMessage);
        loudnessMeter.active = true;
        waveMeter.active = true;
    }
}

void Visualization::resetMeters()
{
    loudnessMeter.clearHistory();
    waveMeter.clearHistory();

    // The audio thread restarts the measurement at its next block.
    if (auto* processor = assets->processor)
        processor->engine.resetLoudnessRequested = true;

    assets->postStatus (resetMessage);
}

void Visualization::buttonPressed (PressableButton& button)
{
    if (&button == &envelopeButton)
        setMode (waveformMode);
    else if (&button == &loudnessButton)
        setMode (loudnessMode);
    else if (&button == &freezeButton)
        toggleFreeze();
    else if (&button == &resetButton)
        resetMeters();
    else
        return;

    // Other buttons return above without a repaint.
    repaint();
}
