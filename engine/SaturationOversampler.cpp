#include "engine/SaturationOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Everything in here is inlined into `runChunkBaseline` or `runChunkAvx2`, so GCC's note that
// eight floats would travel differently between AVX and baseline code concerns no real call; the
// build turns it off for this file, since GCC prints it whatever a pragma says.

namespace
{
    using limiter::Curve;
    using Factor = SaturationOversampler::Factor;

    // Samples every filter computes at once: lanes of several vectors, so that the processor has
    // independent sums in flight while each waits for its last addition. Each lane adds its taps
    // in the same order whatever the vector width, so the AVX2 build gives the baseline's bits.
    constexpr int outputsAtOnce = 64;

    // Normalised samples beyond this (about 360 dB over the threshold) are held at it before the
    // filters: sums of such samples over the taps could otherwise overflow to infinity.
    constexpr float largestFiltered = 0x1p60f;

    //==============================================================================
    // The halfband filter by the window method: h[n] = sin (pi n / 2) / (pi n) for odd n, 1/2 at
    // n = 0, 0 for other even n, times a Kaiser window; `halfLength` taps on each side are not 0.
    // Scaled so that the odd taps sum to 1/2, which makes the filter's gain at DC exactly 1
    // before rounding to float. Returned from one end to the other (they are symmetric).
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    template <std::size_t count>
    void designHalfband (std::array<float, count>& taps, double beta)
    {
        constexpr int halfLength = (int) count / 2;
        const int centre = 2 * halfLength - 1;
        double values[count];
        double sum = 0.0;
        for (int i = 0; i < (int) count; ++i)
        {
            const int n = 2 * i - centre; // odd, from -centre to centre
            const auto sinc = std::sin (M_PI * n / 2.0) / (M_PI * n);
            const auto position = (double) n / (centre + 1);
            values[i] = sinc * besselI0 (beta * std::sqrt (1.0 - position * position)) / besselI0 (beta);
            sum += values[i];
        }
        for (int i = 0; i < (int) count; ++i)
            taps[(size_t) i] = (float) (values[i] * 0.5 / sum);
    }

    //==============================================================================
    template <typename Floats> constexpr int lanesOf = (int) (sizeof (Floats) / sizeof (float));

    // Every lane `value` (not 0 + value, which the compiler must compute for the sign of zero).
    template <typename Floats>
    inline Floats splat (float value) noexcept
    {
        Floats result;
        for (int lane = 0; lane < (int) (sizeof (Floats) / sizeof (float)); ++lane)
            result[lane] = value;
        return result;
    }

    template <typename Floats>
    inline Floats loadFrom (const float* source) noexcept
    {
        Floats result;
        std::memcpy (&result, source, sizeof result);
        return result;
    }

    template <typename Floats>
    inline void storeTo (float* destination, Floats value) noexcept
    {
        std::memcpy (destination, &value, sizeof value);
    }

    template <typename Floats>
    inline Floats larger (Floats a, Floats b) noexcept { return b > a ? b : a; }

    template <typename Floats>
    inline Floats smaller (Floats a, Floats b) noexcept { return b < a ? b : a; }

    int roundedUp (int count) noexcept { return (count + outputsAtOnce - 1) / outputsAtOnce * outputsAtOnce; }

    //==============================================================================
    // The smaller of `bits` and `limit`, for the bits of nonnegative floats (whose order is the
    // floats' order, NaN above infinity), by integer arithmetic alone: the compiler would take a
    // comparison of vectors wider than a register apart lane by lane.
    template <typename Ints>
    inline Ints heldBelow (Ints bits, std::int32_t limit) noexcept
    {
        const auto excess = bits - limit;
        return limit + (excess & (excess >> 31));
    }

