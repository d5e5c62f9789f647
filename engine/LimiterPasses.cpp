#include "engine/LimiterPasses.h"

#include "engine/Tanh.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Everything in here is inlined into `runBaseline` or `runAvx2`, so GCC's note that eight floats
// would travel differently between AVX and baseline code concerns no real call; the build turns
// it off for this file, since GCC prints it whatever a pragma says.

namespace limiter
{
namespace
{
    using simd::float4;
    using simd::float8;

    //==============================================================================
    // Operations on a vector of floats of either width, each the IEEE single-precision
    // operation of the scalar code, lane by lane. The passes are written once on them and
    // compiled for four lanes (SSE) and for eight (AVX2).
    template <typename Floats> struct LanesOf;
    template <> struct LanesOf<float4> { static constexpr int count = 4; };
    template <> struct LanesOf<float8> { static constexpr int count = 8; };

    // What comparisons of such vectors give: all ones or all zeros per lane.
    template <typename Floats>
    using MaskOf = decltype (Floats {} < Floats {});

    template <typename Floats>
    inline Floats splat (float value) noexcept
    {
        Floats result;
        for (int lane = 0; lane < LanesOf<Floats>::count; ++lane)
            result[lane] = value;
        return result;
    }

    // juce::jmax (a, b), that is a < b ? b : a, per lane (maxps (b, a)): the same operand wins on
    // ties between +0 and -0.
    template <typename Floats>
    inline Floats larger (Floats a, Floats b) noexcept { return b > a ? b : a; }

    // juce::jmin (a, b), that is b < a ? b : a, per lane (minps (b, a)).
    template <typename Floats>
    inline Floats smaller (Floats a, Floats b) noexcept { return b < a ? b : a; }

    template <typename Floats>
    inline Floats magnitude (Floats x) noexcept
    {
        using Ints = decltype (x < x);
        return (Floats) ((Ints) x & 0x7fffffff);
    }

    template <typename Floats>
    inline Floats negated (Floats x) noexcept
    {
        using Ints = decltype (x < x);
        return (Floats) ((Ints) x ^ (std::int32_t) 0x80000000u);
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


    // Both channels' samples in one vector and back: the curve runs on both at once, so that
    // twice as many independent chains of its polynomial are in flight.
    inline float8 joined (float4 a, float4 b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7); }
    inline float4 lowHalf (float8 x) noexcept { return __builtin_shufflevector (x, x, 0, 1, 2, 3); }
    inline float4 highHalf (float8 x) noexcept { return __builtin_shufflevector (x, x, 4, 5, 6, 7); }

