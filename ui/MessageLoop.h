#pragma once

#include <juce_events/juce_events.h>

// For programs that own the message thread but do not run an application's event loop (the
// command-line tool, the tests): runs the message loop for a while, so that timers fire and
// asynchronous updates arrive.
namespace MessageLoop
{
    // Message thread. Dispatches messages until `milliseconds` have passed by the system clock.
    void runFor (int milliseconds);

    // Message thread. Dispatches what is already queued, then returns.
    void dispatchPending();
}
