/*
 * Checks, through a DynamicsAudioProcessor and the JUCE parameter objects it exposes, what a host
 * sees of the parameters: their order, ranges and defaults, and their text conversions both ways,
 * also under a locale that writes decimal commas. Further tests send a NaN through
 * setValueNotifyingHost and check that the processed sine stays finite and limited and that the
 * saved chunk holds no non-finite text. Others check that the parameter table's snap gives the
 * same bits as the host's parameter, and that parameter changes reach the engine's cached atomic
 * values. The last test covers the processor's host-facing answers and which bus layouts it
 * accepts. Each test builds its own processors, so no state carries from one test to the next.
 */
#include "editor/CreateEditor.h"
#include "plugin/DynamicsAudioProcessor.h"
#include "engine/FactoryPresets.h"
#include "plugin/Parameters.h"
#include "support/CommaLocale.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
    // One expected row of the host table; the floats are plain values in the parameter's own units
    // and are compared exactly against its NormalisableRange.
    struct ParameterRow
    {
        const char* id;
        const char* name;
        const char* label;
        // interval is the step: 1.0 for switches and choices, 0.1 for continuous controls.
        float start, end, interval, defaultValue;
        // The exact string getCurrentValueAsText must return: the unit texts drop a trailing zero
        // ("50 ms"), while activation's unitless text keeps one decimal ("0.0").
        const char* defaultText;
    };

    // The host-facing table, in host order.
    const ParameterRow expectedParameters[] = {
        { "tube_type", "Tube Type", "", 0.0f, 10.0f, 1.0f, 0.0f, "0" },
        { "activation", "Activation", "", 0.0f, 1000.0f, 0.1f, 0.0f, "0.0" },
        { "release", "Release", "RELEASE", 2.0f, 1000.0f, 0.1f, 50.0f, "50 ms" },
        { "threshold", "Envelope Threshold", "THRESHOLD", -15.0f, 6.0f, 0.1f, 0.0f, "0 db" },
        { "ceiling", "Ceiling", "CEILING", -15.0f, 6.0f, 0.1f, 0.0f, "0 db" },
        { "stereo_link", "Stereo Link", "STEREO LINK", 0.0f, 100.0f, 0.1f, 80.0f, "80 %" },
        { "peak_link", "Peak Link", "PEAK LINK", 0.0f, 100.0f, 0.1f, 80.0f, "80 %" },
        { "tube_makeup", "Tube Makeup Gain", "TUBE MAKEUP GAIN", 0.0f, 1.0f, 1.0f, 0.0f, "0" },
        { "true_peak", "True Peak", "TRUE PEAK", 0.0f, 1.0f, 1.0f, 0.0f, "0" },
        { "oversampling", "Saturation Oversampling", "OVERSAMPLING", 0.0f, 2.0f, 1.0f, 0.0f, "Off" },
    };
}

TEST (Parameters, hostSeesTheParametersInOrderWithRangesDefaultsAndTexts)
{
    DynamicsAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The count is asserted first so the loop below cannot index past the expected table when a
    // parameter is added or removed.
    ASSERT_EQ (parameters.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = expectedParameters[i];
        SCOPED_TRACE (row.id);
        // The cast yields nullptr for a parameter that is not a RangedAudioParameter, and
        // ASSERT_NE then ends the test instead of dereferencing it.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        // 100 is the longest name the host asks for; every expected name is shorter, so none is
        // cut.
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), row.label);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        // Skew 1 without symmetric skew makes the mapping linear: convertTo0to1 (v) is (v - start)
        // / (end - start), so release 50 ms maps to 48 / 998.
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is read back through the current normalised value, so this also checks that
        // construction left every parameter at its default.
        EXPECT_EQ (parameter->convertFrom0to1 (parameter->getValue()), row.defaultValue);
        EXPECT_EQ (parameter->getCurrentValueAsText(), row.defaultText);
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (parameter->isAutomatable());
    }
}

