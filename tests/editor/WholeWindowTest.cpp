#include "editor/CreateEditor.h"
#include "editor/DynamicsAudioProcessorEditor.h"

#include "engine/DynamicsAudioProcessor.h"
#include "meters/WallClock.h"
#include "support/ProcessorHarness.h"
#include "ui/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

// The whole editor on a processor that plays loud programme: every region shows what it should
// in one picture, as a user would see it after a few seconds of playback.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480; // 10 ms

    // Where the regions sit in the 900 by 520 window.
    const juce::Point<int> viewOrigin { 452 + 2, 56 + 2 };      // both views, 344 by 414
    const juce::Rectangle<int> historyArea { 454 + 40, 58 + 20, 304, 394 }; // right of the labels
    const juce::Rectangle<int> figuresArea { 454, 58 + 3, 344, 14 };

    using ColourTest = std::function<bool (juce::Colour)>;

    int countPixels (const juce::Image& image, juce::Rectangle<int> area, const ColourTest& matches)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (matches (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    ColourTest exactly (juce::uint32 argb)
    {
        return [argb] (juce::Colour c) { return c.getARGB() == argb; };
    }

    // A trace colour at alpha 200 over whatever lies below it: its strong channels stand out,
    // its zero channels stay low. Antialiasing and blending make exact values fragile.
    ColourTest hue (bool red, bool green, bool blue)
    {
        return [=] (juce::Colour c)
        {
            const auto strong = [] (juce::uint8 v) { return v >= 150; };
            const auto weak = [] (juce::uint8 v) { return v <= 110; };
            return (red ? strong (c.getRed()) : weak (c.getRed()))
                && (green ? strong (c.getGreen()) : weak (c.getGreen()))
                && (blue ? strong (c.getBlue()) : weak (c.getBlue()));
        };
    }

    ColourTest greyAtLeast (int level)
    {
        return [level] (juce::Colour c)
        {
            return c.getRed() >= level && std::abs (c.getRed() - c.getGreen()) <= 8
                && std::abs (c.getRed() - c.getBlue()) <= 8;
        };
    }

    bool notBlack (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue() > 60; }

    struct WholeWindow : public ::testing::Test
    {
        WholeWindow()
        {
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            editor.reset (dynamic_cast<DynamicsAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        }

        // Plays the programme in 10 ms blocks while the clock moves with it and every timer of
        // the window runs at its own interval.
        void play (int milliseconds)
        {
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> block (2, blockSize);
            for (int elapsed = 0; elapsed < milliseconds; elapsed += 10)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, programme, ch, position, blockSize);
                position = (position + blockSize) % (programme.getNumSamples() - blockSize);
                processor.processBlock (block, midi);

                clock.advance (10);
                now += 10;
                if (now % 20 == 0)
                {
                    editor->visualization.waveMeter.timerCallback();
                    editor->visualization.loudnessMeter.timerCallback();
                }
                if (now % 30 == 0)
                    editor->levelMeter.timerCallback();
                if (now % 100 == 0)
                    editor->timerCallback();
                editor->footer.timerCallback();
            }
            MessageLoop::dispatchPending();
        }

        juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds()); }

        WallClock::ManualTime clock;
        DynamicsAudioProcessor processor { createPalnorEditor };
        std::unique_ptr<DynamicsAudioProcessorEditor> editor;
        // A low tone above full scale in every cycle under noise bursts of changing level: the
        // limiter works on every block, harder on the loud bursts.
        const juce::AudioBuffer<float> programme = []
        {
            constexpr int length = 10 * (int) sampleRate;
            auto sum = testing_support::makeSine (2, length, sampleRate, 110.0, 1.5f);
            const auto bursts = testing_support::makeProgramme (2, length, sampleRate, 3.0f, 77);
            for (int ch = 0; ch < 2; ++ch)
                sum.addFrom (ch, 0, bursts, ch, 0, length);
            return sum;
        }();
        int position = 0;
        int now = 0;
    };
}

