#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/BlockProcessor.h"
#include "engine/LimiterEngine.h"

#include <atomic>
#include <mutex>

// The plug-in's processor: the parameters, the saved state and the host's side of the signal path
// (`LimiterEngine`), which it feeds with the parameters' plain values and the host's blocks.
//
// Threads: `processBlock` runs on the host's audio thread and never locks or allocates.
// `parameterChanged` runs on whatever thread changed a parameter and only stores atomics.
// `prepareToPlay` and the state calls run on host threads. The GUI reads the engine's published
// values and writes its two flags from the message thread.
class DynamicsAudioProcessor;

// Makes the window for a processor (message thread); the GUI library provides it, so that the
// processor, which the command line and the tests run without any window, does not depend on it.
using EditorFactory = juce::AudioProcessorEditor* (*) (DynamicsAudioProcessor&);

class DynamicsAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener,
                               private juce::Timer
{
public:
    // Without a factory the processor has no editor.
    explicit DynamicsAudioProcessor (EditorFactory = nullptr);
    ~DynamicsAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    // The factory presets (engine/FactoryPresets.h) as programs: a VST3 host's program list, and
    // the LV2 bundle's presets, which are written from these when the bundle is built.
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram.load(); }
    // Message thread (the VST3 program change, the LV2 state restore): sets the parameters to the
    // preset's values as loading a state does; an index out of range changes nothing.
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return editorFactory != nullptr; }
    // Message thread.
    juce::AudioProcessorEditor* createEditor() override { return editorFactory != nullptr ? editorFactory (*this) : nullptr; }

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    // Audio thread: the engine's `process`.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Any thread: hands a plain parameter value to the engine.
    void parameterChanged (const juce::String& parameterID, float value) override;

    //==============================================================================
    // Message thread. The editor links its two views so that they follow preparation; the links
    // must be withdrawn before the views die. Withdrawing waits for a `prepareToPlay` that is
    // using them on another thread, so a view is never touched after withdrawal returns.
    void setViewLinks (BlockProcessor* loudness, BlockProcessor* wave);
    void withdrawViewLinks() { setViewLinks (nullptr, nullptr); }
    BlockProcessor* getLoudnessView() const;
    BlockProcessor* getWaveView() const;

    //==============================================================================
    juce::UndoManager undoManager { 3000, 30 };
    juce::AudioProcessorValueTreeState valueTreeState;

    // The signal path, its cached parameter values and the values it publishes for the meters;
    // the command line runs the same class without the processor.
    LimiterEngine engine;

    static constexpr float noMeasurement = LimiterEngine::noMeasurement;

private:
    // Tells the host the engine's latency: at once where a setting moves on the message thread
    // and otherwise within a tick of the processor's timer, since telling a host is no job for
    // the audio thread.
    void reportLatency();
    void timerCallback() override;

    const EditorFactory editorFactory;

    // Guards the view links between the editor (message thread) and `prepareToPlay` (a host
    // thread). The audio thread never takes it.
    mutable std::mutex viewLinkMutex;
    BlockProcessor* loudnessView = nullptr;
    BlockProcessor* waveView = nullptr;

    std::atomic<int> currentProgram { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsAudioProcessor)
};
