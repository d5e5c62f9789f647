/*
 * Tests the visualization panel, which switches between a loudness meter and a waveform view and
 * has view, freeze and reset buttons below them. Each test builds the panel at the editor's 348 by
 * 440 size against a real processor. It then drives the panel by pressing buttons, writing the
 * processor's engine fields directly, and calling manual ticks that advance a manual clock and
 * fire both meters' timer callbacks. The assertions read the panel's mode, child visibility and
 * bounds, button highlights, the meters' active flags, their images and readouts, and the status
 * text posted to the shared assets.
 */
#include "plugin/DynamicsAudioProcessor.h"
#include "meters/Visualization.h"
#include "meters/WallClock.h"
#include "support/GuiHarness.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // The panel at its size in the editor, built as the editor builds it: the processor is known
    // to `Assets` by the time the user can press anything.
    struct Panel : public ::testing::Test
    {
        Panel()
        {
            panel.setBounds (0, 0, 348, 440);
            panel.setVisible (true);
            assets->processor = &processor;
        }

        // A processed block, then a timer tick after `milliseconds` of wall-clock time.
        void tick (int milliseconds)
        {
            // Raising the processed-block count before each tick makes it look like a tick that
            // followed fresh audio. Both meters get the tick whichever one is visible, so the
            // hidden view is exercised too.
            ++processor.engine.processedBlocks;
            clock.advance (milliseconds);
            panel.waveMeter.timerCallback();
            panel.loudnessMeter.timerCallback();
        }

        // Declared first, so it is constructed before the processor and the meters and destroyed
        // after them.
        WallClock::ManualTime clock;
        DynamicsAudioProcessor processor;
        std::shared_ptr<Assets> assets = std::make_shared<Assets>();
        Visualization panel { assets };
    };
}

TEST_F (Panel, opensOnTheLoudnessViewRunning)
{
    EXPECT_EQ (panel.mode, Visualization::loudnessMode);
    EXPECT_TRUE (panel.loudnessMeter.isVisible());
    EXPECT_FALSE (panel.waveMeter.isVisible());
    EXPECT_TRUE (panel.loudnessButton.highlighted);
    EXPECT_FALSE (panel.envelopeButton.highlighted);
    EXPECT_FALSE (panel.freezeButton.highlighted);
    EXPECT_TRUE (panel.loudnessMeter.active);
    EXPECT_TRUE (panel.waveMeter.active);
    EXPECT_EQ (assets->readStatus(), "Loudness meter view");

    EXPECT_EQ (panel.loudnessButton.highlightColour, assets->purple);
    EXPECT_EQ (panel.freezeButton.highlightColour, assets->amber);
    EXPECT_EQ (panel.resetButton.normalColour, assets->background);
}

TEST_F (Panel, viewButtonsSwitchViewAndPostTheirNameEachTime)
{
    for (int round = 0; round < 2; ++round)
    {
        // Clearing the status each round checks that a second press of the envelope button, which
        // is already selected, posts its name again.
        assets->postStatus ({});
        press (panel.envelopeButton);
        EXPECT_EQ (panel.mode, Visualization::waveformMode);
        EXPECT_TRUE (panel.waveMeter.isVisible());
        EXPECT_FALSE (panel.loudnessMeter.isVisible());
        EXPECT_TRUE (panel.envelopeButton.highlighted);
        EXPECT_FALSE (panel.loudnessButton.highlighted);
        EXPECT_EQ (assets->readStatus(), "Waveform view");
    }

    press (panel.loudnessButton);
    EXPECT_EQ (panel.mode, Visualization::loudnessMode);
    EXPECT_TRUE (panel.loudnessMeter.isVisible());
    EXPECT_FALSE (panel.waveMeter.isVisible());
    EXPECT_TRUE (panel.loudnessButton.highlighted);
    EXPECT_FALSE (panel.envelopeButton.highlighted);
    EXPECT_EQ (assets->readStatus(), "Loudness meter view");
}

