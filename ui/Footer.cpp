#include "ui/Footer.h"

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
    if (message == shownMessage)
        return;

    shownMessage = std::move (message);
    repaint();
}

void Footer::paint (juce::Graphics& g)
{
    g.fillAll (assets->background);
    g.setColour (juce::Colour (0xff808080));
    g.setFont (juce::Font (10.0f));
    g.drawText (prefix + shownMessage,
                juce::Rectangle<int> (4, 0, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight(), 0)),
                juce::Justification::centred, true);
}
