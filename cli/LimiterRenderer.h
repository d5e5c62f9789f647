#pragma once

#include "engine/LimiterEngine.h"

#include <functional>
#include <map>
#include <vector>

// The plug-in's setting for a render: a state text as the editor's COPY gives it, then single
// parameters in their plain units (dB, ms, %), which win over the state.
struct LimiterSetting
{
    juce::String stateText;
    std::map<juce::String, float> parameters; // by parameter ID
};

// A programme that can be played from its start as often as needed, in blocks: a file read
// again each time, so that memory stays flat at any length, or samples held in memory.
class ProgrammeSource
{
public:
    virtual ~ProgrammeSource() = default;

    virtual double getSampleRate() const = 0;
    virtual int getNumChannels() const = 0;

    // Frames, for progress only: the programme may turn out shorter; -1 where unknown.
    virtual juce::int64 getLengthHint() const = 0;

    // Plays from the start, handing `consume` blocks of at most `blockSize` frames (filled in the
    // first getNumChannels() channels) until it returns false or the programme ends.
    virtual void play (int blockSize, const std::function<bool (juce::AudioBuffer<float>& block, int frames)>& consume) = 0;
};

// Samples in memory as a programme; holds no copy, the caller keeps them alive.
class MemoryProgramme : public ProgrammeSource
{
public:
    MemoryProgramme (const juce::AudioBuffer<float>& samples, double sampleRate);

    double getSampleRate() const override { return sampleRate; }
    int getNumChannels() const override { return samples.getNumChannels(); }
    juce::int64 getLengthHint() const override { return samples.getNumSamples(); }
    void play (int blockSize, const std::function<bool (juce::AudioBuffer<float>&, int)>& consume) override;

private:
    const juce::AudioBuffer<float>& samples;
    double sampleRate;
};

// Runs the plug-in's own signal path over a file's frames as a host runs the plug-in: prepared at
// the file's rate with the file's channel layout (mono or stereo) and fed blocks of a fixed size,
// the last one shorter, with the parameter values a host's parameters would hold. A fresh renderer
// starts from the path's initial state, so every render of the same frames with the same setting
// gives the same bits.
//
// One thread at a time; renderers on different threads are independent.
class LimiterRenderer
{
public:
    LimiterRenderer (const LimiterSetting&, double sampleRate, int numChannels, int blockSize);

    int getBlockSize() const { return blockSize; }

    // Processes the first `numFrames` frames of `block` in place; `numFrames` <= block size.
    // Returns how many frames of output the block then starts with: the path's latency
    // (True Peak's look-ahead) is taken off the front of the output, so that the output lines
    // up with the input sample for sample; while that lasts, fewer than `numFrames`.
    int process (juce::AudioBuffer<float>& block, int numFrames);

    // After the last input: fills `block` with the output still held back by the latency, fed
    // silence; returns the frames, 0 once the output is as long as the input.
    int drain (juce::AudioBuffer<float>& block);

    // Renders a whole programme with a fresh renderer, handing each processed block to `consume`
    // with its length and the fraction of the programme done; `consume` returns whether to go on.
    using BlockConsumer = std::function<bool (juce::AudioBuffer<float>& block, int frames, double fraction)>;
    static void renderProgramme (ProgrammeSource&, const LimiterSetting&, int blockSize, const BlockConsumer& consume);

    // Every parameter's plain value (in `parameterTable`'s order) that a setting gives: the
    // defaults, then the state text's values, then the single parameters, each snapped as the
    // plug-in's parameter snaps it. `refusal` says why the setting cannot be applied, if it cannot.
    static std::vector<float> valuesOf (const LimiterSetting&, juce::String& refusal);

private:
    LimiterEngine engine;
    int numChannels, blockSize;
    int framesToSkip = 0, framesToDrain = 0;
};
