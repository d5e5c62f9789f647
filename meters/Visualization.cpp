#include "meters/Visualization.h"

#include "ui/Assets.h"

Visualization::Visualization (std::shared_ptr<Assets> sharedAssets)
    : assets (sharedAssets),
      waveMeter (sharedAssets),
      loudnessMeter (sharedAssets)
{
    setOpaque (true);
}

void Visualization::paint (juce::Graphics& g)
{
    g.fillAll (assets->midGrey);
}
