#include "editor/CreateEditor.h"
#include "editor/DynamicsAudioProcessorEditor.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/AudioThreadWatch.h"
#include "support/ProcessorHarness.h"
#include "ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing_support::AudioThreadCounts;
using testing_support::AudioThreadWatch;

// What a host's audio thread does in one process call, as JUCE's VST3 and LV2 wrappers do it:
// the automated parameter values are set and announced to the parameter's listeners, then the
// block is processed. An open editor's sliders and buttons must follow that automation without
// locking or allocating on this thread.
namespace
{
    constexpr int preparedBlockSize = 512;

    // Automation cycles through these changes, one per block. Activation stays as the case sets
    // it, so that saturation is off or on throughout; the oversampling and True Peak, whose
    // controls sit in the settings window, move while audio runs.
    struct Change
    {
        const char* id;
        float plainValue;
    };

    const Change automation[] = {
        { ParameterIds::tubeType, 1.0f },   { ParameterIds::threshold, -6.0f },
        { ParameterIds::tubeMakeup, 1.0f }, { ParameterIds::ceiling, -1.0f },
        { ParameterIds::release, 120.0f },  { ParameterIds::tubeType, 2.0f },
        { ParameterIds::stereoLink, 30.0f }, { ParameterIds::peakLink, 60.0f },
        { ParameterIds::tubeMakeup, 0.0f }, { ParameterIds::tubeType, 0.0f },
        { ParameterIds::threshold, 0.0f },  { ParameterIds::ceiling, 0.0f },
        { ParameterIds::release, 50.0f },   { ParameterIds::stereoLink, 80.0f },
        { ParameterIds::oversampling, 2.0f }, { ParameterIds::tubeType, 1.0f },
        { ParameterIds::oversampling, 1.0f }, { ParameterIds::threshold, -3.0f },
        { ParameterIds::oversampling, 0.0f }, { ParameterIds::truePeak, 1.0f },
        { ParameterIds::release, 80.0f },   { ParameterIds::truePeak, 0.0f },
    };

    void deliverAsHostAutomation (juce::AudioProcessorValueTreeState& parameters, const Change& change)
    {
        auto* parameter = parameters.getParameter (change.id);
        const auto normalised = parameter->convertTo0to1 (change.plainValue);
        parameter->setValue (normalised);
        parameter->sendValueChangedMessageToListeners (normalised);
    }

    // The same parameters with nothing of the plug-in's listening: what the framework alone
    // takes to announce a change. Its locks (the parameter's listener lock and the parameter
    // tree's adapter lock) are the framework's and are the same with or without the plug-in.
    struct FrameworkOnlyProcessor : public juce::AudioProcessor
    {
        FrameworkOnlyProcessor() : parameters (*this, nullptr, stateTreeType, createParameterLayout()) {}

        const juce::String getName() const override { return "framework only"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioProcessorValueTreeState parameters;
    };

    struct Case
    {
        double sampleRate;
        int blockSize;
        bool saturation;
        bool editorOpen;
    };

    std::string describe (const Case& c)
    {
        return juce::String::formatted ("%g Hz, blocks of %d (prepared %d), saturation %s, editor %s",
                                        c.sampleRate, c.blockSize, preparedBlockSize,
                                        c.saturation ? "on" : "off", c.editorOpen ? "open" : "closed")
            .toStdString();
    }

    int blocksFor (int blockSize)
    {
        // Every change of the cycle several times, and at least 8192 samples.
        return juce::jmax (3 * (int) std::size (automation), 8192 / blockSize);
    }

    AudioThreadCounts frameworkCountsFor (int numBlocks)
    {
        FrameworkOnlyProcessor reference;
        AudioThreadCounts counts;
        std::thread audio ([&]
        {
            for (int block = 0; block < numBlocks; ++block)
            {
                AudioThreadWatch watch;
                deliverAsHostAutomation (reference.parameters, automation[block % std::size (automation)]);
                counts.allocations += watch.counts().allocations;
                counts.frees += watch.counts().frees;
                counts.locks += watch.counts().locks;
            }
        });
        audio.join();
        return counts;
    }

