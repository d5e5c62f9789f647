#include "plugin/DynamicsAudioProcessor.h"
#include "meters/WallClock.h"
#include "meters/WaveMeter.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // How a history pixel shows on the view's black background.
    juce::Colour overBlack (juce::Colour pixel)
    {
        return juce::Colours::black.overlaidWith (pixel);
    }

    // The positive-left trace's yellow at alpha 200 over black.
    const juce::Colour posLeftOverBlack { 0xffc8c800 };
    const juce::Colour peakBar { 0xff50505d };
    const juce::Colour loudnessBar { 0xff78788c };

    // The waveform view at its size in the editor: 414 high, so the 0 dB line is at y 10, the
    // -15 dB floor at y 404 and one dB is 394 / 15 = 26.27 pixels.
    struct WaveView : public ::testing::Test
    {
        WaveView()
        {
            assets->processor = &processor;
            meter.setBounds (0, 0, 344, 414);
            meter.setVisible (true);
            publishDivisors (1.0f, 1.0f, 1.0f, 1.0f);
        }

        void publishDivisors (float posLeft, float negLeft, float posRight, float negRight)
        {
            processor.engine.divisorPosLeft = posLeft;
            processor.engine.divisorNegLeft = negLeft;
            processor.engine.divisorPosRight = posRight;
            processor.engine.divisorNegRight = negRight;
        }

        void publishLevels (float peakLeft, float peakRight, float momentary)
        {
            processor.engine.outputPeakLeft = peakLeft;
            processor.engine.outputPeakRight = peakRight;
            processor.engine.momentaryLoudness = momentary;
        }

        // One timer tick after `milliseconds` of wall-clock time, with a block processed in
        // between: the view only moves when audio arrived.
        void tick (int milliseconds)
        {
            ++processor.engine.processedBlocks;
            clock.advance (milliseconds);
            meter.timerCallback();
        }

        // The newest column sits one left of the right edge, which repeats it after the scroll.
        int newestColumn() const { return meter.historyImage.getWidth() - 2; }

        juce::Colour pixel (int x, int y) const { return meter.historyImage.getPixelAt (x, y); }

        WallClock::ManualTime clock;
        DynamicsAudioProcessor processor;
        std::shared_ptr<Assets> assets = std::make_shared<Assets>();
        WaveMeter meter { assets };
    };
}

TEST_F (WaveView, scaleAndImagesFollowTheSize)
{
    EXPECT_EQ (meter.floorY, 404.0f);
    EXPECT_EQ (meter.scaleHeight, 394.0f);
    EXPECT_EQ (meter.historyImage.getBounds(), juce::Rectangle<int> (0, 0, 344, 414));
    EXPECT_TRUE (isFullyTransparent (meter.historyImage));

    EXPECT_EQ (meter.gridImage.getPixelAt (100, 404), juce::Colour (0xff329e32));
    EXPECT_EQ (meter.gridImage.getPixelAt (100, 10), juce::Colour (0xff323232));
    EXPECT_EQ (meter.gridImage.getPixelAt (100, 200).getAlpha(), 0);
}

TEST_F (WaveView, divisorStepDrawsThreePixelStrokeDownToItsReduction)
{
    tick (40);
    publishDivisors (2.0f, 1.0f, 1.0f, 1.0f);
    tick (40);

    // 20 log10 (2) = 6.02 dB: from the 0 dB line at 10 down to 168.1.
    const auto x = newestColumn();
    for (const int column : { x - 2, x - 1, x, x + 1 })
        for (int y = 14; y <= 166; ++y)
            ASSERT_TRUE (closeColour (overBlack (pixel (column, y)), posLeftOverBlack, 3)) << column << ", " << y;

    EXPECT_FALSE (closeColour (overBlack (pixel (x - 3, 100)), posLeftOverBlack, 3));
    EXPECT_FALSE (closeColour (overBlack (pixel (x, 172)), posLeftOverBlack, 3));

    // A reduction that stays draws the trace on at its height, and nothing above it.
    tick (40);
    const auto next = newestColumn();
    EXPECT_TRUE (closeColour (pixel (next, 168), posLeftOverBlack, 3));
    EXPECT_EQ (pixel (next, 100), juce::Colours::black);
}

TEST_F (WaveView, anyZeroDivisorShowsNoReductionInThatColumn)
{
    tick (40);
    publishDivisors (4.0f, 0.0f, 3.0f, 2.0f);
    tick (40);

    const auto x = newestColumn();
    for (int y = 14; y < 404; ++y)
        ASSERT_EQ (pixel (x, y), juce::Colours::black) << y;

    EXPECT_EQ (meter.currentDivisors, (std::array<float, 4> { 1.0f, 1.0f, 1.0f, 1.0f }));
}

TEST_F (WaveView, peakAndLoudnessBarsRiseFromTheFloor)
{
    publishLevels (0.5f, 0.25f, -12.0f);
    tick (40);

    // Peak -6.02 dB reaches y 168.1; loudness -12 dB reaches y 325.2, drawn over the peak bar.
    const auto x = newestColumn();
    EXPECT_EQ (pixel (x, 150), juce::Colours::black);
    EXPECT_EQ (pixel (x, 170), peakBar);
    EXPECT_EQ (pixel (x, 320), peakBar);
    EXPECT_EQ (pixel (x, 330), loudnessBar);
    EXPECT_EQ (pixel (x, 403), loudnessBar);

    // Silence and no measurement leave both bars empty.
    publishLevels (0.0f, 0.0f, -300.0f);
    tick (40);
    for (int y = 14; y < 414; ++y)
        ASSERT_EQ (pixel (newestColumn(), y), juce::Colours::black) << y;
}

