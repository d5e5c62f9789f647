#include "bench/Programmes.h"

#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <thread>

// The editor's cost while it is shown: the time from creating it to its first painted frame, and,
// over ten seconds of wall time with the processor fed in real time by a thread of this benchmark
// (and ten more with no audio), the time spent painting, the message thread's CPU time and that
// of every thread but the feed (the framework's timer thread wakes the editor's timers), each
// per second of wall time. The script that drives the run has a cost of its own, so ten more
// seconds with audio but without the editor, the same script and window, are the reference: the
// editor's cost is what the process spends beyond it. Needs a display (CI's Xvfb will do); says
// so and stops without.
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
            if (frames++ == 0)
            {
                firstFrame = end;
                firstFrameSeconds = seconds;
            }
            paintSeconds += seconds;
        }

        Timing timing;
        Clock::time_point firstFrame;
        double paintSeconds = 0.0, firstFrameSeconds = 0.0;
        int frames = 0;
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
        };

        Stretch (const TimedFrame& f, RealTimeFeed* feedToLeaveOut)
            : frame (f), feed (feedToLeaveOut), paint (f.paintSeconds), frames (f.frames),
              messageThread (threadCpuSeconds()), process (processCpuSeconds()), start (Clock::now()) {}

        Rates rates() const
        {
            const auto wall = std::chrono::duration<double> (Clock::now() - start).count();
            return { (frame.paintSeconds - paint) / wall, (threadCpuSeconds() - messageThread) / wall,
                     (processCpuSeconds() - process) / wall, (frame.frames - frames) / wall };
        }

        static void print (const char* what, const Rates& r)
        {
            std::printf ("%-28s painting %5.2f %% of a core; message thread %5.2f %%; all but the feed %5.2f %%; %5.1f frames per s\n",
                         what, 100.0 * r.painting, 100.0 * r.messageThread, 100.0 * r.process, r.framesPerSecond);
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
        double messageThread, process;
        Clock::time_point start;
    };

    // Runs the measurement on the message thread's own loop: first frame, ten seconds with audio,
    // ten without, ten with audio but the editor taken out (the reference), then stops the loop.
    struct Script : public juce::Timer
    {
        Script (TimedFrame& f, std::unique_ptr<juce::AudioProcessorEditor>& e, DynamicsAudioProcessor& p, Clock::time_point c)
            : frame (f), editor (e), processor (p), created (c)
        {
            startTimer (50);
        }

        void timerCallback() override
        {
            const auto now = Clock::now();
            const auto elapsed = now - phaseStart;
            if (phase == 0 && frame.frames > 0)
            {
                std::printf ("time to the first painted frame: %.1f ms (painting it: %.1f ms)\n",
                             std::chrono::duration<double, std::milli> (frame.firstFrame - created).count(),
                             1000.0 * frame.firstFrameSeconds);
                feed = std::make_unique<RealTimeFeed> (processor);
                startStretch (1);
            }
            else if (phase == 1 && elapsed > std::chrono::seconds (10))
            {
                withAudio = stretch->rates();
                Stretch::print ("shown, audio running", withAudio);
                feed.reset();
                startStretch (2);
            }
            else if (phase == 2 && elapsed > std::chrono::seconds (10))
            {
                Stretch::print ("shown, no audio", stretch->rates());
                frame.removeChildComponent (editor.get());
                processor.editorBeingDeleted (editor.get());
                editor.reset();
                frame.repaint();
                feed = std::make_unique<RealTimeFeed> (processor);
                startStretch (3);
            }
            else if (phase == 3 && elapsed > std::chrono::seconds (10))
            {
                const auto reference = stretch->rates();
                Stretch::print ("reference: no editor, audio", reference);
                std::printf ("the editor's cost, audio running: %.2f %% of a core (all threads but the feed, beyond the reference); painting %.2f %%\n",
                             100.0 * (withAudio.process - reference.process), 100.0 * withAudio.painting);
                feed.reset();
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        void startStretch (int nextPhase)
        {
            stretch = std::make_unique<Stretch> (frame, feed.get());
            phaseStart = Clock::now();
            phase = nextPhase;
        }

        TimedFrame& frame;
        std::unique_ptr<juce::AudioProcessorEditor>& editor;
        DynamicsAudioProcessor& processor;
        Clock::time_point created, phaseStart;
        std::unique_ptr<RealTimeFeed> feed;
        std::unique_ptr<Stretch> stretch;
        Stretch::Rates withAudio {};
        int phase = 0;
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

    DynamicsAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto* parameter = processor.valueTreeState.getParameter (ParameterIds::threshold);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (-6.0f));
    Programmes::music (48000.0); // built before any timing

    TimedFrame frame;
    const auto created = Clock::now();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    std::printf ("time to build the editor: %.1f ms\n", std::chrono::duration<double, std::milli> (Clock::now() - created).count());
    frame.setSize (editor->getWidth(), editor->getHeight());
    frame.addAndMakeVisible (*editor);
    frame.setOpaque (true);
    frame.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    frame.setVisible (true);
    {
        Script script (frame, editor, processor, created);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    if (editor != nullptr)
    {
        frame.removeChildComponent (editor.get());
        processor.editorBeingDeleted (editor.get());
    }
    return 0;
}