TEST (Parameters, valueToTextUsesShortestNumberAndUnit)
{
    DynamicsAudioProcessor processor;
    struct Case { const char* id; float plain; const char* text; };
    const Case cases[] = {
        { "release", 50.0f, "50 ms" },
        { "release", 12.3f, "12.3 ms" },
        { "release", 1000.0f, "1000 ms" },
        { "threshold", -0.1f, "-0.1 db" },
        { "ceiling", -15.0f, "-15 db" },
        { "stereo_link", 80.0f, "80 %" },
        { "peak_link", 33.3f, "33.3 %" },
        { "activation", 250.5f, "250.5" },
        { "tube_type", 2.0f, "2" },
        { "tube_makeup", 1.0f, "1" },
        { "activation", 1000.0f, "1000.0" },
        { "oversampling", 0.0f, "Off" },
        { "oversampling", 2.0f, "4x" },
    };

    // The same texts in a host whose locale writes "12,3" and "1.000,0".
    for (const bool commaLocale : { false, true })
    {
        // The guard is emplaced only in the second pass and is destroyed when that iteration ends,
        // so the first pass runs under the unchanged locale.
        std::optional<testing_support::ScopedCommaLocale> locale;
        if (commaLocale)
            locale.emplace();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.plain) + (commaLocale ? " comma locale" : ""));
            auto* parameter = processor.valueTreeState.getParameter (c.id);
            // The text is made from a normalised value, so the plain value goes to 0..1 and back
            // before it is formatted; 12.3 must still come out as "12.3 ms" despite float
            // rounding.
            EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.plain), 100), c.text);
        }
    }

    // The unit texts ignore the host's maximum length; the framework's own texts are cut to it.
    auto* release = processor.valueTreeState.getParameter ("release");
    // With a maximum length of 2, the unit text "50 ms" stays whole, while activation's "250.5" is
    // cut to its first two characters, "25".
    EXPECT_EQ (release->getText (release->convertTo0to1 (50.0f), 2), "50 ms");
    auto* activation = processor.valueTreeState.getParameter ("activation");
    EXPECT_EQ (activation->getText (activation->convertTo0to1 (250.5f), 2), "25");
}

TEST (Parameters, textToValueReadsTheLeadingNumber)
{
    DynamicsAudioProcessor processor;
    struct Case { const char* id; const char* text; float plain; };
    const Case cases[] = {
        { "release", "12.5 ms", 12.5f },
        { "release", "50 ms", 50.0f },
        { "release", "12.5", 12.5f },
        { "threshold", "-3.2 db", -3.2f },
        { "stereo_link", "55 %", 55.0f },
        { "activation", "999.9", 999.9f },
        // A comma is a decimal mark when typed, and either mark may separate thousands.
        { "release", "12,3 ms", 12.3f },
        { "threshold", "-3,2 db", -3.2f },
        { "release", "1.000,0 ms", 1000.0f },
        { "activation", "1,000.0", 1000.0f },
        { "activation", "2000", 1000.0f },
        { "release", "+1e2", 100.0f },
        // The oversampling's choices by name, in either case.
        { "oversampling", "4x", 2.0f },
        { "oversampling", "2X", 1.0f },
        { "oversampling", " off ", 0.0f },
    };

    for (const bool commaLocale : { false, true })
    {
        std::optional<testing_support::ScopedCommaLocale> locale;
        if (commaLocale)
            locale.emplace();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.text) + (commaLocale ? " comma locale" : ""));
            auto* parameter = processor.valueTreeState.getParameter (c.id);
            // getValueForText gives a normalised value and setting it snaps to the interval, so
            // "2000" for activation ends at the range end 1000 and "+1e2" for release at 100.
            parameter->setValueNotifyingHost (parameter->getValueForText (c.text));
            // FLOAT_EQ allows a few ULPs because values such as 12.3 and -3.2 have no exact float.
            EXPECT_FLOAT_EQ (testing_support::getPlain (processor, c.id), c.plain);
        }
    }
}

TEST (Parameters, typedTextWithoutAFiniteNumberLeavesTheValue)
{
    DynamicsAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        // 0.3 is a normalised value set first, so an unchanged result can be told apart from a
        // fall back to the default or to zero.
        parameter->setValueNotifyingHost (0.3f);
        // None of these starts with a finite number: "1e999" overflows a float, "." and "-" hold
        // no digit and "ms 12" starts with a unit.
        for (const auto* text : { "", "abc", "ms 12", "nan", "inf", "-inf", "1e999", ".", "-" })
            EXPECT_EQ (parameter->getValueForText (text), parameter->getValue()) << parameter->getName (100) << ": " << text;
    }
}

