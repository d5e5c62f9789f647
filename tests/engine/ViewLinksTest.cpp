/*
 * Checks that DynamicsAudioProcessor::prepareToPlay passes the rate and block size to the two
 * views given to setViewLinks, and stops passing them after withdrawViewLinks. It also checks that
 * withdrawViewLinks, called while another thread's preparation is inside a view, returns only
 * after that preparation is done. RecordingView records each call and sleeps inside it, so that
 * the two threads are sure to overlap.
 */
#include "plugin/DynamicsAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    struct RecordingView : public BlockProcessor
    {
        void prepareToPlay (double sampleRate, int blockSize) override
        {
            // Set before the sleep, so the test thread can see that the preparation is inside the
            // view. `finished` is set only after every other store.
            entered = true;
            // Stay inside long enough for a withdrawal on another thread to overlap.
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            lastSampleRate = sampleRate;
            lastBlockSize = blockSize;
            ++calls;
            finished = true;
        }

        // These are atomic because the host thread writes them while the test thread reads them.
        // The two plain fields are read only after the call has returned on the same thread.
        std::atomic<bool> entered { false }, finished { false };
        std::atomic<int> calls { 0 };
        double lastSampleRate = 0;
        int lastBlockSize = 0;
    };
}

TEST (ViewLinks, preparationReachesLinkedViewsAndNothingElse)
{
    DynamicsAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512); // no views: nothing to touch

    RecordingView loudness, wave;
    processor.setViewLinks (&loudness, &wave);
    processor.prepareToPlay (96000.0, 128);
    EXPECT_EQ (loudness.lastSampleRate, 96000.0);
    EXPECT_EQ (wave.lastBlockSize, 128);

    processor.withdrawViewLinks();
    // Both views still count one call after this preparation, which shows that withdrawn views are
    // no longer prepared.
    processor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (loudness.calls, 1);
    EXPECT_EQ (wave.calls, 1);
    EXPECT_EQ (processor.getLoudnessView(), nullptr);
}

TEST (ViewLinks, withdrawalWaitsForAPreparationThatIsUsingTheViews)
{
    DynamicsAudioProcessor processor;
    auto loudness = std::make_unique<RecordingView>();
    auto wave = std::make_unique<RecordingView>();
    processor.setViewLinks (loudness.get(), wave.get());

    std::thread host ([&] { processor.prepareToPlay (48000.0, 512); });
    // Spin until the host thread's preparation is inside the loudness view. Only then does
    // withdrawal have a user to wait for.
    while (! loudness->entered)
        std::this_thread::yield();

    processor.withdrawViewLinks();
    // Once withdrawal returns the views may die: the preparation must be done with them.
    EXPECT_TRUE (loudness->finished);
    EXPECT_TRUE (wave->finished);
    // Destroying the views here is only sound if nothing reaches them after withdrawal has
    // returned.
    loudness.reset();
    wave.reset();
    host.join();
}
