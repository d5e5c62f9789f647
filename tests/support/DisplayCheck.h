#pragma once

#include <string>

// Whether an X display can host the tests' windows, without JUCE, so that the tests' own LV2
// host asks the same question as the tests that link the framework.
namespace testing_support
{
    // Why the display named (":99") cannot host windows; empty when it can. An X server must
    // accept the connection and a window manager must announce itself as EWMH asks, through
    // _NET_SUPPORTING_WM_CHECK on the root window naming a window that names itself.
    std::string whyXDisplayIsUnusable (const std::string& displayName);
}
