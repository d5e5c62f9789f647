#include "ui/Assets.h"
#include "ui/Footer.h"
#include "ui/TimerGroup.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // Counts its calls and the ticks they came on; may act on the group from its callback.
    struct Member : public juce::Timer
    {
        void timerCallback() override
        {
            ticks.push_back (currentTick);
            if (action)
                action();
        }

        std::vector<int> ticks;
        std::function<void()> action;
        static inline int currentTick = 0;
    };

    void runTicks (TimerGroup& group, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            ++Member::currentTick;
            group.tick();
        }
    }
}

TEST (TimerGroup, membersAreCalledEveryPeriodOnTheSameTicks)
{
    Member::currentTick = 0;
    TimerGroup group;
    Member fast, view, meter, slow;
    group.join (fast, 10);
    group.join (view, 20);
    group.join (meter, 30);
    group.join (slow, 100);

    runTicks (group, 60);

    EXPECT_EQ (fast.ticks.size(), 60u);
    EXPECT_EQ (view.ticks, (std::vector<int> { 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                                               32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60 }));
    EXPECT_EQ (meter.ticks, (std::vector<int> { 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48, 51, 54, 57, 60 }));
    EXPECT_EQ (slow.ticks, (std::vector<int> { 10, 20, 30, 40, 50, 60 }));

    group.leave (fast);
    group.leave (view);
    group.leave (meter);
    group.leave (slow);
}

TEST (TimerGroup, joiningAndLeavingFromACallbackTakeEffectCleanly)
{
    Member::currentTick = 0;
    TimerGroup group;
    Member first, second, joiner;

    // The first member, called before the second in a tick, makes the second leave: the second
    // must not be called in that tick or later. It also brings in a member, whose period starts
    // with the next tick.
    first.action = [&]
    {
        group.leave (second);
        if (! group.isMember (joiner))
            group.join (joiner, 20);
    };
    group.join (first, 30);
    group.join (second, 30);

    runTicks (group, 9);

    EXPECT_EQ (first.ticks, (std::vector<int> { 3, 6, 9 }));
    EXPECT_TRUE (second.ticks.empty());
    EXPECT_FALSE (group.isMember (second));
    EXPECT_EQ (joiner.ticks, (std::vector<int> { 5, 7, 9 }));

    // Joining again sets the new period from the next tick.
    group.join (joiner, 10);
    runTicks (group, 2);
    EXPECT_EQ (joiner.ticks, (std::vector<int> { 5, 7, 9, 10, 11 }));

    group.leave (first);
    group.leave (joiner);
}

TEST (TimerGroup, aComponentGoneFromTheEditorIsNeverCalledAgain)
{
    // The components share the group through the editor's Assets, which outlive any one of
    // them: a footer destroyed while the group ticks on must have left it.
    auto assets = std::make_shared<Assets>();
    {
        Footer footer (assets);
        EXPECT_TRUE (assets->timers.isMember (footer));
        assets->timers.tick();
    }
    assets->timers.tick(); // under AddressSanitizer, a call into the footer would be reported here
}
