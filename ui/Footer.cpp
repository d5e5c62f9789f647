/*
 * Polls the shared status message and the processor's true-peak switch on the editor's timer
 * group, keeps what it last showed and repaints only when either changes. Painting draws the
 * prefix with the message centred, and the mark at the right end while the switch is on.
 */
#include "ui/Footer.h"

#include "plugin/DynamicsAudioProcessor.h"

Footer::Footer (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets))
{
    setOpaque (true);
    setBufferedToImage (true);
    assets->timers.join (*this, 10);
}

Footer::~Footer()
{
    assets->timers.leave (*this);
}

void Footer::timerCallback()
{
    auto message = assets->readStatus();
    // With no processor linked, true peak counts as off.
    const auto truePeak = assets->processor != nullptr && assets->processor->engine.truePeakOn.load();
    if (message == shownMessage && truePeak == shownTruePeak)
        return;

    shownMessage = std::move (message);
    shownTruePeak = truePeak;
    repaint();
}

void Footer::paint (juce::Graphics& g)
{
    g.fillAll (assets->background);
    g.setColour (juce::Colour (0xff808080));
    g.setFont (juce::Font (10.0f));
    // Inset 4 pixels at each side; jmax keeps the width at zero when the footer is narrower than 8
    // pixels.
    const juce::Rectangle<int> area (4, 0, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight(), 0));
    g.drawText (prefix + shownMessage, area, juce::Justification::centred, true);

    if (shownTruePeak)
    {
        g.setColour (assets->cyan);
        // Trimmed inside the inset area, so the mark ends 10 pixels from the edge: at width 200
        // the area ends at 196 and the mark at 190.
        g.drawText (truePeakMark, area.withTrimmedRight (6), juce::Justification::centredRight, false);
    }
}
