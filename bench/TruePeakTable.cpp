/*
 * Renders each test signal through the dynamics processor and reports the output's true peak in dB
 * above the ceiling. `signals` builds named per-sample generators, and `render` sets the
 * parameters, prepares a fresh processor and feeds it a buffer block by block. `meterReading`,
 * `libraryReading` and the reference each measure the rendered buffer. `main` loops over signal,
 * rate, saturation and block size, printing a row per case and keeping the largest readings. Since
 * every `render` builds its own processor, no limiter state carries from one case to the next.
 */
#include "bench/Programmes.h"

#include "loudness/TruePeakMeter.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/ReferenceTruePeak.h"

#include <ebur128.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

// The True Peak switch's promise over the whole table: every signal, at 44.1, 48, 96 and 192 kHz,
// in blocks of 1 to 4096, with saturation off and at 1000 %, through the processor with the
// ceiling at -1 dB. For each case it prints how far the output's true peak lies above the ceiling
// by the project's meter, by libebur128 and by a 16x reference (a 128-tap windowed sinc in
// double), with the switch on, and by the reference with it off (the limiter as it was), and the
// largest of each over the table. It checks, it does not time: the rounds take minutes.
namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr float ceilingDb = -1.0f;

    using Generator = std::function<float (int channel, int i, double rate)>;

    struct Signal
    {
        std::string name;
        Generator generate;
    };

    // `source` is called again for every sample with the rate, and the index wraps modulo the
    // buffer's length, so a render longer than the buffer loops it. `gain` scales linearly: a
    // drive of 2 lifts the level by about 6 dB.
    Generator fromBuffer (const juce::AudioBuffer<float>& (*source) (double), float gain)
    {
        return [source, gain] (int ch, int i, double rate)
        {
            const auto& buffer = source (rate);
            return gain * buffer.getSample (ch, i % buffer.getNumSamples());
        };
    }

    std::vector<Signal> signals()
    {
        std::vector<Signal> list;
        // Programme of several crest factors: the music driven into the limiter by 0, 6 and 12 dB.
        for (const auto drive : { 1.0f, 2.0f, 4.0f })
            list.push_back ({ "programme x" + std::to_string ((int) drive), fromBuffer (&Programmes::music, drive) });
        list.push_back ({ "white noise", fromBuffer (&Programmes::whiteNoise, 1.0f) });
        // The filter state (eight floats for each of two channels, so `ch` must be 0 or 1) and the
        // generator sit behind shared pointers. Every copy of the lambda therefore shares them,
        // and the state carries from one call to the next.
        list.push_back ({ "pink noise", [states = std::make_shared<std::vector<std::array<float, 8>>> (2, std::array<float, 8> {}),
                                         random = std::make_shared<std::mt19937> (3)] (int ch, int, double)
                          {
                              auto& b = (*states)[(size_t) ch];
                              const auto white = std::normal_distribution<float> (0.0f, 1.0f) (*random);
                              b[0] = 0.99886f * b[0] + white * 0.0555179f;
                              b[1] = 0.99332f * b[1] + white * 0.0750759f;
                              b[2] = 0.96900f * b[2] + white * 0.1538520f;
                              b[3] = 0.86650f * b[3] + white * 0.3104856f;
                              b[4] = 0.55000f * b[4] + white * 0.5329522f;
                              b[5] = -0.7616f * b[5] - white * 0.0168980f;
                              // `b[6]` is read here before it is updated below, so it adds the
                              // previous sample's white term.
                              const auto pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362f;
                              b[6] = white * 0.115926f;
                              return 0.5f * pink;
                          } });
        // Sines at fs/4 and fs/6 with amplitude 1.6, each shifted by eighths of a sample. For
        // example, fraction 0.25 with phase 2 gives the name "sine fs/4 phase 2/8" and an offset
        // of 0.25 sample. This moves where the samples fall relative to the crests.
        for (const auto fraction : { 0.25, 1.0 / 6.0 })
            for (int phase = 0; phase < 8; ++phase)
                list.push_back ({ "sine fs/" + std::to_string ((int) std::lround (1.0 / fraction)) + " phase " + std::to_string (phase) + "/8",
                                  [=] (int, int i, double) { return (float) (1.6 * std::sin (2.0 * pi * fraction * (i + phase / 8.0))); } });
        // `fmod` gives the position within a 441 Hz cycle. At 44.1 kHz the period is 100 samples:
        // 50 at +1, then 50 at -1.
        list.push_back ({ "square 441 Hz", [] (int, int i, double rate) { return std::fmod (i * 441.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; } });
        // Odd harmonics 1 to 39, each at 1/h with phase offset h, on a 220 Hz fundamental on the
        // left and 330 Hz on the right. The sum is doubled and then clipped to ±1.
        list.push_back ({ "clipped master", [] (int ch, int i, double rate)
                          {
                              double v = 0.0;
                              for (int h = 1; h < 40; h += 2)
                                  v += std::sin (2.0 * pi * h * (ch == 0 ? 220.0 : 330.0) / rate * i + h) / h;
                              return (float) juce::jlimit (-1.0, 1.0, 2.0 * v);
                          } });
        // A pulse every 499 samples, with channel 1 three samples later. The sign follows the
        // parity of `i`: on channel 0, i = 0 gives +2 and i = 499 gives -2.
        list.push_back ({ "impulses", [] (int ch, int i, double) { return i % 499 == 3 * ch ? (i % 2 == 0 ? 2.0f : -2.0f) : 0.0f; } });
        // The level toggles every (int) (0.003 * rate) samples, for example 144 at 48 kHz. Channel
        // 1 is shifted by 7 samples.
        list.push_back ({ "DC steps", [] (int ch, int i, double rate) { return (((i + 7 * ch) / (int) (0.003 * rate)) % 2 == 0) ? 1.5f : -1.5f; } });
        return list;
    }

    // The output of the processor for 0.1 s of the signal, with the latency's worth of silence
    // after it so that the output holds all of it.
    juce::AudioBuffer<float> render (const Signal& signal, double rate, int block, float activation, bool truePeak)
    {
        DynamicsAudioProcessor processor;
        // Values are given in their own units and converted to the normalised range. They are all
        // set before `prepareToPlay`.
        for (const auto& [id, value] : { std::pair { ParameterIds::ceiling, ceilingDb }, std::pair { ParameterIds::threshold, -3.0f },
                                         std::pair { ParameterIds::activation, activation }, std::pair { ParameterIds::tubeType, 1.0f },
                                         std::pair { ParameterIds::truePeak, truePeak ? 1.0f : 0.0f } })
        {
            auto* parameter = processor.valueTreeState.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        processor.prepareToPlay (rate, block);

        // 0.1 s is, for example, 4800 samples at 48 kHz. The buffer is cleared first, so the
        // latency's worth of samples after the signal is silence.
        const auto length = (int) (0.1 * rate);
        juce::AudioBuffer<float> buffer (2, length + processor.getLatencySamples());
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, signal.generate (ch, i, rate));

        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            // The view aliases `buffer`'s channels from `start`, so processing in place leaves the
            // output in `buffer`. The last block is shorter, for example 4096 then 704 plus the
            // latency at 48 kHz.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (block, buffer.getNumSamples() - start));
            processor.processBlock (view, midi);
        }
        return buffer;
    }

    // Positive means above the ceiling: a linear peak of 1.0 reads 0 dB, which is +1 dB over -1. A
    // peak of 0 gives minus infinity.
    double overCeiling (double linear) { return 20.0 * std::log10 (linear) - ceilingDb; }

    double meterReading (const juce::AudioBuffer<float>& output, double rate)
    {
        TruePeakMeter meter;
        meter.prepare (rate, output.getNumSamples());
        meter.process (output);
        return meter.getTruePeakAtTheEnd();
    }

    // libebur128 takes interleaved frames and reports the true peak per channel. The larger is
    // kept; a channel whose call fails is skipped, and 0 is returned if both fail.
    double libraryReading (const juce::AudioBuffer<float>& output, double rate)
    {
        auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved ((size_t) output.getNumSamples() * 2);
        for (int i = 0; i < output.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t) (2 * i + ch)] = output.getSample (ch, i);
        ebur128_add_frames_float (state, interleaved.data(), (size_t) output.getNumSamples());
        double peak = 0.0, channelPeak = 0.0;
        for (unsigned int ch = 0; ch < 2; ++ch)
            if (ebur128_true_peak (state, ch, &channelPeak) == EBUR128_SUCCESS)
                peak = std::max (peak, channelPeak);
        ebur128_destroy (&state);
        return peak;
    }
}

