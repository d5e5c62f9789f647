#include "engine/TruePeakLimiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
    constexpr double lookAheadSeconds = 0.0015;

    // The filter reaches the points of a sample `delay` samples after it arrives.
    constexpr int detectorDelay = TruePeakFilter::delay;

    // Shorter ramps step the gain too fast for the interpolation between samples; at low rates
    // the look-ahead grows to keep at least this much.
    constexpr int shortestRamp = 8;

    // Both means together: the latency less the detector's delay and the hold.
    int rampsFor (int latency) noexcept
    {
        return latency - detectorDelay - TruePeakLimiter::holdSamples + 2;
    }

    // Below the ceiling by this factor (-0.02 dB).
    constexpr float headroom = 0.9977f;

    // The top band starts at this fraction of the rate; the allowance is its amplitude, at a
    // point 1/8 and 3/8 of a sample from the nearest one times sin (pi / 8) and sin (3 pi / 8).
    constexpr double bandEdge = 0.45;
    constexpr float nearSample = 0.382683432f, farFromSamples = 0.923879533f;

    // A short filter of the kind the meters a delivery is checked with read through: libebur128's
    // 49-tap Hann-windowed sinc at four times the rate, unnormalised. Its images raise its
    // reading of a sharp transient up to a quarter of a dB above the analogue peak, where the
    // band-edge allowance sees too little to cover it, so the stage reads its points too and
    // holds the larger. shortFilter[q][t] weighs sample s + 6 - t for the point at s + q / 4
    // (q = 1, 2, 3; the point on the sample is the sample).
    constexpr int shortTaps = 12;
    const auto shortFilter = []
    {
        constexpr double pi = 3.14159265358979323846;
        std::array<std::array<float, shortTaps>, 3> taps {};
        for (int q = 1; q <= 3; ++q)
            for (int t = 0; t < shortTaps; ++t)
            {
                const auto j = q + 4 * t, m = j - 24;
                const auto sinc = std::sin (m * pi / 4.0) / (m * pi / 4.0);
                taps[(size_t) q - 1][(size_t) t] = (float) (sinc * 0.5 * (1.0 - std::cos (2.0 * pi * j / 48.0)));
            }
        return taps;
    }();
}

int TruePeakLimiter::latencyFor (double sampleRate) noexcept
{
    const auto inTime = std::isfinite (sampleRate) && sampleRate > 0.0 ? (int) std::lround (lookAheadSeconds * std::min (sampleRate, 1.0e7)) : 0;
    return std::max (inTime, detectorDelay + holdSamples - 1 + shortestRamp);
}

void TruePeakLimiter::prepare (double sampleRate)
{
    avx2 = TruePeakFilter::fastestIsAvx2();

    // The top band's highpass: the sample less a lowpass cut off at the band's edge.
    {
        constexpr double pi = 3.14159265358979323846;
        const auto besselI0 = [] (double x)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        std::array<double, 2 * bandEdgeHalfLength + 1> lowpass {};
        double sum = 0.0;
        for (int k = -bandEdgeHalfLength; k <= bandEdgeHalfLength; ++k)
        {
            const auto x = 2.0 * bandEdge * k;
            const auto sinc = k == 0 ? 1.0 : std::sin (pi * x) / (pi * x);
            const auto r = k / (double) (bandEdgeHalfLength + 1);
            sum += lowpass[(size_t) (k + bandEdgeHalfLength)] = sinc * besselI0 (6.0 * std::sqrt (1.0 - r * r));
        }
        for (size_t k = 0; k < lowpass.size(); ++k)
            topBand[k] = (float) ((k == (size_t) bandEdgeHalfLength ? 1.0 : 0.0) - lowpass[k] / sum);
    }

    latency = latencyFor (sampleRate);
    const auto ramps = rampsFor (latency);
    rampSamples = ramps / 2;
    secondRampSamples = ramps - rampSamples;
    windowSamples = ramps - 1 + 2 * holdSamples;

    windowValues.assign ((size_t) windowSamples, 1.0f);
    previousSuffixMinima.assign ((size_t) windowSamples + 1, 1.0f);
    rampValues.assign ((size_t) rampSamples, 1.0f);
    secondRampValues.assign ((size_t) secondRampSamples, 1.0f);
    for (auto& channel : delayed)
        channel.assign ((size_t) latency, 0.0f);
    for (auto& channel : delayedPeaks)
        channel.assign ((size_t) (latency - detectorDelay), 0.0f);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto& channel : history)
        channel.fill (0.0f);
    for (auto& channel : points)
        for (auto& phase : channel)
            phase.fill (0.0f);

    std::fill (windowValues.begin(), windowValues.end(), 1.0f);
    std::fill (previousSuffixMinima.begin(), previousSuffixMinima.end(), 1.0f);
    windowOffset = 0;
    prefixMinimum = 1.0f;

    releasedGain = 1.0f;
    std::fill (rampValues.begin(), rampValues.end(), 1.0f);
    rampPosition = 0;
    rampSum = (double) rampSamples;
    std::fill (secondRampValues.begin(), secondRampValues.end(), 1.0f);
    secondRampPosition = 0;
    secondRampSum = (double) secondRampSamples;

    for (auto& channel : delayed)
        std::fill (channel.begin(), channel.end(), 0.0f);
    for (auto& channel : delayedPeaks)
        std::fill (channel.begin(), channel.end(), 0.0f);
    delayPosition = 0;
    peakPosition = 0;
    lastTruePeaks = {};
    heldCeiling = std::numeric_limits<float>::quiet_NaN();
}

