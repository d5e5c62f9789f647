#include "support/GuiHarness.h"

#include <gtest/gtest.h>

// Window tests on a display without a window manager skip instead of ending the test binary with
// an X error. Each case starts its own Xvfb, so it needs no display of its own.
namespace
{
    // An Xvfb of its own; stopped (by its process id) on destruction. Never on a low display
    // number: JUCE falls back to ":0.0" without $DISPLAY, so test processes running beside this
    // one would take a server on :0 for theirs and fail when it goes.
    struct VirtualDisplay
    {
        VirtualDisplay()
        {
            const auto first = 300 + (int) (juce::Time::getMillisecondCounter() % 400);
            for (int number = first; number < first + 20 && name.isEmpty(); ++number)
            {
                if (! server.start ({ "sh", "-c", "exec Xvfb :" + juce::String (number) + " -displayfd 1 -nolisten tcp "
                                                  "-screen 0 640x480x24 2>/dev/null" },
                                    juce::ChildProcess::wantStdOut))
                    return;

                // Xvfb writes its display number once it accepts connections, and ends at once
                // when the number is taken.
                char digits[16] = {};
                int length = 0;
                while (length < 15 && server.readProcessOutput (digits + length, 1) == 1 && digits[length] != '\n')
                    ++length;
                if (length > 0 && digits[length] == '\n')
                    name = ":" + juce::String (digits, (size_t) length);
                else
                    server.kill();
            }
        }

        ~VirtualDisplay()
        {
            if (windowManager.isRunning())
                windowManager.kill();
            server.kill();
        }

        // matchbox, as CI runs it; false when it is not installed or does not announce itself.
        bool startWindowManager()
        {
            if (! windowManager.start ({ "sh", "-c", "DISPLAY=" + name + " exec matchbox-window-manager "
                                                           "-use_titlebar no >/dev/null 2>&1" }, 0))
                return false;
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                if (testing_support::whyDisplayIsUnusable (name).isEmpty())
                    return true;
                juce::Thread::sleep (50);
            }
            return false;
        }

        juce::ChildProcess server, windowManager;
        juce::String name;
    };
}

TEST (DisplayGuard, WithoutAWindowManagerWindowTestsSkipAndSayWhy)
{
    VirtualDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "Xvfb is not available";

    const auto reason = testing_support::whyDisplayIsUnusable (display.name);
    EXPECT_TRUE (reason.startsWith ("no window manager on " + display.name)) << reason;

    // This binary's own window test, run on that display: it skips, and the binary ends well.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    // Under AddressSanitizer, what Xlib still holds when JUCE unloads it would read as leaks.
    ASSERT_TRUE (child.start ({ "env", "DISPLAY=" + display.name, "ASAN_OPTIONS=detect_leaks=0", self,
                                "--gtest_filter=HeaderBar.cogAndCloseButtonShowAndHideTheSettingsWindow" }));
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  SKIPPED ]")) << output;
    EXPECT_TRUE (output.contains ("no window manager on " + display.name)) << output;
}

TEST (DisplayGuard, NamesWhatIsMissing)
{
    EXPECT_EQ (testing_support::whyDisplayIsUnusable ({}), "no display: $DISPLAY is not set");
    EXPECT_TRUE (testing_support::whyDisplayIsUnusable (":4321").startsWith ("cannot open the X display :4321"));

    VirtualDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "Xvfb is not available";
    if (! display.startWindowManager())
        GTEST_SKIP() << "matchbox-window-manager is not available";
    EXPECT_EQ (testing_support::whyDisplayIsUnusable (display.name), "");
}
