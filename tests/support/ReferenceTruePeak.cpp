/*
 * Measures the true peak by interpolating each channel at 16 evenly spaced points per sample from
 * a windowed-sinc tap table. The absolute value is taken at every point, including 64 samples of
 * implied silence on each side, and the largest one is kept.
 */
#include "support/ReferenceTruePeak.h"

#include <cmath>
#include <vector>

double testing_support::referenceTruePeak (const juce::AudioBuffer<float>& signal)
{
    constexpr int points = 16, half = 64;
    constexpr double pi = juce::MathConstants<double>::pi;
    const auto besselI0 = [] (double x)
    {
        // The I0 power series: each term is the previous one times (x/2k)². The arguments here
        // never exceed 10.
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };

    // taps[p][k + half - 1]: the weight of the sample k after the one the point p / 16 follows.
    std::vector<std::vector<double>> taps (points);
    for (int p = 0; p < points; ++p)
        for (int k = -half + 1; k <= half; ++k)
        {
            // At p = 0 only the tap with k = 0 is nonzero, so those points return the samples
            // themselves.
            const auto x = k - p / (double) points;
            const auto sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
            const auto r = x / half;
            const auto window = std::abs (r) < 1.0 ? besselI0 (10.0 * std::sqrt (1.0 - r * r)) / besselI0 (10.0) : 0.0;
            taps[(size_t) p].push_back (sinc * window);
        }

    double peak = 0.0;
    const auto n = signal.getNumSamples();
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
    {
        const auto* x = signal.getReadPointer (ch);
        for (int i = -half; i < n + half; ++i)
            for (int p = 0; p < points; ++p)
            {
                double y = 0.0;
                // k starts at -i or above and stops before n - i, so samples outside the signal
                // count as zero.
                for (int k = std::max (-half + 1, -i); k <= half && i + k < n; ++k)
                    y += taps[(size_t) p][(size_t) (k + half - 1)] * x[i + k];
                peak = std::max (peak, std::abs (y));
            }
    }
    return peak;
}
