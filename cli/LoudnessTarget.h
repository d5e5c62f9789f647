#pragma once

#include "cli/LimiterRenderer.h"
#include "cli/ThresholdSearch.h"

#include <functional>

// Finds the setting at which a programme reaches a target integrated loudness, with the output
// never above a given ceiling. Two controls act as gains: the threshold (the limiter's input
// gain, inverted) and the ceiling (its output gain). Where the target needs no more level than
// the ceiling allows, the programme is only turned up or down, with the threshold above its
// peak so that nothing is limited; only where it needs more is the ceiling held at its highest
// and the threshold searched for, from measured renders, as far down as the limiter must work.
// Every render runs through the plug-in's processor and is measured to the standard, as
// `palnor measure` does; the programme is played again for each, never held.
//
// One thread at a time.
class LoudnessTarget
{
public:
    // Measures the programme as it is (one pass).
    LoudnessTarget (ProgrammeSource&, int blockSize);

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

    struct Result
    {
        bool reached = false;
        float threshold = 0.0f;   // the setting of the closest render
        float ceiling = 0.0f;
        double loudness = 0.0;    // and its integrated loudness
        int renders = 0;
    };

    // The setting's own threshold is ignored; its ceiling (given or from its state) is the
    // highest output gain allowed.
    Result find (double targetLufs, const LimiterSetting&, const Observer& = {}) const;

private:
    double measureRender (const LimiterSetting&, const Observer&, int& renders) const;

    ProgrammeSource& programme;
    int blockSize;
    double inputLoudness = 0.0;
    double inputSamplePeak = 0.0, inputTruePeak = 0.0; // dBFS, dBTP
};
