/*
 * Keeps one row range per history column in a ring, so a scroll costs one write: readFrom seeds
 * every entry by scanning a whole image, scroll overwrites the oldest entry with the newest
 * column's rows, and inView joins all entries.
 */
#include "meters/MarkedRows.h"

void MarkedRows::reset (int numColumns)
{
    columns.assign ((size_t) juce::jmax (numColumns, 0), {});
    oldest = 0;
}

void MarkedRows::readFrom (const juce::Image& history)
{
    reset (history.getWidth());
    if (! history.isValid())
        return;

    const juce::Image::BitmapData pixels (history, juce::Image::BitmapData::readOnly);
    for (int x = 0; x < pixels.width; ++x)
        for (int y = 0; y < pixels.height; ++y)
            if (pixels.getPixelColour (x, y).getAlpha() != 0)
                columns[(size_t) x] = span (columns[(size_t) x], { y, y + 1 });
}

void MarkedRows::scroll (juce::Range<int> rows)
{
    if (columns.empty())
        return;

    // No entries move: with 3 columns and oldest at 2, the new rows go to slot 2 and oldest wraps
    // to 0.
    columns[oldest] = rows;
    oldest = (oldest + 1) % columns.size();
}

juce::Range<int> MarkedRows::inView() const noexcept
{
    juce::Range<int> all;
    for (const auto& rows : columns)
        all = span (all, rows);
    return all;
}

juce::Range<int> MarkedRows::span (juce::Range<int> a, juce::Range<int> b) noexcept
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a.getUnionWith (b);
}
