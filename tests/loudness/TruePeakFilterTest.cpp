#include "loudness/TruePeakFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    // The design, computed afresh in double: a Kaiser-windowed sinc (beta 7) over the four
    // phases' taps, cut off at the input's Nyquist frequency; tap k of phase p is prototype
    // sample 4k + p, divided by the sum of its phase's so that each passes a constant unchanged.
    std::vector<std::vector<float>> designedTaps()
    {
        constexpr int taps = TruePeakFilter::tapsPerPhase, length = TruePeakFilter::numPhases * taps;
        constexpr double pi = 3.14159265358979323846, beta = 7.0;
        const auto besselI0 = [] (double x)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 60; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        std::vector<double> prototype;
        for (int n = 0; n < length; ++n)
        {
            const auto x = n - (length - 1) / 2.0;
            const auto sinc = std::sin (pi * x / 4.0) / (pi * x / 4.0);
            const auto r = 2.0 * n / (length - 1) - 1.0;
            prototype.push_back (sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta));
        }

        std::vector<std::vector<float>> phases (TruePeakFilter::numPhases);
        for (int phase = 0; phase < TruePeakFilter::numPhases; ++phase)
        {
            double sum = 0.0;
            for (int k = 0; k < taps; ++k)
                sum += prototype[(size_t) (4 * k + phase)];
            for (int k = 0; k < taps; ++k)
                phases[(size_t) phase].push_back ((float) (prototype[(size_t) (4 * k + phase)] / sum));
        }
        return phases;
    }
}

// The interpolation that the meter and the limiter's stage both run, pinned to the bit through
// its impulse response: a unit sample comes out of phase p as that phase's taps in order, each
// the design rounded once to float, and nothing else. The impulse moves through eight offsets so
// that every tap passes through the eight-at-a-time groups and the samples left over after them,
// with each instruction set the processor has. One mistyped tap, or a tap applied at the wrong
// delay, reads tones and programme wrong everywhere the filter is used.
TEST (TruePeakFilter, eachPhasesImpulseResponseIsItsDesignedTapsToTheBit)
{
    const auto designed = designedTaps();
    constexpr int taps = TruePeakFilter::tapsPerPhase, history = TruePeakFilter::historyLength;

    std::vector<bool> instructionSets { false };
    if (TruePeakFilter::fastestIsAvx2())
        instructionSets.push_back (true);

    for (const auto avx2 : instructionSets)
        for (int offset = 0; offset < 8; ++offset)
        {
            SCOPED_TRACE (std::string (avx2 ? "AVX2" : "baseline") + ", impulse at sample " + std::to_string (offset));
            const auto numSamples = taps + offset + 3;
            std::vector<float> x ((size_t) (history + numSamples), 0.0f);
            x[(size_t) (history + offset)] = 1.0f;

            std::vector<std::vector<float>> points (TruePeakFilter::numPhases, std::vector<float> ((size_t) numSamples, -9.0f));
            float* rows[TruePeakFilter::numPhases] = { points[0].data(), points[1].data(), points[2].data(), points[3].data() };
            TruePeakFilter::interpolate (x.data(), numSamples, rows, avx2);

            for (int phase = 0; phase < TruePeakFilter::numPhases; ++phase)
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto k = i - offset;
                    const auto expected = k >= 0 && k < taps ? designed[(size_t) phase][(size_t) k] : 0.0f;
                    ASSERT_EQ (points[(size_t) phase][(size_t) i], expected) << "phase " << phase << ", tap " << k;
                }
        }
}
