#include "loudness/SecondOrderIIRFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// The baseline build targets plain x86-64; where the processor has AVX2, the cascade runs in
// 256-bit lanes, chosen at run time.
#if defined (__GNUC__) && defined (__x86_64__)
 #define PALNOR_CASCADE_AVX2 1
 #include <immintrin.h>
#else
 #define PALNOR_CASCADE_AVX2 0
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
        return (double2) ((long2) x & long2 { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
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

namespace
{
    // What a cascade run needs of one filter: its coefficients and its state pairs.
    struct StageView
    {
        SecondOrderIIRFilter::Coefficients c;
        double* z1;
        double* z2;
    };

    // Puts a pair of lanes back into channel 0 and `lastLane`, without a loop for the compiler
    // to guard against aliasing. A mono run's two lanes hold the same values throughout, so its
    // second lane written over the first changes nothing.
    inline void storeLanes (double* channels, double firstLane, double secondLane, size_t lastLane) noexcept
    {
        channels[0] = firstLane;
        channels[lastLane] = secondLane;
    }

    inline StagePair stagePairOf (const StageView& f, size_t lastLane) noexcept
    {
        const auto& c = f.c;
        return StagePair { broadcast (c.b0), broadcast (c.b1), broadcast (c.b2), broadcast (c.a1), broadcast (c.a2),
                           double2 { f.z1[0], f.z1[lastLane] }, double2 { f.z2[0], f.z2[lastLane] } };
    }

    // The second stage alone over first-stage outputs (left and right interleaved), its squares
    // added to `sums`.
    void addSecondStageSquares (const StageView& second, size_t lastLane, const float* frames, int numFrames,
                                double* sums) noexcept
    {
        auto two = stagePairOf (second, lastLane);
        double2 sum { sums[0], sums[lastLane] };
        for (int i = 0; i < numFrames; ++i)
            sum += heldSquareAsDouble (two.step<true> (float2 { frames[2 * i], frames[2 * i + 1] }));

        storeLanes (second.z1, two.s1[0], two.s1[1], lastLane);
        storeLanes (second.z2, two.s2[0], two.s2[1], lastLane);
        storeLanes (sums, sum[0], sum[1], lastLane);
    }

    // Both stages of both channels per sample, the second stage one sample behind in registers of
    // its own. Runs anywhere SSE2 (or no vector unit) does and for any length.
    void addCascadeSquaresPairwise (const StageView& first, const StageView& second, const float* left,
                                    const float* other, size_t lastLane, int numSamples, double* sums) noexcept
    {
        auto one = stagePairOf (first, lastLane);
        auto two = stagePairOf (second, lastLane);

        double2 sum { sums[0], sums[lastLane] };

        auto between = one.step<false> (float2 { left[0], other[0] });
        for (int i = 1; i < numSamples; ++i)
        {
            const auto next = one.step<false> (float2 { left[i], other[i] });
            sum += heldSquareAsDouble (two.step<true> (between));
            between = next;
        }
        sum += heldSquareAsDouble (two.step<true> (between));

        storeLanes (first.z1, one.s1[0], one.s1[1], lastLane);
        storeLanes (first.z2, one.s2[0], one.s2[1], lastLane);
        storeLanes (second.z1, two.s1[0], two.s1[1], lastLane);
        storeLanes (second.z2, two.s2[0], two.s2[1], lastLane);
        storeLanes (sums, sum[0], sum[1], lastLane);
    }

   #if PALNOR_CASCADE_AVX2
    #define PALNOR_AVX2 __attribute__ ((target ("avx2")))

    // Taken once, when the library loads, so that the audio thread never meets a guarded static.
    const bool hasAvx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();

    // All four recursions (first stage left and right, second stage left and right) in the four
    // lanes of one 256-bit register, so that one instruction advances them all.
    //
    // Every lane does exactly the operations of `StagePair::step` in the same order and precision
    // (the build never contracts to FMA, and this target adds none), so the bits are those of the
    // pairwise run. The test that turns a non-finite input into silence is done on the floats as
    // they are loaded, four samples at a time: |x| <= the largest float is the same test before
    // and after the exact widening to double. For the second stage's lanes it is no test at all,
    // as in the pairwise run: their input is a held output of the first.
    struct CascadeLanes
    {
        __m256d b0, b1, b2, a1, a2;
        __m256d s1, s2;     // the state pairs, lanes: first left, first right, second left, second right
        __m256d sum;        // lanes 2 and 3 sum the second stage's held squares; 0 and 1 are scratch

        PALNOR_AVX2 inline __m128 step (__m128 input) noexcept
        {
            const auto largest = _mm256_set1_pd (largestFloat);
            const auto magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));

            const auto x = _mm256_cvtps_pd (input);
            const auto w = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (a1, s1)), _mm256_mul_pd (a2, s2));
            const auto y = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (b0, w), _mm256_mul_pd (b1, s1)),
                                          _mm256_mul_pd (b2, s2));
            s2 = s1;
            s1 = w;

            // std::max (y, -largest) and std::min (.., largest), with the operands in the order
            // that gives std::max's and std::min's answers (see maxOf and minOf).
            const auto held = _mm256_min_pd (largest, _mm256_max_pd (_mm256_set1_pd (-largestFloat), y));
            const auto audible = _mm256_cmp_pd (_mm256_and_pd (y, magnitude), _mm256_set1_pd (1.0e-8), _CMP_GT_OQ);
            const auto output = _mm256_cvtpd_ps (_mm256_and_pd (audible, held));

            const auto square = _mm_min_ps (_mm_set1_ps (std::numeric_limits<float>::max()), _mm_mul_ps (output, output));
            sum = _mm256_add_pd (sum, _mm256_cvtps_pd (square));
            return output;
        }

        // Four samples of both channels, interleaved as two pairs of frames, non-finite ones
        // silenced.
        PALNOR_AVX2 static inline void loadFrames (const float* left, const float* right, __m128& frames01, __m128& frames23) noexcept
        {
            const auto largest = _mm_set1_ps (std::numeric_limits<float>::max());
            const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            auto l = _mm_loadu_ps (left);
            auto r = _mm_loadu_ps (right);
            l = _mm_and_ps (_mm_cmple_ps (_mm_and_ps (l, magnitude), largest), l);
            r = _mm_and_ps (_mm_cmple_ps (_mm_and_ps (r, magnitude), largest), r);
            frames01 = _mm_unpacklo_ps (l, r);
            frames23 = _mm_unpackhi_ps (l, r);
        }

        // Four steps: the first stage on four new frames, the second on four earlier outputs of
        // the first, given as two pairs of frames; the four new outputs are returned the same way.
        PALNOR_AVX2 inline void advance (__m128 frames01, __m128 frames23, __m128 earlier01, __m128 earlier23,
                                         __m128& outputs01, __m128& outputs23) noexcept
        {
            const auto out0 = step (_mm_shuffle_ps (frames01, earlier01, _MM_SHUFFLE (1, 0, 1, 0)));
            const auto out1 = step (_mm_shuffle_ps (frames01, earlier01, _MM_SHUFFLE (3, 2, 3, 2)));
            const auto out2 = step (_mm_shuffle_ps (frames23, earlier23, _MM_SHUFFLE (1, 0, 1, 0)));
            const auto out3 = step (_mm_shuffle_ps (frames23, earlier23, _MM_SHUFFLE (3, 2, 3, 2)));
            outputs01 = _mm_movelh_ps (out0, out1);
            outputs23 = _mm_movelh_ps (out2, out3);
        }
    };

    // How far the second stage runs behind the first, in samples. Its input is the first stage's
    // output, which leaves the lanes through the hold, the flush and the narrowing to float and
    // comes back widened: about 40 cycles, against about 12 for the recursion's own multiply,
    // subtract, subtract. One sample behind, all four lanes would wait for that trip at every
    // step; eight behind, it overlaps eight steps. (Four behind measured about 15 % slower on a
    // Sapphire Rapids core, twelve no faster.)
    constexpr int lag = SecondOrderIIRFilter::maxCascadeTail;

    // The first stage's outputs on their way to the second, oldest first, two frames in each.
    struct Pending
    {
        __m128 frames[lag / 2];

        PALNOR_AVX2 inline void advance (CascadeLanes& lanes, __m128 frames01, __m128 frames23) noexcept
        {
            __m128 outputs01, outputs23;
            lanes.advance (frames01, frames23, frames[0], frames[1], outputs01, outputs23);
            for (int k = 0; k + 2 < lag / 2; ++k)
                frames[k] = frames[k + 2];
            frames[lag / 2 - 2] = outputs01;
            frames[lag / 2 - 1] = outputs23;
        }
    };

    PALNOR_AVX2 inline __m256d lanesOf (double2 firstStage, double2 secondStage) noexcept
    {
        return _mm256_set_m128d ((__m128d) secondStage, (__m128d) firstStage);
    }

    // `numSamples` a multiple of 4; at least `lag` unless `tail` holds the outputs of a run before.
    //
    // A run that does not take up a tail sends its first `lag` samples through the first stage
    // alone, in 128-bit registers of its own. A run with a tail to leave its last `lag` first-stage
    // outputs in ends with the lanes; without one, those outputs go through the second stage
    // alone, the same way, after the first stage's state is final, so that the next run's start
    // can overlap this drain instead of waiting for it.
    PALNOR_AVX2 void addCascadeSquaresLanes (const StageView& first, const StageView& second, const float* left,
                                             const float* other, size_t lastLane, int numSamples, double* sums,
                                             SecondOrderIIRFilter::CascadeTail* tail) noexcept
    {
        auto one = stagePairOf (first, lastLane);
        auto two = stagePairOf (second, lastLane);

        alignas (16) float firstOutputs[2 * lag];
        auto* pendingFrames = tail != nullptr ? tail->frames : firstOutputs;
        Pending pending;
        int start = 0;
        if (tail != nullptr && tail->numFrames == lag)
        {
            for (int k = 0; k < lag / 2; ++k)
                pending.frames[k] = _mm_loadu_ps (pendingFrames + 4 * k);
        }
        else
        {
            for (int i = 0; i < lag; ++i)
            {
                const auto y = one.step<false> (float2 { left[i], other[i] });
                firstOutputs[2 * i] = y[0];
                firstOutputs[2 * i + 1] = y[1];
            }
            for (int k = 0; k < lag / 2; ++k)
                pending.frames[k] = _mm_load_ps (firstOutputs + 4 * k);
            start = lag;
        }

        CascadeLanes lanes { lanesOf (one.b0, two.b0), lanesOf (one.b1, two.b1), lanesOf (one.b2, two.b2),
                             lanesOf (one.a1, two.a1), lanesOf (one.a2, two.a2),
                             lanesOf (one.s1, two.s1), lanesOf (one.s2, two.s2),
                             lanesOf (double2 {}, double2 { sums[0], sums[lastLane] }) };

        for (int i = start; i < numSamples; i += 4)
        {
            __m128 frames01, frames23;
            CascadeLanes::loadFrames (left + i, other + i, frames01, frames23);
            pending.advance (lanes, frames01, frames23);
        }

        alignas (32) double s1[4], s2[4], sum[4];
        _mm256_store_pd (s1, lanes.s1);
        _mm256_store_pd (s2, lanes.s2);
        _mm256_store_pd (sum, lanes.sum);
        storeLanes (first.z1, s1[0], s1[1], lastLane);
        storeLanes (first.z2, s2[0], s2[1], lastLane);
        storeLanes (second.z1, s1[2], s1[3], lastLane);
        storeLanes (second.z2, s2[2], s2[3], lastLane);
        storeLanes (sums, sum[2], sum[3], lastLane);
        for (int k = 0; k < lag / 2; ++k)
            _mm_storeu_ps (pendingFrames + 4 * k, pending.frames[k]);

        if (tail != nullptr)
        {
            tail->numFrames = lag;
            tail->stereo = lastLane == 1;
            return;
        }
        addSecondStageSquares (second, lastLane, firstOutputs, lag, sums);
    }
   #endif
}

