#pragma once

#include "engine/Float4.h"

// The limiter and saturation path's sample loop, on plain channel pointers.
//
// The four envelope followers (positive left, negative left, positive right, negative right)
// are one recurrence in one vector; everything else a sample needs depends on the envelopes
// only through their current values, or not at all. So the block runs in groups of samples
// (four, or eight under AVX2) through three passes: the work that needs no envelope
// (normalising, the followers' inputs, the saturation), the recurrence alone, then the gains,
// the output and the running maxima. The first and last passes go across the group's samples
// at once, and they run one group ahead of and one behind the recurrence, so that the processor
// overlaps them with its chain: that chain is the only thing left in series.
//
// Every lane computes exactly what the scalar formulation computes for its follower and sample:
//   x        = sample / threshold, or 0 when that is not finite
//   input    = max (+x or -x, 0)
//   envelope = input when input > envelope (instant attack), else input + release * (envelope - input)
//   mix      = envelope * (1 - peakLink) + max (positive, negative of the channel) * peakLink
//   g        = mix * (1 - stereoLink) + max (same kind of both channels) * stereoLink
//   y        = x, or (x * (1 - mix) + curve (x) * mix) * makeup within the float range
//   output   = y / max (g, 1) of the follower of y's sign (positive when y > 0), times the ceiling
namespace limiter
{
    enum class Curve { off, single, dual, squared };

    // What stays fixed for one block.
    struct Settings
    {
        float inverseThreshold, peakLink, stereoLink, mix, ceiling, makeup;
        simd::float4 release; // per follower, lanes as above
    };

    // What a block carries on, lanes as above: the envelopes (units of the threshold), the
    // running maxima of the divisors and of the output's magnitude (lanes 0 and 2, repeated
    // in 1 and 3).
    struct State
    {
        simd::float4 envelopes, divisorMaxima, peaks;
    };

    // The passes that go across samples exist twice: for the baseline x86-64 (four samples at a
    // time) and for AVX2 (eight). Both give the same bits.
    enum class InstructionSet { baseline, avx2 };

    // Any thread: the widest instruction set this processor has, found once at load time.
    InstructionSet fastestInstructionSet() noexcept;

    // Audio thread. Processes `numSamples` samples of `left` and `right` in place; with `right`
    // null, `left` is processed as a stereo pair of identical channels. Any length; no
    // allocation. `instructionSet` must be one the processor has.
    State process (Curve, float* left, float* right, int numSamples, const Settings&, State,
                   InstructionSet) noexcept;

    // Audio thread. As `process` with the curve off, except that y, the value the gains divide,
    // is taken from `givenLeft` and `givenRight` (the oversampled saturation's output, in units
    // of the threshold) instead of x; the followers still read `left` and `right`. With `right`
    // null, `givenRight` is not read.
    State processWithGivenNumerator (const float* givenLeft, const float* givenRight, float* left, float* right,
                                     int numSamples, const Settings&, State, InstructionSet) noexcept;
}
