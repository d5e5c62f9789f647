/*
 * Builds a synthetic four-minute stereo song once and times two jobs on it: `oneMeasuredRender`
 * renders the song through `LimiterRenderer` with the ceiling at -1 while an `Ebu128LoudnessMeter`
 * measures it, and `findTarget` asks `LoudnessTarget` to reach each target loudness with the same
 * setting. The mean time of one render goes into `oneRenderSeconds`, shared at file scope.
 * `findTarget` needs that value to report its ratio, so it relies on `oneMeasuredRender` running
 * first in the same process, as the registration order arranges.
 */
#include "cli/LoudnessTarget.h"
#include "engine/ParameterTable.h"
#include "loudness/Ebu128LoudnessMeter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

// What `palnor process --target-lufs` costs on a four-minute stereo song at 44.1 kHz, held in
// memory (decoding and writing the file come on top). The reference is one render of the song
// through the processor with its loudness measured, run in the same process; each target carries
// `renders` (renders measured to find the threshold) and `ratio_to_one_render` (its time over the
// reference's). One render's time in seconds is `render_s`.
namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double songSeconds = 240.0;
    constexpr int blockSize = 512;

    // Kick, snare, hats, bass and a pad; quieter verses and louder choruses of 16 s each.
    const juce::AudioBuffer<float>& song()
    {
        // The static is filled on the first call only, so generation (240 s × 44100 = 10,584,000
        // frames per channel) stays outside every timed loop.
        static const auto buffer = []
        {
            constexpr auto twoPi = juce::MathConstants<double>::twoPi;
            juce::Random random (7);
            juce::AudioBuffer<float> b (2, (int) (songSeconds * sampleRate));
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const auto t = i / sampleRate;
                // Beats are half a second long, so the tempo is 120 per minute; at t = 1.3 s, beat
                // = 2 and sinceBeat = 0.3 s.
                const auto beat = (int) (t * 2.0);
                const auto sinceBeat = t - beat * 0.5;
                // Sections alternate every 16 s: for t in [0, 16) the quotient is 0 and the gain
                // is 0.45, for t in [16, 32) it is 1 and the gain is full.
                const auto section = ((int) (t / 16.0)) % 2 == 1 ? 1.0 : 0.45;
                const auto noise = random.nextDouble() * 2.0 - 1.0;
                // The kick falls only on even beats, and its pitch sweeps from about 130 Hz down
                // towards 50 Hz as sinceBeat grows.
                const auto kick = beat % 2 == 0 ? 0.9 * std::sin (twoPi * (50.0 + 80.0 * std::exp (-sinceBeat * 30.0)) * sinceBeat) * std::exp (-sinceBeat * 8.0) : 0.0;
                const auto snare = beat % 2 == 1 ? 0.5 * noise * std::exp (-sinceBeat * 18.0) : 0.0;
                // `fmod` by 0.25 restarts the hat's decay twice per beat.
                const auto hat = 0.12 * noise * std::exp (-std::fmod (sinceBeat, 0.25) * 60.0);
                const double roots[] = { 55.0, 66.0, 82.5, 73.3 };
                // The root changes every 8 beats (4 s) and cycles through the four roots every 16
                // s.
                const auto root = roots[(beat / 8) % 4];
                const auto bass = 0.35 * std::sin (twoPi * root * t) * (0.6 + 0.4 * std::exp (-sinceBeat * 4.0));
                const auto pad = 0.08 * (std::sin (twoPi * root * 4.0 * t) + std::sin (twoPi * root * 5.0 * t + 1.0));
                b.setSample (0, i, (float) (0.6 * (section * (kick + snare + bass + hat) + pad)));
                // The right channel carries the snare and hat at 0.8 of their left level, so the
                // channels differ.
                b.setSample (1, i, (float) (0.6 * (section * (kick + 0.8 * snare + bass + 0.8 * hat) + pad)));
            }
            return b;
        }();
        return buffer;
    }

    double oneRenderSeconds = 0.0;

    // Only the ceiling is set; every other parameter keeps whatever `LimiterSetting` holds by
    // default.
    LimiterSetting ceilingMinusOne()
    {
        LimiterSetting setting;
        setting.parameters[ParameterIds::ceiling] = -1.0f;
        return setting;
    }

    void oneMeasuredRender (benchmark::State& state)
    {
        const auto& programme = song();
        const auto setting = ceilingMinusOne();
        double total = 0.0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            // The meter is built inside the timed span, so each iteration measures from silence
            // and its construction counts towards the time.
            Ebu128LoudnessMeter meter (LoudnessMeterConfiguration::standard());
            meter.prepareToPlay (sampleRate, blockSize);
            MemoryProgramme source (programme, sampleRate);
            LimiterRenderer::renderProgramme (source, setting, blockSize, [&] (juce::AudioBuffer<float>& block, int frames, double)
            {
                // The wrapper covers only `frames` samples, so a short final block is measured
                // without stale samples beyond it.
                meter.processBlock (juce::AudioBuffer<float> (block.getArrayOfWritePointers(), 2, frames));
                return true;
            });
            benchmark::DoNotOptimize (meter.getIntegratedLufs());
            total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        }
        // Mean seconds per render over the iterations (three, per the registration below).
        oneRenderSeconds = total / (double) state.iterations();
        state.counters["render_s"] = oneRenderSeconds;
    }

    void findTarget (benchmark::State& state)
    {
        const auto target = (double) state.range (0);
        MemoryProgramme source (song(), sampleRate);
        // The finder is built before the loop, so only `find` is timed.
        const LoudnessTarget finder (source, blockSize);
        const auto setting = ceilingMinusOne();
        double total = 0.0;
        LoudnessTarget::Result result;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            result = finder.find (target, setting);
            total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        }
        // With one iteration, these counters describe the single timed search.
        state.counters["renders"] = result.renders;
        state.counters["reached"] = result.reached ? 1.0 : 0.0;
        // Left out when `oneMeasuredRender` did not run first (for instance, when it is filtered
        // out), which would otherwise divide by zero.
        if (oneRenderSeconds > 0.0)
            state.counters["ratio_to_one_render"] = total / (double) state.iterations() / oneRenderSeconds;
    }
}

BENCHMARK (oneMeasuredRender)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (findTarget)->Arg (-8)->Arg (-10)->Arg (-14)->Arg (-18)->Arg (-23)->Unit (benchmark::kMillisecond)->Iterations (1);
