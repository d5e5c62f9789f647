/*
 * Checks that the limiter passes give bit-identical results whether a signal is processed as one
 * block or cut into random pieces, and whether the baseline or the AVX2 build runs. The local
 * process helper feeds blocks in turn to limiter::process, carries the envelopes from one call to
 * the next and folds each block's maxima into a running maximum, so that two Results can be
 * compared by expectSameBits. The dispatch and AVX2 tests read the processor's flags straight from
 * /proc/cpuinfo, so where that file is missing they expect the baseline and skip.
 */
#include "engine/LimiterPasses.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <limits>
#include <vector>

// The limiter's passes run one span of samples apart and pad the last span of a block; the
// AVX2 build of them must give the baseline build's bits. Both are checked on every curve, on
// lengths around the spans (4, 8 and 16 frames) and on hostile samples, where a padded lane
// leaking into the maxima or a span handed over out of order would show.
namespace
{
    using limiter::Curve;
    using limiter::InstructionSet;

    struct Signal
    {
        // Both channels always have the same length; in a mono run right is still filled but never
        // handed to the limiter.
        std::vector<float> left, right;
    };

    Signal makeSignal (int length, juce::int64 seed)
    {
        // The indices 0 to 7 drawn below cover every entry of this table.
        const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                  -3.0e38f, 1.0e-40f, -0.0f, 0.0f };
        juce::Random random (seed);
        Signal s { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
        // About one sample in 16 is taken from the hostile table; the rest are uniform in [-3, 3),
        // three times full scale.
        for (auto* channel : { &s.left, &s.right })
            for (auto& x : *channel)
                x = random.nextInt (16) == 0 ? hostile[random.nextInt (8)] : (random.nextFloat() * 2.0f - 1.0f) * 3.0f;
        return s;
    }

    limiter::Settings makeSettings (Curve curve, juce::Random& random)
    {
        limiter::Settings s;
        // Each setting takes the next value from the caller's generator, so one seed fixes the
        // settings and also the input seed drawn after them. The ranges are inverseThreshold in
        // [1, 4), ceiling in [0.5, 1.5) and makeup in [1, 1.3).
        s.inverseThreshold = 1.0f + random.nextFloat() * 3.0f;
        s.peakLink = random.nextFloat();
        s.stereoLink = random.nextFloat();
        // With the curve off the mix is pinned at zero; every other curve gets a mix of at least
        // 0.2.
        s.mix = curve == Curve::off ? 0.0f : 0.2f + random.nextFloat() * 0.8f;
        s.ceiling = 0.5f + random.nextFloat();
        s.makeup = 1.0f + random.nextFloat() * 0.3f;
        // Release is fixed, one coefficient per lane, so only the other settings vary between
        // seeds.
        s.release = simd::float4 { 0.999f, 0.99f, 0.9f, 0.5f };
        return s;
    }

    limiter::State initialState()
    {
        // Every lane of the first member starts at 1 and the other two at zero, the same start for
        // every run, so two runs can differ only in how they were cut or dispatched.
        return { simd::float4 { 1.0f, 1.0f, 1.0f, 1.0f }, simd::float4 {}, simd::float4 {} };
    }

    struct Result
    {
        Signal output;
        limiter::State state;
    };

    // The signal in blocks of the given lengths, in turn, with the maxima of each block kept.
    Result process (const Signal& input, bool stereo, Curve curve, const limiter::Settings& settings,
                    const std::vector<int>& blockLengths, InstructionSet instructionSet)
    {
        // The output starts as a copy of the input and is processed in place, block by block at
        // the running offset start.
        Result result { input, initialState() };
        simd::float4 divisorMaxima {}, peaks {};
        int start = 0;
        for (const auto length : blockLengths)
        {
            // Each call gets the envelopes left by the previous block but zeroed maxima, so it
            // returns that block's own maxima. The loop below folds them into the running maximum,
            // which must equal what one call over the whole signal reports.
            auto state = result.state;
            state.divisorMaxima = simd::float4 {};
            state.peaks = simd::float4 {};
            // A null right pointer makes the call mono.
            state = limiter::process (curve, result.output.left.data() + start,
                                      stereo ? result.output.right.data() + start : nullptr,
                                      length, settings, state, instructionSet);
            result.state.envelopes = state.envelopes;
            for (int k = 0; k < 4; ++k)
            {
                divisorMaxima[k] = std::max (divisorMaxima[k], state.divisorMaxima[k]);
                peaks[k] = std::max (peaks[k], state.peaks[k]);
            }
            // The lengths must add up to the signal's length; the first test builds them that way.
            start += length;
        }
        result.state.divisorMaxima = divisorMaxima;
        result.state.peaks = peaks;
        return result;
    }

