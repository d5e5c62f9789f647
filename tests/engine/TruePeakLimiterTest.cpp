#include "plugin/DynamicsAudioProcessor.h"
#include "engine/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"
#include "support/Libebur128Reference.h"
#include "support/ProcessorHarness.h"
#include "support/ReferenceTruePeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace testing_support;

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    float meterTruePeak (const juce::AudioBuffer<float>& signal, double rate)
    {
        TruePeakMeter meter;
        meter.prepare (rate, signal.getNumSamples());
        meter.process (signal);
        return meter.getTruePeakAtTheEnd();
    }

    double decibels (double gain) { return 20.0 * std::log10 (gain); }

    // Fades a signal in and out over 5 ms, so that its first and last samples add no step.
    void fade (juce::AudioBuffer<float>& signal, double rate)
    {
        const auto length = (int) (0.005 * rate);
        for (int i = 0; i < length && i < signal.getNumSamples() / 2; ++i)
        {
            const auto gain = (float) (0.5 - 0.5 * std::cos (pi * i / length));
            for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            {
                signal.setSample (ch, i, signal.getSample (ch, i) * gain);
                signal.setSample (ch, signal.getNumSamples() - 1 - i, signal.getSample (ch, signal.getNumSamples() - 1 - i) * gain);
            }
        }
    }

    using Generator = std::function<float (int channel, int i, double rate)>;

    juce::AudioBuffer<float> generate (const Generator& generator, double rate, double seconds)
    {
        juce::AudioBuffer<float> signal (2, (int) (seconds * rate));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (ch, i, generator (ch, i, rate));
        return signal;
    }

    // Pink noise (Paul Kellet's filter on white noise), seeded per channel.
    Generator pinkNoise (float gain)
    {
        struct State { std::mt19937 random; std::normal_distribution<float> normal; float b[7] {}; };
        auto states = std::make_shared<std::array<State, 2>>();
        (*states)[0].random.seed (11);
        (*states)[1].random.seed (12);
        return [states, gain] (int ch, int, double)
        {
            auto& s = (*states)[(size_t) ch];
            const auto white = s.normal (s.random);
            s.b[0] = 0.99886f * s.b[0] + white * 0.0555179f;
            s.b[1] = 0.99332f * s.b[1] + white * 0.0750759f;
            s.b[2] = 0.96900f * s.b[2] + white * 0.1538520f;
            s.b[3] = 0.86650f * s.b[3] + white * 0.3104856f;
            s.b[4] = 0.55000f * s.b[4] + white * 0.5329522f;
            s.b[5] = -0.7616f * s.b[5] - white * 0.0168980f;
            const auto pink = s.b[0] + s.b[1] + s.b[2] + s.b[3] + s.b[4] + s.b[5] + s.b[6] + white * 0.5362f;
            s.b[6] = white * 0.115926f;
            return gain * pink;
        };
    }

    struct Case
    {
        std::string name;
        Generator generator;
    };

    std::vector<Case> signalCases()
    {
        std::vector<Case> cases;
        // A sine whose samples miss its crests, at a quarter and a sixth of the rate, 4 dB over
        // the ceiling: the stage must read between the samples to hold it.
        for (const auto fraction : { 0.25, 1.0 / 6.0 })
            for (int phase = 0; phase < 8; ++phase)
                cases.push_back ({ "sine at " + std::to_string (fraction) + " of the rate, phase " + std::to_string (phase * 45 / 2),
                                   [=] (int, int i, double) { return (float) (1.6 * std::sin (2.0 * pi * fraction * i + phase * pi / 8.0)); } });
        cases.push_back ({ "square", [] (int ch, int i, double rate) { return (i / (int) (rate / (ch == 0 ? 441.0 : 97.0))) % 2 == 0 ? 1.0f : -1.0f; } });
        cases.push_back ({ "clipped master", [] (int ch, int i, double rate)
                           {
                               double v = 0.0;
                               for (int h = 1; h < 30; h += 2)
                                   v += std::sin (2.0 * pi * h * (ch == 0 ? 220.0 : 330.0) / rate * i + h) / h;
                               return (float) juce::jlimit (-1.0, 1.0, 1.8 * v);
                           } });
        cases.push_back ({ "impulses", [] (int ch, int i, double) { return i % 997 == 5 * ch ? (ch == 0 ? 1.0f : -1.0f) : 0.0f; } });
        cases.push_back ({ "DC steps", [] (int ch, int i, double rate) { return ((i + ch * 50) / (int) (0.01 * rate)) % 2 == 0 ? 1.0f : -1.0f; } });
        // Noise fills the band up to the Nyquist frequency (and the limiter's instant attack
        // spreads what it limits there too), where no filter short enough to look ahead with
        // reads it all and libebur128's reads it high: the band-edge allowance must cover both.
        cases.push_back ({ "pink noise", pinkNoise (0.5f) });
        cases.push_back ({ "white noise", [random = std::make_shared<std::mt19937> (5)] (int, int, double)
                           { return std::normal_distribution<float> (0.0f, 0.5f) (*random); } });
        return cases;
    }
}

