#include "loudness/SecondOrderIIRFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    constexpr auto largestFloat = (double) std::numeric_limits<float>::max();

    // The largest finite inputs can overshoot the float range by a few dB; a conversion out of
    // range is undefined, so they saturate at the largest float instead. Written as min/max
    // and selects so that the compiler keeps the sample loop free of branches.
    inline float toFloat (double y) noexcept
    {
        return (float) std::min (std::max (y, -largestFloat), largestFloat);
    }
}

namespace
{
    // Two channels side by side: doubles for the recursions, floats for what passes between
    // the stages. Every operation is the scalar one of `processBlock`, lane by lane.
    typedef double double2 __attribute__ ((vector_size (16)));
    typedef float float2 __attribute__ ((vector_size (8)));
    typedef std::int64_t long2 __attribute__ ((vector_size (16)));
    typedef std::int32_t int2 __attribute__ ((vector_size (8)));

    inline double2 broadcast (double x) noexcept { return double2 { x, x }; }

    inline double2 absolute (double2 x) noexcept
    {
        return (double2) ((long2) x & (long2) { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
    }

    // std::max (a, b), that is a < b ? b : a; SSE's maxpd (x, y) is x > y ? x : y.
    inline double2 maxOf (double2 a, double2 b) noexcept
    {
       #if defined (__SSE2__)
        return (double2) _mm_max_pd ((__m128d) b, (__m128d) a);
       #else
        const auto takeB = a < b;
        return (double2) ((takeB & (long2) b) | (~takeB & (long2) a));
       #endif
    }

    // std::min (a, b), that is b < a ? b : a.
    inline double2 minOf (double2 a, double2 b) noexcept
    {
       #if defined (__SSE2__)
        return (double2) _mm_min_pd ((__m128d) b, (__m128d) a);
       #else
        const auto takeB = b < a;
        return (double2) ((takeB & (long2) b) | (~takeB & (long2) a));
       #endif
    }

    // std::min (square, largest float) of two floats, widened to double.
    inline double2 heldSquareAsDouble (float2 y) noexcept
    {
        const auto square = y * y;
       #if defined (__SSE2__)
        // minps (x, y) is x < y ? x : y; the upper two lanes are unused.
        const auto largest = _mm_set1_ps (std::numeric_limits<float>::max());
        const auto pair = (__m128) __builtin_shufflevector (square, square, 0, 1, 0, 1);
        return (double2) _mm_cvtps_pd (_mm_min_ps (largest, pair));
       #else
        const float2 largest { std::numeric_limits<float>::max(), std::numeric_limits<float>::max() };
        const auto takeLargest = largest < square;
        return __builtin_convertvector ((float2) ((takeLargest & (int2) largest) | (~takeLargest & (int2) square)), double2);
       #endif
    }

    // One biquad for a pair of channels, its state in registers while a run lasts.
    struct StagePair
    {
        double2 b0, b1, b2, a1, a2, s1, s2;

        // The sample step of `processBlock` for both channels. `finiteInput` skips the test that
        // turns a non-finite input into silence, for inputs that cannot be (a first stage's output).
        template <bool finiteInput>
        inline float2 step (float2 input) noexcept
        {
            const auto largest = broadcast (largestFloat);
            auto x = __builtin_convertvector (input, double2);
            if constexpr (! finiteInput)
                x = (double2) ((absolute (x) <= largest) & (long2) x);
            const auto w = x - a1 * s1 - a2 * s2;
            const auto y = b0 * w + b1 * s1 + b2 * s2;
            s2 = s1;
            s1 = w;
            // Flushing the double before narrowing gives the same 0.0f as flushing the float.
            const auto audible = absolute (y) > broadcast (1.0e-8);
            const auto held = (double2) (audible & (long2) minOf (maxOf (y, -largest), largest));
            return __builtin_convertvector (held, float2);
        }
    };
}

void SecondOrderIIRFilter::addCascadeSquares (SecondOrderIIRFilter& first, SecondOrderIIRFilter& second,
                                              const float* left, const float* right, int numSamples,
                                              double* sums) noexcept
{
    const bool stereo = right != nullptr;
    const auto needed = stereo ? 2 : 1;
    jassert (first.numberOfChannels >= needed && second.numberOfChannels >= needed);
    if (numSamples <= 0 || first.numberOfChannels < needed || second.numberOfChannels < needed)
        return;

    // A mono run computes its channel twice and keeps one.
    const auto* other = stereo ? right : left;
    const auto lastLane = (size_t) needed - 1;

    const auto stagePair = [lastLane] (const SecondOrderIIRFilter& f)
    {
        const auto& c = f.coefficients;
        return StagePair { broadcast (c.b0), broadcast (c.b1), broadcast (c.b2), broadcast (c.a1), broadcast (c.a2),
                           double2 { f.z1[0], f.z1[lastLane] }, double2 { f.z2[0], f.z2[lastLane] } };
    };
    auto one = stagePair (first);
    auto two = stagePair (second);

    double2 sum { sums[0], sums[lastLane] };

    auto between = one.step<false> (float2 { left[0], other[0] });
    for (int i = 1; i < numSamples; ++i)
    {
        const auto next = one.step<false> (float2 { left[i], other[i] });
        sum += heldSquareAsDouble (two.step<true> (between));
        between = next;
    }
    sum += heldSquareAsDouble (two.step<true> (between));

    for (size_t lane = 0; lane <= lastLane; ++lane)
    {
        first.z1[lane] = one.s1[lane];
        first.z2[lane] = one.s2[lane];
        second.z1[lane] = two.s1[lane];
        second.z2[lane] = two.s2[lane];
        sums[lane] = sum[lane];
    }
}

SecondOrderIIRFilter::SecondOrderIIRFilter (double b0At48k, double b1At48k, double b2At48k,
                                            double a1At48k, double a2At48k)
    : SecondOrderIIRFilter (Coefficients { b0At48k, b1At48k, b2At48k, a1At48k, a2At48k })
{
}

SecondOrderIIRFilter::SecondOrderIIRFilter (const Coefficients& at48k)
    : coefficientsAt48k (at48k),
      coefficients (at48k),
      prototype (derivePrototype (at48k))
{
}

SecondOrderIIRFilter::Prototype SecondOrderIIRFilter::derivePrototype (const Coefficients& c) noexcept
{
    const auto kOverQ = (2.0 - 2.0 * c.a2) / (c.a2 - c.a1 + 1.0);
    const auto k = std::sqrt ((c.a1 + c.a2 + 1.0) / (c.a2 - c.a1 + 1.0));

    Prototype p;
    p.q = k / kOverQ;
    p.arctanK = std::atan (k);
    p.vb = (c.b0 - c.b2) / (1.0 - c.a2);
    p.vh = (c.b0 - c.b1 + c.b2) / (c.a2 - c.a1 + 1.0);
    p.vl = (c.b0 + c.b1 + c.b2) / (c.a1 + c.a2 + 1.0);
    return p;
}

void SecondOrderIIRFilter::prepareToPlay (double sampleRate, int newNumberOfChannels)
{
    numberOfChannels = juce::jmax (0, newNumberOfChannels);
    z1.assign ((size_t) numberOfChannels, 0.0);
    z2.assign ((size_t) numberOfChannels, 0.0);

    // Re-deriving at 48 kHz would round differently; the defining set stays exact there.
    if (sampleRate == 48000.0)
    {
        coefficients = coefficientsAt48k;
        return;
    }

    const auto& p = prototype;
    const auto k = std::tan (p.arctanK * 48000.0 / sampleRate);
    const auto kk = k * k;
    const auto c = 1.0 / (1.0 + k / p.q + kk);

    coefficients.b0 = (p.vh + p.vb * k / p.q + p.vl * kk) * c;
    coefficients.b1 = 2.0 * (p.vl * kk - p.vh) * c;
    coefficients.b2 = (p.vh - p.vb * k / p.q + p.vl * kk) * c;
    coefficients.a1 = 2.0 * (kk - 1.0) * c;
    coefficients.a2 = (1.0 - k / p.q + kk) * c;
}

void SecondOrderIIRFilter::processBlock (juce::AudioBuffer<float>& buffer)
{
    const auto channels = juce::jmin (buffer.getNumChannels(), numberOfChannels);
    const auto numSamples = buffer.getNumSamples();
    const auto [b0, b1, b2, a1, a2] = coefficients;

    // One step of the direct form II for one channel's state pair. (The coefficients are captured
    // by name: clang before 16 cannot capture structured bindings.)
    const auto step = [b0 = b0, b1 = b1, b2 = b2, a1 = a1, a2 = a2] (float input, double& s1, double& s2) noexcept
    {
        // False for NaN as well as for both infinities.
        const double x = std::abs ((double) input) <= largestFloat ? (double) input : 0.0;
        const auto w = x - a1 * s1 - a2 * s2;
        const auto y = b0 * w + b1 * s1 + b2 * s2;
        s2 = s1;
        s1 = w;
        return std::abs (y) > 1.0e-8 ? toFloat (y) : 0.0f;
    };

    int ch = 0;

    // Channels in pairs: their recursions are independent, so the processor can overlap them.
    for (; ch + 1 < channels; ch += 2)
    {
        auto* left = buffer.getWritePointer (ch);
        auto* right = buffer.getWritePointer (ch + 1);
        auto l1 = z1[(size_t) ch], l2 = z2[(size_t) ch];
        auto r1 = z1[(size_t) ch + 1], r2 = z2[(size_t) ch + 1];

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = step (left[i], l1, l2);
            right[i] = step (right[i], r1, r2);
        }

        z1[(size_t) ch] = l1;
        z2[(size_t) ch] = l2;
        z1[(size_t) ch + 1] = r1;
        z2[(size_t) ch + 1] = r2;
    }

    for (; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto s1 = z1[(size_t) ch];
        auto s2 = z2[(size_t) ch];

        for (int i = 0; i < numSamples; ++i)
            data[i] = step (data[i], s1, s2);

        z1[(size_t) ch] = s1;
        z2[(size_t) ch] = s2;
    }
}