int main()
{
    // Sets up JUCE, including its message manager, for the whole of `main` while processors are
    // built and destroyed.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Starting at -99 dB lets the first real reading replace each maximum.
    double worstMeter = -99.0, worstLibrary = -99.0, worstReference = -99.0, worstOff = -99.0;
    std::string worstReferenceCase;

    std::printf ("dB above the %.1f dB ceiling: True Peak on by the meter, libebur128, the 16x reference; off by the reference\n", ceilingDb);
    for (const auto& signal : signals())
        for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const auto activation : { 0.0f, 1000.0f })
            {
                // Every block size gives the same samples; the table runs two of them per case
                // and prints the second only where it differs.
                const auto off = render (signal, rate, 512, activation, false);
                // The switched-off run is rendered once, at block 512, and measured only by the
                // reference. It is printed beside both block sizes of the switched-on run.
                const auto offReference = overCeiling (testing_support::referenceTruePeak (off));
                for (const auto block : { 1, 4096 })
                {
                    const auto on = render (signal, rate, block, activation, true);
                    const auto meter = overCeiling (meterReading (on, rate));
                    const auto library = overCeiling (libraryReading (on, rate));
                    const auto reference = overCeiling (testing_support::referenceTruePeak (on));
                    std::printf ("  %-24s %6.0f Hz  block %4d  saturation %4.0f %%   %+7.3f %+7.3f %+7.3f   off %+7.3f\n",
                                 signal.name.c_str(), rate, block, activation, meter, library, reference, offReference);
                    worstMeter = std::max (worstMeter, meter);
                    worstLibrary = std::max (worstLibrary, library);
                    // Only the reference's maximum records which case produced it.
                    if (reference > worstReference)
                    {
                        worstReference = reference;
                        worstReferenceCase = signal.name + " at " + std::to_string ((int) rate);
                    }
                }
                worstOff = std::max (worstOff, offReference);
            }

    std::printf ("\nlargest over the table (target: meter <= 0, libebur128 and reference <= +0.05)\n");
    std::printf ("  True Peak on:  meter %+.3f dB, libebur128 %+.3f dB, reference %+.3f dB (%s)\n",
                 worstMeter, worstLibrary, worstReference, worstReferenceCase.c_str());
    std::printf ("  True Peak off: reference %+.3f dB\n", worstOff);
    // The targets are printed, not enforced: the exit status is always 0.
    return 0;
}
