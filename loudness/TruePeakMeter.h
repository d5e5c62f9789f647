#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "loudness/TruePeakFilter.h"

#include <array>
#include <vector>

// True peak after ITU-R BS.1770-4 Annex 2: the signal oversampled 4x with a 4-phase
// interpolation filter (loudness/TruePeakFilter.h, flatter than the standard's minimum) up to
// 192 kHz, where the standard allows 2x from 96 kHz on (the limiter's true-peak stage reads 4x
// at every rate, and the meter must not read its output higher than the stage does), and not
// at all above; the largest absolute value of the oversampled signal or of the samples
// themselves, whichever is larger (the filter's phases fall between the samples, so a lone
// sample at full scale would otherwise read low). Where three neighbouring points make a crest,
// the crest of the parabola through them counts instead of the middle point, so that a peak
// between two points does not read low.
//
// One thread at a time: `prepare` on the preparing thread (all allocation happens there), then
// `reset` and `process` on any one thread. NaN and infinite samples enter as silence.
class TruePeakMeter
{
public:
    // Preparing thread. Blocks of any length may follow; longer ones are measured in pieces.
    void prepare (double sampleRate, int maximumBlockSize);

    // Forgets the peak and the filter's history.
    void reset() noexcept;

    // Measures channels 0 and 1 of a block (one for a mono block); the buffer is not changed.
    void process (const juce::AudioBuffer<float>& buffer) noexcept;

    // The largest true peak over every channel so far, as a linear value (1.0 = 0 dBTP).
    float getTruePeak() const noexcept { return truePeak; }

    // The same, for a signal that ends after the last sample measured: the filter's outputs that
    // would follow with silence fed in, which still hold the last samples, count too. Without
    // them a peak between the last few samples goes unread, since the filter reaches the middle
    // of its window only `TruePeakFilter::delay` samples later. As if silence were fed for the
    // filter's length, but nothing changes: more blocks may follow.
    float getTruePeakAtTheEnd() const noexcept;

    int getOversamplingFactor() const noexcept { return phases.empty() ? 1 : (int) phases.size(); }

    static constexpr int tapsPerPhase = TruePeakFilter::tapsPerPhase;
    static constexpr int numChannelSlots = 2;

private:
    void processChannel (int channel, const float* samples, int numSamples) noexcept;

    // The phases of the filter in use: all four or none.
    std::vector<int> phases;
    int capacity = 0;

    // Per channel: the last `tapsPerPhase - 1` samples, then the block being measured; and the
    // last two points of the oversampled signal, whose crest the next block's first point decides.
    std::array<std::vector<float>, numChannelSlots> history;
    std::array<std::array<float, 2>, numChannelSlots> lastPoints {};
    std::vector<float> interpolated;
    std::array<std::vector<float>, TruePeakFilter::numPhases> phaseRows; // the points of a block, per phase
    bool avx2 = false;
    float truePeak = 0.0f;
};
