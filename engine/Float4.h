#pragma once

#include <cstdint>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// Four floats in one SIMD register (SSE on x86-64, NEON on ARM) through the compiler's vector
// extension. Each operation is the IEEE single-precision operation of the scalar code it
// replaces, lane by lane, so vector code gives the same bits as those scalar expressions.
namespace simd
{
    typedef float float4 __attribute__ ((vector_size (16)));
    typedef std::int32_t int4 __attribute__ ((vector_size (16)));
    typedef float float2 __attribute__ ((vector_size (8)));

    // Eight floats: one AVX register, used only inside functions compiled for AVX2 (elsewhere the
    // compiler would split every operation in two).
    typedef float float8 __attribute__ ((vector_size (32)));
    typedef std::int32_t int32x8 __attribute__ ((vector_size (32)));

    inline float4 broadcast (float x) noexcept { return float4 { x, x, x, x }; }

    // mask ? a : b per lane; a mask lane is all ones or all zeros, as comparisons give.
    inline float4 select (int4 mask, float4 a, float4 b) noexcept
    {
        return (float4) ((mask & (int4) a) | (~mask & (int4) b));
    }

    // juce::jmax (a, b), that is a < b ? b : a, per lane: the same operand wins on ties and NaN.
    // SSE's maxps (x, y) is x > y ? x : y, so the operands go in swapped.
    inline float4 maxOf (float4 a, float4 b) noexcept
    {
       #if defined (__SSE2__)
        return (float4) _mm_max_ps ((__m128) b, (__m128) a);
       #else
        return select (a < b, b, a);
       #endif
    }

    // juce::jmin (a, b), that is b < a ? b : a, per lane; minps (x, y) is x < y ? x : y.
    inline float4 minOf (float4 a, float4 b) noexcept
    {
       #if defined (__SSE2__)
        return (float4) _mm_min_ps ((__m128) b, (__m128) a);
       #else
        return select (b < a, b, a);
       #endif
    }

    inline float4 abs (float4 x) noexcept { return (float4) ((int4) x & 0x7fffffff); }

    // Negates the odd lanes exactly (sign bit), as the scalar unary minus does.
    inline float4 negateOddLanes (float4 x) noexcept
    {
        return (float4) ((int4) x ^ int4 { 0, (std::int32_t) 0x80000000u, 0, (std::int32_t) 0x80000000u });
    }

    // a ^ b, bit by bit. Through the SSE intrinsic, because the compiler otherwise turns a
    // comparison mask xor a constant into a select of two constants, three operations for one.
    inline int4 exclusiveOr (int4 a, int4 b) noexcept
    {
       #if defined (__SSE2__)
        return (int4) _mm_xor_si128 ((__m128i) a, (__m128i) b);
       #else
        return a ^ b;
       #endif
    }

    template <int a, int b, int c, int d>
    inline float4 shuffle (float4 x) noexcept { return __builtin_shufflevector (x, x, a, b, c, d); }
}