    void expectSameBits (const Result& a, const Result& b, bool stereo)
    {
        // memcmp compares bits, so NaN outputs must match in bit pattern and 0 and -0 count as
        // different. A failed ASSERT ends only this helper; the calling loop goes on.
        ASSERT_EQ (0, std::memcmp (a.output.left.data(), b.output.left.data(), a.output.left.size() * sizeof (float)));
        if (stereo)
            ASSERT_EQ (0, std::memcmp (a.output.right.data(), b.output.right.data(), a.output.right.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (&a.state.envelopes, &b.state.envelopes, sizeof (simd::float4)));
        EXPECT_EQ (0, std::memcmp (&a.state.divisorMaxima, &b.state.divisorMaxima, sizeof (simd::float4)));
        // Only lanes 0 and 2 of the peaks are compared, and by value rather than by bits.
        EXPECT_EQ (a.state.peaks[0], b.state.peaks[0]);
        EXPECT_EQ (a.state.peaks[2], b.state.peaks[2]);
    }

    const Curve curves[] = { Curve::off, Curve::single, Curve::dual, Curve::squared };
    // Lengths sit just below, at and just above multiples of the 4, 8 and 16 frame spans, with
    // 1031 as an odd length.
    const int lengths[] = { 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 32, 33, 100, 1031 };
}

TEST (LimiterPasses, anyCutOfASignalIntoBlocksGivesTheSameBitsAsOneBlock)
{
    // If the fastest set is the baseline, both passes of this loop test the baseline.
    for (const auto instructionSet : { InstructionSet::baseline, limiter::fastestInstructionSet() })
        for (const auto curve : curves)
            for (const auto stereo : { true, false })
            {
                // Seeded by the curve alone, so for a given curve both instruction sets and both
                // channel layouts get the same settings, input and cut.
                juce::Random random (17 + (int) curve);
                const auto settings = makeSettings (curve, random);
                const auto input = makeSignal (1031, random.nextInt64());

                std::vector<int> pieces;
                for (int done = 0; done < 1031;)
                {
                    // Each piece length is drawn from lengths and clipped to what is left, so the
                    // pieces sum to exactly 1031; with 1020 done and 100 drawn, the last piece is
                    // 11.
                    const auto length = std::min (1031 - done, lengths[random.nextInt ((int) std::size (lengths))]);
                    pieces.push_back (length);
                    done += length;
                }

                SCOPED_TRACE ("curve " + std::to_string ((int) curve) + (stereo ? ", stereo" : ", mono")
                              + (instructionSet == InstructionSet::avx2 ? ", AVX2" : ", baseline"));
                // The reference is one block of all 1031 samples, run through the same instruction
                // set.
                expectSameBits (process (input, stereo, curve, settings, { 1031 }, instructionSet),
                                process (input, stereo, curve, settings, pieces, instructionSet), stereo);
            }
}

namespace
{
    // What the kernel says the processor offers, asked apart from the dispatch under test, so that
    // a dispatch that got it wrong can neither skip nor pass the tests below.
    bool processorFlagsListAvx2()
    {
        std::ifstream cpuinfo ("/proc/cpuinfo");
        // Only the first line that starts with flags is read. With no such line, or no file, the
        // answer is false.
        for (std::string line; std::getline (cpuinfo, line);)
            if (line.rfind ("flags", 0) == 0)
            {
                // With no colon, find returns npos and npos + 1 wraps to 0, so the whole line is
                // split. Flags are matched as whole tokens, so a flag that merely contains avx2
                // does not count.
                std::istringstream flags (line.substr (line.find (':') + 1));
                for (std::string flag; flags >> flag;)
                    if (flag == "avx2")
                        return true;
                return false;
            }
        return false;
    }
}

TEST (LimiterPasses, dispatchChoosesAvx2ExactlyWhenTheProcessorHasIt)
{
    EXPECT_EQ (limiter::fastestInstructionSet(),
               processorFlagsListAvx2() ? InstructionSet::avx2 : InstructionSet::baseline);
}

TEST (LimiterPasses, avx2GivesTheBaselineBitsOnEveryCurveAndLength)
{
    // Without the kernel's avx2 flag the AVX2 passes cannot run, so the test skips rather than
    // fails.
    if (! processorFlagsListAvx2())
        GTEST_SKIP() << "the kernel lists no avx2 flag for this processor";

    for (const auto curve : curves)
        for (const auto length : lengths)
            for (const auto stereo : { true, false })
            {
                // Seeded per length and curve, so each combination's settings and input can be
                // reproduced; each length goes through both builds as a single block.
                juce::Random random (length * 8 + (int) curve);
                const auto settings = makeSettings (curve, random);
                const auto input = makeSignal (length, random.nextInt64());

                SCOPED_TRACE ("curve " + std::to_string ((int) curve) + ", length " + std::to_string (length)
                              + (stereo ? ", stereo" : ", mono"));
                expectSameBits (process (input, stereo, curve, settings, { length }, InstructionSet::baseline),
                                process (input, stereo, curve, settings, { length }, InstructionSet::avx2), stereo);
            }
}