TEST_F (Panel, freezePausesBothViewsAndResumesThem)
{
    processor.engine.momentaryLoudness = -12.0f;
    tick (40);
    press (panel.freezeButton);

    EXPECT_TRUE (panel.freezeButton.highlighted);
    EXPECT_FALSE (panel.loudnessMeter.active);
    EXPECT_FALSE (panel.waveMeter.active);
    EXPECT_EQ (assets->readStatus(), "Visualizations paused");

    // Switching views while paused shows the other view still.
    press (panel.envelopeButton);
    // While frozen, the new -20 dB reading and a 1000 ms tick reach neither meter: the waveform
    // history stays empty and the loudness readout keeps -12.
    processor.engine.momentaryLoudness = -20.0f;
    tick (1000);
    EXPECT_TRUE (isFullyTransparent (panel.waveMeter.historyImage));
    EXPECT_EQ (panel.loudnessMeter.rmsValue, -12.0f);

    press (panel.freezeButton);
    EXPECT_FALSE (panel.freezeButton.highlighted);
    EXPECT_TRUE (panel.loudnessMeter.active);
    EXPECT_TRUE (panel.waveMeter.active);
    EXPECT_EQ (assets->readStatus(), "Visualizations resumed");
    // One tick after resuming is enough to draw into the waveform history again.
    tick (40);
    EXPECT_FALSE (isFullyTransparent (panel.waveMeter.historyImage));
}

TEST_F (Panel, resetClearsBothHistoriesAndRequestsALoudnessRestart)
{
    processor.engine.momentaryLoudness = -12.0f;
    processor.engine.integratedLoudness = -14.0f;
    processor.engine.loudnessRange = 3.0f;
    tick (40);
    press (panel.envelopeButton);
    tick (40);
    ASSERT_FALSE (isFullyTransparent (panel.loudnessMeter.historyImage));
    ASSERT_FALSE (isFullyTransparent (panel.waveMeter.historyImage));
    // juce::Image equality compares the shared pixel data, so the later checks require the very
    // same grid images rather than rebuilt copies.
    const auto loudnessGrid = panel.loudnessMeter.gridImage;
    const auto waveGrid = panel.waveMeter.gridImage;

    press (panel.resetButton);

    EXPECT_TRUE (isFullyTransparent (panel.loudnessMeter.historyImage));
    // The loudness history is 40 pixels narrower than its 344-wide view, while the waveform
    // history spans the whole view.
    EXPECT_EQ (panel.loudnessMeter.historyImage.getBounds(), juce::Rectangle<int> (0, 0, 304, 414));
    EXPECT_TRUE (isFullyTransparent (panel.waveMeter.historyImage));
    EXPECT_EQ (panel.waveMeter.historyImage.getBounds(), juce::Rectangle<int> (0, 0, 344, 414));
    EXPECT_TRUE (panel.loudnessMeter.gridImage == loudnessGrid);
    EXPECT_TRUE (panel.waveMeter.gridImage == waveGrid);

    for (auto value : { panel.loudnessMeter.rmsValue, panel.loudnessMeter.lufsValue,
                        panel.loudnessMeter.intValue, panel.loudnessMeter.rngValue })
        EXPECT_EQ (value, -300.0f);

    EXPECT_TRUE (processor.engine.resetLoudnessRequested);
    // Freeze stays lit while paused, but reset leaves its button unlit after the press.
    EXPECT_FALSE (panel.resetButton.highlighted);
    EXPECT_EQ (assets->readStatus(), "Meters reset");
}

