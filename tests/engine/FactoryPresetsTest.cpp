#include "plugin/DynamicsAudioProcessor.h"
#include "engine/FactoryPresets.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

// The table is the presets' one definition; a value off its parameter's range or grid would be
// changed silently on the way to every format, so it is caught here.
TEST (FactoryPresets, eachNamesKnownParametersWithValuesOnTheirGridAndDefaultComesFirst)
{
    DynamicsAudioProcessor processor;
    const auto& presets = FactoryPresets::all();
    ASSERT_GT (presets.size(), 1u);
    EXPECT_STREQ (presets.front().name, "Default");
    EXPECT_TRUE (presets.front().values.empty());

    std::set<juce::String> names;
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (juce::String (preset.name).toLowerCase()).second) << "names differ only in case";
        EXPECT_EQ (FactoryPresets::find (juce::String (preset.name).toUpperCase()), &preset);
        for (const auto& value : preset.values)
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.valueTreeState.getParameter (value.parameterId));
            ASSERT_NE (parameter, nullptr) << value.parameterId;
            EXPECT_NEAR (parameter->getNormalisableRange().snapToLegalValue (value.plainValue), value.plainValue, 1.0e-4f)
                << value.parameterId;
        }
    }
    EXPECT_EQ (FactoryPresets::find ("no such preset"), nullptr);
}

// A program is a whole setting: whatever the plug-in held before (here every parameter moved off
// its default), each parameter ends at the preset's value or, where the preset does not name it,
// at its default, as a parameter added after the table was written must.
TEST (FactoryPresets, aProgramChangeSetsEveryParameterToThePresetOrItsDefault)
{
    DynamicsAudioProcessor processor;
    const auto& presets = FactoryPresets::all();
    ASSERT_EQ (processor.getNumPrograms(), (int) presets.size());

    for (int index = 0; index < processor.getNumPrograms(); ++index)
    {
        const auto& preset = presets[(size_t) index];
        SCOPED_TRACE (preset.name);
        EXPECT_EQ (processor.getProgramName (index), preset.name);

        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.77f : 0.13f);
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), index);

        for (auto* parameter : processor.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            auto expected = ranged.convertFrom0to1 (ranged.getDefaultValue());
            for (const auto& value : preset.values)
                if (ranged.paramID == value.parameterId)
                    expected = value.plainValue;
            EXPECT_NEAR (testing_support::getPlain (processor, ranged.paramID.toRawUTF8()), expected, 1.0e-4f) << ranged.paramID;
        }
    }

    // Out of range, nothing changes.
    processor.setCurrentProgram (1);
    const auto held = processor.getParameters()[3]->getValue();
    for (const auto index : { -1, processor.getNumPrograms(), 1 << 30 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 1);
        EXPECT_EQ (processor.getParameters()[3]->getValue(), held);
        EXPECT_EQ (processor.getProgramName (index), "");
    }
}

// The signal path follows a program change at once, as it follows a loaded state: the
// processor's cached values are the preset's.
TEST (FactoryPresets, theSignalPathTakesTheProgramsValues)
{
    DynamicsAudioProcessor processor;
    const auto broadcast = std::find_if (FactoryPresets::all().begin(), FactoryPresets::all().end(),
                                         [] (const auto& preset) { return juce::String (preset.name) == "Broadcast Safety"; });
    ASSERT_NE (broadcast, FactoryPresets::all().end());
    processor.setCurrentProgram ((int) (broadcast - FactoryPresets::all().begin()));
    EXPECT_TRUE (processor.engine.truePeakOn.load());
    EXPECT_NEAR (processor.engine.ceilingGain.load(), std::pow (10.0f, -2.0f / 20.0f), 1.0e-6f);
    EXPECT_NEAR (processor.engine.releaseMs.load(), 150.0f, 1.0e-4f);

    processor.setCurrentProgram (0);
    EXPECT_FALSE (processor.engine.truePeakOn.load());
    EXPECT_EQ (processor.engine.ceilingGain.load(), 1.0f);
}
