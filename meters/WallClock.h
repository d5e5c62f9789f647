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