TEST_F (Panel, buttonRowAtEditorSize)
{
    // Worked layout: 2-pixel margins leave 344 by 414 for the views, and the button row starts at
    // 2 + 414 + 2 = 418 and ends at 438. The right group sits flush right, with freeze at 348 - 2
    // - 46 = 300 and reset one 2-pixel gap before it at 252.
    EXPECT_EQ (panel.loudnessMeter.getBounds(), juce::Rectangle<int> (2, 2, 344, 414));
    EXPECT_EQ (panel.waveMeter.getBounds(), juce::Rectangle<int> (2, 2, 344, 414));
    EXPECT_EQ (panel.loudnessButton.getBounds(), juce::Rectangle<int> (2, 418, 64, 20));
    EXPECT_EQ (panel.envelopeButton.getBounds(), juce::Rectangle<int> (68, 418, 64, 20));
    EXPECT_EQ (panel.resetButton.getBounds(), juce::Rectangle<int> (252, 418, 46, 20));
    EXPECT_EQ (panel.freezeButton.getBounds(), juce::Rectangle<int> (300, 418, 46, 20));
}

TEST_F (Panel, narrowPanelShrinksTheButtonsPlacedLastFirst)
{
    // The full row needs 4 + 64 + 2 + 64 + 46 + 2 + 46 = 228 pixels.
    const struct { int width, loudness, envelope, freeze, reset; } cases[] {
        { 228, 64, 64, 46, 46 },
        { 200, 64, 64, 46, 18 },
        { 180, 64, 64, 46, 0 },
        { 150, 64, 64, 16, 0 },
        { 100, 64, 30, 0, 0 },
        { 50, 46, 0, 0, 0 },
        { 3, 0, 0, 0, 0 },
    };

    // Missing width comes off reset first, then freeze, envelope and loudness, and reset and
    // envelope also give up their 2-pixel gaps. At 150, the 78 missing pixels take reset and its
    // gap (48), leaving 30 off freeze: 16. At 100, the 128 missing pixels also empty freeze and
    // take 34 off envelope: 30.
    for (const auto& c : cases)
    {
        panel.setSize (c.width, 440);
        SCOPED_TRACE (c.width);
        EXPECT_EQ (panel.loudnessButton.getWidth(), c.loudness);
        EXPECT_EQ (panel.envelopeButton.getWidth(), c.envelope);
        EXPECT_EQ (panel.freezeButton.getWidth(), c.freeze);
        EXPECT_EQ (panel.resetButton.getWidth(), c.reset);
    }

    // A low panel gives the views what the 22-pixel strip leaves.
    panel.setSize (348, 30);
    // 30 minus the 22-pixel strip and the 2-pixel top and bottom margins leaves 4 rows, so the
    // buttons start at 2 + 4 + 2 = 8.
    EXPECT_EQ (panel.loudnessMeter.getBounds(), juce::Rectangle<int> (2, 2, 344, 4));
    EXPECT_EQ (panel.loudnessButton.getBounds(), juce::Rectangle<int> (2, 8, 64, 20));
}

TEST_F (Panel, buttonsInviteWithTheHandOnlyWhileEnabled)
{
    auto& button = panel.freezeButton;
    button.mouseEnter (mouseEventOver (button));
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    button.mouseExit (mouseEventOver (button));
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // In JUCE, disabling the parent panel also disables the button, so entering it no longer shows
    // the pointing hand.
    panel.setEnabled (false);
    button.mouseEnter (mouseEventOver (button));
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (Panel, snapshotShowsLitButtonsOnTheGreyPanel)
{
    // Pixel (1, 1) lies in the 2-pixel margin, and x 150 falls between the envelope button's right
    // edge at 132 and the reset button's left edge at 252.
    const auto snapshot = panel.createComponentSnapshot (panel.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (snapshot.getPixelAt (1, 1), assets->midGrey);
    EXPECT_EQ (snapshot.getPixelAt (4, 420), assets->purple);   // LOUDNESS, lit
    EXPECT_EQ (snapshot.getPixelAt (70, 420), assets->background); // ENVELOPE
    EXPECT_EQ (snapshot.getPixelAt (150, 428), assets->midGrey);  // between the two groups
}
