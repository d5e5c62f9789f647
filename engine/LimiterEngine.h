#pragma once

#include "engine/EnvelopeFollower.h"
#include "engine/SaturationOversampler.h"
#include "engine/TruePeakLimiter.h"
#include "loudness/Ebu128LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The whole signal path of the plug-in, from plain parameter values to the processed block and
// the values published for the meters: the limiter passes, the saturation and its oversampling,
// the True Peak stage and the loudness of the output. The plug-in's processor feeds it from its
// parameter tree and a host's blocks; the command line feeds it directly, so that both run the
// same code and render the same bits.
//
// Threads: `process` runs on the audio thread and never locks or allocates. `setParameter` runs
// on whatever thread changed a parameter and only stores atomics. `prepare` runs on a host
// thread, never while `process` runs. The GUI reads the published values and writes the two
// flags from the message thread.
class LimiterEngine
{
public:
    LimiterEngine();
    ~LimiterEngine();

    // Any thread: turns a plain parameter value (the parameter's own unit, by its id in
    // `ParameterIds`) into the cached values below. A non-finite value, which a host may send,
    // and an id the path does not know change nothing.
    void setParameter (const juce::String& parameterID, float value) noexcept;

    // Preparing thread: all allocation happens here; the loudness starts from nothing and the
    // stages from silence.
    void prepare (double sampleRate);

    // Audio thread. Works in place on channels 0 and 1; a one-channel block is processed as a
    // stereo pair of identical channels and written back to its one channel. A non-finite input
    // sample leaves as 0 and does not reach the envelope followers. While `bypassed`, only the
    // stages' delays run.
    void process (juce::AudioBuffer<float>&) noexcept;

    // Audio thread. The limiter and saturation path of `process` alone, without the bypass, the
    // denormal guard and the loudness feed; publishes the peaks and divisors.
    void applyLimiter (juce::AudioBuffer<float>&) noexcept;

    // Any thread: the latency the path has with the True Peak switch and the saturation's
    // oversampling as they are now, in samples at the prepared rate (0 with both off).
    int getLatencySamples() const noexcept;

    // Cached working values, written by `setParameter`, read once per block. The initial values
    // are what the parameter defaults give, so the path matches before any change.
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

    // Measures the processed output, never the input. Used only by `process` (audio thread) and
    // `prepare` (host thread), which never overlap; the GUI reads the values published below,
    // never the meter.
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

    // The true-peak stage, prepared whatever the switch says so that turning it on while audio
    // runs allocates nothing; the audio thread resets it when it sees the switch come on.
    TruePeakLimiter truePeakLimiter;
    std::atomic<int> truePeakLatency { 0 };
    bool truePeakWasOn = false; // audio thread

    // The oversampled saturation, whatever the choice, so that choosing it while audio runs
    // allocates nothing. Held on the heap: its buffers are large for a stack.
    std::unique_ptr<SaturationOversampler> oversampler;
    SaturationOversampler::Factor oversamplingWas = SaturationOversampler::Factor::off; // audio thread

    JUCE_DECLARE_NON_COPYABLE (LimiterEngine)
};