TEST (Parameters, aHostsNaNLeavesTheSignalPathAndTheSavedStateAsTheyWere)
{
    // (An infinite normalised value is clamped to the range's end by the parameter itself.)
    using namespace testing_support;
    for (auto* id : { ParameterIds::ceiling, ParameterIds::threshold, ParameterIds::release, ParameterIds::stereoLink,
                      ParameterIds::peakLink, ParameterIds::activation, ParameterIds::tubeType, ParameterIds::tubeMakeup,
                      ParameterIds::oversampling })
    {
        SCOPED_TRACE (id);
        // A fresh processor for each id, so each run sees only one NaN parameter.
        DynamicsAudioProcessor processor;
        // setValueNotifyingHost takes a normalised value, so this is a host sending NaN in place
        // of a value between 0 and 1.
        processor.valueTreeState.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

        processor.prepareToPlay (48000.0, 512);
        // Two channels of one second at 48 kHz, a 1 kHz sine of amplitude 4, which peaks at about
        // +12 dBFS (20 log10 4).
        auto buffer = makeSine (2, 48000, 48000.0, 1000.0, 4.0f);
        processInBlocks (processor, buffer, 512);
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // ASSERT stops at the first non-finite sample, so the peak is never taken over a
                // NaN.
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
            }
        // A peak of at most 1 shows the limiting still works; a peak above 0.9 shows the output
        // was not silenced.
        EXPECT_LE (peak, 1.0f + 1.0e-6f);
        EXPECT_GT (peak, 0.9f);

        // The value is left out of the saved state, so a reload keeps what the other has.
        juce::MemoryBlock chunk;
        processor.getStateInformation (chunk);
        DynamicsAudioProcessor other;
        other.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_TRUE (std::isfinite (getPlain (other, id)));
        // Case is ignored, so "NaN", "-inf" and "Infinity" written anywhere in the chunk are all
        // caught.
        EXPECT_FALSE (chunk.toString().containsIgnoreCase ("nan"));
        EXPECT_FALSE (chunk.toString().containsIgnoreCase ("inf"));
    }
}

// The command line snaps its values through the parameter table, without a parameter tree; a
// render is bit-identical to the plug-in's in a host only if every value snaps to the same bits
// as a host's setting of the parameter: steps, half-steps, the choice's ties, the ends and beyond.
TEST (Parameters, theTableSnapsEveryValueToTheBitsTheHostsParameterHolds)
{
    DynamicsAudioProcessor processor;
    // Table and processor must hold equally many parameters, since each table entry is looked up
    // by id below.
    ASSERT_EQ ((size_t) processor.getParameters().size(), parameterTable().size());

    for (const auto& definition : parameterTable())
    {
        SCOPED_TRACE (definition.id);
        auto* parameter = processor.valueTreeState.getParameter (definition.id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (definition.snap (definition.defaultValue), parameter->convertFrom0to1 (parameter->getDefaultValue()));

        // The span is computed in double so the 1001 sample points are placed without float
        // rounding.
        const auto span = (double) definition.maximum - definition.minimum;
        // Values far beyond both ends, half-steps such as 0.05 and 49.95 that lie midway between
        // 0.1 steps, and 0.5, 1.5 and 2.5 that tie between whole steps of a choice.
        std::vector<double> values { -1.0e40, -1000.5, 1.0e40, 0.5, 1.5, 2.5, -0.05, -0.15, 0.05, 0.15, 0.25, 49.95, 50.05, 5.55, -6.05 };
        for (int i = 0; i <= 1000; ++i)
            values.push_back (definition.minimum + span * i / 1000.0 + 0.0123 * (i % 7));

        for (const auto value : values)
        {
            // A host can only send values in range, so the parameter gets the clamped float while
            // snap gets the raw double; both must still agree.
            const auto clamped = (float) juce::jlimit ((double) definition.minimum, (double) definition.maximum, value);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (clamped));
            const auto held = processor.valueTreeState.getRawParameterValue (definition.id)->load();
            // EXPECT_EQ compares floats exactly, so the table's snap and the atomic the parameter
            // writes must hold the same bits.
            EXPECT_EQ (definition.snap (value), held) << "for " << value;
        }
    }
    // An unknown id gives nullptr rather than some other entry.
    EXPECT_EQ (findParameter ("no_such_parameter"), nullptr);
}

