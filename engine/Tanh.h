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
//
// Written for vectors of any width: the baseline build and code compiled for AVX2 run the very
// same operations on each lane, two or four doubles to a register.
namespace simd
{
    // A vector of `lanes` values of type T.
    template <typename T, int lanes>
    struct VectorOf
    {
        typedef T type __attribute__ ((vector_size (sizeof (T) * lanes)));
    };

    // The magnitude's tanh of doubles that hold capped magnitudes (0 <= t <= 20). Always inlined,
    // so GCC's note that wide vectors would travel differently between AVX and baseline code
    // concerns no real call (the files that build it for AVX2 turn the note off).
    template <typename Doubles>
    __attribute__ ((always_inline)) inline Doubles tanhMagnitude (Doubles magnitude) noexcept
    {
        using Longs = decltype (magnitude < magnitude);
        const auto splat = [] (double value) { return Doubles {} + value; };
        const auto t = magnitude + magnitude;

        // k = round (t / ln 2) by the shifter constant 1.5 * 2^52, exact for 0 <= t / ln 2 < 2^51.
        const auto shifter = splat (0x1.8p52);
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
        const auto twoToK = (Doubles) (((Longs) shifted - (Longs) shifter + 1023) << 52);
        const auto e = m * twoToK + (twoToK - 1.0);
        return e / (e + 2.0);
    }

    // tanh of each lane, for any number of float lanes. Wider vectors than the hardware's are
    // split by the compiler into one operation per register, side by side, which keeps the
    // processor busy while each chain of the polynomial waits for its last result.
    //
    // Beyond |x| = 20 every float result is 1, so the magnitude is capped at 20 (NaN and the
    // infinities too), which keeps 2^k inside the double range. The cap works on the bits, whose
    // order is the order of nonnegative floats, by integer arithmetic alone: the compiler would
    // take a comparison of vectors wider than a register apart lane by lane.
    template <typename Floats>
    __attribute__ ((always_inline)) inline Floats tanh (Floats x) noexcept
    {
        using Ints = decltype (x < x);
        constexpr int lanes = (int) (sizeof (Floats) / sizeof (float));
        using Doubles = typename VectorOf<double, lanes>::type;

        const std::int32_t capBits = 0x41a00000; // 20.0f
        const auto excess = ((Ints) x & 0x7fffffff) - capBits;
        const auto capped = (Floats) (capBits + (excess & (excess >> 31)));

        const auto magnitude = __builtin_convertvector (tanhMagnitude (__builtin_convertvector (capped, Doubles)), Floats);
        return (Floats) ((Ints) magnitude | ((Ints) x & (std::int32_t) 0x80000000u));
    }
}
