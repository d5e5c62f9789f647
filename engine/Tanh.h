#pragma once

#include "engine/Float4.h"

#include <cstdint>

// The saturation curves' tanh, inline and vectorised: no library call in the sample loop, and
// the same bits in every build, since it uses only +, -, *, / and bit operations (no fused
// multiply-add: the build forbids contraction). Within 1 ulp of the correctly rounded tanh for
// every finite float (bench/TanhCheck.cpp checks all of them); infinities give +-1.
//
// tanh (x) = E / (E + 2) with E = e^(2|x|) - 1, the sign of x put back. E is computed in double
// as 2^k (1 + m) - 1, with 2|x| = k ln 2 + r, |r| <= ln 2 / 2, and m = e^r - 1 from its Taylor
// polynomial; keeping e^r - 1 rather than e^r keeps small arguments accurate to the last bit.
namespace simd
{
    typedef double double2 __attribute__ ((vector_size (16)));
    typedef std::int64_t long2 __attribute__ ((vector_size (16)));

    inline double2 tanhMagnitude (double2 x) noexcept
    {
        const auto signMask = (long2) { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL };
        // Beyond |x| = 20 every float result is 1; the cap keeps 2^k inside the double range.
        auto t = (double2) ((long2) x & signMask);
        t = t + t;
        const double2 cap { 40.0, 40.0 };
        t = (double2) (((t < cap) & (long2) t) | (~(t < cap) & (long2) cap));

        // k = round (t / ln 2) by the shifter constant 1.5 * 2^52, exact for 0 <= t / ln 2 < 2^51.
        const double2 shifter { 0x1.8p52, 0x1.8p52 };
        const auto shifted = t * 1.4426950408889634 + shifter;
        const auto k = shifted - shifter;
        // ln 2 in two parts, the first with trailing zeros so that k times it is exact.
        const auto r = t - k * 0x1.62e42fefa39efp-1 - k * 0x1.abc9e3b39803fp-56;

        // e^r - 1 to degree 10: the first omitted term is below 1e-12 of the result.
        auto m = r * (1.0 / 3628800.0) + (1.0 / 362880.0);
        m = m * r + (1.0 / 40320.0);
        m = m * r + (1.0 / 5040.0);
        m = m * r + (1.0 / 720.0);
        m = m * r + (1.0 / 120.0);
        m = m * r + (1.0 / 24.0);
        m = m * r + (1.0 / 6.0);
        m = m * r + 0.5;
        m = m * r + 1.0;
        m = m * r;

        // 2^k from the low bits of the shifted value, then E = m 2^k + (2^k - 1).
        const auto twoToK = (double2) (((long2) shifted - (long2) shifter + 1023) << 52);
        const auto e = m * twoToK + (twoToK - 1.0);
        return e / (e + 2.0);
    }

    // tanh of each lane.
    inline float4 tanh (float4 x) noexcept
    {
        const auto low = tanhMagnitude (__builtin_convertvector (__builtin_shufflevector (x, x, 0, 1), double2));
        const auto high = tanhMagnitude (__builtin_convertvector (__builtin_shufflevector (x, x, 2, 3), double2));
        const auto magnitude = __builtin_shufflevector (__builtin_convertvector (low, float2),
                                                        __builtin_convertvector (high, float2), 0, 1, 2, 3);
        return (float4) ((int4) magnitude | ((int4) x & (std::int32_t) 0x80000000u));
    }

    // tanh of lanes 0 and 2, also written to lanes 1 and 3: for vectors that carry each of two
    // values twice, at half the cost.
    inline float4 tanhOfEvenLanes (float4 x) noexcept
    {
        const auto values = __builtin_convertvector (__builtin_shufflevector (x, x, 0, 2), double2);
        const auto magnitude = __builtin_convertvector (tanhMagnitude (values), float2);
        const auto spread = __builtin_shufflevector (magnitude, magnitude, 0, 0, 1, 1);
        return (float4) ((int4) spread | ((int4) x & (std::int32_t) 0x80000000u));
    }
}
