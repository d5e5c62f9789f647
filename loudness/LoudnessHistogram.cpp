/*
 * Counts gating-step loudness classes in a fixed table and tracks the smallest and largest key
 * added, so clearing, lookups and the scans for present keys touch only that span.
 */
#include "loudness/LoudnessHistogram.h"

#include <algorithm>

int LoudnessHistogram::keyFor (double lufs) noexcept
{
    const auto scaled = lufs * 10.0;
    // Casting truncates toward zero, so the ±0.5 rounds halves away from zero: -23.05 gives -230.5
    // - 0.5 = -231, while -23.04 gives -230.9, which truncates to -230.
    return (int) (scaled > 0.0 ? scaled + 0.5 : scaled - 0.5);
}

void LoudnessHistogram::add (int key) noexcept
{
    key = std::clamp (key, lowestKey, highestKey);
    ++counts[(size_t) (key - lowestKey)];
    smallest = std::min (smallest, key);
    largest = std::max (largest, key);
}

void LoudnessHistogram::clear() noexcept
{
    // Only the span in use can hold counts.
    if (! isEmpty())
        std::fill (counts.begin() + (smallest - lowestKey), counts.begin() + (largest - lowestKey) + 1, 0);

    smallest = noKey;
    // With smallest above largest, isEmpty holds, and the next add's min and max both take that
    // key.
    largest = lowestKey - 1;
}

int LoudnessHistogram::countAt (int key) const noexcept
{
    if (key < smallest || key > largest)
        return 0;
    return counts[(size_t) (key - lowestKey)];
}

int LoudnessHistogram::firstKeyFrom (int key) const noexcept
{
    for (key = std::max (key, smallest); key <= largest; ++key)
        if (counts[(size_t) (key - lowestKey)] != 0)
            return key;
    return noKey;
}

int LoudnessHistogram::nextKeyAbove (int key) const noexcept
{
    // Keys at or above the largest can have nothing above them, so no scan is made.
    return key >= largest ? noKey : firstKeyFrom (key + 1);
}

int LoudnessHistogram::nextKeyBelow (int key) const noexcept
{
    for (key = std::min (key - 1, largest); key >= smallest; --key)
        if (counts[(size_t) (key - lowestKey)] != 0)
            return key;
    return noKey;
}
