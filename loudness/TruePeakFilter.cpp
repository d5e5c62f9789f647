#include "loudness/TruePeakFilter.h"

#include <cstring>

namespace
{
    // Eight samples at a time, each phase's sum over the taps held in a register and added in
    // the taps' order; the samples left over one at a time, in the same order.
    typedef float Float8 __attribute__ ((vector_size (32)));

    // `Groups` groups of eight samples at once from sample i on: each sum is a chain of additions
    // that waits on the one before, so more independent sums keep the adders busy. The four
    // phases share one load of the samples.
    template <int Groups>
    inline void interpolateAt (const float* x, int i, float* const* y) noexcept
    {
        using namespace TruePeakFilter;
        const auto& c = taps;
        Float8 sum[(size_t) Groups][(size_t) numPhases] {};
        for (int tap = 0; tap < tapsPerPhase; ++tap)
            for (size_t g = 0; g < Groups; ++g)
            {
                Float8 in;
                std::memcpy (&in, x + historyLength - tap + i + 8 * (int) g, sizeof in);
                sum[g][0] += c[0][tap] * in;
                sum[g][1] += c[1][tap] * in;
                sum[g][2] += c[2][tap] * in;
                sum[g][3] += c[3][tap] * in;
            }
        for (size_t g = 0; g < Groups; ++g)
            for (size_t phase = 0; phase < numPhases; ++phase)
                std::memcpy (y[phase] + i + 8 * (int) g, &sum[g][phase], sizeof (Float8));
    }

    // Each point is the sum over the taps in their order, whichever way it is computed, so that
    // every point has the same bits whatever the block's length and the instruction set.
    template <int Groups>
    inline void interpolateGroups (const float* x, int numSamples, float* const* y) noexcept
    {
        using namespace TruePeakFilter;
        int i = 0;
        for (; i + 8 * Groups <= numSamples; i += 8 * Groups)
            interpolateAt<Groups> (x, i, y);
        for (; i + 8 <= numSamples; i += 8)
            interpolateAt<1> (x, i, y);
        for (; i < numSamples; ++i)
            for (int phase = 0; phase < numPhases; ++phase)
            {
                float sum = 0.0f;
                for (int tap = 0; tap < tapsPerPhase; ++tap)
                    sum += taps[phase][tap] * x[historyLength - tap + i];
                y[phase][i] = sum;
            }
    }

    __attribute__ ((flatten)) void interpolateBaseline (const float* x, int numSamples, float* const* y) noexcept
    {
        interpolateGroups<1> (x, numSamples, y);
    }

   #if defined (__x86_64__) || defined (__i386__)
    // Sixteen AVX2 registers hold two groups' sums, the samples and the taps.
    __attribute__ ((flatten, target ("avx2"))) void interpolateAvx2 (const float* x, int numSamples, float* const* y) noexcept
    {
        interpolateGroups<2> (x, numSamples, y);
    }

    // Found before any audio runs: the audio thread only reads it.
    const bool detectedAvx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
   #else
    const bool detectedAvx2 = false;
   #endif
}

bool TruePeakFilter::fastestIsAvx2() noexcept
{
    return detectedAvx2;
}

void TruePeakFilter::interpolate (const float* x, int numSamples, float* const* phases, bool avx2) noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    if (avx2)
        return interpolateAvx2 (x, numSamples, phases);
   #endif
    (void) avx2;
    interpolateBaseline (x, numSamples, phases);
}
