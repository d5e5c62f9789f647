#include "loudness/ProgrammeMeasurement.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <vector>

// What `palnor measure` costs against libebur128 on the same ten minutes of stereo 48 kHz
// programme: the standard design with true peak, fed in 512-frame blocks, against libebur128
// with modes M, S, I, LRA and TRUE_PEAK fed the same blocks and asked for its integrated
// loudness, range and true peak at the end. Reading the file is left out: both would read the
// same samples. The two runs alternate and each figure is the median of its runs, so that a busy
// machine slows both alike. `ratio` is ours over libebur128's; the target is under 1.5.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double programmeSeconds = 600.0;

    // Thirty seconds of tone and noise in half-second sections of varying level, with some
    // drum-like hits, repeated to ten minutes; both measurements see exactly the same samples.
    const juce::AudioBuffer<float>& loop()
    {
        static const auto buffer = []
        {
            juce::Random random (11);
            juce::AudioBuffer<float> b (2, (int) (30.0 * sampleRate));
            float gain = 0.1f;
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                if (i % (int) (sampleRate / 2) == 0)
                    gain = juce::Decibels::decibelsToGain (-40.0f + 38.0f * random.nextFloat());
                const auto t = i / sampleRate;
                const auto tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
                const auto hit = (float) std::exp (-std::fmod (t, 0.5) * 20.0);
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, gain * (0.5f * tone + 0.3f * (random.nextFloat() * 2.0f - 1.0f))
                                            + 0.5f * hit * (random.nextFloat() * 2.0f - 1.0f));
            }
            return b;
        }();
        return buffer;
    }

    const std::vector<float>& interleavedLoop()
    {
        static const auto data = []
        {
            const auto& p = loop();
            std::vector<float> d ((size_t) p.getNumSamples() * 2);
            for (int i = 0; i < p.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    d[(size_t) (2 * i + ch)] = p.getSample (ch, i);
            return d;
        }();
        return data;
    }

    template <typename Feed>
    double secondsToFeedTenMinutes (Feed&& feedBlock)
    {
        const auto loopLength = loop().getNumSamples();
        const auto total = (juce::int64) (programmeSeconds * sampleRate);
        const auto start = std::chrono::steady_clock::now();
        for (juce::int64 done = 0; done < total; done += blockSize)
        {
            const auto position = (int) (done % loopLength);
            feedBlock (position, (int) juce::jmin ((juce::int64) juce::jmin (blockSize, loopLength - position), total - done));
        }
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    double measureWithProgrammeMeasurement()
    {
        const auto& p = loop();
        ProgrammeMeasurement measurement (LoudnessMeterConfiguration::standard(), sampleRate);
        auto seconds = secondsToFeedTenMinutes ([&] (int position, int length)
        {
            measurement.add (juce::AudioBuffer<float> (const_cast<float* const*> (p.getArrayOfReadPointers()), 2, position, length));
        });
        const auto start = std::chrono::steady_clock::now();
        const auto result = measurement.getResult();
        benchmark::DoNotOptimize (result.integrated + result.range + result.truePeak + result.momentaryMax + result.shortTermMax);
        return seconds + std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    double measureWithLibebur128()
    {
        auto* state = ebur128_init (2, (unsigned long) sampleRate,
                                    EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        const auto* data = interleavedLoop().data();
        auto seconds = secondsToFeedTenMinutes ([&] (int position, int length)
        {
            ebur128_add_frames_float (state, data + 2 * position, (size_t) length);
        });
        const auto start = std::chrono::steady_clock::now();
        double integrated = 0.0, range = 0.0, left = 0.0, right = 0.0;
        ebur128_loudness_global (state, &integrated);
        ebur128_loudness_range (state, &range);
        ebur128_true_peak (state, 0, &left);
        ebur128_true_peak (state, 1, &right);
        benchmark::DoNotOptimize (integrated + range + left + right);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        ebur128_destroy (&state);
        return seconds;
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    void measureTenMinutesAgainstLibebur128 (benchmark::State& state)
    {
        std::vector<double> ours, theirs;
        for (auto _ : state)
        {
            ours.push_back (measureWithProgrammeMeasurement());
            theirs.push_back (measureWithLibebur128());
        }
        state.counters["ours_s"] = median (ours);
        state.counters["libebur128_s"] = median (theirs);
        state.counters["ratio"] = median (ours) / median (theirs);
    }
}

BENCHMARK (measureTenMinutesAgainstLibebur128)->Iterations (5)->Unit (benchmark::kSecond);
