/*
 * Builds the benchmarks' seeded stereo signals: twenty seconds of music-like material and ten
 * seconds of uniform noise, each made on first request for a sample rate and kept in a map for the
 * rest of the process. The music loop steps sample by sample, retriggering decaying drum envelopes
 * on an eighth-note grid and summing a chord pad and bass, then scales both channels by one gain
 * so that the louder channel peaks at 1. Fixed seeds make the material the same on every run.
 */
#include "bench/Programmes.h"

#include <cmath>
#include <map>

namespace Programmes
{
    namespace
    {
        constexpr double twoPi = juce::MathConstants<double>::twoPi;

        juce::AudioBuffer<float> makeMusic (double sampleRate)
        {
            const auto numSamples = (int) (20.0 * sampleRate);
            juce::AudioBuffer<float> buffer (2, numSamples);
            juce::Random random (2024);

            const double chords[][3] = { { 220.0, 277.18, 329.63 }, { 196.0, 246.94, 293.66 },
                                         { 174.61, 220.0, 261.63 }, { 164.81, 207.65, 246.94 } };
            const auto beat = (int) (sampleRate * 0.125); // eighths at 120 bpm
            double kick = 0.0, snare = 0.0, hat = 0.0, kickPhase = 0.0;
            float sectionGain = 1.0f;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = i / sampleRate;
                // Each bar lasts two seconds, so the four chords repeat every eight seconds.
                const auto bar = (int) (t / 2.0);
                // A new level every four seconds, between 0.4 and 1.0 of full.
                if (i % (int) (sampleRate * 4.0) == 0)
                    sectionGain = 0.4f + 0.6f * random.nextFloat();

                const auto step = i / beat;
                if (i % beat == 0)
                {
                    // At 48 kHz a beat is 6000 samples: kick on every fourth eighth, snare two
                    // eighths later, hat on each one.
                    if (step % 4 == 0) { kick = 1.0; kickPhase = 0.0; }
                    if (step % 4 == 2) snare = 0.8;
                    hat = 0.3;
                }

                const auto& chord = chords[bar % 4];
                double pad = 0.0;
                for (const auto f : chord)
                    pad += std::sin (twoPi * f * t) + 0.3 * std::sin (twoPi * 2.0 * f * t) + 0.1 * std::sin (twoPi * 3.0 * f * t);
                const auto bass = std::sin (twoPi * chord[0] * 0.25 * t);

                // The kick's pitch falls from 140 Hz towards 50 Hz as its envelope decays;
                // accumulating the phase keeps the sweep free of jumps.
                kickPhase += twoPi * (50.0 + 90.0 * kick) / sampleRate;
                const auto drums = kick * std::sin (kickPhase)
                                   + (snare + hat) * (random.nextDouble() * 2.0 - 1.0);
                // Per-sample decay factors for time constants of 80, 50 and 10 ms.
                kick *= std::exp (-1.0 / (0.08 * sampleRate));
                snare *= std::exp (-1.0 / (0.05 * sampleRate));
                hat *= std::exp (-1.0 / (0.01 * sampleRate));

                const auto mono = sectionGain * (0.12 * pad + 0.35 * bass + 0.6 * drums);
                // Added to the left and taken from the right, so that the channels differ while
                // their shared part stays equal.
                const auto side = 0.05 * sectionGain * std::sin (twoPi * 3.0 * chord[1] * t + 0.5);
                buffer.setSample (0, i, (float) (mono + side));
                buffer.setSample (1, i, (float) (mono - side));
            }

            const auto peak = juce::jmax (buffer.getMagnitude (0, 0, numSamples), buffer.getMagnitude (1, 0, numSamples));
            buffer.applyGain (1.0f / peak);
            return buffer;
        }

        juce::AudioBuffer<float> makeNoise (double sampleRate)
        {
            const auto numSamples = (int) (10.0 * sampleRate);
            // About 1.78 in linear gain, so many samples lie beyond full scale.
            const auto peak = juce::Decibels::decibelsToGain (5.0f);
            juce::AudioBuffer<float> buffer (2, numSamples);
            juce::Random random (99);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (ch, i, peak * (random.nextFloat() * 2.0f - 1.0f));
            return buffer;
        }

        template <typename Make>
        const juce::AudioBuffer<float>& cached (std::map<double, juce::AudioBuffer<float>>& cache, double sampleRate, Make make)
        {
            auto found = cache.find (sampleRate);
            // A std::map keeps references to its elements valid when other rates are inserted
            // later, so returned buffers stay usable.
            if (found == cache.end())
                found = cache.emplace (sampleRate, make (sampleRate)).first;
            return found->second;
        }
    }

    const juce::AudioBuffer<float>& music (double sampleRate)
    {
        static std::map<double, juce::AudioBuffer<float>> cache;
        return cached (cache, sampleRate, makeMusic);
    }

    const juce::AudioBuffer<float>& whiteNoise (double sampleRate)
    {
        static std::map<double, juce::AudioBuffer<float>> cache;
        return cached (cache, sampleRate, makeNoise);
    }
}
