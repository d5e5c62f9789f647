#include "editor/CreateEditor.h"
#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"
#include "support/GuiHarness.h"
#include "support/ProcessorHarness.h"
#include "ui/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

// Editors come and go while the audio thread processes (and automates the tube parameters, as
// some hosts do from there) and a third thread prepares playback. A view link left behind, a
// parameter listener not removed or an update delivered to a dead panel shows up here as a crash,
// and under AddressSanitizer as a use after free or a leak.
TEST (EditorLifecycleStress, OpensAndClosesFiftyTimesWhileAudioAndPreparationRun)
{
    DynamicsAudioProcessor processor { createPalnorEditor };
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    // A host never prepares while its audio callback runs; this lock stands for the host's own
    // ordering of the two threads, not for anything the plug-in does.
    std::mutex hostOrdering;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> preparations { 0 };

    std::thread audio ([&]
    {
        const auto programme = testing_support::makeProgramme (2, 48000, 48000.0, 2.0f, 11);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        int offset = 0;
        while (running)
        {
            {
                const std::lock_guard<std::mutex> lock (hostOrdering);
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, programme, ch, offset, 512);
                processor.processBlock (block, midi);
            }
            offset = (offset + 512) % (48000 - 512);
            const auto n = ++blocks;
            if (n % 16 == 0)
                testing_support::setPlain (processor, ParameterIds::tubeType, (float) ((n / 16) % 3));
            if (n % 24 == 0)
                testing_support::setPlain (processor, ParameterIds::tubeMakeup, (float) ((n / 24) % 2));
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::thread preparation ([&]
    {
        while (running)
        {
            {
                const std::lock_guard<std::mutex> lock (hostOrdering);
                processor.prepareToPlay (++preparations % 2 == 0 ? 48000.0 : 44100.0, 512);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // On screen where a window manager can take the windows; off-screen otherwise.
    const bool onScreen = testing_support::hasDisplay();

    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        if (onScreen)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }

        // Long enough now and then for the meter's and the editor's timers to fire.
        MessageLoop::runFor (i % 5 == 0 ? 120 : 15);
        editor.reset();

        // Messages still queued for the closed editor must find nothing to touch.
        MessageLoop::dispatchPending();
    }

    running = false;
    audio.join();
    preparation.join();

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_EQ (processor.getLoudnessView(), nullptr);
    EXPECT_EQ (processor.getWaveView(), nullptr);
    EXPECT_GT (blocks.load(), 50);
    EXPECT_GT (preparations.load(), 50);
}