    // tanh in single precision, by engine/Tanh.h's method: tanh |x| = E / (E + 2) with
    // E = e^(2|x|) - 1 = 2^k (1 + m) - 1, 2|x| = k ln 2 + r, m = e^r - 1 from its Taylor polynomial
    // (degree 6: the first omitted term, below 1.2e-7, moves the result by less than 4e-8).
    // Beyond |x| = 9 every float result is 1, so the magnitude is capped there (NaN too), which
    // keeps 2^k in range.
    template <typename Floats>
    inline Floats tanhSingle (Floats x) noexcept
    {
        using Ints = decltype (x < x);
        const auto magnitude = (Floats) heldBelow ((Ints) x & 0x7fffffff, 0x41100000); // 9.0f
        const auto t = magnitude + magnitude;

        // k = round (t / ln 2) by the shifter 1.5 * 2^23; ln 2 in two parts, the first with
        // enough trailing zeros that k times it is exact.
        const auto shifter = splat<Floats> (0x1.8p23f);
        const auto shifted = t * 1.44269504f + shifter;
        const auto k = shifted - shifter;
        const auto r = t - k * 0x1.62e4p-1f - k * 0x1.7f7d1cp-20f;

        auto m = r * (1.0f / 720.0f) + (1.0f / 120.0f);
        m = m * r + (1.0f / 24.0f);
        m = m * r + (1.0f / 6.0f);
        m = m * r + 0.5f;
        m = m * r + 1.0f;
        m = m * r;

        const auto twoToK = (Floats) (((Ints) shifted - (Ints) shifter + 127) << 23);
        const auto e = m * twoToK + (twoToK - 1.0f);
        const auto result = e / (e + 2.0f);
        return (Floats) ((Ints) result | ((Ints) x & (std::int32_t) 0x80000000u));
    }

    // tanh of values within [-1, 1] (the second tanh of the dual curve), from its continued
    // fraction cut after the seventh level: there it is within two float steps of tanh, at half
    // the cost of the general one.
    template <typename Floats>
    inline Floats tanhWithinOne (Floats t) noexcept
    {
        const auto t2 = t * t;
        const auto numerator = t * (((t2 + 378.0f) * t2 + 17325.0f) * t2 + 135135.0f);
        const auto denominator = ((t2 * 28.0f + 3150.0f) * t2 + 62370.0f) * t2 + 135135.0f;
        return numerator / denominator;
    }

    // The mix of the curve and the sample, as the limiter's own pass makes it at the base rate.
    template <Curve curve, typename Floats>
    inline Floats mixed (Floats x, Floats oneMinusMix, Floats mix, Floats makeup) noexcept
    {
        if constexpr (curve == Curve::off)
            return x;

        Floats shaped;
        const auto t = tanhSingle (x);
        if constexpr (curve == Curve::dual)
            shaped = tanhWithinOne (t);
        else if constexpr (curve == Curve::squared)
            shaped = t * t;
        else
            shaped = t;

        // Held within the float range, as the limiter's pass holds it.
        using Ints = decltype (x < x);
        const auto y = (Ints) ((x * oneMinusMix + shaped * mix) * makeup);
        return (Floats) (heldBelow (y & 0x7fffffff, 0x7f7fffff) | (y & (std::int32_t) 0x80000000u));
    }

    // A group of samples at once as one wide vector, which the compiler splits into registers
    // side by side: several chains of the tanh's polynomial in flight at once.
    template <Curve curve>
    inline void shapeAll (float* out, const float* in, int count, const limiter::Settings& s) noexcept
    {
        typedef float Group __attribute__ ((vector_size (outputsAtOnce * sizeof (float))));
        const auto oneMinusMix = splat<Group> (1.0f - s.mix), mix = splat<Group> (s.mix), makeup = splat<Group> (s.makeup);
        for (int i = 0; i < count; i += outputsAtOnce)
            storeTo (out + i, mixed<curve> (loadFrom<Group> (in + i), oneMinusMix, mix, makeup));
    }

    template <typename Floats>
    inline void shape (Curve curve, float* out, const float* in, int count, const limiter::Settings& s) noexcept
    {
        count = roundedUp (count);
        switch (curve)
        {
            case Curve::off:     shapeAll<Curve::off> (out, in, count, s); break;
            case Curve::single:  shapeAll<Curve::single> (out, in, count, s); break;
            case Curve::dual:    shapeAll<Curve::dual> (out, in, count, s); break;
            case Curve::squared: shapeAll<Curve::squared> (out, in, count, s); break;
        }
    }