TEST (Parameters, parameterChangesUpdateTheCachedWorkingValues)
{
    using testing_support::setPlain;
    DynamicsAudioProcessor processor;

    // Defaults before any change: what the parameters' defaults give.
    EXPECT_EQ (processor.engine.stereoLinkAmount.load(), 0.8f);
    // Link amounts are the percentage divided by 100: the default 80 % gives 0.8, and 25 % gives
    // 0.25 further down.
    EXPECT_EQ (processor.engine.peakLinkAmount.load(), 0.8f);
    // With tube_makeup at its default of 0 the makeup gain is exactly unity.
    EXPECT_EQ (processor.engine.makeupGain.load(), 1.0f);
    for (const auto& follower : processor.engine.envelopes)
        EXPECT_EQ (follower.releaseCoefficient.load(), EnvelopeFollower::releaseCoefficientFor (50.0f));

    // Release 2 ms: the coefficient is defined at 44.1 kHz whatever the host's rate.
    processor.prepareToPlay (96000.0, 256);
    // Set after preparing at 96 kHz, so a coefficient derived from the host's rate would differ
    // from the 44.1 kHz one expected.
    setPlain (processor, ParameterIds::release, 2.0f);
    for (const auto& follower : processor.engine.envelopes)
        EXPECT_EQ (follower.releaseCoefficient.load(), (float) std::pow (0.01, 1.0 / (44100.0 * 2.0 * 0.001)));
    processor.prepareToPlay (48000.0, 64);
    // Preparing again at 48 kHz leaves the coefficient unchanged; the index 3 also needs at least
    // four followers.
    EXPECT_EQ (processor.engine.envelopes[3].releaseCoefficient.load(), (float) std::pow (0.01, 1.0 / 88.2));

    setPlain (processor, ParameterIds::threshold, -6.0f);
    // -6 dB gives 10^(-0.3), about 0.501.
    EXPECT_EQ (processor.engine.thresholdGain.load(), (float) std::pow (10.0, -6.0 / 20.0));
    // inverseThreshold must be the float reciprocal of the stored float gain, bit for bit.
    EXPECT_EQ (processor.engine.inverseThreshold.load(), 1.0f / processor.engine.thresholdGain.load());
    setPlain (processor, ParameterIds::ceiling, -1.5f);
    // The -1.5f is widened to double before dividing; -1.5 is exact in float, so the result
    // matches a double computation.
    EXPECT_EQ (processor.engine.ceilingGain.load(), (float) std::pow (10.0, (double) -1.5f / 20.0));
    setPlain (processor, ParameterIds::stereoLink, 25.0f);
    EXPECT_EQ (processor.engine.stereoLinkAmount.load(), 0.25f);
}

TEST (Parameters, makeupGainFollowsCurveMixAndSwitch)
{
    using testing_support::setPlain;
    struct Case { float tubeType, activation, makeupSwitch, expected; };
    // Tube types 0 and 7 give the same gain as type 2; activation 100 gives the full curve gain,
    // 50 an even mix with unity, e.g. (0.5 * 1.5576 + 0.5) * 0.986, about 1.261; activation 0
    // gives 0.986 alone, and with the switch off the gain is exactly 1.
    const Case cases[] = {
        { 1.0f, 100.0f, 1.0f, 1.55759609f * 0.986f },
        { 2.0f, 100.0f, 1.0f, 1.31303525f * 0.986f },
        { 0.0f, 100.0f, 1.0f, 1.31303525f * 0.986f },
        { 7.0f, 100.0f, 1.0f, 1.31303525f * 0.986f },
        { 1.0f, 0.0f, 1.0f, 0.986f },
        { 1.0f, 50.0f, 1.0f, (0.5f * 1.55759609f + 0.5f) * 0.986f },
        { 1.0f, 100.0f, 0.0f, 1.0f },
        { 2.0f, 1000.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tubeType) + " " + juce::String (c.activation) + " " + juce::String (c.makeupSwitch));
        DynamicsAudioProcessor processor;
        // The switch is set before the type and activation, so the gain must be recomputed on each
        // of these changes, not only when the switch moves.
        setPlain (processor, ParameterIds::tubeMakeup, c.makeupSwitch);
        setPlain (processor, ParameterIds::tubeType, c.tubeType);
        setPlain (processor, ParameterIds::activation, c.activation);
        EXPECT_EQ (processor.engine.makeupGain.load(), c.expected);
    }
}

TEST (Parameters, hostFacingAnswers)
{
    // This processor gets the editor factory; the one further down gets none, which decides
    // hasEditor.
    DynamicsAudioProcessor processor { createPalnorEditor };
    EXPECT_EQ (processor.getName(), "Palnor Limiter");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    // One program per factory preset, with program 0 current and named "Default".
    EXPECT_EQ (processor.getNumPrograms(), (int) FactoryPresets::all().size());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_TRUE (processor.hasEditor());
    // The window comes from the factory the formats hand over; without one there is none to ask for.
    DynamicsAudioProcessor windowless;
    EXPECT_FALSE (windowless.hasEditor());
    // Without a factory no editor is created, even when asked for one.
    EXPECT_EQ (windowless.createEditorIfNeeded(), nullptr);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    // Only mono to mono and stereo to stereo are accepted; mixed widths, 5.1 and disabled buses
    // are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        // One input and one output bus, as a host proposes them, built fresh for each case.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
