#pragma once

#include "loudness/TruePeakFilter.h"

#include <array>
#include <vector>

// The last stage of the signal path while True Peak is on: it holds the true peak of the output
// (the signal between its samples, read as the true-peak meter reads it) at or below the
// ceiling, whatever comes in, saturated or not.
//
// It looks ahead. For every sample it reads the signal at four points between it and the next
// one with the meter's interpolation filter, and takes as that stretch's peak the largest of
// the points and the sample, each point raised by an eighth of its second difference across the
// four-times-oversampled stream: for a sine that is what the point misses of a crest up to half
// a step away, so a crest between two points is not read low.
//
// Each point is raised once more by a band-edge allowance: the local amplitude of what lies
// above 0.45 of the rate, weighted by the point's distance from the nearest sample
// (sin(pi d): none on a sample, all of it half-way). No interpolation filter short enough to
// look ahead with reads that band exactly, and the meters a delivery is checked with read it
// worse: libebur128's 49 taps and other short filters let its images through, which lands on top
// of the one crest among many at the ceiling that a hard-limited noise has, and read such an
// output up to half a dB above its analogue peak. Programme keeps little there and pays almost
// nothing; limited noise, clipped edges and clicks come out up to a few tenths of a dB lower
// than they need to. On a sample itself every filter reads the sample, so a click at the
// ceiling stays within about a third of a dB of it. The stage also reads the points of a short
// filter like libebur128's and holds the larger reading: its images read a sharp transient in
// programme up to a quarter of a dB above the analogue peak, where the top band holds too
// little for the allowance to cover it.
//
// It aims 0.02 dB below the ceiling: what the filter may still read programme low by against a
// 16x reference, and what the gain's own change and the float arithmetic may add to a peak.
//
// The gain that peak needs (the ceiling over it, or 1) then becomes the gain of the output in
// three steps:
//   - the smallest gain needed within `holdSamples` on either side and `rampSamples` ahead, so
//     that the gain is already down across the span of the interpolation that carries most of
//     its weight around a peak;
//   - a release towards 1 with the limiter's own release coefficient;
//   - the mean over `rampSamples`, so that the gain falls and rises smoothly, with no corner of
//     its own that could add a peak between the samples.
// Every value in that mean is at most the gain the peak needs, so the mean is too. The output
// is delayed by `getLatencySamples`, a constant for a rate.
//
// One thread at a time: `prepare` on the preparing thread (all allocation), then `reset` and
// `process` on the audio thread. The input must be finite; LimiterEngine's path gives nothing
// else.
class TruePeakLimiter
{
public:
    // The look-ahead, the same in time at every rate from 44.1 kHz up: 1.5 ms (66 samples at
    // 44.1 kHz), and 66 samples below.
    static int latencyFor (double sampleRate) noexcept;

    // Preparing thread.
    void prepare (double sampleRate);

    // Audio thread: silence in the delay and the filter, no gain reduction.
    void reset() noexcept;

    int getLatencySamples() const noexcept { return latency; }

    // Audio thread. Processes `numSamples` samples of `left` and `right` in place (with `right`
    // null, `left` alone), any length. `ceiling` is linear, `releaseCoefficient` per sample as
    // the envelope followers take it; an infinite ceiling leaves the delay alone. The ceiling is
    // the limiter's output gain: when it moves, what the stage holds moves with it, so that the
    // output meets a new ceiling at once, as it does without the look-ahead. No allocation.
    void process (float* left, float* right, int numSamples, float ceiling, float releaseCoefficient) noexcept;

    // Audio thread: the largest true peak (linear) of each channel's output in the last `process`
    // call, as the stage reads it: the peak read for a sample times the gain it went out with.
    // A mono call gives the same for both.
    const std::array<float, 2>& getLastTruePeaks() const noexcept { return lastTruePeaks; }

    // Half a phase of the filter reaches 40 samples on either side, but its taps beyond 19 weigh
    // under 0.09 all together, and the gain moves little over them; the ramps need the rest
    // of the look-ahead, which stays 1.5 ms at 44.1 kHz.
    static constexpr int holdSamples = 19;

private:
    static constexpr int historyLength = TruePeakFilter::historyLength;
    // The top band is the signal less a Kaiser-windowed sinc lowpass of this many taps on
    // either side of the sample; its amplitude near a stretch is the largest over this many
    // samples on either side.
    static constexpr int bandEdgeHalfLength = 10, bandEdgeSpread = 4;
    static constexpr int chunkSize = 64; // a multiple of the eight samples computed at a time

    void processChunk (float* const* channels, int numChannels, int numSamples, float ceiling, float release) noexcept;

    bool avx2 = false;
    std::array<float, 2 * bandEdgeHalfLength + 1> topBand {}; // the highpass's taps
    int latency = 0, rampSamples = 1, secondRampSamples = 1, windowSamples = 1;

    // The ceiling (linear) the samples in the stage were made for; NaN until the first call.
    float heldCeiling = 0.0f;
    void followCeiling (float ceiling) noexcept;

    // Per channel: the last `historyLength` samples, then the chunk being read.
    std::array<std::array<float, historyLength + chunkSize>, 2> history {};
    // Per channel and phase: the points of the chunk, after the last two of the chunk before
    // (phases 2 and 3 only need them; the others keep the slot for a common layout).
    std::array<std::array<std::array<float, chunkSize + 1>, TruePeakFilter::numPhases>, 2> points {};
    std::array<std::array<float, chunkSize>, 2> peaks {}; // per channel

    // The smallest needed gain over the window, in blocks of `windowSamples`: the block being
    // filled and its running minimum, and the minima of the block before from each offset to its
    // end (one more slot, 1, for the window that lies wholly in the new block).
    std::vector<float> windowValues, previousSuffixMinima;
    int windowOffset = 0;
    float prefixMinimum = 1.0f;

    // The released gain (linear), the ring of the last `rampSamples` of it and their sum; then
    // the same for the mean of that mean.
    float releasedGain = 1.0f;
    std::vector<float> rampValues, secondRampValues;
    int rampPosition = 0, secondRampPosition = 0;
    double rampSum = 0.0, secondRampSum = 0.0;

    // The output's delay, per channel, in a ring of `latency` samples; and the peaks read, in a
    // ring that brings them out with their samples, for the peak of what goes out.
    std::array<std::vector<float>, 2> delayed;
    std::array<std::vector<float>, 2> delayedPeaks;
    int delayPosition = 0, peakPosition = 0;

    std::array<float, 2> lastTruePeaks {};
};
