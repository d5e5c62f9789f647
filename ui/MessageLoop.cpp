#include "ui/MessageLoop.h"

namespace juce
{
    // JUCE's own dispatcher behind MessageManager::runDispatchLoopUntil, which this build leaves
    // out (no modal loops in a plug-in); Linux and Windows define it.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

void MessageLoop::runFor (int milliseconds)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    while (juce::Time::getMillisecondCounterHiRes() < end);
}

void MessageLoop::dispatchPending()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
