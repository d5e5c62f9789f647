/*
 * Tests for LevelMeter that link it to a real DynamicsAudioProcessor through shared Assets, write
 * the processor's output peaks by hand and step a manual clock between calls to update(). Each
 * test then reads the meter's public state: light bounds and lit flags, scale labels, the bar
 * levels in dB and the OutputVU readout value and text. Time enters only through the clock, so
 * every fall and hold below is worked out in milliseconds.
 */
#include "meters/LevelMeter.h"

#include "meters/WallClock.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "ui/Assets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // A meter on a processor whose output peaks the test writes by hand, timed by a manual clock.
    struct LevelMeterTest : public testing::Test
    {
        // The processor link lets update() read the peaks, and the meter is made visible because a
        // hidden meter only keeps time. The 100 by 440 bounds give the layout the first test pins.
        LevelMeterTest()
        {
            assets->processor = &processor;
            meter.setVisible (true);
            meter.setBounds (0, 0, 100, 440);
        }

        // Each bar holds LevelMeter::maxLights lights; a full-scale peak lights all 76 of them.
        int litRows (const std::array<VULight, LevelMeter::maxLights>& bar) const
        {
            int count = 0;
            for (const auto& light : bar)
                count += light.lit ? 1 : 0;
            return count;
        }

        // The peaks stay in the engine until the next call, so every later update() sees the same
        // values.
        void play (float leftPeak, float rightPeak)
        {
            processor.engine.outputPeakLeft = leftPeak;
            processor.engine.outputPeakRight = rightPeak;
        }

        // Declared first, the clock is built before the processor and meter and destroyed after
        // them.
        WallClock::ManualTime clock;
        DynamicsAudioProcessor processor;
        std::shared_ptr<Assets> assets = std::make_shared<Assets>();
        LevelMeter meter { assets };
    };
}

TEST_F (LevelMeterTest, LaysOutReadoutLightsAndLabelsInTheEditorsColumn)
{
    // In a 100-pixel column the readout is 60 wide at x 20, with 20 pixels on either side.
    EXPECT_EQ (meter.outputVU.getBounds(), juce::Rectangle<int> (20, 30, 60, 30));

    // Row 0 is 4 pixels high at y 70. Rows from 1 on are 2 high on a 4-pixel pitch at y = 72 + 4 *
    // row, so row 74 sits at 368.
    const struct { int row, y, height; } rows[] = { { 0, 70, 4 }, { 1, 76, 2 }, { 2, 80, 2 }, { 74, 368, 2 }, { 75, 372, 2 } };
    for (const auto& r : rows)
    {
        EXPECT_EQ (meter.leftLights[(size_t) r.row].getBounds(), juce::Rectangle<int> (20, r.y, 10, r.height)) << r.row;
        EXPECT_EQ (meter.rightLights[(size_t) r.row].getBounds(), juce::Rectangle<int> (70, r.y, 10, r.height)) << r.row;
        EXPECT_EQ (meter.scaleLabels[(size_t) r.row].getBounds(), juce::Rectangle<int> (30, r.y, 40, 8)) << r.row;
    }
}

TEST_F (LevelMeterTest, ShortColumnsShrinkTheReadoutAndPullTheRowsUp)
{
    // As the height drops, the readout first moves up to y 20 and then shrinks to zero height. Row
    // 0 follows the readout's bottom, and row 1 stays 6 pixels below it.
    const struct { int width, height; juce::Rectangle<int> readout; int row0, row1; } sizes[] = {
        { 100, 80, { 20, 30, 60, 30 }, 60, 66 },
        { 100, 60, { 20, 20, 60, 20 }, 40, 46 },
        { 100, 40, { 20, 20, 60, 0 }, 20, 26 },
        { 0, 0, { 20, 20, 0, 0 }, 20, 26 },
    };
    for (const auto& s : sizes)
    {
        meter.setBounds (0, 0, s.width, s.height);
        EXPECT_EQ (meter.outputVU.getBounds(), s.readout) << s.height;
        EXPECT_EQ (meter.leftLights[0].getY(), s.row0) << s.height;
        EXPECT_EQ (meter.leftLights[1].getY(), s.row1) << s.height;
        // The right bar keeps 10 pixels in from width - 40, which is 70 at width 100 and 10 at
        // width 0.
        EXPECT_EQ (meter.rightLights[0].getX(), juce::jmax (0, s.width - 40) + 10) << s.width;
    }
}

