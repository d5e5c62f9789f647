/*
 * Draws only when not quiet and stderr is a terminal, rewriting the line in place with a carriage
 * return and an erase-to-end-of-line sequence; draw marks the line as drawn, so clear writes
 * nothing when no line was ever shown.
 */
#include "cli/ProgressLine.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

ProgressLine::ProgressLine (bool quiet)
    : shown (! quiet && isatty (STDERR_FILENO) == 1)
{
}

void ProgressLine::draw (const juce::StringArray& entries, double audioSeconds)
{
    if (! shown || entries.isEmpty())
        return;

    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    auto line = entries.joinIntoString ("  ");
    // Speed appears only after 0.2 s of running; for example, 12 s of audio done in 0.5 s shows
    // "24x real time".
    if (elapsed > 0.2 && audioSeconds > 0.0)
        line << "  " << juce::String (juce::roundToInt (audioSeconds / elapsed)) << "x real time";

    // Kept to the terminal's width, so that the line never wraps and leaves copies behind.
    winsize size {};
    // Falls back to 79 columns when the width cannot be read or is 10 or fewer; one column is kept
    // free.
    const auto width = ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10 ? (int) size.ws_col - 1 : 79;
    if (line.length() > width)
        line = line.substring (0, width - 3) + "...";

    std::fprintf (stderr, "\r\033[K%s", line.toRawUTF8());
    std::fflush (stderr);
    drawn = true;
}

void ProgressLine::clear()
{
    if (drawn)
    {
        std::fprintf (stderr, "\r\033[K");
        std::fflush (stderr);
        drawn = false;
    }
}
