#include "editor/CreateEditor.h"
#include "editor/DynamicsAudioProcessorEditor.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/ProcessorHarness.h"
#include "ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using testing_support::setPlain;

// Hosts load states and change parameters on their own threads while the audio thread runs, and
// some automate from the audio thread at the same time. Run for a bounded time, with the editor
// open on the message thread; `make tsan` runs it under ThreadSanitizer, where any data race ends
// the run. Afterwards the processor must be in a state some sequence of those calls explains.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int stressMilliseconds = 2000;

    // Saved states of a few different settings, taken before the stress begins.
    std::vector<juce::MemoryBlock> savedStates()
    {
        const struct { float threshold, ceiling, release, activation, tubeType, makeup, stereo, peak; } settings[] = {
            { 0.0f, 0.0f, 50.0f, 0.0f, 0.0f, 0.0f, 80.0f, 80.0f },
            { -12.0f, -1.0f, 5.0f, 300.0f, 1.0f, 1.0f, 0.0f, 100.0f },
            { 6.0f, -15.0f, 1000.0f, 1000.0f, 2.0f, 0.0f, 100.0f, 0.0f },
        };
        std::vector<juce::MemoryBlock> states;
        for (const auto& s : settings)
        {
            DynamicsAudioProcessor source;
            setPlain (source, ParameterIds::threshold, s.threshold);
            setPlain (source, ParameterIds::ceiling, s.ceiling);
            setPlain (source, ParameterIds::release, s.release);
            setPlain (source, ParameterIds::activation, s.activation);
            setPlain (source, ParameterIds::tubeType, s.tubeType);
            setPlain (source, ParameterIds::tubeMakeup, s.makeup);
            setPlain (source, ParameterIds::stereoLink, s.stereo);
            setPlain (source, ParameterIds::peakLink, s.peak);
            states.emplace_back();
            source.getStateInformation (states.back());
        }
        return states;
    }

    const char* const allParameters[] = {
        ParameterIds::tubeType, ParameterIds::activation, ParameterIds::release, ParameterIds::threshold,
        ParameterIds::ceiling, ParameterIds::stereoLink, ParameterIds::peakLink, ParameterIds::tubeMakeup,
    };

    // The signal path's cached values, which must follow the parameters whatever order the
    // threads' calls came in.
    std::vector<float> cachedValues (const DynamicsAudioProcessor& p)
    {
        return { p.engine.tubeType.load(), p.engine.tubeMix.load(), p.engine.tubeMakeupSwitch.load(), p.engine.makeupGain.load(),
                 p.engine.releaseMs.load(), p.engine.thresholdGain.load(), p.engine.inverseThreshold.load(), p.engine.ceilingGain.load(),
                 p.engine.stereoLinkAmount.load(), p.engine.peakLinkAmount.load(),
                 p.engine.envelopes[0].releaseCoefficient.load() };
    }
}

TEST (ThreadStress, StateLoadsAndParameterChangesBesideTheAudioThreadAndTheOpenEditor)
{
    const auto states = savedStates();

    DynamicsAudioProcessor processor { createPalnorEditor };
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> running { true };
    std::atomic<int> nonFiniteSamples { 0 };
    std::atomic<int> blocks { 0 };
    std::atomic<int> loads { 0 };

    std::thread audio ([&]
    {
        const auto programme = testing_support::makeProgramme (2, 48000, sampleRate, 4.0f, 5);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        for (int offset = 0; running; offset = (offset + blockSize) % (48000 - blockSize))
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, programme, ch, offset, blockSize);

            // Automation delivered by the audio thread, as JUCE's plug-in wrappers do.
            auto* parameter = processor.valueTreeState.getParameter (allParameters[random.nextInt (8)]);
            const auto value = random.nextFloat();
            parameter->setValue (value);
            parameter->sendValueChangedMessageToListeners (value);

            processor.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (block.getSample (ch, i)))
                        ++nonFiniteSamples;
            ++blocks;
        }
    });

    std::thread host ([&]
    {
        juce::Random random (2);
        juce::MemoryBlock saved;
        while (running)
        {
            const auto& state = states[(size_t) random.nextInt ((int) states.size())];
            processor.setStateInformation (state.getData(), (int) state.getSize());
            ++loads;
            for (int change = 0; change < 4; ++change)
            {
                auto* parameter = processor.valueTreeState.getParameter (allParameters[random.nextInt (8)]);
                parameter->setValueNotifyingHost (random.nextFloat());
            }
            processor.getStateInformation (saved);
        }
    });

    MessageLoop::runFor (stressMilliseconds);
    running = false;
    audio.join();
    host.join();
    MessageLoop::runFor (50);

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (loads.load(), 0);
    EXPECT_EQ (nonFiniteSamples.load(), 0);

    // Quiet again, one more load must leave exactly what a fresh processor makes of that state.
    processor.setStateInformation (states[1].getData(), (int) states[1].getSize());
    DynamicsAudioProcessor fresh;
    fresh.prepareToPlay (sampleRate, blockSize);
    fresh.setStateInformation (states[1].getData(), (int) states[1].getSize());
    for (auto* id : allParameters)
        EXPECT_EQ (processor.valueTreeState.getParameter (id)->getValue(),
                   fresh.valueTreeState.getParameter (id)->getValue()) << id;
    EXPECT_EQ (cachedValues (processor), cachedValues (fresh));
}
