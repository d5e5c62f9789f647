/*
 * Tests the footer's status line. It is empty until its first timer tick and then shows the
 * message posted through the shared Assets. It repaints only when what it shows changes, keeps its
 * text centred and clear of the edges, and marks True Peak at its right end. A counting cached
 * image on a parent component stands in for the window, so every repaint that reaches it is
 * counted.
 */
#include "meters/Visualization.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "ui/Footer.h"

#include <gtest/gtest.h>

namespace
{
    // Stands in for the window behind the footer: counts the repaints that reach it.
    struct RepaintCounter : public juce::CachedComponentImage
    {
        explicit RepaintCounter (int& counter) : count (counter) {}

        void paint (juce::Graphics&) override {}
        // Whole-image and area invalidations each count as one repaint.
        bool invalidateAll() override { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
        void releaseResources() override {}

        int& count;
    };

    // The footer in a 900 by 24 strip, built after the visualization panel as in the editor.
    struct StatusLine : public ::testing::Test
    {
        StatusLine()
        {
            window.setBounds (0, 0, 900, 24);
            // The component takes ownership of the counter image; the image holds a reference to
            // repaints, which lives as long as the fixture.
            window.setCachedComponentImage (new RepaintCounter (repaints));
            window.setVisible (true);
            footer.setBounds (0, 0, 900, 24);
            window.addAndMakeVisible (footer);
        }

        std::shared_ptr<Assets> assets = std::make_shared<Assets>();
        Visualization panel { assets };
        Footer footer { assets };
        int repaints = 0;
        // Declared last, so it is destroyed first and lets go of the footer before the footer's
        // own destructor runs.
        juce::Component window;
    };

    // Returns the first column, scanned from the chosen side, that holds any pixel unlike the
    // background, as an x counted from the left. It returns -1 when the image is all background.
    int textExtent (const juce::Image& image, juce::Colour background, bool fromLeft)
    {
        for (int i = 0; i < image.getWidth(); ++i)
        {
            const auto x = fromLeft ? i : image.getWidth() - 1 - i;
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y) != background)
                    return x;
        }
        return -1;
    }
}

TEST_F (StatusLine, showsThePrefixAloneUntilTheFirstTickThenThePanelsMessage)
{
    EXPECT_EQ (footer.shownMessage, "");

    // The first tick shows the panel's message, which was posted before the footer was built.
    footer.timerCallback();
    EXPECT_EQ (footer.shownMessage, "Loudness meter view");
}

TEST_F (StatusLine, newMessageShownAtNextTickAndTheSameTextCausesNoRepaint)
{
    footer.timerCallback();
    assets->postStatus ("Meters reset");
    // Repaints from earlier ticks are cleared, so only the tick that shows the new message is
    // counted.
    repaints = 0;

    footer.timerCallback();
    EXPECT_EQ (footer.shownMessage, "Meters reset");
    EXPECT_EQ (repaints, 1);

    // Reposting the text already shown and ticking twice must add no repaint.
    assets->postStatus ("Meters reset");
    footer.timerCallback();
    footer.timerCallback();
    EXPECT_EQ (repaints, 1);
}

TEST_F (StatusLine, textIsCentredGreyAndKeepsClearOfTheEdges)
{
    footer.timerCallback();
    const auto shortLine = footer.createComponentSnapshot (footer.getLocalBounds(), false, 1.0f);
    const auto background = assets->background;
    // The corner pixel is background, so the snapshot is filled there and carries no text at that
    // spot.
    EXPECT_EQ (shortLine.getPixelAt (0, 0), background);

    const auto left = textExtent (shortLine, background, true);
    const auto right = textExtent (shortLine, background, false);
    ASSERT_GT (left, 0);
    // The midpoint of the text's first and last columns must be within 3 pixels of 450, half the
    // 900-pixel width.
    EXPECT_NEAR ((left + right) / 2.0, 450.0, 3.0);

    // An 18-character phrase repeated 40 times makes 720 characters, far wider than 900 pixels.
    // The text must still leave columns 0 to 3 clear and end by column 895.
    assets->postStatus (juce::String::repeatedString ("Very long message ", 40));
    footer.timerCallback();
    const auto longLine = footer.createComponentSnapshot (footer.getLocalBounds(), false, 1.0f);
    EXPECT_GE (textExtent (longLine, background, true), 4);
    EXPECT_LE (textExtent (longLine, background, false), 895);
}

// True Peak delays the output; the status line says so at its right end while the switch is on,
// and draws exactly what it drew before once it is off again.
TEST_F (StatusLine, marksTruePeakAtTheRightEndWhileTheSwitchIsOn)
{
    DynamicsAudioProcessor processor;
    assets->processor = &processor;
    footer.timerCallback();
    // This snapshot is the baseline, both for finding the mark and for checking that switching off
    // restores every pixel.
    const auto off = footer.createComponentSnapshot (footer.getLocalBounds(), false, 1.0f);

    // The footer reads the engine's atomic on its tick, so one tick after the store shows the mark
    // with exactly one repaint.
    processor.engine.truePeakOn.store (true);
    repaints = 0;
    footer.timerCallback();
    EXPECT_EQ (repaints, 1);
    EXPECT_TRUE (footer.shownTruePeak);
    const auto on = footer.createComponentSnapshot (footer.getLocalBounds(), false, 1.0f);
    int markPixels = 0, cyanPixels = 0;
    // The mark is sought in the last 100 columns. More than 50 pixels must differ from the
    // baseline and at least one must be the assets' cyan, while the text ends by column 890.
    for (int x = 800; x < 900; ++x)
        for (int y = 0; y < 24; ++y)
        {
            markPixels += on.getPixelAt (x, y) != off.getPixelAt (x, y) ? 1 : 0;
            cyanPixels += on.getPixelAt (x, y) == assets->cyan ? 1 : 0;
        }
    EXPECT_GT (markPixels, 50);
    EXPECT_GT (cyanPixels, 0);
    EXPECT_LE (textExtent (on, assets->background, false), 890);

    processor.engine.truePeakOn.store (false);
    footer.timerCallback();
    const auto offAgain = footer.createComponentSnapshot (footer.getLocalBounds(), false, 1.0f);
    for (int x = 0; x < 900; ++x)
        for (int y = 0; y < 24; ++y)
            ASSERT_EQ (offAgain.getPixelAt (x, y), off.getPixelAt (x, y)) << x << " " << y;
    // Cleared because the fixture's footer and assets outlive this local processor.
    assets->processor = nullptr;
}
