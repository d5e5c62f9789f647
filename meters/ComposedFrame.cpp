/*
 * Keeps an opaque RGB picture of a view and updates it piece by piece. `rebuild` makes a new
 * image, records the source images and paints every layer into it. `isBuiltFrom` compares the size
 * and those sources to tell whether a rebuild is due. `scrollLeft` shifts pixels and `redraw`
 * repaints a clipped area from the layers, while `draw` only copies the picture.
 */
#include "meters/ComposedFrame.h"

#include <algorithm>

void ComposedFrame::rebuild (int width, int height, const Layers& layers, std::initializer_list<juce::Image> sources)
{
    // Sizes below one become one, the same clamp `isBuiltFrom` applies, so the two agree on a
    // zero-sized view.
    image = juce::Image (juce::Image::RGB, juce::jmax (width, 1), juce::jmax (height, 1), false);
    builtFrom.assign (sources);
    redraw (image.getBounds(), layers);
}

bool ComposedFrame::isBuiltFrom (int width, int height, std::initializer_list<juce::Image> sources) const
{
    // Images compare by the pixels they share, not by their content.
    return image.isValid() && image.getWidth() == juce::jmax (width, 1) && image.getHeight() == juce::jmax (height, 1)
        && std::equal (builtFrom.begin(), builtFrom.end(), sources.begin(), sources.end());
}

void ComposedFrame::scrollLeft (juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    if (area.getWidth() > 1)
        image.moveImageSection (area.getX(), area.getY(), area.getX() + 1, area.getY(),
                                area.getWidth() - 1, area.getHeight());
}

void ComposedFrame::redraw (juce::Rectangle<int> area, const Layers& layers)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    juce::Graphics g (image);
    // The clip keeps the layers' painting inside `area`, so pixels outside it keep what they had.
    g.reduceClipRegion (area);
    layers (g);
}

void ComposedFrame::draw (juce::Graphics& g) const
{
    g.drawImageAt (image, 0, 0);
}

void ComposedFrame::drawLayer (juce::Graphics& g, const juce::Image& layer, juce::Rectangle<int> area)
{
    if (layer.getWidth() != area.getWidth() || layer.getHeight() != area.getHeight())
    {
        g.drawImage (layer, area.toFloat());
        return;
    }

    const auto visible = g.getClipBounds().getIntersection (area);
    if (! visible.isEmpty())
        g.drawImageAt (layer.getClippedImage (visible - area.getPosition()), visible.getX(), visible.getY());
}
