#include "bench/Programmes.h"

#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

// The editor's cost while it is shown: the time from creating it to its first painted frame, and,
// over ten seconds of wall time with the processor fed in real time by a thread of this benchmark
// (and ten more with no audio), the time spent painting and the message thread's whole CPU time,
// each per second of wall time. Needs a display (CI's Xvfb will do); says so and stops without.
namespace
{
    using Clock = std::chrono::steady_clock;

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    // The editor's parent in the window; counts the frames painted. The painting itself is
    // timed around the peer's `performAnyPendingRepaintsNow`, which the script calls every few
    // milliseconds, so that (almost) every repaint happens, painted and shown, inside that call.
    struct TimedFrame : public juce::Component
    {
        void paintOverChildren (juce::Graphics&) override
        {
            if (frames++ == 0)
                firstFrame = Clock::now();
        }

        void paintPending()
        {
            if (auto* peer = getPeer())
            {
                const auto start = Clock::now();
                peer->performAnyPendingRepaintsNow();
                paintSeconds += std::chrono::duration<double> (Clock::now() - start).count();
            }
        }

        Clock::time_point firstFrame;
        double paintSeconds = 0.0;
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

        DynamicsAudioProcessor& processor;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    // Counters at the start of a measured stretch, and what they became per second at its end.
    struct Stretch
    {
        explicit Stretch (const TimedFrame& f)
            : frame (f), paint (f.paintSeconds), frames (f.frames), cpu (threadCpuSeconds()), start (Clock::now()) {}

        void print (const char* what) const
        {
            const auto wall = std::chrono::duration<double> (Clock::now() - start).count();
            const auto painting = (frame.paintSeconds - paint) / wall;
            std::printf ("%-22s painting %6.2f ms per s (%5.2f %% of a core); message thread %5.2f %% of a core; %5.1f frames per s\n",
                         what, 1000.0 * painting, 100.0 * painting, 100.0 * (threadCpuSeconds() - cpu) / wall,
                         (frame.frames - frames) / wall);
        }

        const TimedFrame& frame;
        double paint;
        int frames;
        double cpu;
        Clock::time_point start;
    };

    // Runs the measurement on the message thread's own loop: first frame, ten seconds with audio,
    // ten without, then stops the loop.
    struct Script : public juce::Timer
    {
        Script (TimedFrame& f, DynamicsAudioProcessor& p, Clock::time_point c) : frame (f), processor (p), created (c)
        {
            startTimer (4);
        }

        void timerCallback() override
        {
            frame.paintPending();
            const auto now = Clock::now();
            if (phase == 0 && frame.frames > 0)
            {
                std::printf ("time to the first painted frame: %.1f ms\n",
                             std::chrono::duration<double, std::milli> (frame.firstFrame - created).count());
                feed = std::make_unique<RealTimeFeed> (processor);
                stretch = std::make_unique<Stretch> (frame);
                phaseStart = now;
                phase = 1;
            }
            else if (phase == 1 && now - phaseStart > std::chrono::seconds (10))
            {
                stretch->print ("shown, audio running");
                feed.reset();
                stretch = std::make_unique<Stretch> (frame);
                phaseStart = now;
                phase = 2;
            }
            else if (phase == 2 && now - phaseStart > std::chrono::seconds (10))
            {
                stretch->print ("shown, no audio");
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        TimedFrame& frame;
        DynamicsAudioProcessor& processor;
        Clock::time_point created, phaseStart;
        std::unique_ptr<RealTimeFeed> feed;
        std::unique_ptr<Stretch> stretch;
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
    frame.setSize (editor->getWidth(), editor->getHeight());
    frame.addAndMakeVisible (*editor);
    frame.setOpaque (true);
    frame.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    frame.setVisible (true);
    {
        Script script (frame, processor, created);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    frame.removeChildComponent (editor.get());
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    return 0;
}