// The switch's promise, over a compact table (the full one is in the benchmarks): with True Peak
// on, the output's true peak is at or below the ceiling by the project's meter, and within
// 0.05 dB of it by an independent 16x reading, whatever the signal, the rate and the block
// size, with saturation off and driven hard.
TEST (TruePeakLimiter, theOutputsTruePeakStaysAtTheCeilingWhateverTheSignalRateBlockAndSaturation)
{
    const auto cases = signalCases();
    struct Run { double rate; int block; float activation; };
    for (const auto run : { Run { 44100.0, 512, 0.0f }, Run { 48000.0, 1, 1000.0f }, Run { 96000.0, 4096, 0.0f },
                            Run { 192000.0, 37, 1000.0f } })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name + " at " + std::to_string ((int) run.rate) + " Hz, blocks of " + std::to_string (run.block)
                          + ", saturation " + std::to_string ((int) run.activation) + " %");
            auto signal = generate (c.generator, run.rate, 0.05);
            fade (signal, run.rate);

            DynamicsAudioProcessor processor;
            setPlain (processor, "true_peak", 1.0f);
            setPlain (processor, "ceiling", -1.0f);
            setPlain (processor, "threshold", -3.0f);
            setPlain (processor, "activation", run.activation);
            processor.prepareToPlay (run.rate, run.block);

            juce::AudioBuffer<float> output (2, signal.getNumSamples() + processor.getLatencySamples());
            output.clear();
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, 0, signal, ch, 0, signal.getNumSamples());
            processInBlocks (processor, output, run.block);

            const auto ceiling = juce::Decibels::decibelsToGain (-1.0);
            EXPECT_LE (meterTruePeak (output, run.rate), ceiling) << "by the project's meter";
            Libebur128 library (2, run.rate, EBUR128_MODE_TRUE_PEAK);
            library.add (output, 0, output.getNumSamples());
            EXPECT_LE (library.truePeak(), -1.0 + 0.05) << "by libebur128";
            EXPECT_LE (decibels (referenceTruePeak (output) / ceiling), 0.05) << "by the 16x reference";
        }
}

// Below the ceiling the stage is a delay of exactly its latency: an impulse comes out that many
// samples later, and every sample bit for bit as it went in.
TEST (TruePeakLimiter, belowTheCeilingTheOutputIsTheInputDelayedByTheReportedLatency)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        DynamicsAudioProcessor processor;
        setPlain (processor, "true_peak", 1.0f);
        processor.prepareToPlay (rate, 64);
        const auto latency = processor.getLatencySamples();
        EXPECT_EQ (latency, TruePeakLimiter::latencyFor (rate));
        EXPECT_NEAR (latency / rate, 0.0015, 0.5 / rate) << "the same in time at every rate";
        EXPECT_LE (latency / rate, 0.002);

        auto input = makeSine (2, 4000, rate, 1000.0, 0.25f);
        input.setSample (0, 100, 0.5f); // a lone peak, still far below the ceiling
        juce::AudioBuffer<float> output (2, input.getNumSamples() + latency);
        output.clear();
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
        processInBlocks (processor, output, 64);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (output.getSample (ch, i), 0.0f) << ch << " " << i;
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i + latency), input.getSample (ch, i)) << ch << " " << i;
        }
    }
}

// Off, nothing changes: no latency, and the output is the limiter's alone (the golden outputs
// hold every sample of it). Switched on and off while audio runs, the latency follows on the
// message thread, the output stays finite, and switching on again starts from silence.
TEST (TruePeakLimiter, theSwitchSetsTheLatencyAndCanMoveWhileAudioRuns)
{
    DynamicsAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    setPlain (processor, "true_peak", 1.0f);
    EXPECT_EQ (processor.getLatencySamples(), TruePeakLimiter::latencyFor (44100.0));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), TruePeakLimiter::latencyFor (48000.0));

    auto signal = makeSine (2, 48000, 48000.0, 997.0, 3.0f);
    juce::MidiBuffer midi;
    for (int block = 0; block < 48000 / 256; ++block)
    {
        if (block % 20 == 0)
            setPlain (processor, "true_peak", (block / 20) % 2 == 0 ? 0.0f : 1.0f);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, block * 256, 256);
        processor.processBlock (view, midi);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 187 * 256; ++i)
            ASSERT_TRUE (std::isfinite (signal.getSample (ch, i)));

    setPlain (processor, "true_peak", 0.0f);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

// The ceiling is the output's gain: lowered while the look-ahead holds samples limited to the
// old one, it holds from the next block on for them too (found by the saved-state fuzzer,
// which loads a state with another ceiling between blocks).
TEST (TruePeakLimiter, aNewCeilingHoldsAtOnceForWhatTheLookAheadHolds)
{
    DynamicsAudioProcessor processor;
    setPlain (processor, "true_peak", 1.0f);
    setPlain (processor, "ceiling", 4.0f);
    processor.prepareToPlay (48000.0, 64);
    auto signal = makeSine (2, 64 * 20, 48000.0, 1000.0, 4.0f);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        const auto ceilingDb = block < 10 ? 4.0f : -15.0f;
        setPlain (processor, "ceiling", ceilingDb);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, block * 64, 64);
        processor.processBlock (view, midi);
        if (block >= 10)
            EXPECT_LE (view.getMagnitude (0, 64), juce::Decibels::decibelsToGain (ceilingDb)) << block;
    }
}

// While the switch is on, the level meter's peaks are the output's true peaks: a quarter-rate
// sine whose samples sit 3 dB below its crests shows its crests, not its samples.
TEST (TruePeakLimiter, theMetersPeaksAreTruePeaksWhileTheSwitchIsOn)
{
    for (const auto on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        DynamicsAudioProcessor processor;
        setPlain (processor, "true_peak", on ? 1.0f : 0.0f);
        setPlain (processor, "threshold", 6.0f); // no limiting: the sine passes whole
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int n = 0; n < 4; ++n)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, (float) (0.5 * std::sin (0.5 * pi * i + 0.25 * pi)));
            processor.processBlock (block, midi);
        }
        const auto samplePeak = block.getMagnitude (0, 0, 512);
        const auto shown = juce::Decibels::gainToDecibels (processor.engine.outputPeakLeft.load() / samplePeak);
        if (on)
            EXPECT_NEAR (shown, 3.01, 0.05);
        else
            EXPECT_EQ (shown, 0.0f);
    }
}
