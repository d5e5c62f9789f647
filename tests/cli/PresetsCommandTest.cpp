/*
 * Tests the --preset option of ProcessOptions and the presets command run through the CLI harness.
 * The parse helper fails the test on any parse problem and returns the resulting parameter map.
 * That map is compared with the setting of a factory preset after changing the given options. The
 * presets command is checked for its names-only listing, its full listing and its refusal of two
 * formats at once.
 */
#include "cli/ProcessOptions.h"
#include "engine/FactoryPresets.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "support/CliHarness.h"

#include <gtest/gtest.h>

namespace
{
    std::map<juce::String, float> parse (const Arguments& arguments)
    {
        ProcessOptions options;
        const auto problem = options.parse (arguments);
        EXPECT_TRUE (problem.isEmpty()) << problem;
        return options.setting.parameters;
    }
}

// `--preset` gives a whole setting, every parameter included; the options given beside it win
// wherever they stand, and a loudness target leaves the threshold to its search.
TEST (PresetOption, givesEveryParameterAndTheOptionsGivenWinInAnyOrder)
{
    DynamicsAudioProcessor processor;
    const auto* loud = FactoryPresets::find ("Loud Master");
    ASSERT_NE (loud, nullptr);
    std::map<juce::String, float> expected;
    for (const auto& [id, value] : FactoryPresets::settingOf (*loud))
        expected[id] = value;
    // The preset has to set every one of the processor's parameters, with no gaps.
    ASSERT_EQ (expected.size(), (size_t) processor.getParameters().size());

    // Preset names match without regard to case, as this lowercase form and the uppercase form
    // below show.
    EXPECT_EQ (parse ({ "in.wav", "-o", "out.wav", "--preset", "loud master" }), expected);

    auto withCeiling = expected;
    withCeiling[ParameterIds::ceiling] = -4.0f;
    withCeiling[ParameterIds::truePeak] = 1.0f;
    // --ceiling given before --preset still wins, and --true-peak on its own sets 1.0.
    EXPECT_EQ (parse ({ "in.wav", "-o", "out.wav", "--ceiling", "-4", "--preset", "Loud Master", "--true-peak" }), withCeiling);
    EXPECT_EQ (parse ({ "in.wav", "-o", "out.wav", "--true-peak", "--preset=LOUD MASTER", "--ceiling=-4" }), withCeiling);

    auto targeted = expected;
    // With a loudness target the threshold is left unset, to be found by the search.
    targeted.erase (ParameterIds::threshold);
    EXPECT_EQ (parse ({ "in.wav", "-o", "out.wav", "--preset", "Loud Master", "--target-lufs", "-14" }), targeted);
}

TEST (PresetsCommand, listsEveryPresetByNameAloneOrWithItsSetting)
{
    testing_support::ScratchDirectory scratch;
    const auto& presets = FactoryPresets::all();

    const auto names = testing_support::runPalnor ({ "presets", "--names" }, scratch);
    EXPECT_EQ (names.exitCode, 0);
    juce::StringArray expected;
    for (const auto& preset : presets)
        expected.add (preset.name);
    // Names come out one per line, in the order of FactoryPresets::all.
    EXPECT_EQ (juce::StringArray::fromLines (names.out.trimEnd()), expected);

    const auto listed = testing_support::runPalnor ({ "presets" }, scratch);
    EXPECT_EQ (listed.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (listed.out.trimEnd());
    ASSERT_EQ (lines.size(), (int) presets.size());
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_TRUE (lines[(int) i].startsWith (presets[i].name)) << lines[(int) i];
        EXPECT_TRUE (lines[(int) i].endsWith (presets[i].use)) << lines[(int) i];
    }

    // Asking for both formats is a usage error, with exit code 2.
    const auto refused = testing_support::runPalnor ({ "presets", "--names", "--json" }, scratch);
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_TRUE (refused.err.startsWith ("palnor presets: give --names or --json, not both")) << refused.err;
}
