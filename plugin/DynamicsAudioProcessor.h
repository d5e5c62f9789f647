#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/BlockProcessor.h"
#include "engine/EnvelopeFollower.h"
#include "engine/SaturationOversampler.h"
#include "engine/TruePeakLimiter.h"
#include "loudness/Ebu128LoudnessMeter.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// The plug-in's processor: parameters, the limiter and saturation path, the saved state and the
// values published for the meters.
//
// Threads: `processBlock` runs on the host's audio thread and never locks or allocates.
// `parameterChanged` runs on whatever thread changed a parameter and only stores atomics.
// `prepareToPlay` and the state calls run on host threads. The GUI reads the published values
// and writes the two flags from the message thread.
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

    // The factory presets (plugin/FactoryPresets.h) as programs: a VST3 host's program list, and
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

    // Audio thread. Works in place on channels 0 and 1; a one-channel block is processed as a
    // stereo pair of identical channels and written back to its one channel. A non-finite input
    // sample leaves as 0 and does not reach the envelope followers.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    // Audio thread. The limiter and saturation path of `processBlock` alone, without the
    // bypass, the denormal guard and the loudness feed; publishes the peaks and divisors.
    void applyLimiter (juce::AudioBuffer<float>&) noexcept;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Any thread: turns a plain parameter value into the signal path's cached values.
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

    // Cached working values, written by `parameterChanged`, read once per block. The initial
    // values are what the parameter defaults give, so the path matches before any change.
    std::atomic<float> tubeType { 0.0f };
    std::atomic<float> tubeMix { 0.0f };
    std::atomic<float> tubeMakeupSwitch { 0.0f };
    std::atomic<float> makeupGain { 1.0f };
    std::atomic<float> releaseMs { 50.0f };
    std::atomic<float> thresholdGain { 1.0f };
    std::atomic<float> inverseThreshold { 1.0f };
    std::atomic<float> ceilingGain { 1.0f };
    std::atomic<float> stereoLinkAmount { 0.8f };
    std::atomic<float> peakLinkAmount { 0.8f };
    std::atomic<bool> truePeakOn { false };
    // The saturation's oversampling, as the parameter's choice index (SaturationOversampler::Factor).
    std::atomic<int> oversamplingChoice { 0 };

    // Positive left, negative left, positive right, negative right.
    enum EnvelopeIndex { positiveLeft, negativeLeft, positiveRight, negativeRight };
    std::array<EnvelopeFollower, 4> envelopes;

    // Published once per processed block for the GUI. Peaks are linear; a divisor is at least 1
    // when a sample of its kind occurred in the block and 0 when none did.
    std::atomic<float> outputPeakLeft { 0.0f };
    std::atomic<float> outputPeakRight { 0.0f };
    std::atomic<float> divisorPosLeft { 0.0f };
    std::atomic<float> divisorNegLeft { 0.0f };
    std::atomic<float> divisorPosRight { 0.0f };
    std::atomic<float> divisorNegRight { 0.0f };

    // Measures the processed output, never the input. Used only by `processBlock` (audio
    // thread) and `prepareToPlay` (host thread), which never overlap; the GUI reads the values
    // published below, never the engine.
    Ebu128LoudnessMeter loudnessEngine;

    // Loudness of the processed output: LUFS, and LU for the range; -300 means nothing measured
    // and no published value goes below it.
    static constexpr float noMeasurement = Ebu128LoudnessMeter::noMeasurement;
    std::atomic<float> momentaryLoudness { noMeasurement };
    std::atomic<float> shortTermLoudness { noMeasurement };
    std::atomic<float> integratedLoudness { noMeasurement };
    std::atomic<float> loudnessRange { noMeasurement };

    // Blocks processed (not bypassed) so far, wrapping around; written by the audio thread after
    // everything above is published. The views compare it with what they last saw, so that they
    // neither move nor repaint while no audio arrives.
    std::atomic<std::uint32_t> processedBlocks { 0 };

    // Any thread: the latency the signal path has with the True Peak switch and the saturation's
    // oversampling as they are now, in samples at the prepared rate (0 with both off). The host is
    // told through `setLatencySamples`, at once where a setting moves on the message thread and
    // otherwise within a tick of the processor's timer, since telling a host is no job for the
    // audio thread.
    int getLatencyForSwitch() const noexcept;

    // Set from the GUI.
    std::atomic<bool> bypassed { false };
    std::atomic<bool> resetLoudnessRequested { false };

    // Gain factor of the saturation curves at a normalised input of 1.0.
    static constexpr float singleTanhMakeup = 1.31303525f;
    static constexpr float doubleTanhMakeup = 1.55759609f;

private:
    void updateMakeupGain() noexcept;
    void updateReleaseCoefficients() noexcept;
    void publishLoudness() noexcept;
    // Audio thread: the true-peak stage when the switch is on; returns whether it was.
    bool applyTruePeak (float* left, float* right, int numSamples, float ceiling, float release) noexcept;
    // Audio thread: the oversampling chosen now; a new choice starts the stage from silence.
    SaturationOversampler::Factor followOversampling() noexcept;
    void reportLatency();
    void timerCallback() override;

    const EditorFactory editorFactory;

    // Guards the view links between the editor (message thread) and `prepareToPlay` (a host
    // thread). The audio thread never takes it.
    mutable std::mutex viewLinkMutex;
    BlockProcessor* loudnessView = nullptr;
    BlockProcessor* waveView = nullptr;

    // The true-peak stage, prepared whatever the switch says so that turning it on while audio
    // runs allocates nothing; the audio thread resets it when it sees the switch come on.
    TruePeakLimiter truePeakLimiter;
    std::atomic<int> truePeakLatency { 0 };
    std::atomic<int> currentProgram { 0 };
    bool truePeakWasOn = false; // audio thread

    // The oversampled saturation, whatever the choice, so that choosing it while audio runs
    // allocates nothing. Held on the heap: its buffers are large for a stack.
    std::unique_ptr<SaturationOversampler> oversampler;
    SaturationOversampler::Factor oversamplingWas = SaturationOversampler::Factor::off; // audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsAudioProcessor)
};
