#include "loudness/Ebu128LoudnessMeter.h"
#include "support/GoldenTable.h"
#include "support/LoudnessSignals.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

// The engine's default configuration is what the plug-in's meter shows, so its published values
// are a contract to the bit: after every block, over programmes long enough for the range, at the
// rates of every bin grid, in blocks of many sizes, mono and stereo, with a reset in the middle
// and hostile samples. Each case is one hash in tests/loudness/golden/engine.txt.
//
// To record the table again after a deliberate change of the live meter, run the test with
// PALNOR_WRITE_GOLDEN=1 and review the diff.
using namespace testing_support;

namespace
{
    struct Case
    {
        double sampleRate;
        int blockSize, numChannels;
        double seconds;
        bool resetHalfway, monoBlocksHalfway;
    };

    // Covers the 20, 30 and 10-bins-per-second grids, block sizes around and beyond a bin, and
    // the odd transitions a host can cause.
    const Case cases[] = {
        { 48000.0, 512, 2, 75.0, false, false },
        { 44100.0, 512, 2, 75.0, false, false },
        { 44100.0, 4096, 2, 40.0, true, false },
        { 96000.0, 1024, 2, 40.0, false, false },
        { 22050.0, 333, 2, 40.0, false, true },
        { 11025.0, 64, 1, 40.0, false, false },
        { 8000.0, 1, 2, 12.0, true, false },
        { 192000.0, 8192, 1, 20.0, false, false },
        { 48000.0, 2400, 2, 20.0, true, true },
    };

    // Tone and noise in 1.5 s sections from -60 to 0 dB, with hostile samples scattered over it.
    juce::AudioBuffer<float> makeInput (const Case& c, juce::int64 seed)
    {
        const auto numSamples = (int) (c.seconds * c.sampleRate);
        auto buffer = makeProgramme (c.numChannels, numSamples, c.sampleRate, 1.0f, seed);
        juce::Random random (seed + 1);
        const auto section = (int) (1.5 * c.sampleRate);
        for (int start = 0; start < numSamples; start += section)
            buffer.applyGain (start, juce::jmin (section, numSamples - start),
                              juce::Decibels::decibelsToGain (-60.0f + 60.0f * random.nextFloat()));

        constexpr auto inf = std::numeric_limits<float>::infinity();
        const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e20f, 3.4e38f, 1.0e-40f };
        for (int k = 0; k < 12; ++k)
            buffer.setSample (random.nextInt (c.numChannels), random.nextInt (numSamples),
                              hostile[random.nextInt ((int) std::size (hostile))]);
        return buffer;
    }

    std::uint64_t run (const Case& c, juce::int64 seed)
    {
        const auto input = makeInput (c, seed);
        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (c.sampleRate, c.blockSize);

        FloatBitsHash hash;

        const auto halfway = input.getNumSamples() / 2;
        bool resetDone = false;
        for (int start = 0; start < input.getNumSamples(); start += c.blockSize)
        {
            const auto n = juce::jmin (c.blockSize, input.getNumSamples() - start);
            const auto secondHalf = start >= halfway;
            if (secondHalf && c.resetHalfway && ! resetDone)
            {
                engine.reset();
                resetDone = true;
            }
            const auto channels = secondHalf && c.monoBlocksHalfway ? 1 : c.numChannels;
            const juce::AudioBuffer<float> block (const_cast<float* const*> (input.getArrayOfReadPointers()), channels, start, n);
            engine.processBlock (block);

            for (const auto value : { engine.getMomentaryLufs(), engine.getShortTermLufs(), engine.getIntegratedLufs(),
                                      engine.getRangeLowLufs(), engine.getRangeHighLufs() })
                hash.add (value);
        }
        return hash.value;
    }

    juce::String describe (const Case& c)
    {
        return juce::String::formatted ("%g Hz, block %d, %d ch, %g s%s%s", c.sampleRate, c.blockSize, c.numChannels,
                                        c.seconds, c.resetHalfway ? ", reset halfway" : "",
                                        c.monoBlocksHalfway ? ", mono blocks from halfway" : "");
    }

    const char* const goldenFile = PALNOR_LOUDNESS_GOLDEN_FILE;
}

TEST (LoudnessGolden, theDefaultConfigurationPublishesTheRecordedValues)
{
    const auto numCases = (int) std::size (cases);
    if (isRecordingGolden())
    {
        std::ofstream out (goldenFile);
        out << "# case hash-of-published-values  # signal\n";
        for (int index = 0; index < numCases; ++index)
            out << index << ' ' << toHex (run (cases[index], 500 + index)) << "  # " << describe (cases[index]) << '\n';
        GTEST_SKIP() << "recorded " << goldenFile;
    }

    std::map<int, std::vector<std::string>> recorded;
    ASSERT_TRUE (readGoldenTable (goldenFile, numCases, 1, recorded));

    for (int index = 0; index < numCases; ++index)
    {
        const auto& fields = recorded[index];
        EXPECT_EQ (toHex (run (cases[index], 500 + index)), fields[0]) << describe (cases[index]);
    }
}