    // Runs the process calls on their own thread while this (message) thread runs the editor's
    // timers, and returns what the audio thread did inside the calls.
    AudioThreadCounts countInsideProcessCalls (const Case& c)
    {
        DynamicsAudioProcessor processor { createPalnorEditor };
        processor.setPlayConfigDetails (2, 2, c.sampleRate, preparedBlockSize);
        processor.prepareToPlay (c.sampleRate, preparedBlockSize);
        testing_support::setPlain (processor, ParameterIds::activation, c.saturation ? 300.0f : 0.0f);

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (c.editorOpen)
            editor.reset (processor.createEditorIfNeeded());

        const auto numBlocks = blocksFor (c.blockSize);
        auto programme = testing_support::makeProgramme (2, c.blockSize * numBlocks, c.sampleRate, 4.0f, 7);
        juce::AudioBuffer<float> block (2, c.blockSize);
        juce::MidiBuffer midi;

        AudioThreadCounts counts;
        std::atomic<bool> finished { false };
        std::thread audio ([&]
        {
            for (int n = 0; n < numBlocks; ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, programme, ch, n * c.blockSize, c.blockSize);

                AudioThreadWatch watch;
                deliverAsHostAutomation (processor.valueTreeState, automation[n % std::size (automation)]);
                processor.processBlock (block, midi);
                counts.allocations += watch.counts().allocations;
                counts.frees += watch.counts().frees;
                counts.locks += watch.counts().locks;
            }
            finished = true;
        });

        while (! finished)
            MessageLoop::runFor (5);
        audio.join();
        MessageLoop::dispatchPending();
        return counts;
    }
}

TEST (AudioThreadSafety, ProcessCallsWithAutomationNeitherAllocateNorLockBeyondTheFramework)
{
    if (! AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "sanitizer build: allocations and locks are not counted";

    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    // 4096 and 8192 are longer than the block the processor was prepared for.
    const int blockSizes[] = { 1, 7, 64, 512, 513, 4096, 8192 };

    for (const auto rate : rates)
        for (const auto blockSize : blockSizes)
            for (const bool saturation : { false, true })
                for (const bool editorOpen : { false, true })
                {
                    const Case c { rate, blockSize, saturation, editorOpen };
                    const auto counts = countInsideProcessCalls (c);
                    const auto framework = frameworkCountsFor (blocksFor (blockSize));

                    EXPECT_EQ (counts.allocations, 0) << describe (c);
                    EXPECT_EQ (counts.frees, 0) << describe (c);
                    // Every lock taken is one the framework takes to announce the change itself;
                    // the plug-in's processor and editor add none.
                    EXPECT_EQ (counts.locks - framework.locks, 0) << describe (c);
                    EXPECT_TRUE (framework.allocations == 0 && framework.frees == 0) << describe (c);
                }
}

// The counting itself: without it the test above would pass on anything.
TEST (AudioThreadSafety, WatchCountsAllocationsFreesAndLocksOfItsOwnThreadOnly)
{
    if (! AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "sanitizer build: allocations and locks are not counted";

    std::mutex mutex;
    juce::CriticalSection criticalSection;
    AudioThreadWatch watch;

    // Through volatile pointers, which the compiler may not optimise a pair of calls away from.
    void* volatile raw = std::malloc (16);
    std::free (raw);
    int* volatile owned = new int (3);
    delete owned;
    { const std::lock_guard<std::mutex> lock (mutex); }
    { const juce::ScopedLock lock (criticalSection); }
    EXPECT_EQ (watch.counts().allocations, 2);
    EXPECT_EQ (watch.counts().frees, 2);
    EXPECT_EQ (watch.counts().locks, 2);

    // A hundred allocations on another thread do not show here; starting that thread does.
    const auto beforeOtherThread = watch.counts().allocations;
    std::thread other ([]
    {
        for (int i = 0; i < 100; ++i)
            std::make_unique<int> (i).reset();
    });
    other.join();
    EXPECT_LT (watch.counts().allocations - beforeOtherThread, 100);
}