TEST_F (WholeWindow, ShowsTheProgrammeInEveryRegionAndInBothViews)
{
    ASSERT_NE (editor, nullptr);
    play (4000);
    const auto image = snapshot();

    // Level meter: both top lights red, the held peak readout written above the bars.
    EXPECT_EQ (image.getPixelAt (825, 127).getARGB(), 0xfff02814u);
    EXPECT_EQ (image.getPixelAt (875, 127).getARGB(), 0xfff02814u);
    EXPECT_GT (countPixels (image, { 820, 86, 60, 30 }, greyAtLeast (200)), 20) << "peak readout";

    // Loudness view: all four figures written along its top, the three traces in its history.
    EXPECT_GT (countPixels (image, figuresArea.withWidth (80), hue (true, true, false)), 10) << "RMS figure";
    EXPECT_GT (countPixels (image, figuresArea.withX (454 + 85).withWidth (80), hue (true, false, true)), 10) << "LUFS figure";
    EXPECT_GT (countPixels (image, figuresArea.withX (454 + 170).withWidth (80), hue (false, true, true)), 10) << "INT figure";
    EXPECT_GT (countPixels (image, figuresArea.withX (454 + 255).withWidth (80), notBlack), 10) << "RNG figure";
    // About 25 columns a second for 4 seconds: a hundred columns, each trace two rows high.
    EXPECT_GT (countPixels (image, historyArea, hue (true, true, false)), 50) << "momentary trace";
    EXPECT_GT (countPixels (image, historyArea, hue (true, false, true)), 50) << "short-term trace";
    EXPECT_GT (countPixels (image, historyArea, hue (false, true, true)), 50) << "integrated trace";
    // The history starts at the right edge: the leftmost part of the history is still empty.
    EXPECT_EQ (countPixels (image, historyArea.withWidth (100), hue (true, true, false)), 0);

    // Footer: the prefix and the opening message, in grey, centred.
    EXPECT_EQ (editor->footer.shownMessage, "Loudness meter view");
    EXPECT_GT (countPixels (image, { 380, 500, 140, 16 }, greyAtLeast (0x60)), 20) << "footer text";

    // Header: slot A lit in white, slot B grey.
    EXPECT_GT (countPixels (image, { 387, 16, 24, 28 }, greyAtLeast (0xf0)), 3) << "slot A";
    EXPECT_EQ (countPixels (image, { 421, 16, 24, 28 }, greyAtLeast (0x90)), 0) << "slot B";
    EXPECT_GT (countPixels (image, { 421, 16, 24, 28 }, greyAtLeast (0x60)), 5) << "slot B";

    // The view button of the loudness view lit.
    EXPECT_EQ (image.getPixelAt (456, 476).getARGB(), 0xffba60c0u);

    // The waveform view, chosen as a user would, gathers its own history from then on.
    editor->visualization.buttonPressed (editor->visualization.envelopeButton);
    play (4000);
    const auto waveform = snapshot();

    EXPECT_EQ (waveform.getPixelAt (522, 476).getARGB(), 0xffba60c0u) << "ENVELOPE lit";
    EXPECT_EQ (waveform.getPixelAt (456, 476).getARGB(), 0xff222328u) << "LOUDNESS dark";
    EXPECT_EQ (editor->footer.shownMessage, "Waveform view");

    const juce::Rectangle<int> waveHistory { viewOrigin.x + 200, viewOrigin.y, 144, 414 };
    EXPECT_GT (countPixels (waveform, waveHistory, exactly (0xff329e32u)), 100) << "-15 dB floor line";
    EXPECT_GT (countPixels (waveform, waveHistory, exactly (0xff50505du)), 100) << "peak bars";
    EXPECT_GT (countPixels (waveform, waveHistory, exactly (0xff78788cu)), 100) << "loudness bars";

    // The limiter worked: gain-reduction traces below the 0 dB line. The channels and
    // polarities are linked by 80 %, so they run close together and cover each other in part;
    // the one drawn last (negative right, orange) is always on top.
    const auto orange = [] (juce::Colour c)
    {
        return c.getRed() >= 150 && c.getGreen() >= 50 && c.getGreen() <= 130 && c.getBlue() <= 110;
    };
    const juce::Rectangle<int> reductionArea { waveHistory.getX(), viewOrigin.y + 11, 144, 200 };
    EXPECT_GT (countPixels (waveform, reductionArea, orange), 100) << "negative-right trace";
    const auto others = countPixels (waveform, reductionArea, hue (true, true, false))
                      + countPixels (waveform, reductionArea, hue (false, true, true))
                      + countPixels (waveform, reductionArea, hue (true, false, true));
    EXPECT_GT (others, 20) << "the other traces show where they part from the last one";
}
