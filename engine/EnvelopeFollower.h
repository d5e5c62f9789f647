#pragma once

#include <atomic>

// One peak follower of the limiter: instant attack, exponential release. Values are in units
// of the threshold (1.0 = at threshold).
struct EnvelopeFollower
{
    // Release coefficient at 50 ms, the release parameter's default.
    static constexpr float defaultReleaseCoefficient = 0.99791366f;

    // Audio thread only.
    float envelope = 1.0f;

    // The attack is instant: a rising input becomes the envelope at once. (As a coefficient it
    // would be 0, and input + 0 * (envelope - input) is the input exactly, so the limiter takes
    // the input instead of computing that.)

    // Rewritten by parameter changes and preparation while the audio thread reads it per sample,
    // hence atomic; relaxed order is enough for a single value.
    std::atomic<float> releaseCoefficient { defaultReleaseCoefficient };

    // The release time is defined at this rate whatever the host runs at: at 96 kHz the
    // release is correspondingly shorter in time.
    static constexpr double referenceRate = 44100.0;

    // Any thread.
    static float releaseCoefficientFor (float releaseMs) noexcept;
};
