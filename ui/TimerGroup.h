#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// Runs the editor's fast periodic work from one framework timer, on a common grid of ticks.
//
// Each framework timer wakes the message thread on its own, and their phases drift apart as each
// one restarts its count whenever it fires late. The footer's 10 ms, the two views' 20 ms and the
// level meter's and knob panel's 30 ms timers fire over 250 times a second; where a wake-up costs
// tens of microseconds (a virtual machine), that was a third of what the shown editor cost. On
// one grid they share the footer's hundred wake-ups, and the repaints they ask for in one tick
// reach the screen in one frame.
//
// A member is a juce::Timer that is not started itself: the group calls its timerCallback()
// every period from the tick after it joins. Message thread only.
class TimerGroup : private juce::Timer
{
public:
    static constexpr int tickMs = 10;

    TimerGroup() = default;
    ~TimerGroup() override;

    // Calls `member.timerCallback()` every `periodMs`, rounded to whole ticks (at least one).
    // Joining again changes the period and starts the count anew.
    void join (juce::Timer& member, int periodMs);

    // The member is not called again, not even later in the tick under way.
    void leave (juce::Timer& member);

    bool isMember (const juce::Timer& member) const noexcept;

    // One tick of the grid: the framework's timer calls it every tickMs while there are members.
    void tick();

private:
    struct Member
    {
        juce::Timer* timer;
        int periodTicks;
        int ticksLeft;
    };

    void timerCallback() override { tick(); }
    void removeLeftMembers();

    std::vector<Member> members;
    bool ticking = false;

    JUCE_DECLARE_NON_COPYABLE (TimerGroup)
};
