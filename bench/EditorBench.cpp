#include "bench/Programmes.h"

#include "editor/CreateEditor.h"
#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <pthread.h>
#include <thread>
#include <vector>

// The editor's cost while it is shown: the time from creating it to its first painted frame, and,
// with the processor fed in real time by a thread of this benchmark, the time spent painting, the
// message thread's CPU time and that of every thread but the feed (the framework's timer thread
// wakes the editor's timers), each per second of wall time. The script that drives the run has a
// cost of its own, so stretches with audio but without the editor, the same script and window,
// are the reference: the editor's cost is what the process spends beyond it. Stretches with and
// without the editor alternate, the editor built anew for each, and the medians are reported, so
// that a machine whose load drifts moves both sides of a pair alike. One stretch runs with the
// editor shown and no audio. The frames are drawn twice, by this process into an image and by the
// X server onto the screen, so the X server's CPU time over the same stretches is counted too,
// when it runs on this machine (read from /proc), and the editor's cost is given with and without
// it. Needs a display (CI's Xvfb will do); says so and stops without.
namespace
{
    using Clock = std::chrono::steady_clock;

    double cpuSeconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    double threadCpuSeconds() { return cpuSeconds (CLOCK_THREAD_CPUTIME_ID); }

    // The X server of $DISPLAY when it runs on this machine: the process whose program is an X
    // server and whose arguments name the display. Its CPU time, user and system, in seconds.
    struct XServerClock
    {
        XServerClock()
        {
            const auto* display = std::getenv ("DISPLAY");
            if (display == nullptr || display[0] != ':')
                return;
            const std::string displayName = std::string (display).substr (0, std::string (display).find ('.'));
            for (const auto& entry : std::filesystem::directory_iterator ("/proc", std::filesystem::directory_options::skip_permission_denied))
            {
                std::ifstream cmdline (entry.path() / "cmdline");
                std::vector<std::string> arguments;
                for (std::string argument; std::getline (cmdline, argument, '\0');)
                    arguments.push_back (argument);
                if (arguments.empty())
                    continue;
                const auto program = std::filesystem::path (arguments[0]).filename().string();
                if ((program == "Xvfb" || program == "Xorg" || program == "X" || program == "Xwayland")
                    && std::find (arguments.begin() + 1, arguments.end(), displayName) != arguments.end())
                {
                    statPath = entry.path() / "stat";
                    return;
                }
            }
        }

        bool found() const { return ! statPath.empty(); }

        double seconds() const
        {
            if (! found())
                return 0.0;
            std::ifstream stat (statPath);
            std::string line;
            std::getline (stat, line);
            // Fields after the command name in parentheses, which may hold spaces: utime and stime
            // are the 14th and 15th fields of the line.
            std::istringstream fields (line.substr (line.rfind (')') + 2));
            std::string field;
            double ticks = 0.0;
            for (int index = 3; fields >> field && index <= 15; ++index)
                if (index >= 14)
                    ticks += std::stod (field);
            return ticks / (double) sysconf (_SC_CLK_TCK);
        }

        std::filesystem::path statPath;
    };

    const XServerClock xServer;

    // The editor's parent in the window; counts the frames painted and times them. The window
    // paints on the framework's own schedule, as in a host: a frame's painting starts when the
    // window asks this component's look and feel for a graphics context and ends when this
    // component has painted over its children.
    struct TimedFrame : public juce::Component
    {
        struct Timing : public juce::LookAndFeel_V4
        {
            std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                                  const juce::RectangleList<int>& region) override
            {
                frameStart = Clock::now();
                return LookAndFeel_V4::createGraphicsContext (image, origin, region);
            }

            Clock::time_point frameStart;
        };

        TimedFrame() { setLookAndFeel (&timing); }
        ~TimedFrame() override { setLookAndFeel (nullptr); }

        void paintOverChildren (juce::Graphics&) override
        {
            const auto end = Clock::now();
            const auto seconds = std::chrono::duration<double> (end - timing.frameStart).count();
            if (getNumChildComponents() > 0 && ! editorPainted)
            {
                editorPainted = true;
                firstFrame = end;
                firstFrameSeconds = seconds;
            }
            ++frames;
            paintSeconds += seconds;
        }