void TruePeakLimiter::process (float* left, float* right, int numSamples, float ceiling, float releaseCoefficient) noexcept
{
    if (latency == 0)
        return;

    followCeiling (ceiling);
    float* channels[2] = { left, right };
    const auto numChannels = right != nullptr ? 2 : 1;
    lastTruePeaks = {};
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        float* chunk[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        processChunk (chunk, numChannels, std::min (chunkSize, numSamples - start), ceiling, releaseCoefficient);
    }
}

void TruePeakLimiter::followCeiling (float ceiling) noexcept
{
    if (! std::isfinite (ceiling) || ceiling == heldCeiling)
        return;

    // Everything in units of the output: the delayed samples, the filter's history and points
    // and the peaks read. The gains are ratios and stay.
    if (std::isfinite (heldCeiling) && heldCeiling > 0.0f)
    {
        const auto ratio = ceiling / heldCeiling;
        const auto scale = [ratio] (auto& values) { for (auto& value : values) value *= ratio; };
        for (int c = 0; c < 2; ++c)
        {
            scale (delayed[(size_t) c]);
            scale (delayedPeaks[(size_t) c]);
            scale (history[(size_t) c]);
            for (auto& phase : points[(size_t) c])
                scale (phase);
        }
    }
    heldCeiling = ceiling;
}