    typedef float float8Pair __attribute__ ((vector_size (64)));
    inline float8Pair joined (float8 a, float8 b) noexcept
    {
        return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    inline float8 lowHalf (float8Pair x) noexcept { return __builtin_shufflevector (x, x, 0, 1, 2, 3, 4, 5, 6, 7); }
    inline float8 highHalf (float8Pair x) noexcept { return __builtin_shufflevector (x, x, 8, 9, 10, 11, 12, 13, 14, 15); }

    //==============================================================================
    // The followers' values of consecutive frames, one lane per frame and follower, to and from
    // the recurrence's layout of one vector per frame (a transpose).
    template <typename Floats>
    struct FollowerLanes
    {
        Floats positiveLeft, negativeLeft, positiveRight, negativeRight;
    };

    inline void storeFrames (float4* frames, const FollowerLanes<float4>& f) noexcept
    {
        const auto lowLeft = __builtin_shufflevector (f.positiveLeft, f.negativeLeft, 0, 4, 1, 5);
        const auto lowRight = __builtin_shufflevector (f.positiveRight, f.negativeRight, 0, 4, 1, 5);
        const auto highLeft = __builtin_shufflevector (f.positiveLeft, f.negativeLeft, 2, 6, 3, 7);
        const auto highRight = __builtin_shufflevector (f.positiveRight, f.negativeRight, 2, 6, 3, 7);
        frames[0] = __builtin_shufflevector (lowLeft, lowRight, 0, 1, 4, 5);
        frames[1] = __builtin_shufflevector (lowLeft, lowRight, 2, 3, 6, 7);
        frames[2] = __builtin_shufflevector (highLeft, highRight, 0, 1, 4, 5);
        frames[3] = __builtin_shufflevector (highLeft, highRight, 2, 3, 6, 7);
    }

    inline FollowerLanes<float4> loadFrames (const float4* frames) noexcept
    {
        const auto low01 = __builtin_shufflevector (frames[0], frames[1], 0, 4, 1, 5);
        const auto low23 = __builtin_shufflevector (frames[2], frames[3], 0, 4, 1, 5);
        const auto high01 = __builtin_shufflevector (frames[0], frames[1], 2, 6, 3, 7);
        const auto high23 = __builtin_shufflevector (frames[2], frames[3], 2, 6, 3, 7);
        return { __builtin_shufflevector (low01, low23, 0, 1, 4, 5), __builtin_shufflevector (low01, low23, 2, 3, 6, 7),
                 __builtin_shufflevector (high01, high23, 0, 1, 4, 5), __builtin_shufflevector (high01, high23, 2, 3, 6, 7) };
    }

    // With eight lanes, each 128-bit half does the four-lane transpose: the low half holds
    // frames 0 to 3 and the high half frames 4 to 7, as AVX shuffles work within halves.
    inline void storeFrames (float4* frames, const FollowerLanes<float8>& f) noexcept
    {
        const auto lowLeft = __builtin_shufflevector (f.positiveLeft, f.negativeLeft, 0, 8, 1, 9, 4, 12, 5, 13);
        const auto lowRight = __builtin_shufflevector (f.positiveRight, f.negativeRight, 0, 8, 1, 9, 4, 12, 5, 13);
        const auto highLeft = __builtin_shufflevector (f.positiveLeft, f.negativeLeft, 2, 10, 3, 11, 6, 14, 7, 15);
        const auto highRight = __builtin_shufflevector (f.positiveRight, f.negativeRight, 2, 10, 3, 11, 6, 14, 7, 15);
        const auto frames04 = __builtin_shufflevector (lowLeft, lowRight, 0, 1, 8, 9, 4, 5, 12, 13);
        const auto frames15 = __builtin_shufflevector (lowLeft, lowRight, 2, 3, 10, 11, 6, 7, 14, 15);
        const auto frames26 = __builtin_shufflevector (highLeft, highRight, 0, 1, 8, 9, 4, 5, 12, 13);
        const auto frames37 = __builtin_shufflevector (highLeft, highRight, 2, 3, 10, 11, 6, 7, 14, 15);
        frames[0] = __builtin_shufflevector (frames04, frames04, 0, 1, 2, 3);
        frames[4] = __builtin_shufflevector (frames04, frames04, 4, 5, 6, 7);
        frames[1] = __builtin_shufflevector (frames15, frames15, 0, 1, 2, 3);
        frames[5] = __builtin_shufflevector (frames15, frames15, 4, 5, 6, 7);
        frames[2] = __builtin_shufflevector (frames26, frames26, 0, 1, 2, 3);
        frames[6] = __builtin_shufflevector (frames26, frames26, 4, 5, 6, 7);
        frames[3] = __builtin_shufflevector (frames37, frames37, 0, 1, 2, 3);
        frames[7] = __builtin_shufflevector (frames37, frames37, 4, 5, 6, 7);
    }

    inline FollowerLanes<float8> loadFrames8 (const float4* frames) noexcept
    {
        const auto frames04 = __builtin_shufflevector (frames[0], frames[4], 0, 1, 2, 3, 4, 5, 6, 7);
        const auto frames15 = __builtin_shufflevector (frames[1], frames[5], 0, 1, 2, 3, 4, 5, 6, 7);
        const auto frames26 = __builtin_shufflevector (frames[2], frames[6], 0, 1, 2, 3, 4, 5, 6, 7);
        const auto frames37 = __builtin_shufflevector (frames[3], frames[7], 0, 1, 2, 3, 4, 5, 6, 7);
        const auto low01 = __builtin_shufflevector (frames04, frames15, 0, 8, 1, 9, 4, 12, 5, 13);
        const auto low23 = __builtin_shufflevector (frames26, frames37, 0, 8, 1, 9, 4, 12, 5, 13);
        const auto high01 = __builtin_shufflevector (frames04, frames15, 2, 10, 3, 11, 6, 14, 7, 15);
        const auto high23 = __builtin_shufflevector (frames26, frames37, 2, 10, 3, 11, 6, 14, 7, 15);
        return { __builtin_shufflevector (low01, low23, 0, 1, 8, 9, 4, 5, 12, 13),
                 __builtin_shufflevector (low01, low23, 2, 3, 10, 11, 6, 7, 14, 15),
                 __builtin_shufflevector (high01, high23, 0, 1, 8, 9, 4, 5, 12, 13),
                 __builtin_shufflevector (high01, high23, 2, 3, 10, 11, 6, 7, 14, 15) };
    }

    inline FollowerLanes<float4> loadFollowerLanes (const float4* frames, float4) noexcept { return loadFrames (frames); }
    inline FollowerLanes<float8> loadFollowerLanes (const float4* frames, float8) noexcept { return loadFrames8 (frames); }

    // The largest lane of each of four vectors, as the lanes of one: the lanes are folded in
    // halves, then transposed. In any order, since every value offered to the running maxima is
    // +0 or above.
    inline float4 foldedInHalf (float4 x) noexcept { return x; }
    inline float4 foldedInHalf (float8 x) noexcept { return larger (lowHalf (x), highHalf (x)); }

    template <typename Floats>
    inline float4 largestLanes (Floats a, Floats b, Floats c, Floats d) noexcept
    {
        float4 columns[4] = { foldedInHalf (a), foldedInHalf (b), foldedInHalf (c), foldedInHalf (d) };
        const auto rows = loadFrames (columns);
        return larger (larger (rows.positiveLeft, rows.negativeLeft), larger (rows.positiveRight, rows.negativeRight));
    }

    //==============================================================================
    // The block's settings, one per lane.
    template <typename Floats>
    struct Constants
    {
        explicit Constants (const Settings& s) noexcept
            : inverseThreshold (splat<Floats> (s.inverseThreshold)),
              peakLink (splat<Floats> (s.peakLink)), oneMinusPeakLink (splat<Floats> (1.0f - s.peakLink)),
              stereoLink (splat<Floats> (s.stereoLink)), oneMinusStereoLink (splat<Floats> (1.0f - s.stereoLink)),
              mix (splat<Floats> (s.mix)), oneMinusMix (splat<Floats> (1.0f - s.mix)),
              makeup (splat<Floats> (s.makeup)), ceiling (splat<Floats> (s.ceiling))
        {
        }

        Floats inverseThreshold, peakLink, oneMinusPeakLink, stereoLink, oneMinusStereoLink, mix, oneMinusMix, makeup, ceiling;
    };

    // Running maxima, one lane per sample position; folded into the state's lanes at the end.
    template <typename Floats>
    struct Maxima
    {
        Floats divisorPositiveLeft, divisorNegativeLeft, divisorPositiveRight, divisorNegativeRight, peakLeft, peakRight;
    };

    //==============================================================================
    // First pass, for one channel's samples: normalised, a non-finite one (from the host, or
    // the threshold gain overflowing it) as silence.
    template <typename Floats>
    inline Floats normalised (Floats samples, const Constants<Floats>& c) noexcept
    {
        const auto x = samples * c.inverseThreshold;
        return (Floats) ((magnitude (x) < splat<Floats> (std::numeric_limits<float>::infinity())) & (decltype (x < x)) x);
    }

    // The curve of the saturation, for any number of lanes.
    template <Curve curve, typename Floats>
    inline Floats shaped (Floats x) noexcept
    {
        const auto t = simd::tanh (x);
        if constexpr (curve == Curve::dual)
            return simd::tanh (t);
        else if constexpr (curve == Curve::squared)
            return t * t;
        else
            return t;
    }

    template <typename Floats>
    inline Floats mixedWithCurve (Floats x, Floats curve, const Constants<Floats>& c) noexcept
    {
        // Far beyond any real audio the exaggerated curve overflows; it saturates at the
        // largest float instead, so that the division still brings it down.
        const auto largest = splat<Floats> (std::numeric_limits<float>::max());
        const auto y = (x * c.oneMinusMix + curve * c.mix) * c.makeup;
        return larger (smaller (y, largest), -largest);
    }

    // Frames per step of the passes: one group, whose samples of both channels go through the
    // curve at once. The dual curve, two tanh in a row, takes sixteen frames per step, so that
    // twice as many independent chains of its polynomial are in flight while the recurrence
    // works through the span before: with one group its chain outlasts the recurrence's. (For
    // the other curves and without saturation the longer span measured no faster.)
    template <typename Floats, Curve curve>
    constexpr int spanFrames = curve == Curve::dual ? 16 : LanesOf<Floats>::count;

    // The curve on `count` vectors of samples as one wide vector.
    template <Curve curve, typename Floats, std::size_t count>
    inline void shapeAll (const Floats (&x)[count], Floats (&curves)[count]) noexcept
    {
        typename simd::VectorOf<float, (int) count * LanesOf<Floats>::count>::type all;
        std::memcpy (&all, x, sizeof all);
        const auto shapedAll = shaped<curve> (all);
        std::memcpy (curves, &shapedAll, sizeof curves);
    }

    // One span of samples: the followers' inputs go to `frames`, the (saturated) normalised
    // samples back into the channels, where the last pass reads them.
    template <typename Floats, bool stereo, Curve curve>
    inline void prepareSpan (float* left, float* right, float4* frames, const Constants<Floats>& c) noexcept
    {
        constexpr int width = LanesOf<Floats>::count;
        constexpr int groups = spanFrames<Floats, curve> / width;
        const auto zero = splat<Floats> (0.0f);

        Floats x[(size_t) (2 * groups)]; // the left channel's groups, then the right's
        for (int g = 0; g < groups; ++g)
        {
            const auto xLeft = x[g] = normalised (loadFrom<Floats> (left + g * width), c);
            const auto xRight = x[groups + g] = normalised (loadFrom<Floats> (right + g * width), c);
            storeFrames (frames + g * width, FollowerLanes<Floats> { larger (xLeft, zero), larger (negated (xLeft), zero),
                                                                     larger (xRight, zero), larger (negated (xRight), zero) });
        }

        if constexpr (curve == Curve::off)
        {
            for (int g = 0; g < groups; ++g)
            {
                storeTo (left + g * width, x[g]);
                if constexpr (stereo)
                    storeTo (right + g * width, x[groups + g]);
            }
        }
        else if constexpr (stereo)
        {
            Floats curves[(size_t) (2 * groups)];
            shapeAll<curve> (x, curves);
            for (int g = 0; g < groups; ++g)
            {
                storeTo (left + g * width, mixedWithCurve (x[g], curves[g], c));
                storeTo (right + g * width, mixedWithCurve (x[groups + g], curves[groups + g], c));
            }
        }
        else
        {
            Floats xLeft[(size_t) groups], curves[(size_t) groups];
            std::memcpy (xLeft, x, sizeof xLeft);
            shapeAll<curve> (xLeft, curves);
            for (int g = 0; g < groups; ++g)
                storeTo (left + g * width, mixedWithCurve (x[g], curves[g], c));
        }
    }

    // The span at `start`, or what is left of the block there, through a padded copy; the
    // padding's frames are never read by the recurrence.
    template <typename Floats, bool stereo, Curve curve>
    inline void prepareAt (float* left, float* right, int start, int numSamples, float4* frames,
                           const Constants<Floats>& c) noexcept
    {
        constexpr auto span = spanFrames<Floats, curve>;
        if (start + span <= numSamples)
        {
            prepareSpan<Floats, stereo, curve> (left + start, right + start, frames, c);
            return;
        }

        float l[(size_t) span] = {}, r[(size_t) span] = {};
        const auto count = (size_t) (numSamples - start);
        std::memcpy (l, left + start, count * sizeof (float));
        std::memcpy (r, right + start, count * sizeof (float));
        prepareSpan<Floats, true, curve> (l, r, frames, c);
        std::memcpy (left + start, l, count * sizeof (float));
        if constexpr (stereo)
            std::memcpy (right + start, r, count * sizeof (float));
    }

    //==============================================================================
    // Second pass: the recurrence, in place. With a falling or equal input,
    // input + release * (envelope - input) is at least the input; with a rising one it is below
    // it, and the input wins. Taking the larger of the two is thus exactly the select of the
    // coefficient, one operation shorter.
    inline float4 followEnvelope (float4 input, float4 release, float4 envelope) noexcept
    {
        return simd::maxOf (input + release * (envelope - input), input);
    }

    inline float4 followEnvelopes (float4* frames, int numFrames, float4 release, float4 envelope) noexcept
    {
        for (int i = 0; i < numFrames; ++i)
            frames[i] = envelope = followEnvelope (frames[i], release, envelope);
        return envelope;
    }

    // A whole group, with its count known to the compiler.
    template <int width>
    inline float4 followEnvelopes (float4* frames, float4 release, float4 envelope) noexcept
    {
        for (int i = 0; i < width; ++i)
            frames[i] = envelope = followEnvelope (frames[i], release, envelope);
        return envelope;
    }

    //==============================================================================
    // Third pass, one group of samples: gains from the envelopes, the output in place, the
    // running maxima. With `valid` false in a lane, that lane offers nothing to the maxima.
    template <typename Floats, bool partial>
    inline void finishChannel (float* samples, Floats y, Floats positiveDivisor, Floats negativeDivisor,
                               MaskOf<Floats> valid, Floats& positiveMax, Floats& negativeMax, Floats& peak,
                               const Constants<Floats>& c) noexcept
    {
        using Ints = decltype (y < y);
        const auto zero = splat<Floats> (0.0f);
        const auto positive = y > zero;
        // max (running, 0) leaves a running maximum (never below +0) as it is, so the divisor
        // of the other sign offers 0.
        auto offeredPositive = (Floats) (positive & (Ints) positiveDivisor);
        auto offeredNegative = (Floats) (~positive & (Ints) negativeDivisor);
        const auto out = y / (positive ? positiveDivisor : negativeDivisor) * c.ceiling;
        auto offeredPeak = magnitude (out);
        if constexpr (partial)
        {
            offeredPositive = (Floats) ((Ints) offeredPositive & valid);
            offeredNegative = (Floats) ((Ints) offeredNegative & valid);
            offeredPeak = (Floats) ((Ints) offeredPeak & valid);
        }
        positiveMax = larger (positiveMax, offeredPositive);
        negativeMax = larger (negativeMax, offeredNegative);
        peak = larger (peak, offeredPeak);
        storeTo (samples, out);
    }

    template <typename Floats, bool partial>
    inline void finishGroup (float* left, float* right, const float4* frames, MaskOf<Floats> valid,
                             const Constants<Floats>& c, Maxima<Floats>& m) noexcept
    {
        const auto e = loadFollowerLanes (frames, Floats {});

        const auto leftMax = larger (e.positiveLeft, e.negativeLeft) * c.peakLink;
        const auto rightMax = larger (e.positiveRight, e.negativeRight) * c.peakLink;
        // a * (1 - link) + b * link with 0 <= a <= b <= the largest float never rounds past b's
        // float range (checked for every float link in [0, 1]), so neither mix overflows.
        const auto mixPositiveLeft = e.positiveLeft * c.oneMinusPeakLink + leftMax;
        const auto mixNegativeLeft = e.negativeLeft * c.oneMinusPeakLink + leftMax;
        const auto mixPositiveRight = e.positiveRight * c.oneMinusPeakLink + rightMax;
        const auto mixNegativeRight = e.negativeRight * c.oneMinusPeakLink + rightMax;

        const auto positiveMax = larger (mixPositiveLeft, mixPositiveRight) * c.stereoLink;
        const auto negativeMax = larger (mixNegativeLeft, mixNegativeRight) * c.stereoLink;
        const auto one = splat<Floats> (1.0f);
        const auto divisor = [&] (Floats mix, Floats kindMax) { return larger (one, mix * c.oneMinusStereoLink + kindMax); };

        finishChannel<Floats, partial> (left, loadFrom<Floats> (left),
                                        divisor (mixPositiveLeft, positiveMax), divisor (mixNegativeLeft, negativeMax),
                                        valid, m.divisorPositiveLeft, m.divisorNegativeLeft, m.peakLeft, c);
        finishChannel<Floats, partial> (right, loadFrom<Floats> (right),
                                        divisor (mixPositiveRight, positiveMax), divisor (mixNegativeRight, negativeMax),
                                        valid, m.divisorPositiveRight, m.divisorNegativeRight, m.peakRight, c);
    }

    template <typename Floats, bool stereo, int span>
    inline void finishAt (float* left, float* right, int start, int numSamples, const float4* frames,
                          const Constants<Floats>& c, Maxima<Floats>& m) noexcept
    {
        constexpr int width = LanesOf<Floats>::count;
        constexpr int groups = span / width;
        if (start + span <= numSamples)
        {
            for (int g = 0; g < groups; ++g)
            {
                auto* l = left + start + g * width;
                if constexpr (stereo)
                {
                    finishGroup<Floats, false> (l, right + start + g * width, frames + g * width, MaskOf<Floats> {}, c, m);
                }
                else
                {
                    // The right channel repeats the left; its output goes nowhere.
                    float r[(size_t) width];
                    std::memcpy (r, l, sizeof r);
                    finishGroup<Floats, false> (l, r, frames + g * width, MaskOf<Floats> {}, c, m);
                }
            }
            return;
        }

        float l[(size_t) span] = {}, r[(size_t) span] = {};
        const auto count = numSamples - start;
        std::memcpy (l, left + start, (size_t) count * sizeof (float));
        std::memcpy (r, right + start, (size_t) count * sizeof (float));
        for (int g = 0; g < groups; ++g)
        {
            MaskOf<Floats> valid;
            for (int lane = 0; lane < width; ++lane)
                valid[lane] = g * width + lane < count ? -1 : 0;
            finishGroup<Floats, true> (l + g * width, r + g * width, frames + g * width, valid, c, m);
        }
        std::memcpy (left + start, l, (size_t) count * sizeof (float));
        if constexpr (stereo)
            std::memcpy (right + start, r, (size_t) count * sizeof (float));
    }

    //==============================================================================
    template <typename Floats, bool stereo, Curve curve>
    inline State runPasses (float* left, float* right, int numSamples, const Settings& s, State state) noexcept
    {
        const Constants<Floats> c (s);
        Maxima<Floats> m { splat<Floats> (state.divisorMaxima[0]), splat<Floats> (state.divisorMaxima[1]),
                           splat<Floats> (state.divisorMaxima[2]), splat<Floats> (state.divisorMaxima[3]),
                           splat<Floats> (state.peaks[0]), splat<Floats> (state.peaks[2]) };
        auto envelope = state.envelopes;

        // The passes run one group apart: while the recurrence works through a group, the
        // first pass prepares the next one and the last pass finishes the one before, none of
        // which waits for it, so the processor overlaps them with the recurrence's chain.
        constexpr auto span = spanFrames<Floats, curve>;
        float4 slots[3][(size_t) span];
        float4* previous = slots[0];
        float4* current = slots[1];
        float4* next = slots[2];

        if (numSamples > 0)
            prepareAt<Floats, stereo, curve> (left, right, 0, numSamples, current, c);

        int start = 0;
        for (; start + span < numSamples; start += span)
        {
            prepareAt<Floats, stereo, curve> (left, right, start + span, numSamples, next, c);
            envelope = followEnvelopes<span> (current, s.release, envelope);
            if (start > 0)
                finishAt<Floats, stereo, span> (left, right, start - span, numSamples, previous, c, m);

            std::swap (previous, current);
            std::swap (current, next);
        }

        if (numSamples > 0)
        {
            envelope = followEnvelopes (current, numSamples - start, s.release, envelope);
            if (start > 0)
                finishAt<Floats, stereo, span> (left, right, start - span, numSamples, previous, c, m);
            finishAt<Floats, stereo, span> (left, right, start, numSamples, current, c, m);
        }

        return { envelope,
                 largestLanes (m.divisorPositiveLeft, m.divisorNegativeLeft, m.divisorPositiveRight, m.divisorNegativeRight),
                 largestLanes (m.peakLeft, m.peakLeft, m.peakRight, m.peakRight) };
    }

    template <typename Floats, bool stereo>
    inline State runWithCurve (Curve curve, float* left, float* right, int numSamples, const Settings& s, State state) noexcept
    {
        switch (curve)
        {
            case Curve::off:     return runPasses<Floats, stereo, Curve::off> (left, right, numSamples, s, state);
            case Curve::single:  return runPasses<Floats, stereo, Curve::single> (left, right, numSamples, s, state);
            case Curve::dual:    return runPasses<Floats, stereo, Curve::dual> (left, right, numSamples, s, state);
            case Curve::squared: return runPasses<Floats, stereo, Curve::squared> (left, right, numSamples, s, state);
        }
        return state;
    }

    template <typename Floats>
    inline State run (Curve curve, float* left, float* right, int numSamples, const Settings& s, State state) noexcept
    {
        return right != nullptr ? runWithCurve<Floats, true> (curve, left, right, numSamples, s, state)
                                : runWithCurve<Floats, false> (curve, left, left, numSamples, s, state);
    }

    // Everything above is inlined into these two, each compiled for its instruction set.
    __attribute__ ((flatten)) State runBaseline (Curve curve, float* left, float* right, int numSamples,
                                                 const Settings& s, State state) noexcept
    {
        return run<float4> (curve, left, right, numSamples, s, state);
    }

   #if defined (__x86_64__) || defined (__i386__)
    __attribute__ ((flatten, target ("avx2"))) State runAvx2 (Curve curve, float* left, float* right, int numSamples,
                                                             const Settings& s, State state) noexcept
    {
        return run<float8> (curve, left, right, numSamples, s, state);
    }

    // Found before any audio runs: the audio thread only reads it.
    const InstructionSet detectedInstructionSet = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") ? InstructionSet::avx2 : InstructionSet::baseline;
    }();
   #else
    const InstructionSet detectedInstructionSet = InstructionSet::baseline;
   #endif
}

InstructionSet fastestInstructionSet() noexcept
{
    return detectedInstructionSet;
}

State process (Curve curve, float* left, float* right, int numSamples, const Settings& s, State state,
               InstructionSet instructionSet) noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    if (instructionSet == InstructionSet::avx2)
        return runAvx2 (curve, left, right, numSamples, s, state);
   #endif
    (void) instructionSet;
    return runBaseline (curve, left, right, numSamples, s, state);
}
}