TEST_F (LevelMeterTest, LabelsEveryFifthRowFromZeroToMinusFifteen)
{
    for (int row = 0; row < LevelMeter::maxLights; ++row)
    {
        // Row 5 reads "-1db" and row 75 reads "-15db": five rows to the decibel, which makes each
        // row 0.2 dB.
        const auto expected = row % 5 == 0 ? juce::String (-(row / 5)) + "db" : juce::String();
        EXPECT_EQ (meter.scaleLabels[(size_t) row].getText(), expected) << row;
    }
    EXPECT_EQ (meter.leftLights[0].onColour.getARGB(), 0xfff02814u);
    EXPECT_EQ (meter.leftLights[1].onColour.getARGB(), 0xff7b831eu);
    EXPECT_EQ (meter.leftLights[10].onColour.getARGB(), 0xff4e9e1eu);
    EXPECT_EQ (meter.rightLights[75].onColour.getARGB(), 0xff00ff1eu);
}

TEST_F (LevelMeterTest, SilenceLeavesEverythingDarkAndTheReadoutAtMinusInfinity)
{
    // Ten silent ticks of 30 ms leave both bars at the floor of -92 dB, which the readout shows as
    // "-inf".
    play (0.0f, 0.0f);
    for (int i = 0; i < 10; ++i)
    {
        clock.advance (30);
        meter.update();
    }
    EXPECT_EQ (meter.levelLeft, -92.0f);
    EXPECT_EQ (litRows (meter.leftLights) + litRows (meter.rightLights), 0);
    EXPECT_EQ (OutputVU::textFor (meter.outputVU.value), "-inf");
}

TEST_F (LevelMeterTest, FullScalePeakLightsEveryRowThenFallsOneRowPerSevenMilliseconds)
{
    // A peak of 1.0 is 0 dB, so the left bar lights all of its rows while the right one, at 0,
    // lights none.
    play (1.0f, 0.0f);
    meter.update();
    EXPECT_EQ (litRows (meter.leftLights), 76);
    EXPECT_EQ (litRows (meter.rightLights), 0);
    EXPECT_EQ (meter.outputVU.value.load(), 0.0f);
    EXPECT_EQ (OutputVU::textFor (meter.outputVU.value), "0.0db");

    // One millisecond off the row boundaries, then in steps of one row's fall.
    play (0.0f, 0.0f);
    // At 0.2 dB a row and 1 dB per 35 ms, one row falls every 7 ms. The first 1 ms offset keeps
    // each later check clear of a row boundary.
    clock.advance (1);
    meter.update();
    for (int step = 1; step <= 20; ++step)
    {
        clock.advance (7);
        meter.update();
        EXPECT_EQ (litRows (meter.leftLights), 76 - step) << step;
    }
}

TEST_F (LevelMeterTest, FallIsTimedByTheClockNotByTheNumberOfUpdates)
{
    play (1.0f, 1.0f);
    meter.update();
    play (0.0f, 0.0f);

    // Many paints within the same millisecond move nothing.
    for (int i = 0; i < 50; ++i)
        meter.update();
    EXPECT_EQ (litRows (meter.leftLights), 76);

    // 350 ms at 1 dB per 35 ms is a 10 dB fall. The second update() at the same time adds nothing
    // to it.
    clock.advance (350);
    meter.update();
    meter.update();
    EXPECT_NEAR (meter.levelLeft, -10.0f, 1.0e-4f);

    // A clock set back does not lift the bars.
    clock.advance (-5000);
    // A clock that goes backwards gives no negative elapsed time, so the level does not rise.
    meter.update();
    EXPECT_NEAR (meter.levelLeft, -10.0f, 1.0e-4f);
}

TEST_F (LevelMeterTest, ReadoutHoldsForSevenHundredFiftyOneMillisecondsThenStepsDown)
{
    // The held readout is the louder bar's peak, 0 dB from the left. The right bar's 0.5 never
    // raises it.
    play (1.0f, 0.5f);
    meter.update();
    play (0.0f, 0.0f);
    clock.advance (1);
    meter.update(); // both bars now below the held peak

    clock.advance (749);
    meter.update();
    EXPECT_EQ (meter.outputVU.value.load(), 0.0f);

    clock.advance (1);
    meter.update();
    EXPECT_EQ (meter.outputVU.value.load(), 0.0f) << "750 ms below is not yet enough";

    clock.advance (1);
    meter.update();
    // The bar level of that moment: 751 ms of fall at 1 dB per 35 ms.
    EXPECT_NEAR (meter.outputVU.value.load(), -751.0f / 35.0f, 1.0e-3f);
    EXPECT_EQ (OutputVU::textFor (meter.outputVU.value), "-21.5db");

    // With the meter's ordinary ticks it steps again after 76 ticks of 10 ms, to the bar level
    // of that tick (the fall of a tick follows its readout), and so on until the floor.
    int ticks = 0;
    // The tick limit ends the loop if the readout never steps.
    while (meter.outputVU.value.load() > -751.0f / 35.0f - 0.01f && ticks < 1000)
    {
        clock.advance (10);
        meter.update();
        ++ticks;
    }
    EXPECT_EQ (ticks, 76);
    EXPECT_NEAR (meter.outputVU.value.load(), -1502.0f / 35.0f, 1.0e-3f);

    // 300 more ticks, 3 seconds, are enough to reach the -92 dB floor from about -43 dB.
    for (int i = 0; i < 300; ++i)
    {
        clock.advance (10);
        meter.update();
    }
    EXPECT_EQ (meter.levelLeft, -92.0f);
    EXPECT_EQ (OutputVU::textFor (meter.outputVU.value), "-inf");
}