void SecondOrderIIRFilter::addCascadeSquares (SecondOrderIIRFilter& first, SecondOrderIIRFilter& second,
                                              const float* left, const float* right, int numSamples,
                                              double* sums, CascadeTail* tail) noexcept
{
    const bool stereo = right != nullptr;
    const auto needed = stereo ? 2 : 1;
    jassert (first.numberOfChannels >= needed && second.numberOfChannels >= needed);
    if (numSamples <= 0 || first.numberOfChannels < needed || second.numberOfChannels < needed)
        return;

    // The lanes take up a tail only with the same channels and in whole groups of four.
    if (tail != nullptr && tail->numFrames > 0 && (tail->stereo != stereo || numSamples % 4 != 0))
        finishCascade (second, *tail, sums);
    const auto continuing = tail != nullptr && tail->numFrames > 0;

    // A mono run computes its channel twice and keeps one.
    const auto* other = stereo ? right : left;
    const auto lastLane = (size_t) needed - 1;
    const StageView one { first.coefficients, first.z1.data(), first.z2.data() };
    const StageView two { second.coefficients, second.z1.data(), second.z2.data() };

   #if PALNOR_CASCADE_AVX2
    // The lanes take whole groups of four, at least `lag` samples of them unless they carry on
    // from a tail; the few samples before those run pairwise, as do runs too short to fill the
    // lanes.
    if (hasAvx2 && (continuing || numSamples >= lag))
    {
        const auto head = numSamples % 4;
        if (head > 0)
            addCascadeSquaresPairwise (one, two, left, other, lastLane, head, sums);
        addCascadeSquaresLanes (one, two, left + head, other + head, lastLane, numSamples - head, sums, tail);
        return;
    }
   #endif

    addCascadeSquaresPairwise (one, two, left, other, lastLane, numSamples, sums);
}

