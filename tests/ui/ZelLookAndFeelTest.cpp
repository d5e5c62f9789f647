/*
 * Tests that ZelLookAndFeel's vertical linear slider puts track, fill and pointer or thumb where
 * the slider's knob-type property says, by drawing into a 40 by 120 image and reading single
 * pixels. Each StyleCase gives a property value, or none, and the pixels to check with the ARGB
 * expected there. The parameterised test draws once per case and checks each of its probes. A
 * second test draws at both ends of the travel to check how far the fill reaches.
 */
#include "ui/ZelLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // Painted over the whole image before drawing, so a probe that still reads this colour shows
    // nothing was drawn at that pixel.
    constexpr juce::uint32 untouched = 0xff102030;
    constexpr juce::uint32 track = 0xff3c3c3c;
    constexpr juce::uint32 fill = 0xff646464;
    constexpr juce::uint32 white = 0xffffffff;

    // One pixel to read and the exact ARGB it must have.
    struct Probe
    {
        int x, y;
        juce::uint32 argb;
    };

    // With hasProperty false the property is never set and knobType is not used; name labels
    // failures and, through the generator below, the test's name.
    struct StyleCase
    {
        const char* name;
        bool hasProperty;
        const char* knobType;
        std::vector<Probe> probes;
    };

    // Lets gtest print a case by its name when it reports a failing parameter.
    void PrintTo (const StyleCase& styleCase, std::ostream* out)
    {
        *out << styleCase.name;
    }

    // A 40-wide track area from y 12 to 108 (as JUCE lays out a slider 120 high), value at y 60:
    // cx = 20, the fill runs from 60 down to 108.
    juce::Image drawSlider (const StyleCase& styleCase)
    {
        ZelLookAndFeel lookAndFeel;
        juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        if (styleCase.hasProperty)
            slider.getProperties().set (ZelLookAndFeel::knobTypeProperty, styleCase.knobType);

        // The image starts transparent; the fill below makes every pixel the drawing leaves alone
        // read as untouched.
        juce::Image image (juce::Image::ARGB, 40, 120, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (untouched));
        // The slider position and the minimum and maximum positions are all 60, so whichever of
        // them the style reads gives the same y.
        lookAndFeel.drawLinearSlider (g, 0, 12, 40, 96, 60.0f, 60.0f, 60.0f, juce::Slider::LinearVertical, slider);
        return image;
    }

    // Empty fixture; it exists only so TEST_P can take a StyleCase as its parameter.
    class ZelLookAndFeelStyles : public testing::TestWithParam<StyleCase> {};
}

TEST_P (ZelLookAndFeelStyles, DrawsTrackFillAndPointerWhereTheStyleSays)
{
    const auto& styleCase = GetParam();
    const auto image = drawSlider (styleCase);

    // Each probe is checked on its own, and the message names the case and the pixel, so one run
    // reports every wrong pixel.
    for (const auto& probe : styleCase.probes)
        EXPECT_EQ (image.getPixelAt (probe.x, probe.y).getARGB(), probe.argb)
            << styleCase.name << " at (" << probe.x << ", " << probe.y << ")";
}

// The "lower-case l" and "empty text" cases expect the plain style's track at (20, 20) and thumb
// at (20, 60): only "L" and "R" select a pointer style, and case matters.
INSTANTIATE_TEST_SUITE_P (
    Styles, ZelLookAndFeelStyles,
    testing::Values (
        // "L": 3-pixel track at x 25..27, pointer from x 12 to its tip at 28, facing right.
        StyleCase { "L", true, "L", { { 26, 20, track }, { 26, 100, fill }, { 26, 110, untouched },
                                      { 15, 60, white }, { 24, 60, white }, { 15, 50, untouched },
                                      { 13, 20, untouched }, { 20, 100, untouched } } },
        // "R": the mirror image, track at x 12..14, pointer tip at x 12 facing left.
        StyleCase { "R", true, "R", { { 13, 20, track }, { 13, 100, fill }, { 13, 110, untouched },
                                      { 24, 60, white }, { 16, 60, white }, { 24, 50, untouched },
                                      { 26, 20, untouched }, { 20, 100, untouched } } },
        // Anything else: a 16-wide track and a white 16 by 24 thumb centred on the value.
        StyleCase { "plain", true, "plain", { { 13, 20, track }, { 26, 20, track }, { 20, 40, track },
                                              { 20, 48, white }, { 20, 71, white }, { 20, 80, fill },
                                              { 20, 107, fill }, { 11, 60, untouched }, { 28, 60, untouched } } },
        StyleCase { "lower-case l", true, "l", { { 20, 20, track }, { 20, 60, white } } },
        StyleCase { "empty text", true, "", { { 20, 20, track }, { 20, 60, white } } },
        // No property: nothing at all.
        StyleCase { "missing", false, "", { { 13, 20, untouched }, { 26, 20, untouched }, { 20, 60, untouched },
                                            { 26, 100, untouched }, { 15, 60, untouched } } }),
    [] (const testing::TestParamInfo<StyleCase>& info)
    {
        // Test names may hold only letters, digits and underscores, so the hyphen and spaces are
        // dropped and the index is appended: "lower-case l" at index 3 becomes "lowercasel3",
        // "empty text" at index 4 becomes "emptytext4".
        return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzLR").toStdString()
               + std::to_string (info.index);
    });

// Checks the fill at both ends of the travel: a value at the top fills the whole track down to its
// bottom, and a value at the bottom leaves only track colour.
TEST (ZelLookAndFeel, FillCoversTheWholeTrackAtTheTopAndNothingAtTheBottom)
{
    ZelLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.getProperties().set (ZelLookAndFeel::knobTypeProperty, "L");

    // No background fill here, so only the drawn pixels are checked.
    const auto draw = [&] (float position)
    {
        juce::Image image (juce::Image::ARGB, 40, 120, true);
        juce::Graphics g (image);
        lookAndFeel.drawLinearSlider (g, 0, 12, 40, 96, position, position, position, juce::Slider::LinearVertical, slider);
        return image;
    };

    // y 12 is the top of the track area.
    const auto top = draw (12.0f);
    EXPECT_EQ (top.getPixelAt (26, 20).getARGB(), fill);
    EXPECT_EQ (top.getPixelAt (26, 107).getARGB(), fill);

    // y 108 is its bottom: 12 plus the height of 96.
    const auto bottom = draw (108.0f);
    EXPECT_EQ (bottom.getPixelAt (26, 20).getARGB(), track);
    EXPECT_EQ (bottom.getPixelAt (26, 100).getARGB(), track);
    // The pointer reaches 4 pixels beyond the end of the travel.
    EXPECT_EQ (bottom.getPixelAt (15, 111).getARGB(), white);
}
