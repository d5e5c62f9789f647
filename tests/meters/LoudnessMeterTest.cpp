#include "plugin/DynamicsAudioProcessor.h"
#include "meters/LoudnessMeter.h"
#include "meters/WallClock.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <set>
#include <vector>

using namespace testing_support;

namespace
{
    // The loudness view at its size in the editor, polling a processor whose published values the
    // test writes, on a clock the test steps.
    struct LoudnessView : public ::testing::Test
    {
        LoudnessView()
        {
            assets->processor = &processor;
            meter.setBounds (0, 0, 344, 414);
            meter.setVisible (true);
        }

        void publish (float momentary, float shortTerm, float integrated, float range = -300.0f)
        {
            processor.engine.momentaryLoudness = momentary;
            processor.engine.shortTermLoudness = shortTerm;
            processor.engine.integratedLoudness = integrated;
            processor.engine.loudnessRange = range;
            // As after a processed block: the view only moves when audio arrived.
            ++processor.engine.processedBlocks;
        }

        // One timer tick after `milliseconds` of wall-clock time.
        void tick (int milliseconds)
        {
            clock.advance (milliseconds);
            meter.timerCallback();
        }

        int newestColumn() const { return meter.historyImage.getWidth() - 1; }

        std::set<int> markedRows (int column) const
        {
            std::set<int> rows;
            for (int y = 0; y < meter.historyImage.getHeight(); ++y)
                if (meter.historyImage.getPixelAt (column, y).getAlpha() != 0)
                    rows.insert (y);
            return rows;
        }

        WallClock::ManualTime clock;
        DynamicsAudioProcessor processor;
        std::shared_ptr<Assets> assets = std::make_shared<Assets>();
        LoudnessMeter meter { assets };
    };
}

TEST (LoudnessMeterFtos, roundsToTwoDecimalsInTheStreamsShortestForm)
{
    const struct { float value; const char* text; } cases[] {
        { -23.456f, "-23.46" },
        { -14.2f, "-14.2" },
        { -0.004f, "-0" },
        { -300.0f, "-300" },
        { 0.0f, "0" },
        { 6.0f, "6" },
        { 2.345f, "2.35" },
        { -std::numeric_limits<float>::infinity(), "-inf" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessMeter::ftos (c.value, 0), c.text) << c.value;
}

TEST (LoudnessMeterFtos, keepsThePointWhateverLocaleTheHostSet)
{
    struct CommaPoint : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaPoint));
    const auto text = LoudnessMeter::ftos (-23.456f, 0);
    std::locale::global (previous);
    EXPECT_EQ (text, "-23.46");
}

TEST_F (LoudnessView, startsWithoutMeasurementAndEmptyHistory)
{
    EXPECT_EQ (meter.historyImage.getWidth(), 304);
    EXPECT_EQ (meter.historyImage.getHeight(), 414);
    EXPECT_TRUE (isFullyTransparent (meter.historyImage));

    for (auto value : { meter.rmsValue, meter.lufsValue, meter.intValue, meter.rngValue })
        EXPECT_EQ (value, -300.0f);
}

TEST_F (LoudnessView, copiesEachFigureFromItsProcessorValue)
{
    publish (-18.25f, -20.5f, -23.0f, 6.4f);
    tick (40);

    EXPECT_EQ (meter.rmsValue, -18.25f);
    EXPECT_EQ (meter.lufsValue, -20.5f);
    EXPECT_EQ (meter.intValue, -23.0f);
    EXPECT_EQ (meter.rngValue, 6.4f);
}

TEST_F (LoudnessView, traceMarksTwoRowsAtTheValuesHeight)
{
    // y = H - (v + 30) * H / 39 with H = 414; rows int(y) and int(y + 1).
    const struct { float value; std::set<int> rows; } cases[] {
        { -30.0f, {} },           // y = 414: just below the image
        { -300.0f, {} },          // nothing measured: far below
        { 9.0f, { 0, 1 } },       // y = 0: the top two rows
        { -12.0f, { 222, 223 } }, // y = 222.92
        { 0.0f, { 95, 96 } },     // y = 95.54
        { 20.0f, {} },            // far above
    };

    for (const auto& c : cases)
    {
        publish (c.value, -300.0f, -300.0f);
        tick (40);
        EXPECT_EQ (markedRows (newestColumn()), c.rows) << c.value;
    }
}

TEST_F (LoudnessView, laterTracesCoverEarlierOnes)
{
    publish (-300.0f, -300.0f, -12.0f); // integrated only
    tick (40);
    publish (-12.0f, -300.0f, -12.0f);  // momentary over integrated
    tick (40);
    publish (-12.0f, -12.0f, -12.0f);   // short-term over both
    tick (40);

    const auto x = newestColumn();
    EXPECT_TRUE (closeColour (meter.historyImage.getPixelAt (x - 2, 222), meter.intColour, 2));
    EXPECT_TRUE (closeColour (meter.historyImage.getPixelAt (x - 1, 222), meter.rmsColour, 2));
    EXPECT_TRUE (closeColour (meter.historyImage.getPixelAt (x, 223), meter.lufsColour, 2));
    EXPECT_EQ (markedRows (x - 3), std::set<int> {});
}

