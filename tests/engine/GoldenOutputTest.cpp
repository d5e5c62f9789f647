#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/GoldenTable.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

// The processor's output is a contract to the bit: every output sample and every published
// value, over a seeded table of settings, rates, block sizes and channel counts, with NaN,
// infinities, denormals and huge values in the input. Each case is kept as three hashes in
// tests/engine/golden/outputs.txt; a change of arithmetic shows as a changed hash.
//
// To record the table again after a deliberate change of the sound, run the test with
// PALNOR_WRITE_GOLDEN=1 and review the diff: only the cases the change is meant to touch may move
// (the second column says whether saturation is on, the comment says the rest).
using namespace testing_support;

namespace
{
    constexpr int numCases = 120;
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const int blockSizes[] = { 1, 3, 64, 512, 513, 4096 };

    struct Settings
    {
        float tubeType, activation, makeup, release, threshold, ceiling, stereoLink, peakLink;
    };

    struct Case
    {
        double sampleRate;
        int blockSize, numChannels, numSamples;
        Settings first, second; // `second` is applied halfway, as automation between blocks
        juce::int64 seed;

        bool saturates() const { return first.activation > 0.0f || second.activation > 0.0f; }
    };

    Settings randomSettings (juce::Random& random)
    {
        Settings s;
        // Mostly the three curves; now and then a type that acts as the first.
        s.tubeType = (float) (random.nextInt (4) == 0 ? random.nextInt (11) : random.nextInt (3));
        // Half the cases without saturation, the others across the whole range.
        s.activation = random.nextBool() ? 0.0f : (float) random.nextInt (10001) * 0.1f;
        s.makeup = random.nextBool() ? 1.0f : 0.0f;
        s.release = 2.0f + random.nextFloat() * 998.0f;
        s.threshold = -15.0f + random.nextFloat() * 21.0f;
        s.ceiling = -15.0f + random.nextFloat() * 21.0f;
        s.stereoLink = random.nextInt (4) == 0 ? 0.0f : random.nextFloat() * 100.0f;
        s.peakLink = random.nextInt (4) == 0 ? 100.0f : random.nextFloat() * 100.0f;
        return s;
    }

    Case makeCase (int index)
    {
        juce::Random random (1000 + index);
        Case c;
        c.sampleRate = rates[index % 6];
        c.blockSize = blockSizes[(index / 6) % 6];
        c.numChannels = (index / 36) % 2 == 0 ? 2 : 1;
        // Most cases cover gating and a few releases; every eighth is long enough for the range.
        c.numSamples = (int) (c.sampleRate * (index % 8 == 7 ? 3.5 : 0.7));
        c.first = randomSettings (random);
        c.second = random.nextBool() ? c.first : randomSettings (random);
        // Saturation off in both halves, or on in both, so that each case is on one side.
        if ((c.first.activation > 0.0f) != (c.second.activation > 0.0f))
            c.second.activation = c.first.activation;
        c.seed = random.nextInt64();
        return c;
    }

    void apply (DynamicsAudioProcessor& processor, const Settings& s)
    {
        setPlain (processor, ParameterIds::tubeType, s.tubeType);
        setPlain (processor, ParameterIds::activation, s.activation);
        setPlain (processor, ParameterIds::tubeMakeup, s.makeup);
        setPlain (processor, ParameterIds::release, s.release);
        setPlain (processor, ParameterIds::threshold, s.threshold);
        setPlain (processor, ParameterIds::ceiling, s.ceiling);
        setPlain (processor, ParameterIds::stereoLink, s.stereoLink);
        setPlain (processor, ParameterIds::peakLink, s.peakLink);
    }

    // Programme up to +12 dBFS with hostile samples scattered over it and one run of NaN.
    juce::AudioBuffer<float> makeInput (const Case& c)
    {
        juce::Random random (c.seed);
        auto buffer = makeProgramme (c.numChannels, c.numSamples, c.sampleRate, 0.1f + 3.9f * random.nextFloat(), c.seed);

        constexpr auto inf = std::numeric_limits<float>::infinity();
        constexpr auto largest = std::numeric_limits<float>::max();
        const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e20f, -1.0e20f,
                                  3.4e38f, -largest, largest, 1.0e-40f, -1.0e-42f, -0.0f, 1.0e10f };
        for (int k = 0; k < 24; ++k)
            buffer.setSample (random.nextInt (c.numChannels), random.nextInt (c.numSamples),
                              hostile[random.nextInt ((int) std::size (hostile))]);