TEST_F (WaveView, updatesLessThan31MillisecondsApartMakeOneColumn)
{
    publishLevels (0.5f, 0.5f, -300.0f);
    tick (40);
    publishLevels (1.0f, 1.0f, -300.0f);
    tick (20);

    EXPECT_EQ (pixel (newestColumn(), 150), juce::Colours::black);
    EXPECT_EQ (pixel (newestColumn() - 1, 300).getAlpha(), 0);

    tick (11);
    EXPECT_EQ (pixel (newestColumn(), 150), peakBar);
    EXPECT_EQ (pixel (newestColumn() - 1, 150), juce::Colours::black);
    EXPECT_EQ (pixel (newestColumn() - 1, 300), peakBar);
}

TEST_F (WaveView, clockSetBackDoesNotStopTheHistory)
{
    publishLevels (0.5f, 0.5f, -300.0f);
    tick (40);
    clock.advance (-60'000); // the time of day stepped back a minute
    publishLevels (1.0f, 1.0f, -300.0f);
    tick (0);
    EXPECT_EQ (pixel (newestColumn(), 150), peakBar);
}

TEST_F (WaveView, bypassOrPauseHoldsThePictureThenContinuesAtTheRightEdge)
{
    for (const bool byBypass : { true, false })
    {
        SCOPED_TRACE (byBypass ? "bypass" : "pause");
        publishLevels (0.5f, 0.5f, -300.0f);
        tick (40);
        const auto before = meter.historyImage.createCopy();

        if (byBypass)
            processor.engine.bypassed = true;
        else
            meter.active = false;

        publishLevels (1.0f, 1.0f, -300.0f);
        for (int elapsed = 0; elapsed < 10000; elapsed += 20)
            tick (20);

        EXPECT_TRUE (sameImage (meter.historyImage, before));

        processor.engine.bypassed = false;
        meter.active = true;
        tick (40);
        EXPECT_EQ (pixel (newestColumn(), 150), peakBar);
        EXPECT_EQ (pixel (newestColumn() - 1, 150), juce::Colours::black);
        EXPECT_EQ (pixel (newestColumn() - 1, 300), peakBar);
    }
}

TEST_F (WaveView, resizingClearsTheHistory)
{
    publishLevels (0.5f, 0.5f, -12.0f);
    tick (40);
    ASSERT_FALSE (isFullyTransparent (meter.historyImage));

    meter.setSize (300, 200);

    EXPECT_TRUE (isFullyTransparent (meter.historyImage));
    EXPECT_EQ (meter.historyImage.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    EXPECT_EQ (meter.floorY, 190.0f);
    EXPECT_EQ (meter.gridImage.getPixelAt (50, 190), juce::Colour (0xff329e32));
}

TEST_F (WaveView, paintDrawsReferenceLinesOverTheHistory)
{
    publishLevels (1.0f, 1.0f, -300.0f);
    tick (40);

    const auto snapshot = meter.createComponentSnapshot (meter.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (snapshot.getPixelAt (newestColumn(), 404), juce::Colour (0xff329e32));
    EXPECT_EQ (snapshot.getPixelAt (newestColumn(), 300), peakBar);
    EXPECT_EQ (snapshot.getPixelAt (10, 300), juce::Colours::black);
}

TEST_F (WaveView, staysStillWhileNoAudioArrives)
{
    publishLevels (0.5f, 0.5f, -12.0f);
    tick (40);
    const auto before = meter.historyImage.createCopy();

    clock.advance (1000);
    meter.timerCallback();
    EXPECT_TRUE (sameImage (meter.historyImage, before));

    tick (40);
    EXPECT_FALSE (sameImage (meter.historyImage, before));
}

// paint() shows a composed copy of the layers that scrolls with the history; through traces,
// bars, a cleared history and sizes that stretch the images, every frame must be exactly what
// painting the layers afresh gives.
TEST_F (WaveView, everyFrameIsWhatPaintingTheLayersAfreshGives)
{
    const float divisors[] = { 1.0f, 2.0f, 8.0f, 1.5f, 1.0f, 30.0f, 3.0f, 0.0f, 1.2f, 4.0f };
    const auto playSteps = [&] (const char* stage)
    {
        for (size_t i = 0; i < std::size (divisors); ++i)
        {
            const auto d = divisors[i];
            publishDivisors (d, divisors[(i + 3) % std::size (divisors)], 1.0f + d / 2.0f, d == 0.0f ? 1.0f : 1.0f / d + 1.0f);
            publishLevels (0.1f * (float) i, 0.05f, -20.0f + (float) i);
            tick (40);
            ASSERT_TRUE (showsItsLayers (meter)) << stage << ", column " << i;
        }
    };

    playSteps ("editor size");
    meter.clearHistory();
    ASSERT_TRUE (showsItsLayers (meter)) << "cleared";
    playSteps ("after clearing");
    meter.setBounds (0, 0, 80, 60);
    playSteps ("smaller than the images");
    meter.setBounds (0, 0, 344, 414);
    playSteps ("editor size again");
}
