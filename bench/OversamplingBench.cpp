#include "bench/Programmes.h"
#include "support/AliasedProducts.h"

#include "engine/LimiterPasses.h"
#include "engine/SaturationOversampler.h"
#include "engine/Tanh.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The base-rate saturation below is inlined into one function compiled for AVX2, so GCC's note
// that eight floats would travel differently between AVX and baseline code concerns no real call;
// the build turns it off for this file, since GCC prints it whatever a pragma says.

// The saturation's oversampling, in two parts.
//
// Aliased products: a 7 kHz sine at -6 dBFS through DUAL at 300 % (threshold and ceiling 0 dB,
// so the limiter's gain stays 1), at 44.1 and 48 kHz: the power of every product that folded
// back below the Nyquist frequency, relative to the fundamental, with the oversampling off
// (the plug-in as it was), at 2x and at 4x, and the drop.
//
// Cost, per stereo frame at 48 kHz in blocks of 512 of the music programme, each tube curve at
// 300 %, as ratios against the saturation at the base rate, in the same rounds:
//   - the saturation alone: at the base rate the normalisation, the curve and the mix as the
//     limiter's pass computes them (the double-precision tanh on sixteen frames of both
//     channels at once), against the oversampled stage (both filter stages, the curve at the
//     high rate, the delay);
//   - what the saturation adds to the limiter's pass: the pass with the curve minus the pass
//     without, against the oversampled path minus the pass without;
//   - the whole processBlock with the curve, without and with the oversampling.
// Every candidate runs in turn inside every round and the figures are medians over the rounds of
// the thread's own processor time, so that a busy machine slows them together.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int rounds = 101;
    constexpr int framesPerRound = 8192;

    // The time this thread ran: a busy machine that takes the processor away between two
    // readings does not count, only what it slows while the thread runs.
    double threadNanoseconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1.0e9 + (double) now.tv_nsec;
    }

    using limiter::Curve;
    using Factor = SaturationOversampler::Factor;

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    limiter::Settings settingsAt300Percent()
    {
        limiter::Settings s;
        s.inverseThreshold = 1.0f;
        s.peakLink = 0.8f;
        s.stereoLink = 0.8f;
        s.mix = 3.0f;
        s.ceiling = 1.0f;
        s.makeup = 1.0f;
        s.release = simd::float4 {} + 0.9997f;
        return s;
    }

    //==============================================================================
    // The base-rate saturation as the pass computes it: the samples normalised a register at a
    // time (a non-finite one as silence), sixteen frames of both channels through the curve as
    // one wide vector, mixed and held within the float range a register at a time.
    template <Curve curve>
    __attribute__ ((flatten, target ("avx2"))) void saturateAtBaseRate (float* left, float* right, int numFrames,
                                                                         const limiter::Settings& s) noexcept
    {
        using simd::float8;
        typedef float float32 __attribute__ ((vector_size (128)));
        typedef std::int32_t int8 __attribute__ ((vector_size (32)));
        constexpr int span = 16;
        const auto splat = [] (float value) { float8 v; for (int i = 0; i < 8; ++i) v[i] = value; return v; };
        const auto gain = splat (s.inverseThreshold), infinity = splat (std::numeric_limits<float>::infinity());
        const auto largest = splat (std::numeric_limits<float>::max());
        const auto oneMinusMix = splat (1.0f - s.mix), mix = splat (s.mix), makeup = splat (s.makeup);

        for (int start = 0; start + span <= numFrames; start += span)
        {
            float8 x[4];
            float* channels[4] = { left + start, left + start + 8, right + start, right + start + 8 };
            for (int g = 0; g < 4; ++g)
            {
                float8 v;
                std::memcpy (&v, channels[g], sizeof v);
                v = v * gain;
                const auto magnitude = (float8) ((int8) v & 0x7fffffff);
                x[g] = (float8) ((magnitude < infinity) & (int8) v);
            }
            float32 all;
            std::memcpy (&all, x, sizeof all);
            auto t = simd::tanh (all);
            if constexpr (curve == Curve::dual)
                t = simd::tanh (t);
            else if constexpr (curve == Curve::squared)
                t = t * t;
            float8 shaped[4];
            std::memcpy (shaped, &t, sizeof shaped);
            for (int g = 0; g < 4; ++g)
            {
                auto y = (x[g] * oneMinusMix + shaped[g] * mix) * makeup;
                y = largest < y ? largest : y;
                y = y < -largest ? -largest : y;
                std::memcpy (channels[g], &y, sizeof y);
            }
        }
    }

    void saturateAtBaseRate (Curve curve, float* left, float* right, int numFrames, const limiter::Settings& s) noexcept
    {
        switch (curve)
        {
            case Curve::single:  saturateAtBaseRate<Curve::single> (left, right, numFrames, s); break;
            case Curve::dual:    saturateAtBaseRate<Curve::dual> (left, right, numFrames, s); break;
            case Curve::squared: saturateAtBaseRate<Curve::squared> (left, right, numFrames, s); break;
            case Curve::off:     break;
        }
    }

    //==============================================================================
    struct Candidate
    {
        std::string name;
        std::function<void (float* left, float* right, int numFrames)> process;
        std::vector<double> nsPerFrame;
    };

    void setPlain (DynamicsAudioProcessor& processor, const char* id, float plain)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    Candidate wholeProcessor (std::string name, int tubeType, Factor factor)
    {
        auto processor = std::make_shared<DynamicsAudioProcessor>();
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        setPlain (*processor, ParameterIds::threshold, -6.0f);
        setPlain (*processor, ParameterIds::tubeType, (float) tubeType);
        setPlain (*processor, ParameterIds::activation, 300.0f);
        setPlain (*processor, ParameterIds::oversampling, (float) factor);
        auto midi = std::make_shared<juce::MidiBuffer>();
        return { std::move (name), [processor, midi] (float* l, float* r, int n)
        {
            float* channels[] = { l, r };
            juce::AudioBuffer<float> view (channels, 2, n);
            processor->processBlock (view, *midi);
        }, {} };
    }

    std::map<std::string, double> runInterleaved (std::vector<Candidate>& candidates)
    {
        const auto& programme = Programmes::music (sampleRate);
        const auto length = programme.getNumSamples() / blockSize * blockSize;
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

        for (int round = -1; round < rounds; ++round) // round -1 warms caches and states up
            for (auto& candidate : candidates)
            {
                double elapsed = 0.0;
                for (int start = (round + 1) * 4096 % length, done = 0; done < framesPerRound; done += blockSize)
                {
                    const auto at = (start + done) % (length - blockSize);
                    std::memcpy (left.data(), programme.getReadPointer (0, at), sizeof (float) * blockSize);
                    std::memcpy (right.data(), programme.getReadPointer (1, at), sizeof (float) * blockSize);
                    const auto begin = threadNanoseconds();
                    candidate.process (left.data(), right.data(), blockSize);
                    elapsed += threadNanoseconds() - begin;
                }
                if (round >= 0)
                    candidate.nsPerFrame.push_back (elapsed / framesPerRound);
            }

        std::map<std::string, double> figures;
        for (auto& candidate : candidates)
            figures[candidate.name] = median (candidate.nsPerFrame);
        return figures;
    }

    void printAliasing()
    {
        std::printf ("Aliased products of a 7 kHz sine at -6 dBFS through DUAL at 300 %%, relative to the fundamental (dB)\n");
        std::printf ("%-10s %10s %10s %10s %12s %12s\n", "rate", "off", "2x", "4x", "drop at 2x", "drop at 4x");
        for (const int rate : { 44100, 48000 })
        {
            double figures[3];
            for (int choice = 0; choice < 3; ++choice)
                figures[choice] = testing_support::aliasedProductsThroughDual (rate, 7000, 0.5f, 300.0f, choice);
            std::printf ("%-10s %10.1f %10.1f %10.1f %12.1f %12.1f\n", juce::String (rate / 1000.0, 1).toRawUTF8(),
                         figures[0], figures[1], figures[2], figures[0] - figures[1], figures[0] - figures[2]);
        }
        std::printf ("Latency: %d samples at 2x, %d at 4x, at every rate\n\n",
                     SaturationOversampler::latencyFor (Factor::two), SaturationOversampler::latencyFor (Factor::four));
    }

    void printCost()
    {
        const auto instructionSet = limiter::fastestInstructionSet();
        const struct { const char* name; Curve curve; int tubeType; } curves[] = {
            { "SINGLE", Curve::single, 0 }, { "DUAL", Curve::dual, 1 }, { "BROKEN", Curve::squared, 2 } };

        std::printf ("Cost per stereo frame at 48 kHz, blocks of %d, %s; medians of %d interleaved rounds\n", blockSize,
                     instructionSet == limiter::InstructionSet::avx2 ? "AVX2" : "baseline", rounds);
        std::printf ("%-8s %-32s %9s %9s %9s %8s %8s\n", "curve", "part", "1x ns", "2x ns", "4x ns", "2x / 1x", "4x / 1x");

        for (const auto& c : curves)
        {
            const auto settings = settingsAt300Percent();
            std::vector<Candidate> candidates;
            candidates.push_back ({ "alone 1x", [&] (float* l, float* r, int n) { saturateAtBaseRate (c.curve, l, r, n, settings); }, {} });
            for (const auto factor : { Factor::two, Factor::four })
            {
                auto oversampler = std::make_shared<SaturationOversampler>();
                candidates.push_back ({ factor == Factor::two ? "alone 2x" : "alone 4x", [=] (float* l, float* r, int n)
                                        { oversampler->saturate (factor, c.curve, settings, l, r, n, instructionSet); }, {} });
            }

            auto passState = std::make_shared<limiter::State>();
            const auto pass = [=] (Curve curve) { return [=] (float* l, float* r, int n)
                { *passState = limiter::process (curve, l, r, n, settings, *passState, instructionSet); }; };
            candidates.push_back ({ "pass off", pass (Curve::off), {} });
            candidates.push_back ({ "pass 1x", pass (c.curve), {} });
            for (const auto factor : { Factor::two, Factor::four })
            {
                auto oversampler = std::make_shared<SaturationOversampler>();
                auto state = std::make_shared<limiter::State>();
                candidates.push_back ({ factor == Factor::two ? "pass 2x" : "pass 4x", [=] (float* l, float* r, int n)
                                        { *state = oversampler->process (factor, c.curve, l, r, n, settings, *state, instructionSet); }, {} });
            }

            candidates.push_back (wholeProcessor ("whole 1x", c.tubeType, Factor::off));
            candidates.push_back (wholeProcessor ("whole 2x", c.tubeType, Factor::two));
            candidates.push_back (wholeProcessor ("whole 4x", c.tubeType, Factor::four));

            auto f = runInterleaved (candidates);
            const auto row = [&] (const char* part, double one, double two, double four)
            {
                std::printf ("%-8s %-32s %9.2f %9.2f %9.2f %8.2f %8.2f\n", c.name, part, one, two, four, two / one, four / one);
            };
            row ("saturation alone", f["alone 1x"], f["alone 2x"], f["alone 4x"]);
            row ("added to the limiter's pass", f["pass 1x"] - f["pass off"], f["pass 2x"] - f["pass off"], f["pass 4x"] - f["pass off"]);
            row ("whole processBlock", f["whole 1x"], f["whole 2x"], f["whole 4x"]);
        }
        std::printf ("\nAimed at: the saturation alone at 4x costs at most 3x the saturation at 1x.\n");
    }
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    printAliasing();
    printCost();
    return 0;
}
