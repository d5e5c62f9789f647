#include "plugin/Parameters.h"

#include "engine/NumberText.h"

#include <cmath>

namespace
{
    // Parameter version hints, one per release that added parameters (AU hosts need them).
    constexpr int firstVersion = 1;
    constexpr int truePeakVersion = 2;
    constexpr int oversamplingVersion = 3;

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

    std::unique_ptr<juce::AudioParameterFloat> makeParameter (const char* id, const char* name,
                                                             juce::NormalisableRange<float> range,
                                                             float defaultValue,
                                                             juce::AudioParameterFloatAttributes attributes,
                                                             int version = firstVersion)
    {
        return std::make_unique<LocaleFreeFloatParameter> (juce::ParameterID { id, version },
                                                       juce::translate (name),
                                                       range,
                                                       defaultValue,
                                                       attributes);
    }

    juce::AudioParameterFloatAttributes withDecimals (int decimals)
    {
        return juce::AudioParameterFloatAttributes().withStringFromValueFunction (textWithDecimals (decimals));
    }

    juce::AudioParameterFloatAttributes labelledWithUnit (const char* label, const char* unit)
    {
        return juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (textWithUnit (unit));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeParameter (ParameterIds::tubeType, "Tube Type", Range (0.0f, 10.0f, 1.0f), 0.0f, withDecimals (0)));
    layout.add (makeParameter (ParameterIds::activation, "Activation", Range (0.0f, 1000.0f, 0.1f), 0.0f, withDecimals (1)));
    layout.add (makeParameter (ParameterIds::release, "Release", Range (2.0f, 1000.0f, 0.1f), 50.0f,
                               labelledWithUnit ("RELEASE", " ms")));
    layout.add (makeParameter (ParameterIds::threshold, "Envelope Threshold", Range (-15.0f, 6.0f, 0.1f), 0.0f,
                               labelledWithUnit ("THRESHOLD", " db")));
    layout.add (makeParameter (ParameterIds::ceiling, "Ceiling", Range (-15.0f, 6.0f, 0.1f), 0.0f,
                               labelledWithUnit ("CEILING", " db")));
    layout.add (makeParameter (ParameterIds::stereoLink, "Stereo Link", Range (0.0f, 100.0f, 0.1f), 80.0f,
                               labelledWithUnit ("STEREO LINK", " %")));
    layout.add (makeParameter (ParameterIds::peakLink, "Peak Link", Range (0.0f, 100.0f, 0.1f), 80.0f,
                               labelledWithUnit ("PEAK LINK", " %")));
    layout.add (makeParameter (ParameterIds::tubeMakeup, "Tube Makeup Gain", Range (0.0f, 1.0f, 1.0f), 0.0f,
                               withDecimals (0).withLabel ("TUBE MAKEUP GAIN")));
    layout.add (makeParameter (ParameterIds::truePeak, "True Peak", Range (0.0f, 1.0f, 1.0f), 0.0f,
                               withDecimals (0).withLabel ("TRUE PEAK"), truePeakVersion));
    layout.add (std::make_unique<KeepingChoiceParameter> (juce::ParameterID { ParameterIds::oversampling, oversamplingVersion },
                                                          juce::translate ("Saturation Oversampling"), oversamplingChoices, 0,
                                                          juce::AudioParameterChoiceAttributes().withLabel ("OVERSAMPLING")));
    return layout;
}
