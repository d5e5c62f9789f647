#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <initializer_list>
#include <vector>

// An opaque picture of everything a scrolling view draws, kept in step with the view piece by
// piece. Painting the view's layers (a background, a grid, a translucent history) would blend
// them again over the whole area for every frame, about thirty times a second; instead the
// picture scrolls along with the history, only the columns and lines that changed are drawn anew
// from the layers, and a frame on screen is a plain copy of the picture.
//
// The picture stays equal to painting the layers afresh as long as the view scrolls only what is
// the same in every column apart from its history (a grid of horizontal lines), and redraws
// whatever else lies in the scrolled area (a line of figures) after each scroll.
//
// Message thread only.
class ComposedFrame
{
public:
    // Paints the view's layers in the view's own coordinates, as its paint() would.
    using Layers = std::function<void (juce::Graphics&)>;

    // A new picture of the whole view, drawn from `sources`, the images the layers paint.
    void rebuild (int width, int height, const Layers&, std::initializer_list<juce::Image> sources);

    // Whether the picture has this size and was built from these very images: one replaced since
    // (a history cleared, a resize) calls for a new picture rather than a stale one.
    bool isBuiltFrom (int width, int height, std::initializer_list<juce::Image> sources) const;

    // Moves the pixels inside `area` one to the left; its rightmost column keeps its pixels until
    // it is redrawn.
    void scrollLeft (juce::Rectangle<int> area);

    // Paints `area` of the picture anew from the layers.
    void redraw (juce::Rectangle<int> area, const Layers&);

    // The picture, at the view's origin.
    void draw (juce::Graphics&) const;

    // Draws `layer` stretched over `area`, as Graphics::drawImage does. Where it needs no
    // stretching, only its part inside the clip reaches the renderer, which would otherwise lay
    // out the whole image for every column redrawn.
    static void drawLayer (juce::Graphics&, const juce::Image& layer, juce::Rectangle<int> area);

private:
    juce::Image image;
    std::vector<juce::Image> builtFrom;
};
