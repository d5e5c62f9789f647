#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"

#include <benchmark/benchmark.h>

// ns per stereo frame of the whole processBlock at 48 kHz, for host block sizes and the
// saturation settings that change the per-sample work. "audio_s_per_s" is seconds of audio per
// second of processing: how many times faster than real time.
namespace
{
    constexpr double sampleRate = 48000.0;

    void setPlain (DynamicsAudioProcessor& processor, const char* id, float plain)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    void processBlockBench (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        const auto tubeType = (int) state.range (1); // -1: saturation off

        DynamicsAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        setPlain (processor, ParameterIds::threshold, -6.0f);
        if (tubeType >= 0)
        {
            setPlain (processor, ParameterIds::tubeType, (float) tubeType);
            setPlain (processor, ParameterIds::activation, 100.0f);
        }

        // A second of noisy programme, looped, so that the limiter works all the time.
        juce::Random random (42);
        juce::AudioBuffer<float> programme (2, (int) sampleRate);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < programme.getNumSamples(); ++i)
                programme.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.8f);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;
        for (auto _ : state)
        {
            if (position + blockSize > programme.getNumSamples())
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, programme, ch, position, blockSize);
            position += blockSize;
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        const auto frames = (double) state.iterations() * blockSize;
        state.counters["ns_per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["audio_s_per_s"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    }
}

BENCHMARK (processBlockBench)
    ->ArgNames ({ "block", "tube" })
    ->ArgsProduct ({ { 64, 512, 4096 }, { -1, 0, 1, 2 } });
