/*
 * Checks the NumberText helpers. serialise must match juce::var's text for every parameter value
 * and still write a point under a comma locale. format must write a point in any locale. read and
 * readLeading must parse whole and leading numbers, comma decimals included.
 */
#include "engine/NumberText.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>

using testing_support::ScopedCommaLocale;

TEST (NumberText, serialisesEveryParameterValueAsTheFrameworkDoesInTheClassicLocale)
{
    // Saved states keep the framework's exact text: every value a parameter can hold, and
    // magnitudes on either side of each of its notation rules.
    std::vector<double> values { 0.0, -0.0, 1.0e-5, -1.0e-5, 1.5e-6, 1.0e6, -2.5e7, 999999.9, 123456.7, 0.5,
                                 0.05, 0.005, 0.0005, 3.0e38, 1.0e-300, 2147483648.0, -2147483649.5 };
    DynamicsAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // The step count is the range's span over its interval, rounded; a range of 0 to 100 with
        // interval 0.5 gives 200 steps. Each step becomes a plain value through convertFrom0to1,
        // so every value the parameter can hold is checked.
        const auto steps = juce::roundToInt ((ranged->getNormalisableRange().end - ranged->getNormalisableRange().start)
                                             / ranged->getNormalisableRange().interval);
        for (int step = 0; step <= steps; ++step)
            values.push_back (ranged->convertFrom0to1 ((float) step / (float) steps));
    }

    // juce::var's own text is the reference here, taken before the comma locale is set.
    for (const auto value : values)
        ASSERT_EQ (NumberText::serialise (value), juce::var (value).toString()) << value;

    ScopedCommaLocale commaLocale;
    EXPECT_EQ (NumberText::serialise (1000.0), "1000.0");
    // The float 12.3f widened to double is written to 16 significant digits, not as 12.3.
    EXPECT_EQ (NumberText::serialise ((double) 12.3f), "12.30000019073486");
    EXPECT_EQ (NumberText::serialise (0.0), "0.0");
    EXPECT_EQ (NumberText::serialise (-7.5), "-7.5");
}

TEST (NumberText, formatsWithAPointWhateverTheLocale)
{
    // With 0 decimals the cases expect up to six significant digits in the style of %g, so 1234567
    // reads 1.23457e+06; with 1 decimal they expect exactly one place.
    const struct { double value; int decimals; const char* text; } cases[] = {
        { 50.0, 0, "50" }, { 12.3, 0, "12.3" }, { -0.1, 0, "-0.1" }, { 1000.0, 0, "1000" },
        { 1234567.0, 0, "1.23457e+06" }, { 1000.0, 1, "1000.0" }, { 250.5, 1, "250.5" }, { 2.0, 0, "2" },
    };

    for (const bool commaLocale : { false, true })
    {
        // The comma locale lives in the optional only during the second pass.
        std::optional<ScopedCommaLocale> locale;
        if (commaLocale)
            locale.emplace();
        for (const auto& c : cases)
            EXPECT_EQ (NumberText::format (c.value, c.decimals), c.text) << c.value << (commaLocale ? " comma locale" : "");
    }
}

TEST (NumberText, readsWholeNumbersStrictlyAndLeadingNumbersOfTypedTexts)
{
    // Where both separators appear, the cases take the last one as the decimal mark, and repeated
    // points, as in 1.000.000, as grouping. Non-finite words and an overflowing exponent give no
    // value from either function.
    const struct { const char* text; std::optional<double> whole, leading; } cases[] = {
        { "50.0", 50.0, 50.0 },
        { " -7.5 ", -7.5, -7.5 },
        { "12.30000019073486", 12.30000019073486, 12.30000019073486 },
        { "1.5e+07", 1.5e7, 1.5e7 },
        { "+3", 3.0, 3.0 },
        { ".5", 0.5, 0.5 },
        // Written by a host with a German locale, or typed there.
        { "12,3", 12.3, 12.3 },
        { "1.000,0", 1000.0, 1000.0 },
        { "1,000.5", 1000.5, 1000.5 },
        { "1.000.000", 1.0e6, 1.0e6 },
        { "-0,09999942779541016", -0.09999942779541016, -0.09999942779541016 },
        { "12,3 ms", std::nullopt, 12.3 },
        { "50 ms", std::nullopt, 50.0 },
        { "1e", std::nullopt, 1.0 },
        { "", std::nullopt, std::nullopt },
        { "abc", std::nullopt, std::nullopt },
        { "nan", std::nullopt, std::nullopt },
        { "-inf", std::nullopt, std::nullopt },
        { "1e999", std::nullopt, std::nullopt },
        { "0x10", std::nullopt, 0.0 },
        { ".", std::nullopt, std::nullopt },
        { "-", std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (NumberText::read (c.text), c.whole);
        // readLeading stops at the first character that cannot continue the number, so a unit, a
        // bare exponent mark or the x of 0x10 is dropped, while read rejects such texts outright.
        EXPECT_EQ (NumberText::readLeading (c.text), c.leading);
    }
}
