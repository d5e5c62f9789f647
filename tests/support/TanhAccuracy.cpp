#include "support/TanhAccuracy.h"

#include "engine/Tanh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The eight-lane tanh is inlined into the AVX2 function below only, so GCC's note that such
// vectors would travel differently between AVX and baseline code concerns no real call; the
// build turns it off for this file, since GCC prints it whatever a pragma says.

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
}

void testing_support::TanhTally::add (const TanhTally& other)
{
    checked += other.checked;
    notCorrectlyRounded += other.notCorrectlyRounded;
    beyondOneUlp += other.beyondOneUlp;
    avx2Differs += other.avx2Differs;
    if (other.worstUlps > worstUlps)
    {
        worstUlps = other.worstUlps;
        worstInput = other.worstInput;
    }
}

bool testing_support::tanhCheckHasAvx2()
{
    return hasAvx2;
}

void testing_support::checkTanhFrom (std::uint32_t bits, TanhTally& tally)
{
    const simd::float4 x { fromBits (bits), fromBits (bits + 1), fromBits (bits + 2), fromBits (bits + 3) };
    const auto y = simd::tanh (x);
    const auto yNegative = simd::tanh (-x);
    if (hasAvx2)
    {
        float wide[8];
        tanhAvx2 (bits, wide);
        for (int lane = 0; lane < 4; ++lane)
            if (toBits (wide[lane]) != toBits (y[lane]) || toBits (wide[4 + lane]) != toBits (yNegative[lane]))
                tally.avx2Differs += 1;
    }
    for (int lane = 0; lane < 4; ++lane)
    {
        if (! std::isfinite (x[lane]))
            continue;
        tally.checked += 2;
        // The sign is put back by a bit operation, so tanh is odd to the bit.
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