    //==============================================================================
    // out[m] = centre[m] / 2 + sum over i of taps[i] * in[m - i], for m from 0 to `count` rounded
    // up to whole groups (`in` holds taps - 1 samples of history before index 0, and the arrays
    // room after the end). Without `centre`, the sum alone.
    template <typename Floats, int taps>
    inline void convolve (float* out, const float* in, int count, const float* coefficients, const float* centre) noexcept
    {
        constexpr int width = lanesOf<Floats>;
        constexpr int vectors = outputsAtOnce / width;
        for (int m = 0; m < count; m += outputsAtOnce)
        {
            Floats sums[(size_t) vectors];
            for (int v = 0; v < vectors; ++v)
                sums[v] = centre != nullptr ? loadFrom<Floats> (centre + m + v * width) * 0.5f : Floats {};

            // The taps are symmetric: each pair's samples are added before the one product.
            for (int i = 0; i < taps / 2; ++i)
            {
                const auto tap = splat<Floats> (coefficients[i]);
                for (int v = 0; v < vectors; ++v)
                    sums[v] += tap * (loadFrom<Floats> (in + m + v * width - i)
                                      + loadFrom<Floats> (in + m + v * width - (taps - 1 - i)));
            }

            for (int v = 0; v < vectors; ++v)
                storeTo (out + m + v * width, sums[v]);
        }
    }

    // Normalised as the limiter normalises (a non-finite one as silence), then held within the
    // filters' range.
    template <typename Floats>
    inline void normalise (float* out, const float* samples, int count, float inverseThreshold) noexcept
    {
        using Ints = decltype (Floats {} < Floats {});
        constexpr int width = lanesOf<Floats>;
        const auto gain = splat<Floats> (inverseThreshold);
        const auto infinity = splat<Floats> (std::numeric_limits<float>::infinity());
        const auto bound = splat<Floats> (largestFiltered);
        int i = 0;
        for (; i + width <= count; i += width)
        {
            const auto x = loadFrom<Floats> (samples + i) * gain;
            const auto finite = (Floats) (((Floats) ((Ints) x & 0x7fffffff) < infinity) & (Ints) x);
            storeTo (out + i, larger (smaller (finite, bound), -bound));
        }
        for (; i < count; ++i)
        {
            const auto x = samples[i] * inverseThreshold;
            out[i] = std::isfinite (x) ? std::clamp (x, -largestFiltered, largestFiltered) : 0.0f;
        }
    }

    // a0 b0 a1 b1 ... to `destination`, and back.
    inline void interleave (float* destination, simd::float4 a, simd::float4 b) noexcept
    {
        storeTo (destination, __builtin_shufflevector (a, b, 0, 4, 1, 5));
        storeTo (destination + 4, __builtin_shufflevector (a, b, 2, 6, 3, 7));
    }

    inline void interleave (float* destination, simd::float8 a, simd::float8 b) noexcept
    {
        storeTo (destination, __builtin_shufflevector (a, b, 0, 8, 1, 9, 2, 10, 3, 11));
        storeTo (destination + 8, __builtin_shufflevector (a, b, 4, 12, 5, 13, 6, 14, 7, 15));
    }

    template <typename Floats>
    inline void deinterleave (float* even, float* odd, const float* source) noexcept
    {
        const auto p = loadFrom<Floats> (source), q = loadFrom<Floats> (source + lanesOf<Floats>);
        if constexpr (lanesOf<Floats> == 4)
        {
            storeTo (even, __builtin_shufflevector (p, q, 0, 2, 4, 6));
            storeTo (odd, __builtin_shufflevector (p, q, 1, 3, 5, 7));
        }
        else
        {
            storeTo (even, __builtin_shufflevector (p, q, 0, 2, 4, 6, 8, 10, 12, 14));
            storeTo (odd, __builtin_shufflevector (p, q, 1, 3, 5, 7, 9, 11, 13, 15));
        }
    }

    struct Filters
    {
        const float *firstTaps, *firstTapsDoubled, *secondTaps, *secondTapsDoubled;
    };

    constexpr int k1 = SaturationOversampler::firstStageHalfLength, k2 = SaturationOversampler::secondStageHalfLength;

