#include "ui/Header.h"

#include "ui/Assets.h"

Header::Header (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets))
{
    setOpaque (true);
}

void Header::paint (juce::Graphics& g)
{
    g.fillAll (assets->background);
}