TEST_F (LoudnessView, updatesLessThan31MillisecondsApartMakeOneColumn)
{
    publish (0.0f, -300.0f, -300.0f);
    tick (40);
    publish (-12.0f, -300.0f, -300.0f);
    tick (20);

    EXPECT_EQ (markedRows (newestColumn()), (std::set<int> { 95, 96 }));
    EXPECT_EQ (markedRows (newestColumn() - 1), std::set<int> {});
    EXPECT_EQ (meter.rmsValue, 0.0f);

    tick (11);
    EXPECT_EQ (markedRows (newestColumn()), (std::set<int> { 222, 223 }));
    EXPECT_EQ (markedRows (newestColumn() - 1), (std::set<int> { 95, 96 }));
}

TEST_F (LoudnessView, clockSetBackDoesNotStopTheHistory)
{
    publish (0.0f, -300.0f, -300.0f);
    tick (40);
    clock.advance (-60'000); // the time of day stepped back a minute
    publish (-12.0f, -300.0f, -300.0f);
    tick (0);
    EXPECT_EQ (markedRows (newestColumn()), (std::set<int> { 222, 223 }));

    // From the new time on the usual spacing holds.
    publish (0.0f, -300.0f, -300.0f);
    tick (20);
    EXPECT_EQ (markedRows (newestColumn()), (std::set<int> { 222, 223 }));
    tick (11);
    EXPECT_EQ (markedRows (newestColumn()), (std::set<int> { 95, 96 }));
}

TEST_F (LoudnessView, bypassOrPauseHoldsHistoryAndFiguresThenContinuesAtTheRightEdge)
{
    for (const bool byBypass : { true, false })
    {
        SCOPED_TRACE (byBypass ? "bypass" : "pause");
        publish (0.0f, -300.0f, -300.0f);
        tick (40);
        const auto before = meter.historyImage.createCopy();

        if (byBypass)
            processor.engine.bypassed = true;
        else
            meter.active = false;

        publish (-12.0f, -300.0f, -300.0f);
        for (int elapsed = 0; elapsed < 10000; elapsed += 20)
            tick (20);

        EXPECT_TRUE (sameImage (meter.historyImage, before));
        EXPECT_EQ (meter.rmsValue, 0.0f);

        processor.engine.bypassed = false;
        meter.active = true;
        tick (20);

        EXPECT_EQ (markedRows (newestColumn()), (std::set<int> { 222, 223 }));
        EXPECT_EQ (markedRows (newestColumn() - 1), (std::set<int> { 95, 96 }));
    }
}

TEST_F (LoudnessView, hiddenViewAddsNothingAndResumesWithoutGap)
{
    publish (0.0f, -300.0f, -300.0f);
    tick (40);
    meter.setVisible (false);
    publish (-12.0f, -300.0f, -300.0f);
    tick (5000);
    EXPECT_EQ (markedRows (newestColumn()), (std::set<int> { 95, 96 }));

    meter.setVisible (true);
    tick (20);
    EXPECT_EQ (markedRows (newestColumn()), (std::set<int> { 222, 223 }));
    EXPECT_EQ (markedRows (newestColumn() - 1), (std::set<int> { 95, 96 }));
}

TEST_F (LoudnessView, withoutProcessorNothingIsCopied)
{
    assets->processor = nullptr;
    publish (-10.0f, -10.0f, -10.0f, 3.0f);
    tick (40);

    EXPECT_EQ (meter.rmsValue, -300.0f);
    EXPECT_TRUE (isFullyTransparent (meter.historyImage));
}

TEST_F (LoudnessView, resizingClearsHistoryAndFigures)
{
    publish (-12.0f, -14.0f, -16.0f, 5.0f);
    tick (40);
    ASSERT_FALSE (isFullyTransparent (meter.historyImage));

    meter.setSize (200, 60);

    // Small views keep images of at least 100 pixels, stretched when drawn.
    EXPECT_EQ (meter.historyImage.getWidth(), 160);
    EXPECT_EQ (meter.historyImage.getHeight(), 100);
    EXPECT_EQ (meter.gridImage.getWidth(), 200);
    EXPECT_EQ (meter.gridImage.getHeight(), 100);
    EXPECT_TRUE (isFullyTransparent (meter.historyImage));
    for (auto value : { meter.rmsValue, meter.lufsValue, meter.intValue, meter.rngValue })
        EXPECT_EQ (value, -300.0f);
}

TEST_F (LoudnessView, paintShowsGridAndOpaqueTracesRightOfTheLabelStrip)
{
    publish (-12.5f, -300.0f, -300.0f);
    tick (40);

    const auto snapshot = meter.createComponentSnapshot (meter.getLocalBounds(), false, 1.0f);
    const auto newest = 40 + newestColumn();

    // The trace (y = 228.2, clear of grid lines) at full strength over black: 200/255 of
    // yellow, not faded once more by the figures' translucent colours.
    EXPECT_TRUE (closeColour (snapshot.getPixelAt (newest, 228), juce::Colour (0xffc8c800), 3));

    // The 0 dB line (y = 95.54) is lighter than its neighbours; the label strip has none.
    const auto zeroLine = snapshot.getPixelAt (100, 95);
    const auto minusOneLine = snapshot.getPixelAt (100, 106);
    EXPECT_GT (zeroLine.getBrightness(), minusOneLine.getBrightness());
    EXPECT_GT (minusOneLine.getBrightness(), 0.0f);
    EXPECT_EQ (snapshot.getPixelAt (38, 106), juce::Colours::black);
}

// paint() shows a composed copy of the layers that scrolls with the history while the figures
// stand still; through changing and unchanged figures, traces off the scale, a cleared history
// and sizes that stretch the images, every frame must be exactly what painting the layers afresh
// gives.
TEST_F (LoudnessView, everyFrameIsWhatPaintingTheLayersAfreshGives)
{
    struct Step { float momentary, shortTerm, integrated, range; };
    const Step steps[] = {
        { -300.0f, -300.0f, -300.0f, -300.0f }, { -18.0f, -300.0f, -300.0f, 0.0f },
        { -18.0f, -300.0f, -300.0f, 0.0f },     { -6.5f, -12.25f, -23.0f, 3.4f },
        { 20.0f, -40.0f, -23.01f, 3.4f },       { -29.9f, 8.9f, 9.5f, 12.0f },
        { -0.04f, -0.06f, -22.995f, 0.0f },     { -0.04f, -0.06f, -22.995f, 0.0f },
    };
    const auto playSteps = [&] (const char* stage)
    {
        for (size_t i = 0; i < std::size (steps); ++i)
        {
            publish (steps[i].momentary, steps[i].shortTerm, steps[i].integrated, steps[i].range);
            tick (40);
            ASSERT_TRUE (showsItsLayers (meter)) << stage << ", column " << i;
        }
    };

    playSteps ("editor size");

    // A trace high enough to reach the line of figures, then steady figures until it has
    // scrolled out of the view under them (the history is 304 columns wide).
    publish (8.5f, -14.0f, -23.0f, 3.0f);
    tick (40);
    for (int column = 1; column <= 310; ++column)
    {
        publish (-14.0f, -14.0f, -23.0f, 3.0f);
        tick (40);
        if (column % 50 == 0 || column >= 300)
            ASSERT_TRUE (showsItsLayers (meter)) << "figure line, column " << column;
    }

    meter.clearHistory();
    ASSERT_TRUE (showsItsLayers (meter)) << "cleared";
    playSteps ("after clearing");
    meter.setBounds (0, 0, 90, 70);
    playSteps ("smaller than the images");
    meter.setBounds (0, 0, 344, 414);
    playSteps ("editor size again");
}

// Each column repaints only the rows some trace marks, before the scroll or after it (the others
// show the grid alone, the same in every column), and the figures when they read differently.
// Whatever the view leaves unrepainted must look as it did.
TEST_F (LoudnessView, everythingThatChangesOnScreenIsRepainted)
{
    struct RepaintRecorder : public juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { area.add ({ -100000, -100000, 200000, 200000 }); return true; }
        bool invalidate (const juce::Rectangle<int>& r) override { area.add (r); return true; }
        void releaseResources() override {}

        juce::RectangleList<int> area;
    };
    auto* recorder = new RepaintRecorder();
    meter.setCachedComponentImage (recorder);

    const auto shown = [this]
    {
        return paintedImage (meter.getWidth(), meter.getHeight(), [this] (juce::Graphics& g) { meter.paint (g); });
    };

    struct Step { float momentary, shortTerm, integrated, range; };
    std::vector<Step> steps {
        { -300.0f, -300.0f, -300.0f, -300.0f }, { -18.0f, -300.0f, -300.0f, 0.0f }, { -18.0f, -20.0f, -300.0f, 0.0f },
        { -6.5f, -12.25f, -23.0f, 3.4f },       { 8.6f, -12.25f, -23.0f, 3.4f },     { -6.5f, -12.25f, -23.0f, 3.4f },
        { -300.0f, -300.0f, -23.0f, 3.4f },     { -29.9f, -29.0f, -28.0f, 3.4f },
    };
    // Long enough for every trace above to scroll out of the 304 columns.
    for (int i = 0; i < 320; ++i)
        steps.push_back ({ -14.0f - (float) (i % 7), -14.0f, -23.0f, 3.4f });

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto before = shown();
        recorder->area.clear();
        publish (steps[i].momentary, steps[i].shortTerm, steps[i].integrated, steps[i].range);
        tick (40);
        const auto after = shown();

        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (! recorder->area.containsPoint ({ x, y }))
                    ASSERT_EQ (before.getPixelAt (x, y), after.getPixelAt (x, y)) << "column " << i << " at " << x << ", " << y;
    }
}
