#include "loudness/Ebu128LoudnessMeter.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <chrono>
#include <vector>

// ns per stereo frame of the loudness engine at 48 kHz in 512-sample blocks, and of libebur128
// (modes M, S, I and LRA) on the same programme in the same run. The libebur128 benchmarks
// carry `engine_ratio`: the engine's time per frame over theirs (below 1: the engine is faster).
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Ten seconds of tone and noise in half-second sections of varying level, so that the
    // gates and histograms see a spread of values.
    const juce::AudioBuffer<float>& programme()
    {
        static const auto buffer = []
        {
            juce::Random random (7);
            juce::AudioBuffer<float> b (2, (int) (10.0 * sampleRate));
            float gain = 0.1f;
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                if (i % (int) (sampleRate / 2) == 0)
                    gain = juce::Decibels::decibelsToGain (-40.0f + 35.0f * random.nextFloat());
                const auto tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / sampleRate);
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, gain * (0.6f * tone + 0.4f * (random.nextFloat() * 2.0f - 1.0f)));
            }
            return b;
        }();
        return buffer;
    }

    const std::vector<float>& interleavedProgramme()
    {
        static const auto data = []
        {
            const auto& p = programme();
            std::vector<float> d ((size_t) p.getNumSamples() * 2);
            for (int i = 0; i < p.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    d[(size_t) (2 * i + ch)] = p.getSample (ch, i);
            return d;
        }();
        return data;
    }

    double engineNsPerFrame = 0.0;

    // Runs `processOneBlock (position)` over the looped programme; returns ns per frame.
    template <typename Process>
    double runBlocks (benchmark::State& state, Process&& processOneBlock)
    {
        const auto length = programme().getNumSamples();
        int position = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            if (position + blockSize > length)
                position = 0;
            processOneBlock (position);
            position += blockSize;
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;

        const auto frames = (double) state.iterations() * blockSize;
        state.counters["ns_per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        return elapsed.count() / frames;
    }

    void loudnessEngine (benchmark::State& state)
    {
        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (sampleRate, blockSize);
        const auto& p = programme();

        engineNsPerFrame = runBlocks (state, [&] (int position)
        {
            const juce::AudioBuffer<float> block (const_cast<float* const*> (p.getArrayOfReadPointers()), 2, position, blockSize);
            engine.processBlock (block);
            benchmark::DoNotOptimize (engine.getMomentaryLufs());
            benchmark::DoNotOptimize (engine.getIntegratedLufs());
        });
    }

    void setRatio (benchmark::State& state, double nsPerFrame)
    {
        if (engineNsPerFrame > 0.0 && nsPerFrame > 0.0)
            state.counters["engine_ratio"] = engineNsPerFrame / nsPerFrame;
    }

    // Feeding only: libebur128 computes its results when asked.
    void libebur128Feed (benchmark::State& state)
    {
        auto* st = ebur128_init (2, (unsigned long) sampleRate,
                                 EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA);
        const auto* data = interleavedProgramme().data();

        const auto ns = runBlocks (state, [&] (int position)
        {
            ebur128_add_frames_float (st, data + 2 * position, blockSize);
        });
        ebur128_destroy (&st);
        setRatio (state, ns);
    }

    // Feeding and reading all four values after every block, as the plug-in publishes them.
    // The histogram mode keeps the integrated and range readings bounded in time.
    void libebur128FeedAndRead (benchmark::State& state)
    {
        auto* st = ebur128_init (2, (unsigned long) sampleRate,
                                 EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
        const auto* data = interleavedProgramme().data();

        const auto ns = runBlocks (state, [&] (int position)
        {
            ebur128_add_frames_float (st, data + 2 * position, blockSize);
            double m, s, i, lra;
            ebur128_loudness_momentary (st, &m);
            ebur128_loudness_shortterm (st, &s);
            ebur128_loudness_global (st, &i);
            ebur128_loudness_range (st, &lra);
            benchmark::DoNotOptimize (m + s + i + lra);
        });
        ebur128_destroy (&st);
        setRatio (state, ns);
    }
}

BENCHMARK (loudnessEngine);
BENCHMARK (libebur128Feed);
BENCHMARK (libebur128FeedAndRead);
