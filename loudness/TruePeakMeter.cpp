#include "loudness/TruePeakMeter.h"

#include "loudness/TruePeakFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    const auto& filter = TruePeakFilter::taps;

    constexpr int historyLength = TruePeakFilter::historyLength;

    // The crest of a parabola through three neighbouring points of the oversampled signal, when
    // the middle one is the largest in magnitude; otherwise the middle one's magnitude. Between
    // points a quarter of a sample apart a crest can fall up to an eighth of a sample from both,
    // which reads 0.17 dB low at a quarter of the rate; the parabola leaves a few thousandths
    // of a dB. The correction is at most an eighth of the points' second difference, so it
    // stays bounded however the points lie.
    inline float crest (float before, float middle, float after) noexcept
    {
        const auto a = std::abs (before), b = std::abs (middle), c = std::abs (after);
        const auto curvature = 2.0f * b - a - c;
        if (! (b >= a && b >= c && curvature > 0.0f))
            return b;
        return b + (c - a) * (c - a) / (8.0f * curvature);
    }
}

void TruePeakMeter::prepare (double sampleRate, int maximumBlockSize)
{
    if (sampleRate <= 192000.0)
        phases = { 0, 1, 2, 3 };
    else
        phases.clear();

    avx2 = TruePeakFilter::fastestIsAvx2();
    capacity = juce::jmax (1, maximumBlockSize);
    for (auto& channel : history)
        channel.assign ((size_t) (historyLength + capacity), 0.0f);
    // The oversampled stream of a block, after the last two points of the block before.
    interpolated.assign ((size_t) (2 + (int) phases.size() * capacity), 0.0f);
    for (auto& row : phaseRows)
        row.assign ((size_t) capacity, 0.0f);
    reset();
}

void TruePeakMeter::reset() noexcept
{
    for (auto& channel : history)
        std::fill (channel.begin(), channel.end(), 0.0f);
    for (auto& points : lastPoints)
        points = {};
    truePeak = 0.0f;
}

void TruePeakMeter::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), numChannelSlots);
    if (buffer.hasBeenCleared())
    {
        // Silence still moves the filter's history on.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int start = 0; start < buffer.getNumSamples(); start += capacity)
                processChannel (ch, nullptr, juce::jmin (capacity, buffer.getNumSamples() - start));
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        for (int start = 0; start < buffer.getNumSamples(); start += capacity)
            processChannel (ch, buffer.getReadPointer (ch, start), juce::jmin (capacity, buffer.getNumSamples() - start));
}

float TruePeakMeter::getTruePeakAtTheEnd() const noexcept
{
    // Output j (0 .. historyLength - 1) of the silence that would follow: the taps past j reach
    // back into the history of the last samples, the others meet silence. The terms are summed in
    // the order processChannel sums them, so the result is what feeding the silence would give.
    // The stream goes on from the last two points, and silence follows its end.
    float peak = truePeak;
    const auto numPhases = (int) phases.size();
    if (numPhases == 0)
        return peak;

    for (size_t channel = 0; channel < history.size(); ++channel)
    {
        const auto& x = history[channel];
        float before = lastPoints[channel][0], middle = lastPoints[channel][1];
        for (int j = 0; j <= historyLength; ++j)
            for (const auto phase : phases)
            {
                float y = 0.0f;
                if (j < historyLength)
                    for (int tap = j + 1; tap < tapsPerPhase; ++tap)
                        y += filter[phase][tap] * x[(size_t) (historyLength + j - tap)];
                peak = std::max (peak, crest (before, middle, y));
                before = middle;
                middle = y;
            }
    }
    return peak;
}

void TruePeakMeter::processChannel (int channel, const float* samples, int numSamples) noexcept
{
    // x[0 .. historyLength - 1]: the previous block's last samples; x[historyLength + i]: sample i.
    auto* x = history[(size_t) channel].data();
    float peak = truePeak;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto sample = samples != nullptr && std::isfinite (samples[i]) ? samples[i] : 0.0f;
        x[historyLength + i] = sample;
        peak = std::max (peak, std::abs (sample));
    }

    // The points go into the stream in time order: stream[2 + i * phases + k] is phase k of
    // sample i, after the block before's last two.
    const auto numPhases = (int) phases.size();
    auto* stream = interpolated.data();
    auto& last = lastPoints[(size_t) channel];
    stream[0] = last[0];
    stream[1] = last[1];
    if (numPhases > 0)
    {
        float* rows[TruePeakFilter::numPhases] = { phaseRows[0].data(), phaseRows[1].data(), phaseRows[2].data(), phaseRows[3].data() };
        TruePeakFilter::interpolate (x, numSamples, rows, avx2);
        for (int k = 0; k < numPhases; ++k)
            for (int i = 0; i < numSamples; ++i)
                stream[2 + i * numPhases + k] = rows[k][i];
    }

    // Each point with its two neighbours; the last point waits for its right neighbour.
    const auto length = numPhases * numSamples;
    for (int j = 0; j < length; ++j)
        peak = std::max (peak, crest (stream[j], stream[j + 1], stream[j + 2]));
    if (length > 0)
    {
        last[0] = stream[length];
        last[1] = stream[length + 1];
    }

    std::copy (x + numSamples, x + numSamples + historyLength, x);
    truePeak = peak;
}
