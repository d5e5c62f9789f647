#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
    int runCli (const juce::StringArray& arguments, juce::String* output = nullptr)
    {
        juce::ChildProcess child;
        juce::StringArray command { PALNOR_CLI };
        command.addArray (arguments);
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        const auto text = child.readAllProcessOutput();
        if (output != nullptr)
            *output = text;
        child.waitForProcessToFinish (60000);
        return (int) child.getExitCode();
    }

    bool anyPixelIn (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getARGB() == argb)
                    return true;

        return false;
    }
}

TEST (ScreenshotCommand, WritesThePictureOfTheWindowAsPng)
{
    const juce::TemporaryFile picture (".png");
    ASSERT_EQ (runCli ({ "screenshot", picture.getFile().getFullPathName(), "--seconds", "0.5" }), 0);

    const auto image = juce::ImageFileFormat::loadFrom (picture.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 520);
    // The knob panel and the level column in their own colours; the meter moved: its top light is lit.
    EXPECT_EQ (image.getPixelAt (5, 60).getARGB(), 0xff2e3138u);
    EXPECT_EQ (image.getPixelAt (825, 127).getARGB(), 0xfff02814u);
    // The loudness view by default: its button lit, the envelope button dark.
    EXPECT_EQ (image.getPixelAt (456, 476).getARGB(), 0xffba60c0u);
    EXPECT_EQ (image.getPixelAt (522, 476).getARGB(), 0xff222328u);
}

TEST (ScreenshotCommand, ViewOptionShowsTheWaveformView)
{
    const juce::TemporaryFile picture (".png");
    ASSERT_EQ (runCli ({ "screenshot", picture.getFile().getFullPathName(), "--seconds", "0.5",
                         "--view", "envelope" }), 0);

    const auto image = juce::ImageFileFormat::loadFrom (picture.getFile());
    ASSERT_TRUE (image.isValid());
    // ENVELOPE lit in purple, LOUDNESS dark; the waveform view's green -15 dB floor line runs
    // along the bottom of the view (the loudness view has no green).
    EXPECT_EQ (image.getPixelAt (522, 476).getARGB(), 0xffba60c0u);
    EXPECT_EQ (image.getPixelAt (456, 476).getARGB(), 0xff222328u);
    EXPECT_TRUE (anyPixelIn (image, { 600, 458, 20, 8 }, 0xff329e32u));
    // The limiter worked on the loud programme: the history holds peak bars.
    EXPECT_TRUE (anyPixelIn (image, { 600, 58, 198, 404 }, 0xff50505du));
}

TEST (ScreenshotCommand, RefusesBadArguments)
{
    const juce::StringArray bad[] = {
        { "screenshot" }, { "screenshot", "a.png", "--seconds", "soon" },
        { "screenshot", "a.png", "--seconds", "-1" }, { "screenshot", "a.png", "b.png" },
        { "screenshot", "a.png", "--view", "spectrum" }, { "screenshot", "a.png", "--view" },
    };
    for (const auto& arguments : bad)
    {
        juce::String output;
        EXPECT_EQ (runCli (arguments, &output), 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (output.contains ("Usage: palnor screenshot") || output.contains ("palnor screenshot:"))
            << output;
    }
}
