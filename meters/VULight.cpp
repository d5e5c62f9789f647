/*
 * Fills one segment with its on or off colour, repainting only when checkValue flips the lit
 * state.
 */
#include "meters/VULight.h"

VULight::VULight()
{
    setOpaque (true);
}

void VULight::paint (juce::Graphics& g)
{
    g.fillAll (lit ? onColour : offColour);
}

void VULight::checkValue (float level)
{
    const bool newLit = level >= onThreshold; // false for NaN
    if (newLit != lit)
        repaint();
    lit = newLit;
}
