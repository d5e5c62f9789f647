#pragma once

#include "cli/LimiterRenderer.h"
#include "cli/ThresholdSearch.h"

#include <functional>

// Finds the threshold at which a programme, limited with a given setting, reaches a target
// integrated loudness: it renders the programme through the plug-in's processor at the
// thresholds a ThresholdSearch asks for and measures each render's integrated loudness to the
// standard, as `palnor measure` does.
// Holds no copy of the programme; the caller keeps it alive.
//
// One thread at a time.
class LoudnessTarget
{
public:
    LoudnessTarget (const juce::AudioBuffer<float>& programme, double sampleRate, int blockSize);

    // The programme's own integrated loudness in LUFS; -300 when nothing is measured (silence,
    // or shorter than one measurement).
    double getInputLoudness() const { return inputLoudness; }

    // Called as a render starts (numbered from 1) and as it advances (the fraction done, the
    // frames since the last call).
    struct Observer
    {
        std::function<void (int render)> renderStarted;
        std::function<void (double fraction, int frames)> advanced;
    };

    // The setting's own threshold is ignored; its ceiling (given or from its state) is part of
    // the first guess.
    ThresholdSearch::Result find (double targetLufs, const LimiterSetting&, const Observer& = {}) const;

private:
    const juce::AudioBuffer<float>& programme;
    double sampleRate;
    int blockSize;
    double inputLoudness;
};
