/*
 * Checks that the command line's LimiterRenderer::valuesOf matches the plug-in itself. For each
 * case a DynamicsAudioProcessor takes the same state text through PluginState::applyStateText and
 * the same single values through its parameters. Every value valuesOf returns, taken in
 * parameterTable order, must then equal the tree's raw value exactly. A second test feeds texts
 * that applyStateText rejects, and a single value with an unknown id, and expects valuesOf to fill
 * its refusal string.
 */
#include "cli/LimiterRenderer.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/PluginState.h"

#include <gtest/gtest.h>

// The command line takes a setting in without the plug-in's parameter tree; a render matches the
// plug-in's in a host only if every parameter ends up with the bits the tree's parameter holds
// after the same state text and the same single values.
TEST (LimiterRenderer, aSettingGivesEveryParameterTheValueThePluginsParameterHolds)
{
    // PALNOR_STATE_FILES is a path the build defines; the saved settings text found there is the
    // state of the first two cases.
    const auto settingsFile = juce::File (PALNOR_STATE_FILES).getChildFile ("settings.txt");
    ASSERT_TRUE (settingsFile.existsAsFile());
    const auto savedSettings = settingsFile.loadFileAsString();

    struct Case
    {
        const char* name;
        juce::String stateText;
        std::map<juce::String, float> parameters;
    };
    const Case cases[] = {
        { "a state written before True Peak and the oversampling existed", savedSettings, {} },
        { "the same with single values over it, off their steps and out of range", savedSettings,
          { { "threshold", -6.04f }, { "release", 5000.0f }, { "oversampling", 1.5f }, { "true_peak", 0.7f } } },
        { "values off their steps, beyond a float's range, unreadable and repeated (the last readable counts)",
          "<ZEL_PALNOR><PARAM id=\"ceiling\" value=\"-0.05\"/><PARAM id=\"activation\" value=\"1e40\"/>"
          "<PARAM id=\"release\" value=\"abc\"/><PARAM id=\"oversampling\" value=\"0.5\"/><PARAM id=\"oversampling\" value=\"nan\"/>"
          "<PARAM id=\"true_peak\" value=\"1\"/><PARAM id=\"unknown\" value=\"3\"/><OTHER id=\"threshold\" value=\"-9\"/></ZEL_PALNOR>",
          {} },
        { "single values alone", {}, { { "stereo_link", 33.33f }, { "tube_type", 9.6f }, { "peak_link", -1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DynamicsAudioProcessor processor;
        // An empty state text leaves the processor at its defaults, as a setting with no text
        // does; every non-empty text here must be accepted.
        if (c.stateText.isNotEmpty())
            ASSERT_TRUE (PluginState::applyStateText (processor.valueTreeState, c.stateText));
        for (const auto& [id, value] : c.parameters)
        {
            // Single values go on after the state text, so they win over it; convertTo0to1 turns
            // each plain value into the normalised form that setValueNotifyingHost takes.
            auto* parameter = processor.valueTreeState.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::String refusal;
        const auto values = LimiterRenderer::valuesOf ({ c.stateText, c.parameters }, refusal);
        EXPECT_TRUE (refusal.isEmpty()) << refusal;
        const auto& table = parameterTable();
        // One value per parameterTable entry, in its order, each equal to the tree's value bit for
        // bit rather than merely close.
        ASSERT_EQ (values.size(), table.size());
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ (values[i], processor.valueTreeState.getRawParameterValue (table[i].id)->load()) << table[i].id;
    }
}

TEST (LimiterRenderer, aSettingThePluginRefusesIsRefused)
{
    // Rejected texts: another root element, an unclosed tag, a document type declaration, and a
    // body of 5000 characters.
    const juce::String refused[] = { "<other_plugin><PARAM id=\"ceiling\" value=\"-3\"/></other_plugin>", "<zel_palnor><PARAM",
                                     "<!DOCTYPE zel_palnor><zel_palnor/>", "<zel_palnor>" + juce::String::repeatedString ("x", 5000) + "</zel_palnor>" };
    for (const auto& text : refused)
    {
        DynamicsAudioProcessor processor;
        EXPECT_FALSE (PluginState::applyStateText (processor.valueTreeState, text));
        juce::String refusal;
        LimiterRenderer::valuesOf ({ text, {} }, refusal);
        EXPECT_TRUE (refusal.isNotEmpty()) << text.substring (0, 40);
    }

    juce::String refusal;
    // A single value whose id the table lacks is refused by name, even with no state text.
    LimiterRenderer::valuesOf ({ {}, { { "no_such_parameter", 1.0f } } }, refusal);
    EXPECT_TRUE (refusal.contains ("no_such_parameter"));
}
