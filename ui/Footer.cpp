#include "ui/Footer.h"

#include "ui/Assets.h"

Footer::Footer (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets))
{
    setOpaque (true);
}

void Footer::paint (juce::Graphics& g)
{
    g.fillAll (assets->background);
}
