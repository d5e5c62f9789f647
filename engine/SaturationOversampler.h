#pragma once

#include "engine/LimiterPasses.h"

#include <array>

// The saturation run at two or four times the rate, so that the harmonics the tube curves make
// above the Nyquist frequency are filtered away instead of folding back into the band.
//
// Each sample, normalised as the limiter normalises it, goes up through halfband interpolation
// filters (one stage for 2x, two for 4x), through the curve and the mix at the high rate, and
// back down through the same filters; the limiter then divides that instead of the curve of the
// sample at the base rate. The filters are linear-phase windowed sincs, so the delay is a whole
// number of samples at every rate (`latencyFor`): 31 at 2x, 36 at 4x. The followers read the
// normalised samples delayed by as much, so that gains and saturated samples still meet.
//
// The first stage passes up to 0.43 of the rate (19 kHz at 44.1 kHz) within 0.003 dB and takes
// 70 dB off from 0.57 of it; the second, which only has to keep the first's band apart
// from its images, is short. With the curve off (no mix) the output is the normalised sample,
// only delayed, so that the limiter's ceiling holds as it does without oversampling; the filters
// keep running, so that turning the mix up while audio runs starts from a filled history.
//
// At the high rates the curves use a float tanh (engine/Tanh.h's method in single precision,
// within a few float steps of tanh; the dual curve's second one, whose argument lies within
// [-1, 1], from tanh's continued fraction): four times the double-precision tanh per sample would
// cost more than the whole stage may.
//
// One thread at a time: construction designs the filters (not on the audio thread); `reset` and
// `process` on the audio thread, which allocate nothing: every buffer is a member.
class SaturationOversampler
{
public:
    // The parameter's choices, in order.
    enum class Factor { off, two, four };

    // Any thread. The delay in samples at any rate: 0 for `off`.
    static int latencyFor (Factor) noexcept;

    SaturationOversampler();

    // Audio thread: silence in every filter and in the delay.
    void reset() noexcept;

    // Audio thread. The limiter and saturation path (as `limiter::process`) with the saturation
    // oversampled by `factor` (not `off`): processes `numSamples` samples of `left` and `right` in
    // place (with `right` null, `left` as a stereo pair of identical channels), any length; the
    // output is delayed by `latencyFor (factor)`. The caller resets the stage when the factor
    // changes.
    limiter::State process (Factor, limiter::Curve, float* left, float* right, int numSamples,
                            const limiter::Settings&, limiter::State, limiter::InstructionSet) noexcept;

    // Audio thread. Only the delay of `factor`, for a bypassed block; non-finite samples leave as 0.
    void delay (Factor, float* left, float* right, int numSamples) noexcept;

    // Audio thread. The oversampled saturation alone, for measurements: the samples of `left` (and
    // of `right` unless null) become y, the saturated sample in units of the threshold before
    // the limiter's gain, delayed by `latencyFor (factor)`.
    void saturate (Factor, limiter::Curve, const limiter::Settings&, float* left, float* right, int numSamples,
                   limiter::InstructionSet) noexcept;

    // The first stage's halfband, for the tests: the taps between the centre tap (0.5) and the
    // ends, every other one (the others are 0), from the outermost in; they are symmetric.
    static constexpr int firstStageHalfLength = 16, secondStageHalfLength = 5;
    const std::array<float, 2 * firstStageHalfLength>& getFirstStageTaps() const noexcept { return firstTaps; }

    // Samples per internal chunk; `process` takes any length and cuts it.
    static constexpr int chunkSize = 256;

private:
    static constexpr int k1 = firstStageHalfLength, k2 = secondStageHalfLength;
    static constexpr int firstTapCount = 2 * k1, secondTapCount = 2 * k2;
    static constexpr int inputHistory = 2 * k1 - 1 + k2; // the longer latency
    static constexpr int padding = 64; // the filters compute whole groups, past a chunk's end

    // Per channel: each buffer holds the history a filter reads, then the chunk.
    struct Channel
    {
        std::array<float, inputHistory + chunkSize + padding> input {};              // normalised, base rate
        std::array<float, chunkSize + padding> firstInterpolated {};                 // the first stage's new points
        std::array<float, firstTapCount - 1 + chunkSize + padding> shapedNew {};     // 2x: curve of those points
        std::array<float, secondTapCount - 1 + 2 * chunkSize + padding> twice {};    // 4x: the 2x stream
        std::array<float, 2 * chunkSize + padding> secondInterpolated {};            // 4x: the second stage's new points
        std::array<float, secondTapCount - 1 + 2 * chunkSize + padding> shapedNewQuad {}; // 4x: their curve
        std::array<float, 2 * chunkSize + padding> shapedOriginalQuad {};            // 4x: curve of the 2x stream's points
        std::array<float, chunkSize + padding> shapedOriginal {};                    // curve of the base-rate points
        std::array<float, 2 * chunkSize + padding> downTwice {};                     // 4x: back at 2x
        std::array<float, k1 + chunkSize + padding> downEven {};                     // 4x: its even samples
        std::array<float, firstTapCount + chunkSize + padding> downOdd {};           // 4x: its odd samples
        std::array<float, chunkSize + padding> output {};                            // y, base rate, delayed
    };

    // One channel's chunk through the stages: the curve's output in `output`, the normalised
    // samples, delayed as much, to `delayedInput` (which may be `samples`).
    void processChunk (Factor, limiter::Curve, Channel&, const float* samples, float* delayedInput, int numSamples,
                       const limiter::Settings&, limiter::InstructionSet) noexcept;
    static void shiftHistories (Factor, Channel&, int numSamples) noexcept;

    // The interpolating filters' taps (twice the decimating ones, for the gain of the zeros
    // between the samples), and the decimating ones.
    std::array<float, firstTapCount> firstTaps {}, firstTapsDoubled {};
    std::array<float, secondTapCount> secondTaps {}, secondTapsDoubled {};

    std::array<Channel, 2> channels;
};