    // One chunk of one channel through the stages; see the header for the buffers.
    template <typename Floats, typename Channel>
    inline void runChunk (Factor factor, Curve curve, Channel& ch, int inputHistory, const float* samples, int n,
                          const limiter::Settings& s, const Filters& f) noexcept
    {
        constexpr int width = lanesOf<Floats>;
        float* in = ch.input.data() + inputHistory;
        normalise<Floats> (in, samples, n, s.inverseThreshold);

        // The first stage's new points, halfway between in[m - k1] and in[m - k1 + 1]; the other
        // points of the doubled stream are the samples themselves.
        convolve<Floats, 2 * k1> (ch.firstInterpolated.data(), in, n, f.firstTapsDoubled, nullptr);

        if (factor == Factor::two)
        {
            float* shapedNew = ch.shapedNew.data() + 2 * k1 - 1;
            shape<Floats> (curve, shapedNew, ch.firstInterpolated.data(), n, s);
            shape<Floats> (curve, ch.shapedOriginal.data(), in - (2 * k1 - 1), n, s);
            convolve<Floats, 2 * k1> (ch.output.data(), shapedNew, n, f.firstTaps, ch.shapedOriginal.data());
            return;
        }

        // The doubled stream: its even samples the new points, its odd ones the samples.
        float* twice = ch.twice.data() + 2 * k2 - 1;
        for (int m = 0; m < n; m += width)
            interleave (twice + 2 * m, loadFrom<Floats> (ch.firstInterpolated.data() + m), loadFrom<Floats> (in + m - k1 + 1));

        convolve<Floats, 2 * k2> (ch.secondInterpolated.data(), twice, 2 * n, f.secondTapsDoubled, nullptr);
        float* shapedNewQuad = ch.shapedNewQuad.data() + 2 * k2 - 1;
        shape<Floats> (curve, shapedNewQuad, ch.secondInterpolated.data(), 2 * n, s);
        shape<Floats> (curve, ch.shapedOriginalQuad.data(), twice - (2 * k2 - 1), 2 * n, s);
        convolve<Floats, 2 * k2> (ch.downTwice.data(), shapedNewQuad, 2 * n, f.secondTaps, ch.shapedOriginalQuad.data());

        // Back at twice the rate, one sample later than the first stage's centre would take it,
        // which makes the whole delay a whole number of base-rate samples: the odd samples are
        // then the new points and the even ones the centres.
        float* even = ch.downEven.data() + k1;
        float* odd = ch.downOdd.data() + 2 * k1;
        for (int m = 0; m < n; m += width)
            deinterleave<Floats> (even + m, odd + m, ch.downTwice.data() + 2 * m);
        convolve<Floats, 2 * k1> (ch.output.data(), odd - 1, n, f.firstTaps, even - k1);
    }

    // Everything above is inlined into these two, each compiled for its instruction set.
    template <typename Channel>
    __attribute__ ((flatten)) void runChunkBaseline (Factor factor, Curve curve, Channel& ch, int inputHistory,
                                                     const float* samples, int n, const limiter::Settings& s,
                                                     const Filters& f) noexcept
    {
        runChunk<simd::float4> (factor, curve, ch, inputHistory, samples, n, s, f);
    }

   #if defined (__x86_64__) || defined (__i386__)
    template <typename Channel>
    __attribute__ ((flatten, target ("avx2"))) void runChunkAvx2 (Factor factor, Curve curve, Channel& ch, int inputHistory,
                                                                 const float* samples, int n, const limiter::Settings& s,
                                                                 const Filters& f) noexcept
    {
        runChunk<simd::float8> (factor, curve, ch, inputHistory, samples, n, s, f);
    }
   #endif
}

int SaturationOversampler::latencyFor (Factor factor) noexcept
{
    switch (factor)
    {
        case Factor::off:  return 0;
        case Factor::two:  return 2 * k1 - 1;
        case Factor::four: return 2 * k1 - 1 + k2;
    }
    return 0;
}

SaturationOversampler::SaturationOversampler()
{
    // Kaiser windows with beta 7: 70 dB off in the first stage's stop band with 0.003 dB of
    // ripple in its pass band, 68 dB in the second's.
    designHalfband (firstTaps, 7.0);
    designHalfband (secondTaps, 7.0);
    for (size_t i = 0; i < firstTaps.size(); ++i)
        firstTapsDoubled[i] = 2.0f * firstTaps[i];
    for (size_t i = 0; i < secondTaps.size(); ++i)
        secondTapsDoubled[i] = 2.0f * secondTaps[i];
}