        const auto runStart = random.nextInt (c.numSamples - 300);
        for (int i = runStart; i < runStart + 257; ++i)
            buffer.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        return buffer;
    }

    struct Result
    {
        std::uint64_t output, limiterValues, loudnessValues;
    };

    Result run (const Case& c)
    {
        DynamicsAudioProcessor processor;
        processor.prepareToPlay (c.sampleRate, c.blockSize);
        apply (processor, c.first);

        auto buffer = makeInput (c);
        FloatBitsHash output, limiterValues, loudnessValues;
        juce::MidiBuffer midi;
        bool secondApplied = false;

        for (int start = 0; start < c.numSamples; start += c.blockSize)
        {
            if (! secondApplied && start >= c.numSamples / 2)
            {
                apply (processor, c.second);
                secondApplied = true;
            }

            const auto n = juce::jmin (c.blockSize, c.numSamples - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), c.numChannels, start, n);
            processor.processBlock (view, midi);

            for (const auto* value : { &processor.engine.outputPeakLeft, &processor.engine.outputPeakRight,
                                       &processor.engine.divisorPosLeft, &processor.engine.divisorNegLeft,
                                       &processor.engine.divisorPosRight, &processor.engine.divisorNegRight })
                limiterValues.add (value->load());
            for (const auto* value : { &processor.engine.momentaryLoudness, &processor.engine.shortTermLoudness,
                                       &processor.engine.integratedLoudness, &processor.engine.loudnessRange })
                loudnessValues.add (value->load());
        }

        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < c.numSamples; ++i)
                output.add (buffer.getSample (ch, i));

        return { output.value, limiterValues.value, loudnessValues.value };
    }

    juce::String describe (const Case& c)
    {
        const auto settings = [] (const Settings& s)
        {
            return juce::String::formatted ("type %g act %g makeup %g rel %g thr %g ceil %g sl %g pl %g",
                                            s.tubeType, s.activation, s.makeup, s.release, s.threshold,
                                            s.ceiling, s.stereoLink, s.peakLink);
        };
        return juce::String::formatted ("%g Hz, block %d, %d ch: ", c.sampleRate, c.blockSize, c.numChannels)
               + settings (c.first) + " | " + settings (c.second);
    }

    const char* const goldenFile = PALNOR_GOLDEN_FILE;
}

TEST (GoldenOutput, everyOutputSampleAndPublishedValueMatchesTheRecordedTable)
{
    if (isRecordingGolden())
    {
        std::ofstream out (goldenFile);
        out << "# case saturation output limiter-values loudness-values  # settings\n";
        for (int index = 0; index < numCases; ++index)
        {
            const auto c = makeCase (index);
            const auto r = run (c);
            out << index << ' ' << (c.saturates() ? "sat" : "off") << ' ' << toHex (r.output) << ' '
                << toHex (r.limiterValues) << ' ' << toHex (r.loudnessValues) << "  # " << describe (c) << '\n';
        }
        GTEST_SKIP() << "recorded " << goldenFile;
    }

    std::map<int, std::vector<std::string>> recorded;
    ASSERT_TRUE (readGoldenTable (goldenFile, numCases, 4, recorded));

    for (int index = 0; index < numCases; ++index)
    {
        const auto c = makeCase (index);
        const auto r = run (c);
        // saturation, output, limiter values, loudness values
        const auto& fields = recorded[index];

        SCOPED_TRACE (describe (c));
        EXPECT_EQ (toHex (r.output), fields[1]) << "output samples of case " << index;
        EXPECT_EQ (toHex (r.limiterValues), fields[2]) << "peaks and divisors of case " << index;
        EXPECT_EQ (toHex (r.loudnessValues), fields[3]) << "loudness values of case " << index;
    }
}