void SecondOrderIIRFilter::finishCascade (SecondOrderIIRFilter& second, CascadeTail& tail, double* sums) noexcept
{
    const auto needed = tail.stereo ? 2 : 1;
    if (tail.numFrames > 0 && second.numberOfChannels >= needed)
    {
        const StageView two { second.coefficients, second.z1.data(), second.z2.data() };
        addSecondStageSquares (two, (size_t) needed - 1, tail.frames, tail.numFrames, sums);
    }
    tail.numFrames = 0;
}

SecondOrderIIRFilter::SecondOrderIIRFilter (double b0At48k, double b1At48k, double b2At48k,
                                            double a1At48k, double a2At48k)
    : SecondOrderIIRFilter (Coefficients { b0At48k, b1At48k, b2At48k, a1At48k, a2At48k })
{
}

SecondOrderIIRFilter::SecondOrderIIRFilter (const Coefficients& at48k, KeptAtOtherRates kept)
    : coefficientsAt48k (at48k),
      keptAtOtherRates (kept),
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

    if (keptAtOtherRates == KeptAtOtherRates::numerator)
    {
        coefficients.b0 = coefficientsAt48k.b0;
        coefficients.b1 = coefficientsAt48k.b1;
        coefficients.b2 = coefficientsAt48k.b2;
    }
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