void SaturationOversampler::reset() noexcept
{
    for (auto& channel : channels)
        channel = Channel {};
}

namespace
{
    template <typename Channel>
    void shiftHistory (Channel& buffer, int history, int count) noexcept
    {
        std::memmove (buffer.data(), buffer.data() + count, (size_t) history * sizeof (float));
    }
}

void SaturationOversampler::shiftHistories (Factor factor, Channel& ch, int n) noexcept
{
    shiftHistory (ch.input, inputHistory, n);
    if (factor == Factor::two)
    {
        shiftHistory (ch.shapedNew, firstTapCount - 1, n);
        return;
    }
    shiftHistory (ch.twice, secondTapCount - 1, 2 * n);
    shiftHistory (ch.shapedNewQuad, secondTapCount - 1, 2 * n);
    shiftHistory (ch.downEven, k1, n);
    shiftHistory (ch.downOdd, firstTapCount, n);
}

void SaturationOversampler::processChunk (Factor factor, Curve curve, Channel& ch, const float* samples,
                                          float* delayedInput, int n, const limiter::Settings& s,
                                          limiter::InstructionSet instructionSet) noexcept
{
    const Filters filters { firstTaps.data(), firstTapsDoubled.data(), secondTaps.data(), secondTapsDoubled.data() };
   #if defined (__x86_64__) || defined (__i386__)
    if (instructionSet == limiter::InstructionSet::avx2)
        runChunkAvx2 (factor, curve, ch, inputHistory, samples, n, s, filters);
    else
   #endif
        runChunkBaseline (factor, curve, ch, inputHistory, samples, n, s, filters);
    (void) instructionSet;

    // The samples as the followers must read them: as late as the filtered ones.
    std::memcpy (delayedInput, ch.input.data() + inputHistory - latencyFor (factor), (size_t) n * sizeof (float));
    shiftHistories (factor, ch, n);
}

limiter::State SaturationOversampler::process (Factor factor, Curve curve, float* left, float* right, int numSamples,
                                               const limiter::Settings& settings, limiter::State state,
                                               limiter::InstructionSet instructionSet) noexcept
{
    // The samples reach the passes normalised already.
    auto normalisedSettings = settings;
    normalisedSettings.inverseThreshold = 1.0f;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        auto* l = left + start;
        auto* r = right != nullptr ? right + start : nullptr;
        processChunk (factor, curve, channels[0], l, l, n, settings, instructionSet);
        if (r != nullptr)
            processChunk (factor, curve, channels[1], r, r, n, settings, instructionSet);

        // Without a curve the normalised samples themselves are divided, as without oversampling,
        // so that the ceiling holds; the filters ran all the same.
        if (curve == Curve::off)
            state = limiter::process (Curve::off, l, r, n, normalisedSettings, state, instructionSet);
        else
            state = limiter::processWithGivenNumerator (channels[0].output.data(), channels[1].output.data(),
                                                        l, r, n, normalisedSettings, state, instructionSet);
    }
    return state;
}

void SaturationOversampler::delay (Factor factor, float* left, float* right, int numSamples) noexcept
{
    limiter::Settings unity {};
    unity.inverseThreshold = 1.0f;
    const auto instructionSet = limiter::fastestInstructionSet();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        processChunk (factor, Curve::off, channels[0], left + start, left + start, n, unity, instructionSet);
        if (right != nullptr)
            processChunk (factor, Curve::off, channels[1], right + start, right + start, n, unity, instructionSet);
    }
}

void SaturationOversampler::saturate (Factor factor, Curve curve, const limiter::Settings& settings, float* left,
                                      float* right, int numSamples, limiter::InstructionSet instructionSet) noexcept
{
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
        {
            auto* samples = (c == 0 ? left : right) + start;
            processChunk (factor, curve, channels[(size_t) c], samples, samples, n, settings, instructionSet);
            if (curve != Curve::off)
                std::memcpy (samples, channels[(size_t) c].output.data(), (size_t) n * sizeof (float));
        }
    }
}
