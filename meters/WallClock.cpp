/*
 * Supplies the meters' millisecond clock, read from the time of day or from the innermost live
 * ManualTime.
 */
#include "meters/WallClock.h"

#include <sys/time.h>

namespace
{
    WallClock::ManualTime* manualTime = nullptr;
}

juce::int64 WallClock::nowMs() noexcept
{
    if (manualTime != nullptr)
        return manualTime->nowMs;

    timeval now {};
    gettimeofday (&now, nullptr);
    return (juce::int64) now.tv_sec * 1000 + (juce::int64) now.tv_usec / 1000;
}

WallClock::ManualTime::ManualTime (juce::int64 startMs)
    : nowMs (startMs), previous (manualTime)
{
    // Nested ManualTimes must be destroyed in reverse order.
    manualTime = this;
}

WallClock::ManualTime::~ManualTime()
{
    manualTime = previous;
}
