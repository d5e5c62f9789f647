#pragma once

#include <juce_core/juce_core.h>

#include <chrono>

// One line of progress on stderr, redrawn in place: the files being processed with their
// percentages and the speed as a multiple of real time. Drawn only where stderr is a terminal
// (a log file or a pipe gets nothing) and not asked to be quiet.
//
// Message thread only; the figures it shows come from the workers through atomics.
class ProgressLine
{
public:
    explicit ProgressLine (bool quiet);
    ~ProgressLine() { clear(); }

    bool isShown() const { return shown; }

    // `entries` are "name 42%" texts of the files in progress; `audioSeconds` the seconds of
    // audio processed so far by all of them together.
    void draw (const juce::StringArray& entries, double audioSeconds);

    // Removes the line, so that what follows starts on a clean line.
    void clear();

private:
    bool shown;
    bool drawn = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