void TruePeakLimiter::processChunk (float* const* channels, int numChannels, int numSamples, float ceiling, float release) noexcept
{
    using TruePeakFilter::numPhases;

    // The interpolated points: points[c][p][i + 1] is phase p of sample i; slot 0 holds the
    // chunk before's last.
    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = history[(size_t) c].data();
        std::copy (channels[c], channels[c] + numSamples, x + historyLength);
        auto& channelPoints = points[(size_t) c];
        float* rows[numPhases] = { channelPoints[0].data() + 1, channelPoints[1].data() + 1, channelPoints[2].data() + 1,
                                   channelPoints[3].data() + 1 };
        TruePeakFilter::interpolate (x, numSamples, rows, avx2);
    }

    // The peak of each sample's stretch, from the last point of the sample before to the third
    // of its own, each raised by an eighth of its second difference and by the band-edge
    // allowance, and the sample itself.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& channelPoints = points[(size_t) c];
        const auto* y0 = channelPoints[0].data() + 1;
        const auto* y1 = channelPoints[1].data() + 1;
        const auto* y2 = channelPoints[2].data() + 1;
        const auto* y3 = channelPoints[3].data() + 1;
        const auto* x = history[(size_t) c].data() + historyLength - detectorDelay;

        // The top band's magnitude at the samples from `bandEdgeSpread` before the chunk's first
        // stretch to as many after its last (the detector's delay leaves them all in the
        // history), then its largest over each stretch's neighbourhood; one tap and one
        // neighbour at a time across the chunk, loops the compiler vectorises.
        std::array<float, chunkSize + 2 * bandEdgeSpread> band {};
        std::array<float, chunkSize> amplitude;
        const auto bandLength = numSamples + 2 * bandEdgeSpread;
        const auto* first = x - bandEdgeSpread - bandEdgeHalfLength;
        for (int k = 0; k <= 2 * bandEdgeHalfLength; ++k)
        {
            const auto tap = topBand[(size_t) k];
            for (int j = 0; j < bandLength; ++j)
                band[(size_t) j] += tap * first[j + k];
        }
        for (int j = 0; j < bandLength; ++j)
            band[(size_t) j] = std::abs (band[(size_t) j]);
        std::copy (band.begin(), band.begin() + numSamples, amplitude.begin());
        for (int k = 1; k <= 2 * bandEdgeSpread; ++k)
            for (int i = 0; i < numSamples; ++i)
                amplitude[(size_t) i] = std::max (amplitude[(size_t) i], band[(size_t) (i + k)]);

        // The short filter's points, one tap at a time across the chunk, and their largest.
        std::array<float, chunkSize> shortPeak {};
        for (const auto& phase : shortFilter)
        {
            std::array<float, chunkSize> point {};
            for (int t = 0; t < shortTaps; ++t)
            {
                const auto tap = phase[(size_t) t];
                const auto* from = x + 6 - t;
                for (int i = 0; i < numSamples; ++i)
                    point[(size_t) i] += tap * from[i];
            }
            for (int i = 0; i < numSamples; ++i)
                shortPeak[(size_t) i] = std::max (shortPeak[(size_t) i], std::abs (point[(size_t) i]));
        }

        auto* channelPeaks = peaks[(size_t) c].data();
        for (int i = 0; i < numSamples; ++i)
        {
            const auto topBandAmplitude = amplitude[(size_t) i];
            const auto near = nearSample * topBandAmplitude;
            const auto far = farFromSamples * topBandAmplitude;

            const auto previous2 = y2[i - 1], previous3 = y3[i - 1];
            const auto a = std::abs (previous3) + 0.125f * std::abs (previous2 - 2.0f * previous3 + y0[i]) + near;
            const auto b = std::abs (y0[i]) + 0.125f * std::abs (previous3 - 2.0f * y0[i] + y1[i]) + near;
            const auto d = std::abs (y1[i]) + 0.125f * std::abs (y0[i] - 2.0f * y1[i] + y2[i]) + far;
            const auto e = std::abs (y2[i]) + 0.125f * std::abs (y1[i] - 2.0f * y2[i] + y3[i]) + far;
            channelPeaks[i] = std::max (std::max (std::max (a, b), std::max (d, e)), std::max (std::abs (x[i]), shortPeak[(size_t) i]));
        }
    }
    if (numChannels == 1)
        std::copy (peaks[0].begin(), peaks[0].begin() + numSamples, peaks[1].begin());

    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = history[(size_t) c].data();
        std::copy (x + numSamples, x + numSamples + historyLength, x);
        for (auto& phase : points[(size_t) c])
            phase[0] = phase[(size_t) numSamples];
    }

    // The gain, sample by sample. State: the window's block of needed gains, the offset in it and
    // its running minimum, the minima of the block before from each offset on; the released gain and the ramp's ring and sum (all linear gains), the delay rings.
    const auto target = ceiling * headroom;
    auto offset = windowOffset;
    auto prefix = prefixMinimum;
    auto* values = windowValues.data();
    auto* suffixes = previousSuffixMinima.data();
    auto released = releasedGain;
    auto position = rampPosition;
    auto sum = rampSum;
    auto secondPosition = secondRampPosition;
    auto secondSum = secondRampSum;
    auto delayAt = delayPosition;
    auto peakAt = peakPosition;
    const auto peakDelay = latency - detectorDelay;
    auto outputPeaks = lastTruePeaks;
    const auto window = windowSamples;
    const auto inverseRamp = 1.0 / (double) rampSamples;
    const auto inverseSecondRamp = 1.0 / (double) secondRampSamples;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto peakLeft = peaks[0][(size_t) i], peakRight = peaks[1][(size_t) i];
        const auto peak = std::max (peakLeft, peakRight);
        const auto needed = peak > target ? target / peak : 1.0f;

        // The smallest over the last `window` values (van Herk, Gil and Werman): the values come
        // in blocks of `window`; the window ending here is the tail of the block before, whose
        // minima from each offset to its end were taken when it completed, and the head of this
        // one, whose running minimum is `prefix`.
        values[offset] = needed;
        prefix = std::min (prefix, needed);
        const auto smallest = std::min (suffixes[offset + 1], prefix);
        if (++offset == window)
        {
            auto minimum = 1.0f;
            for (int k = window; --k >= 0;)
                suffixes[k] = minimum = std::min (minimum, values[k]);
            offset = 0;
            prefix = 1.0f;
        }

        released = std::min (smallest, 1.0f - release * (1.0f - released));

        sum += (double) released - (double) rampValues[(size_t) position];
        rampValues[(size_t) position] = released;
        position = position + 1 == rampSamples ? 0 : position + 1;
        const auto once = (float) (sum * inverseRamp);

        secondSum += (double) once - (double) secondRampValues[(size_t) secondPosition];
        secondRampValues[(size_t) secondPosition] = once;
        secondPosition = secondPosition + 1 == secondRampSamples ? 0 : secondPosition + 1;
        const auto gain = std::min ((float) (secondSum * inverseSecondRamp), 1.0f);

        // The sample `latency` behind goes out with the gain; the newest one takes its place.
        // The peak read for it was read `detectorDelay` samples after it came in.
        outputPeaks[0] = std::max (outputPeaks[0], delayedPeaks[0][(size_t) peakAt] * gain);
        outputPeaks[1] = std::max (outputPeaks[1], delayedPeaks[1][(size_t) peakAt] * gain);
        delayedPeaks[0][(size_t) peakAt] = peakLeft;
        delayedPeaks[1][(size_t) peakAt] = peakRight;
        peakAt = peakAt + 1 == peakDelay ? 0 : peakAt + 1;
        for (int c = 0; c < numChannels; ++c)
        {
            auto& ring = delayed[(size_t) c];
            const auto incoming = channels[c][i];
            channels[c][i] = ring[(size_t) delayAt] * gain;
            ring[(size_t) delayAt] = incoming;
        }
        delayAt = delayAt + 1 == latency ? 0 : delayAt + 1;
    }

    windowOffset = offset;
    prefixMinimum = prefix;
    releasedGain = released;
    rampPosition = position;
    rampSum = sum;
    secondRampPosition = secondPosition;
    secondRampSum = secondSum;
    delayPosition = delayAt;
    peakPosition = peakAt;
    lastTruePeaks = outputPeaks;
}
