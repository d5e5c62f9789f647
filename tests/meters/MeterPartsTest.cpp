#include "meters/OutputVU.h"
#include "support/CommaLocale.h"
#include "meters/VULight.h"
#include "meters/VUMarker.h"
#include "ui/Assets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    juce::Image snapshotOf (juce::Component& component, int width, int height)
    {
        component.setBounds (0, 0, width, height);
        return component.createComponentSnapshot (component.getLocalBounds());
    }

    // The colour of every fully covered text pixel; transparent if there is none, or more than one.
    juce::uint32 solidTextColour (const juce::Image& image)
    {
        juce::uint32 found = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255)
                {
                    if (found != 0 && found != pixel.getARGB())
                        return 0;
                    found = pixel.getARGB();
                }
        return found;
    }
}

TEST (VULight, LitAtOrAboveItsThresholdAndDarkOtherwise)
{
    VULight light;
    light.onThreshold = -3.0f;
    light.onColour = juce::Colour (0xff00ff1e);

    const struct { float level; bool lit; } cases[] = {
        { -3.0f, true }, { 0.0f, true }, { -3.0001f, false }, { -92.0f, false },
        { std::numeric_limits<float>::quiet_NaN(), false }, { -std::numeric_limits<float>::infinity(), false },
    };
    for (const auto& c : cases)
    {
        light.checkValue (c.level);
        EXPECT_EQ (light.lit, c.lit) << c.level;
        const auto pixel = snapshotOf (light, 10, 2).getPixelAt (5, 1).getARGB();
        EXPECT_EQ (pixel, c.lit ? 0xff00ff1eu : 0xff141414u) << c.level;
    }
}

TEST (OutputVU, ShowsTheHeldPeakWithOneDecimal)
{
    const struct { float value; const char* text; } cases[] = {
        { -300.0f, "-inf" }, { -92.0f, "-inf" }, { -91.9f, "-91.9db" }, { -3.24f, "-3.2db" },
        { 0.0f, "0.0db" }, { 0.05f, "0.1db" }, { 1.3f, "1.3db" },
    };
    for (const bool commaLocale : { false, true })
    {
        // A host may set a global locale with a decimal comma; the readout keeps its point.
        std::optional<testing_support::ScopedCommaLocale> locale;
        if (commaLocale)
            locale.emplace();
        for (const auto& c : cases)
            EXPECT_EQ (OutputVU::textFor (c.value), juce::String (c.text)) << c.value << (commaLocale ? " comma locale" : "");
    }
}

TEST (OutputVU, WhiteUpToZeroAndLightRedAbove)
{
    const struct { float value; juce::uint32 colour; } cases[] = {
        { -300.0f, 0xffffffff }, { 0.0f, 0xffffffff }, { 0.000001f, 0xffffffff }, { 0.05f, 0xffffa0a0 }, { 4.0f, 0xffffa0a0 },
    };
    for (const auto& c : cases)
    {
        OutputVU readout;
        readout.value = c.value;
        EXPECT_EQ (solidTextColour (snapshotOf (readout, 60, 30)), c.colour) << c.value;
    }
}

TEST (VUMarker, MarksRunFromSixAtTheTopToMinusFifteenWithHeavierZeroTicks)
{
    VUMarker marker (std::make_shared<Assets>());
    const auto image = snapshotOf (marker, 58, 372);

    // Marks 16.1 pixels apart from y 12 (6 dB) down to y 340 (-15 dB); 0 dB at y 108.6.
    const auto spacing = (372.0f - 24.0f - 20.0f) / 21.0f;
    const auto rowOf = [&] (float db) { return 340.0f - (db + 15.0f) * spacing; };

    // The 2-pixel 0 dB tick fully covers the rows on both sides of its line.
    const auto zeroRow = (int) std::floor (rowOf (0.0f));
    EXPECT_EQ (image.getPixelAt (2, zeroRow).getARGB(), 0xff505050u);
    EXPECT_EQ (image.getPixelAt (56, zeroRow).getARGB(), 0xff505050u);

    // The others are thin: visible, but never fully covered.
    for (const auto db : { 6.0f, -1.0f, -15.0f })
    {
        const auto alpha = image.getPixelAt (2, (int) std::floor (rowOf (db))).getAlpha();
        EXPECT_GT (alpha, 0) << db;
        EXPECT_LT (alpha, 255) << db;
    }

    // Nothing between two marks at the edge.
    EXPECT_EQ (image.getPixelAt (2, (int) rowOf (-7.5f)).getAlpha(), 0);
    // Nothing below the lowest mark but its label.
    EXPECT_EQ (image.getPixelAt (2, 360).getAlpha(), 0);
}
