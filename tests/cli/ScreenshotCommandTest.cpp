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
}

TEST (ScreenshotCommand, RefusesBadArguments)
{
    const juce::StringArray bad[] = {
        { "screenshot" }, { "screenshot", "a.png", "--seconds", "soon" },
        { "screenshot", "a.png", "--seconds", "-1" }, { "screenshot", "a.png", "b.png" },
    };
    for (const auto& arguments : bad)
    {
        juce::String output;
        EXPECT_EQ (runCli (arguments, &output), 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (output.contains ("Usage: palnor screenshot") || output.contains ("palnor screenshot:"))
            << output;
    }
}