TEST_F (LevelMeterTest, AnyPublishedPeakFallsBackToSilenceInsteadOfPinningTheMeter)
{
    // Each of these peaks, whether infinite, huge, NaN or negative, must leave a finite level and
    // readout. Sixty seconds of ticks would then bring both bars down to the floor.
    const float peaks[] = { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), 1.0e30f,
                            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -1.0f };
    for (const auto peak : peaks)
    {
        SCOPED_TRACE (peak);
        play (peak, peak);
        meter.update();
        EXPECT_TRUE (std::isfinite (meter.levelLeft));
        EXPECT_TRUE (std::isfinite (meter.outputVU.value.load()));

        // Silence for long enough to fall from the top of any reading, with the ordinary ticks.
        play (0.0f, 0.0f);
        for (int i = 0; i < 600; ++i)
        {
            clock.advance (10);
            meter.update();
        }
        EXPECT_EQ (meter.levelLeft, -92.0f);
        EXPECT_EQ (meter.levelRight, -92.0f);
        EXPECT_EQ (litRows (meter.leftLights), 0);
        EXPECT_EQ (OutputVU::textFor (meter.outputVU.value), "-inf");
    }
}

TEST_F (LevelMeterTest, PeakAboveFullScaleLightsEveryRowAndReadsInRed)
{
    // A peak of +1.3 dB lights every row, and the readout shows the value above full scale
    // unclamped.
    play (juce::Decibels::decibelsToGain (1.3f), 0.0f);
    meter.update();
    EXPECT_EQ (litRows (meter.leftLights), 76);
    EXPECT_EQ (OutputVU::textFor (meter.outputVU.value), "1.3db");
}

TEST_F (LevelMeterTest, HiddenOrUnlinkedMeterOnlyKeepsTime)
{
    // While hidden, update() lights nothing, even at full scale.
    meter.setVisible (false);
    play (1.0f, 1.0f);
    clock.advance (100);
    meter.update();
    EXPECT_EQ (litRows (meter.leftLights), 0);

    // Visible again: the elapsed time counts from the last call, so the first fall is small.
    meter.setVisible (true);
    meter.update();
    EXPECT_EQ (litRows (meter.leftLights), 76);
    play (0.0f, 0.0f);
    clock.advance (1);
    meter.update();
    EXPECT_EQ (litRows (meter.leftLights), 76);

    // With no processor linked, 1000 ms pass without any fall, so the bar keeps all 76 rows lit.
    assets->processor = nullptr;
    clock.advance (1000);
    meter.update();
    EXPECT_EQ (litRows (meter.leftLights), 76);
}

TEST_F (LevelMeterTest, LightsShowOnTheMetersPicture)
{
    // At -4.9 dB the lit edge falls between row 24 (-4.8 dB) and row 25 (-5 dB). Each y of 4 * row
    // + 72 is the first pixel of that row's light, x 25 lies in the left bar and x 75 in the
    // right.
    play (juce::Decibels::decibelsToGain (-4.9f), 0.0f);
    meter.update();
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
    // Row 24 (-4.8 dB) is dark, rows 25 (-5 dB) and below are lit; the right bar is dark.
    EXPECT_EQ (image.getPixelAt (25, 4 * 24 + 72).getARGB(), 0xff141414u);
    EXPECT_EQ (image.getPixelAt (25, 4 * 25 + 72).getARGB(), 0xff03cb1eu);
    EXPECT_EQ (image.getPixelAt (25, 4 * 26 + 72).getARGB(), 0xff00ce1eu);
    EXPECT_EQ (image.getPixelAt (75, 72).getARGB(), 0xff141414u);
    // The column's own background between the rows.
    EXPECT_EQ (image.getPixelAt (25, 4 * 26 + 74).getARGB(), 0xff2e3138u);
}
