#include "engine/Tanh.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

// Checks the saturation's tanh against the correctly rounded tanh for every finite float: the
// result must be the correctly rounded float or one of its two neighbours. The reference is the
// double tanh rounded to float, or tanhl in x87 extended precision wherever the double falls
// near a midpoint between floats. Prints the largest error in ulps against the reference, where
// it occurs, and how many results are not the correctly rounded one. On a processor with AVX2
// it also checks that the limiter's AVX2 build of the tanh, eight lanes at a time, gives the
// baseline's bits for every float, the non-finite ones included. Not a unit test: it takes
// minutes. Usage: palnor_tanh_check [threads]

// The eight-lane tanh is inlined into the AVX2 function below only, so the compiler's note that
// such vectors would travel differently between AVX and baseline code concerns no real call.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
    float fromBits (std::uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    std::uint32_t toBits (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    struct Tally
    {
        double worstUlps = 0.0;
        float worstInput = 0.0f;
        std::uint64_t notCorrectlyRounded = 0, beyondOneUlp = 0, checked = 0, avx2Differs = 0;
    };

    const bool hasAvx2 = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx2") != 0; }();

    // Four consecutive floats from `bits` on, then their negatives, through the AVX2 build.
    __attribute__ ((target ("avx2"), flatten)) void tanhAvx2 (std::uint32_t bits, float* results)
    {
        simd::float8 x;
        for (int lane = 0; lane < 4; ++lane)
        {
            x[lane] = fromBits (bits + (std::uint32_t) lane);
            x[4 + lane] = fromBits ((bits + (std::uint32_t) lane) | 0x80000000u);
        }
        const auto y = simd::tanh (x);
        std::memcpy (results, &y, sizeof y);
    }

    // The ulp of the float nearest to `value` (in [0, 1]).
    long double ulpAt (long double value)
    {
        const auto f = (float) value;
        if (f == 0.0f)
            return (long double) std::numeric_limits<float>::denorm_min();
        int exponent;
        std::frexp (f, &exponent);
        return std::ldexp (1.0L, std::max (exponent - 24, -149));
    }

    // The correctly rounded float of tanh (x), x >= 0, from the double tanh where its rounding is
    // clear, from tanhl where the double lies too close to a midpoint between two floats for
    // its own error (under 1 ulp of a double) to be sure of the side.
    long double referenceTanh (float x)
    {
        const auto value = std::tanh ((double) x);
        const auto rounded = (float) value;
        const auto neighbour = value > (double) rounded ? std::nextafter (rounded, 2.0f) : std::nextafter (rounded, -1.0f);
        const auto midpoint = 0.5 * ((double) rounded + (double) neighbour);
        if (std::abs (value - midpoint) > 1.0e-14 * std::abs (value))
            return value;
        return tanhl ((long double) x);
    }

    // Positive inputs against the reference; each negative input must give exactly the negated
    // result of its positive twin (the sign is put back by a bit operation, so tanh is odd).
    void checkRange (std::uint32_t first, std::uint32_t last, Tally& tally)
    {
        for (std::uint64_t bits = first; bits <= last; bits += 4)
        {
            const simd::float4 x { fromBits ((std::uint32_t) bits), fromBits ((std::uint32_t) bits + 1),
                                   fromBits ((std::uint32_t) bits + 2), fromBits ((std::uint32_t) bits + 3) };
            const auto y = simd::tanh (x);
            const auto yNegative = simd::tanh (-x);
            if (hasAvx2)
            {
                float wide[8];
                tanhAvx2 ((std::uint32_t) bits, wide);
                for (int lane = 0; lane < 4; ++lane)
                    if (toBits (wide[lane]) != toBits (y[lane]) || toBits (wide[4 + lane]) != toBits (yNegative[lane]))
                        tally.avx2Differs += 1;
            }
            for (int lane = 0; lane < 4; ++lane)
            {
                if (! std::isfinite (x[lane]))
                    continue;
                tally.checked += 2;
                if (toBits (yNegative[lane]) != (toBits (y[lane]) ^ 0x80000000u))
                    tally.beyondOneUlp += 1;

                const auto reference = referenceTanh (x[lane]);
                const auto correctlyRounded = (float) reference;
                const auto distance = std::abs ((std::int64_t) toBits (y[lane]) - (std::int64_t) toBits (correctlyRounded));
                if (distance != 0)
                    tally.notCorrectlyRounded += 2;
                if (distance > 1)
                    tally.beyondOneUlp += 2;
                const auto ulps = (double) (std::abs ((long double) y[lane] - reference) / ulpAt (std::abs (reference)));
                if (ulps > tally.worstUlps)
                {
                    tally.worstUlps = ulps;
                    tally.worstInput = x[lane];
                }
            }
        }
    }
}

int main (int argc, char** argv)
{
    const auto numThreads = argc > 1 ? std::max (1, std::atoi (argv[1])) : 2;
    std::vector<Tally> tallies ((size_t) numThreads);
    std::vector<std::thread> threads;
    // Interleaved slices, so that every thread gets cheap and dear inputs alike.
    constexpr std::uint32_t slice = 1u << 20;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([t, numThreads, &tallies]
        {
            for (std::uint64_t start = (std::uint64_t) t * slice; start < (1ull << 31); start += (std::uint64_t) numThreads * slice)
                checkRange ((std::uint32_t) start, (std::uint32_t) (start + slice - 1), tallies[(size_t) t]);
        });
    for (auto& thread : threads)
        thread.join();

    Tally total;
    for (const auto& tally : tallies)
    {
        total.checked += tally.checked;
        total.notCorrectlyRounded += tally.notCorrectlyRounded;
        total.beyondOneUlp += tally.beyondOneUlp;
        total.avx2Differs += tally.avx2Differs;
        if (tally.worstUlps > total.worstUlps)
        {
            total.worstUlps = tally.worstUlps;
            total.worstInput = tally.worstInput;
        }
    }

    std::printf ("finite floats checked:            %llu\n", (unsigned long long) total.checked);
    std::printf ("largest error:                    %.4f ulp at x = %a (%.9g)\n", total.worstUlps, (double) total.worstInput, (double) total.worstInput);
    std::printf ("not the correctly rounded float:  %llu\n", (unsigned long long) total.notCorrectlyRounded);
    std::printf ("more than 1 ulp from it:          %llu\n", (unsigned long long) total.beyondOneUlp);
    if (hasAvx2)
        std::printf ("AVX2 build differs from baseline: %llu\n", (unsigned long long) total.avx2Differs);
    else
        std::printf ("AVX2 build not checked: this processor has no AVX2\n");
    return total.beyondOneUlp == 0 && total.avx2Differs == 0 ? 0 : 1;
}
