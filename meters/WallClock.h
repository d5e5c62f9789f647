#pragma once

#include <juce_core/juce_core.h>

// The clock the meters time their ballistics by: whole milliseconds of the time of day, so that
// extra paints do not speed the meters up. Tests take the clock over with `ManualTime` and step
// it by hand instead of sleeping.
namespace WallClock
{
    // Message thread. seconds * 1000 + microseconds / 1000 of the system's time of day, or the
    // manual time while a `ManualTime` lives.
    juce::int64 nowMs() noexcept;

    // Whether a view that last updated at `lastMs` may update again at `currentMs`. A clock set back
    // (a time-of-day step) counts as time enough: a view must not stand still until the clock
    // catches up with its last update.
    constexpr bool isDue (juce::int64 lastMs, juce::int64 currentMs, juce::int64 intervalMs) noexcept
    {
        const auto elapsed = currentMs - lastMs;
        return elapsed < 0 || elapsed >= intervalMs;
    }

    class ManualTime
    {
    public:
        explicit ManualTime (juce::int64 startMs = 1'000'000);
        ~ManualTime();

        void advance (juce::int64 milliseconds) noexcept { nowMs += milliseconds; }
        void set (juce::int64 milliseconds) noexcept { nowMs = milliseconds; }

        juce::int64 nowMs;

    private:
        ManualTime* previous;

        JUCE_DECLARE_NON_COPYABLE (ManualTime)
    };
}
