#include "plugin/Parameters.h"

#include "engine/NumberText.h"

#include <cmath>

namespace
{
    // Typed texts (a host's parameter field, a knob's text box) read with a point or a comma for
    // the decimal mark whatever the host's locale; a text that does not start with a finite
    // number leaves the value as it was instead of giving 0 or NaN.
    class LocaleFreeFloatParameter : public juce::AudioParameterFloat
    {
    public:
        using juce::AudioParameterFloat::AudioParameterFloat;

    private:
        float getValueForText (const juce::String& text) const override
        {
            const auto plain = NumberText::readLeading (text);
            if (! plain)
                return static_cast<const juce::AudioProcessorParameter*> (this)->getValue();

            const auto& limits = getNormalisableRange();
            return convertTo0to1 ((float) juce::jlimit ((double) limits.start, (double) limits.end, *plain));
        }
    };

    // A typed choice reads whatever the case ("4X" is 4x); a text that names none leaves the
    // value as it was, as the numbers do, instead of falling to the first choice.
    class KeepingChoiceParameter : public juce::AudioParameterChoice
    {
    public:
        using juce::AudioParameterChoice::AudioParameterChoice;

    private:
        float getValueForText (const juce::String& text) const override
        {
            const auto index = choices.indexOf (text.trim(), true);
            if (index < 0)
                return static_cast<const juce::AudioProcessorParameter*> (this)->getValue();
            return convertTo0to1 ((float) index);
        }
    };

    // The unit-suffixed texts ignore the host's maximum length: the numbers are short anyway.
    // They show the value on its 0.1 step: snapping leaves float residue (-0.1 is stored as
    // -0.0999994), which six significant digits would otherwise print.
    auto textWithUnit (const char* unit)
    {
        return [unit] (float value, int /*maximumLength*/)
        {
            return NumberText::format (std::round (value * 10.0f) / 10.0f) + unit;
        };
    }

    // The framework's own text for a parameter without a text function (as many decimals as the
    // step needs, cut to the host's maximum length), but with a point in every locale.
    auto textWithDecimals (int decimals)
    {
        return [decimals] (float value, int maximumLength)
        {
            const auto text = NumberText::format (value, decimals);
            return maximumLength > 0 ? text.substring (0, maximumLength) : text;
        };
    }

    juce::AudioParameterFloatAttributes attributesOf (const ParameterDefinition& definition)
    {
        const auto text = definition.unit != nullptr ? std::function<juce::String (float, int)> (textWithUnit (definition.unit))
                                                     : std::function<juce::String (float, int)> (textWithDecimals (definition.decimals));
        auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (text);
        return definition.label != nullptr ? attributes.withLabel (definition.label) : attributes;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterDefinition& definition)
    {
        const juce::ParameterID id { definition.id, definition.version };
        if (definition.isChoice())
            return std::make_unique<KeepingChoiceParameter> (id, juce::translate (definition.name), *definition.choices,
                                                             (int) definition.defaultValue,
                                                             juce::AudioParameterChoiceAttributes().withLabel (definition.label));
        return std::make_unique<LocaleFreeFloatParameter> (id, juce::translate (definition.name), definition.range(),
                                                           definition.defaultValue, attributesOf (definition));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& definition : parameterTable())
        layout.add (makeParameter (definition));
    return layout;
}
