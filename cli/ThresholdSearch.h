#pragma once

#include <functional>

// Finds the limiter threshold at which the processed output reaches a loudness target, from
// measured renders. The threshold acts as the limiter's input gain, so the output's loudness
// falls as the threshold rises: one dB up is one LU down while little is limited, less once the
// limiter works. The search stays on the threshold's own grid (the parameter's step), so that
// the value it prints gives the same render in the plug-in.
struct ThresholdSearch
{
    float minimum = -15.0f, maximum = 6.0f, step = 0.1f;
    double tolerance = 0.1;    // LU either side of the target that counts as reached
    double goodEnough = 0.05;  // stop searching once this close

    struct Result
    {
        bool reached = false;
        float threshold = 0.0f;   // the closest render's threshold
        double loudness = 0.0;    // and its integrated loudness
        int renders = 0;
    };

    // `loudnessAt` renders and measures at a threshold in dB. `firstGuess` is where to start:
    // the input's loudness plus the ceiling minus the target is right when nothing is limited.
    Result find (double target, float firstGuess, const std::function<double (float threshold)>& loudnessAt) const;
};
