#pragma once

#include <array>

// How many gating steps produced each loudness value, in 0.1 LU classes (key = LUFS x 10,
// rounded half away from zero). Keys run from -1000 (the -100 LUFS floor below which nothing is
// counted) up to 4000, beyond the loudest value finite float samples can produce. A fixed table
// rather than a tree: meeting a new class on the audio thread must not allocate.
//
// Not thread-safe; owned and used by one loudness engine.
class LoudnessHistogram
{
public:
    static constexpr int lowestKey = -1000;
    static constexpr int highestKey = 4000;

    // Rounds a loudness value to its class: halves away from zero, then toward zero.
    static int keyFor (double lufs) noexcept;

    // A key outside the table is counted in the nearest class at its end.
    void add (int key) noexcept;
    void clear() noexcept;

    bool isEmpty() const noexcept { return largest < smallest; }
    int getLargestKey() const noexcept { return largest; }
    int countAt (int key) const noexcept;

    // The smallest key present that is at least `key`, or noKey.
    int firstKeyFrom (int key) const noexcept;
    // The next key present above / below `key`, or noKey.
    int nextKeyAbove (int key) const noexcept;
    int nextKeyBelow (int key) const noexcept;

    static constexpr int noKey = highestKey + 1;

private:
    static constexpr int size = highestKey - lowestKey + 1;

    std::array<int, size> counts {};
    int smallest = noKey;
    int largest = lowestKey - 1;
};
