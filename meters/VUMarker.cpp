/*
 * Draws a tick at both edges and a centred dB label for each step from minDb upward, spaced evenly
 * over the height less the insets.
 */
#include "meters/VUMarker.h"

#include "ui/Assets.h"

VUMarker::VUMarker (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets))
{
}

void VUMarker::resized()
{
    repaint();
}

void VUMarker::paint (juce::Graphics& g)
{
    // An inverted range has no marks to draw.
    if (maxDb < minDb)
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // The inset and the extra 20 pixels at the bottom match where the sliders' thumbs travel.
    const auto spacing = (height - 2.0f * inset - 20.0f) * stepDb / (maxDb - minDb);
    // The lowest mark, at minDb, sits at y 268 in a 300-pixel view.
    auto y = height - (20.0f + inset);

    for (auto v = minDb; v <= maxDb; v += stepDb, y -= spacing)
    {
        g.setColour (juce::Colour (0xff505050));
        const auto thickness = v == 0.0f ? 2.0f : 0.5f;
        g.drawLine (width, y, width - 8.0f, y, thickness);
        g.drawLine (0.0f, y, 8.0f, y, thickness);

        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.setColour (juce::Colour (0xff5a5a5a));
        g.drawText (juce::String (v) + "db", juce::Rectangle<int> (0, (int) (y - 8.0f), getWidth(), 16),
                    juce::Justification::centred, true);
    }
}