        Timing timing;
        Clock::time_point firstFrame;
        double paintSeconds = 0.0, firstFrameSeconds = 0.0;
        int frames = 0;
        bool editorPainted = false; // since the last editor was added
    };

    // Plays a programme through the processor in 512-sample blocks at the pace of 48 kHz.
    struct RealTimeFeed
    {
        explicit RealTimeFeed (DynamicsAudioProcessor& p) : processor (p)
        {
            thread = std::thread ([this]
            {
                const auto& programme = Programmes::music (48000.0);
                juce::AudioBuffer<float> block (2, 512);
                juce::MidiBuffer midi;
                auto next = Clock::now();
                for (int position = 0; running.load(); position += 512)
                {
                    if (position + 512 > programme.getNumSamples())
                        position = 0;
                    for (int ch = 0; ch < 2; ++ch)
                        block.copyFrom (ch, 0, programme, ch, position, 512);
                    processor.processBlock (block, midi);
                    next += std::chrono::microseconds (10667);
                    std::this_thread::sleep_until (next);
                }
            });
        }

        ~RealTimeFeed()
        {
            running = false;
            thread.join();
        }

        double cpuSecondsSoFar()
        {
            clockid_t clock {};
            return pthread_getcpuclockid (thread.native_handle(), &clock) == 0 ? cpuSeconds (clock) : 0.0;
        }

        DynamicsAudioProcessor& processor;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    // Counters at the start of a measured stretch, and what they became per second at its end.
    struct Stretch
    {
        struct Rates
        {
            double painting, messageThread, process; // fractions of a core
            double framesPerSecond;
            double xServer; // fraction of a core, 0 where the X server could not be read
        };

        Stretch (const TimedFrame& f, RealTimeFeed* feedToLeaveOut)
            : frame (f), feed (feedToLeaveOut), paint (f.paintSeconds), frames (f.frames),
              messageThread (threadCpuSeconds()), process (processCpuSeconds()), xServerSeconds (xServer.seconds()),
              start (Clock::now()) {}

        Rates rates() const
        {
            const auto wall = std::chrono::duration<double> (Clock::now() - start).count();
            return { (frame.paintSeconds - paint) / wall, (threadCpuSeconds() - messageThread) / wall,
                     (processCpuSeconds() - process) / wall, (frame.frames - frames) / wall,
                     (xServer.seconds() - xServerSeconds) / wall };
        }

        static void print (const char* what, const Rates& r)
        {
            std::printf ("%-28s painting %5.2f %% of a core; message thread %5.2f %%; all but the feed %5.2f %%; %5.1f frames per s; "
                         "X server %5.2f %%\n",
                         what, 100.0 * r.painting, 100.0 * r.messageThread, 100.0 * r.process, r.framesPerSecond, 100.0 * r.xServer);
        }

        // Every thread's CPU time but the audio feed's, which plays the host's part.
        double processCpuSeconds() const
        {
            return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - (feed != nullptr ? feed->cpuSecondsSoFar() : 0.0);
        }

        const TimedFrame& frame;
        RealTimeFeed* feed;
        double paint;
        int frames;
        double messageThread, process, xServerSeconds;
        Clock::time_point start;
    };

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
    }

    // Runs the measurement on the message thread's own loop: the editor opened, pairs of
    // stretches with it shown and with it taken out (the reference), audio running in both, and
    // once a stretch with it shown and no audio; then stops the loop.
    struct Script : public juce::Timer
    {
        static constexpr int pairs = 5;
        static constexpr auto stretchLength = std::chrono::seconds (5);

        Script (TimedFrame& f, DynamicsAudioProcessor& p) : frame (f), processor (p)
        {
            openEditor();
            startTimer (50);
        }

        ~Script() override { closeEditor(); }

        void timerCallback() override
        {
            const auto elapsed = Clock::now() - phaseStart;
            if (phase == Phase::opening && frame.editorPainted)
            {
                const auto toFrame = std::chrono::duration<double, std::milli> (frame.firstFrame - created).count();
                if (openings.empty())
                    std::printf ("first opening: %.1f ms to build the editor, %.1f ms to the first painted frame (painting it: %.1f ms)\n",
                                 buildMs, toFrame, 1000.0 * frame.firstFrameSeconds);
                openings.push_back (toFrame);
                feed = std::make_unique<RealTimeFeed> (processor);
                startStretch (Phase::shown);
            }
            else if (phase == Phase::shown && elapsed > stretchLength)
            {
                shown.push_back (stretch->rates());
                feed.reset();
                if (shown.size() == 1)
                {
                    startStretch (Phase::shownWithoutAudio);
                    return;
                }
                startReference();
            }
            else if (phase == Phase::shownWithoutAudio && elapsed > stretchLength)
            {
                withoutAudio = stretch->rates();
                startReference();
            }
            else if (phase == Phase::reference && elapsed > stretchLength)
            {
                references.push_back (stretch->rates());
                feed.reset();
                if (references.size() < (size_t) pairs)
                {
                    openEditor();
                    return;
                }
                report();
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        void openEditor()
        {
            created = Clock::now();
            editor.reset (processor.createEditor());
            buildMs = std::chrono::duration<double, std::milli> (Clock::now() - created).count();
            frame.editorPainted = false;
            frame.setSize (editor->getWidth(), editor->getHeight());
            frame.addAndMakeVisible (*editor);
            phase = Phase::opening;
        }

        void closeEditor()
        {
            if (editor == nullptr)
                return;
            frame.removeChildComponent (editor.get());
            processor.editorBeingDeleted (editor.get());
            editor.reset();
            frame.repaint();
        }

        void startReference()
        {
            closeEditor();
            feed = std::make_unique<RealTimeFeed> (processor);
            startStretch (Phase::reference);
        }

        void report() const
        {
            std::vector<double> costs, costsWithXServer, painting, messageThread, frames, reopenings (openings.begin() + 1, openings.end());
            for (size_t i = 0; i < shown.size(); ++i)
            {
                costs.push_back (shown[i].process - references[i].process);
                costsWithXServer.push_back (costs.back() + shown[i].xServer - references[i].xServer);
                painting.push_back (shown[i].painting);
                messageThread.push_back (shown[i].messageThread - references[i].messageThread);
                frames.push_back (shown[i].framesPerSecond);
            }
            std::printf ("reopening (median of %zu): %.1f ms to the first painted frame\n", reopenings.size(), median (reopenings));
            Stretch::print ("shown, no audio", withoutAudio);
            Stretch::print ("shown, audio (first pair)", shown.front());
            Stretch::print ("reference (first pair)", references.front());
            std::printf ("the editor's cost, audio running, median of %d pairs of %d s: %.2f %% of a core "
                         "(all threads but the feed, beyond the reference; pairs from %.2f to %.2f %%); "
                         "message thread %.2f %%; painting %.2f %%; %.1f frames per s\n",
                         pairs, (int) stretchLength.count(), 100.0 * median (costs),
                         100.0 * *std::min_element (costs.begin(), costs.end()), 100.0 * *std::max_element (costs.begin(), costs.end()),
                         100.0 * median (messageThread), 100.0 * median (painting), median (frames));

            if (xServer.found())
                std::printf ("the editor's cost with the X server's work for its frames: %.2f %% of a core (pairs from %.2f to %.2f %%)\n",
                             100.0 * median (costsWithXServer),
                             100.0 * *std::min_element (costsWithXServer.begin(), costsWithXServer.end()),
                             100.0 * *std::max_element (costsWithXServer.begin(), costsWithXServer.end()));
            else
                std::printf ("the X server of this display is not a process of this machine: its work is not counted\n");

            // The target holds for everything the frames cost, the X server's share included where it can be read.
            const auto totalCost = median (xServer.found() ? costsWithXServer : costs);
            const auto verdict = [] (bool met) { return met ? "met" : "NOT MET"; };
            std::printf ("targets: the editor's cost%s %.2f %% (target <= 2 %%: %s); the first opening's first frame %.1f ms (target < 50 ms: %s)\n",
                         xServer.found() ? " with the X server" : "", 100.0 * totalCost, verdict (totalCost <= 0.02),
                         openings.front(), verdict (openings.front() < 50.0));
        }

        enum class Phase { opening, shown, shownWithoutAudio, reference };

        void startStretch (Phase next)
        {
            stretch = std::make_unique<Stretch> (frame, feed.get());
            phaseStart = Clock::now();
            phase = next;
        }

        TimedFrame& frame;
        DynamicsAudioProcessor& processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        Clock::time_point created, phaseStart;
        double buildMs = 0.0;
        std::unique_ptr<RealTimeFeed> feed;
        std::unique_ptr<Stretch> stretch;
        std::vector<Stretch::Rates> shown, references;
        std::vector<double> openings;
        Stretch::Rates withoutAudio {};
        Phase phase = Phase::opening;
    };
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::printf ("editor benchmark: no display, skipped\n");
        return 0;
    }

    DynamicsAudioProcessor processor { createPalnorEditor };
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto* parameter = processor.valueTreeState.getParameter (ParameterIds::threshold);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (-6.0f));
    Programmes::music (48000.0); // built before any timing

    TimedFrame frame;
    frame.setSize (900, 520);
    frame.setOpaque (true);
    {
        Script script (frame, processor);
        frame.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        frame.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}
