#include "loudness/TruePeakFilter.h"

#include <cstring>

namespace
{
    // Eight samples at a time, each phase's sum over the taps held in a register and added in
    // the taps' order; the samples left over one at a time, in the same order, so that every
    // point has the same bits whatever the block's length and the instruction set.
    typedef float Float8 __attribute__ ((vector_size (32)));

    inline void interpolateGroups (const float* x, int numSamples, float* const* y) noexcept
    {
        using namespace TruePeakFilter;
        const auto& c = taps;
        int i = 0;
        for (; i + 8 <= numSamples; i += 8)
        {
            // The four phases at once: one load of the samples feeds four independent sums.
            Float8 sum0 {}, sum1 {}, sum2 {}, sum3 {};
            for (int tap = 0; tap < tapsPerPhase; ++tap)
            {
                Float8 in;
                std::memcpy (&in, x + historyLength - tap + i, sizeof in);
                sum0 += c[0][tap] * in;
                sum1 += c[1][tap] * in;
                sum2 += c[2][tap] * in;
                sum3 += c[3][tap] * in;
            }
            std::memcpy (y[0] + i, &sum0, sizeof sum0);
            std::memcpy (y[1] + i, &sum1, sizeof sum1);
            std::memcpy (y[2] + i, &sum2, sizeof sum2);
            std::memcpy (y[3] + i, &sum3, sizeof sum3);
        }
        for (; i < numSamples; ++i)
            for (int phase = 0; phase < numPhases; ++phase)
            {
                float sum = 0.0f;
                for (int tap = 0; tap < tapsPerPhase; ++tap)
                    sum += c[phase][tap] * x[historyLength - tap + i];
                y[phase][i] = sum;
            }
    }

    __attribute__ ((flatten)) void interpolateBaseline (const float* x, int numSamples, float* const* y) noexcept
    {
        interpolateGroups (x, numSamples, y);
    }

   #if defined (__x86_64__) || defined (__i386__)
    __attribute__ ((flatten, target ("avx2"))) void interpolateAvx2 (const float* x, int numSamples, float* const* y) noexcept
    {
        interpolateGroups (x, numSamples, y);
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
