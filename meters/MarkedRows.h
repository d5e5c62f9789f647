#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Which rows of a scrolling history hold marks, column by column. A scroll by one column changes
// only rows that some column marks, before or after it: every other row is the same all along,
// so a view need not repaint it.
//
// Message thread only.
class MarkedRows
{
public:
    // `columns` columns, none marking any row.
    void reset (int columns);

    // The rows of each column of `history` that are not fully transparent.
    void readFrom (const juce::Image& history);

    // The history has scrolled left by one column, its oldest one dropped; `rows` are the ones
    // the newest column marks.
    void scroll (juce::Range<int> rows);

    // From the first to the last row that any column marks; empty when none does.
    juce::Range<int> inView() const noexcept;

    // From the first to the last row of either; an empty one adds nothing.
    static juce::Range<int> span (juce::Range<int>, juce::Range<int>) noexcept;

private:
    // A ring: `oldest` is the leftmost column's entry.
    std::vector<juce::Range<int>> columns;
    size_t oldest = 0;
};
