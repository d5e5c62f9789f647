#include "ui/TimerGroup.h"

#include <algorithm>

TimerGroup::~TimerGroup()
{
    stopTimer();
}

void TimerGroup::join (juce::Timer& member, int periodMs)
{
    const auto periodTicks = juce::jmax (1, (periodMs + tickMs / 2) / tickMs);
    auto found = std::find_if (members.begin(), members.end(), [&] (const Member& m) { return m.timer == &member; });
    if (found != members.end())
        *found = { &member, periodTicks, periodTicks };
    else
        members.push_back ({ &member, periodTicks, periodTicks });

    if (! isTimerRunning())
        startTimer (tickMs);
}

void TimerGroup::leave (juce::Timer& member)
{
    for (auto& m : members)
        if (m.timer == &member)
            m.timer = nullptr;

    if (! ticking)
        removeLeftMembers();
}

bool TimerGroup::isMember (const juce::Timer& member) const noexcept
{
    return std::any_of (members.begin(), members.end(), [&] (const Member& m) { return m.timer == &member; });
}

void TimerGroup::tick()
{
    // A callback may make members join or leave: members are visited by index, those that join
    // wait for the next tick, and those that leave are only marked until the tick is over.
    ticking = true;
    const auto membersAtStart = members.size();
    for (size_t i = 0; i < membersAtStart; ++i)
    {
        if (members[i].timer == nullptr || --members[i].ticksLeft > 0)
            continue;
        members[i].ticksLeft = members[i].periodTicks;
        members[i].timer->timerCallback();
    }
    ticking = false;
    removeLeftMembers();
}

void TimerGroup::removeLeftMembers()
{
    members.erase (std::remove_if (members.begin(), members.end(), [] (const Member& m) { return m.timer == nullptr; }),
                   members.end());
    if (members.empty())
        stopTimer();
}
