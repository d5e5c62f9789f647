/*
 * Checks the loudness values the processor publishes through its engine atomics. Before any audio
 * they hold the noMeasurement sentinel, and after the first block the range reads zero. The tests
 * also cover measurement of the processed output, a reset served while bypassed, and the reset and
 * rate change that prepareToPlay brings. Published snapshots the four atomics so that a whole
 * state fits in one expectation, and the harness helpers feed audio in fixed blocks.
 */
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    constexpr float none = DynamicsAudioProcessor::noMeasurement;

    struct Published
    {
        float momentary, shortTerm, integrated, range;
        bool operator== (const Published& o) const
        {
            // Exact float equality, so a match against none holds only when the engine stores that
            // very sentinel.
            return momentary == o.momentary && shortTerm == o.shortTerm && integrated == o.integrated && range == o.range;
        }
    };

    std::ostream& operator<< (std::ostream& out, const Published& p)
    {
        return out << "M " << p.momentary << " S " << p.shortTerm << " I " << p.integrated << " LRA " << p.range;
    }

    Published published (const DynamicsAudioProcessor& p)
    {
        // These are four separate loads, not one atomic snapshot; every test reads them only after
        // processBlock has returned on the same thread.
        return { p.engine.momentaryLoudness.load(), p.engine.shortTermLoudness.load(), p.engine.integratedLoudness.load(), p.engine.loudnessRange.load() };
    }

    void processEmptyBlock (DynamicsAudioProcessor& processor)
    {
        // Two channels and zero samples let processBlock publish without feeding the meters any
        // audio.
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        processor.processBlock (empty, midi);
    }

    // -23 dBFS sits far below the default threshold: the limiter passes it unchanged.
    juce::AudioBuffer<float> quietSine (int numChannels, double seconds, double rate)
    {
        // The sample count is truncated; 4 s at 48 kHz gives exactly 192000 samples.
        return makeSine (numChannels, (int) (seconds * rate), rate, 997.0, juce::Decibels::decibelsToGain (-23.0f));
    }
}

TEST (LoudnessFeed, publishesNothingMeasuredUntilTheFirstBlockThenARangeOfZero)
{
    DynamicsAudioProcessor processor;
    // Before any block every published value is the sentinel.
    EXPECT_EQ (published (processor), (Published { none, none, none, none }));

    // Even unprepared: the engine starts ready for 44.1 kHz.
    processEmptyBlock (processor);
    // After one block the range reads 0 while the other three still have no measurement.
    EXPECT_EQ (published (processor), (Published { none, none, none, 0.0f }));

    processor.prepareToPlay (48000.0, 512);
    // prepareToPlay puts every value back to the sentinel, the range included.
    EXPECT_EQ (published (processor), (Published { none, none, none, none }));
    auto silence = makeSine (2, 512, 48000.0, 997.0, 0.0f);
    // One block of 512 silent samples is enough to turn the range to 0 while the other three stay
    // empty.
    processInBlocks (processor, silence, 512);
    EXPECT_EQ (published (processor), (Published { none, none, none, 0.0f }));
}

TEST (LoudnessFeed, measuresTheProcessedOutputOnAsManyChannelsAsTheBlockHas)
{
    // expected is what momentary and short-term should read. A -6 dB ceiling lowers it by 6, from
    // -23 to -29, and one channel of the same sine reads about 3.01 below two, giving -26.01.
    struct Case { const char* name; int channels; float ceilingDb; float expected; };
    const Case cases[] = {
        { "stereo", 2, 0.0f, -23.0f },
        { "stereo after a -6 dB ceiling", 2, -6.0f, -29.0f },
        { "mono", 1, 0.0f, -26.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DynamicsAudioProcessor processor;
        setUnlinked (processor);
        setPlain (processor, ParameterIds::ceiling, c.ceilingDb);
        processor.prepareToPlay (48000.0, 512);

        auto signal = quietSine (c.channels, 4.0, 48000.0);
        processInBlocks (processor, signal, 512);
        const auto p = published (processor);
        EXPECT_NEAR (p.momentary, c.expected, 0.05f);
        EXPECT_NEAR (p.shortTerm, c.expected, 0.05f);
        // The blocks taken while the window filled keep the integrated value a little lower.
        EXPECT_NEAR (p.integrated, c.expected - 0.1f, 0.1f);
        EXPECT_GE (p.range, 0.0f);
    }
}

TEST (LoudnessFeed, aResetRequestIsServedWhileBypassedAndNothingIsFed)
{
    DynamicsAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto signal = quietSine (2, 2.0, 48000.0);
    processInBlocks (processor, signal, 512);
    const auto before = published (processor);
    // The reset below can only show if there was a measurement to clear.
    ASSERT_GT (before.integrated, none);

    processor.engine.bypassed = true;
    processor.engine.resetLoudnessRequested = true;
    // Five seconds of a sine at amplitude 0.5, far louder than the quiet one, so any feeding would
    // change the values.
    auto loud = makeSine (2, 5 * 48000, 48000.0, 997.0, 0.5f);
    const auto untouched = loud;
    processInBlocks (processor, loud, 512);
    // The request is cleared during the bypassed blocks, so it was served without any audio
    // reaching the meters.
    EXPECT_FALSE (processor.engine.resetLoudnessRequested.load());
    // Every 97th sample of both channels is compared; the bypassed audio must come out unchanged.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loud.getNumSamples(); i += 97)
            ASSERT_EQ (loud.getSample (ch, i), untouched.getSample (ch, i));
    EXPECT_EQ (published (processor), before); // nothing republished while bypassed

    // Back in: a block of no samples republishes what the reset engine holds. Had the
    // bypassed audio been fed, the values would not be empty.
    processor.engine.bypassed = false;
    processEmptyBlock (processor);
    EXPECT_EQ (published (processor), (Published { none, none, none, 0.0f }));
}

TEST (LoudnessFeed, preparationResetsAndFollowsTheHostRateWhateverItsBlockSize)
{
    DynamicsAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto first = quietSine (2, 2.0, 48000.0);
    processInBlocks (processor, first, 512);
    ASSERT_GT (processor.engine.integratedLoudness.load(), none);

    // A new rate and a smaller block size; preparation alone clears every value.
    processor.prepareToPlay (96000.0, 256);
    EXPECT_EQ (published (processor), (Published { none, none, none, none }));

    // At 96 kHz a bin holds 4800 samples: the first momentary value comes with the 19th block
    // of 256, not earlier.
    auto signal = quietSine (2, 4.0, 96000.0);
    juce::MidiBuffer midi;
    // Each view points into signal at offset block * 256 without copying. 4 s at 96 kHz is 384000
    // samples, exactly 1500 blocks, so the last view ends at the buffer's end.
    for (int block = 0; block * 256 < signal.getNumSamples(); ++block)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, block * 256, 256);
        processor.processBlock (view, midi);
        // The first block already turns the range from the sentinel to 0.
        if (block == 0)
            EXPECT_EQ (processor.engine.loudnessRange.load(), 0.0f);
        // After 18 blocks, 18 × 256 = 4608 samples are in, short of the 4800 a bin needs; the 19th
        // block, index 18, brings the total to 4864.
        if (block == 17)
            EXPECT_EQ (processor.engine.momentaryLoudness.load(), none);
        if (block == 18)
            EXPECT_GT (processor.engine.momentaryLoudness.load(), none);
    }
    EXPECT_NEAR (processor.engine.momentaryLoudness.load(), -23.0f, 0.05f);
    EXPECT_NEAR (processor.engine.shortTermLoudness.load(), -23.0f, 0.05f);
}
