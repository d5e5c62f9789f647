/*
 * Runs each candidate state through a live processor and reports the first rule it breaks as text,
 * or an empty string. tryChunk and tryText both pass through tryInput, which snapshots the full
 * state text, applies the input, then checks the parameters, the refusal rule, the written state
 * for accepted input, and finally one processed block. The processor, the buffer and the block
 * counter persist between inputs, so each check runs on the state that every earlier input left
 * behind.
 */
#include "fuzz/StateProbe.h"

#include "plugin/Parameters.h"
#include "plugin/PluginState.h"

#include <cmath>

namespace state_fuzzing
{
    StateProbe::StateProbe()
    {
        // A 48 kHz rate with a 64-sample block; checkOutput's test signal repeats every 48
        // samples, which is 1 kHz at this rate.
        processor.prepareToPlay (48000.0, block.getNumSamples());
    }

    juce::String StateProbe::currentText()
    {
        return PluginState::createStateText (processor.valueTreeState);
    }

    std::string StateProbe::tryChunk (const void* data, size_t numBytes)
    {
        // The byte count is narrowed to int for readChunk.
        return tryInput ([&] { return PluginState::readChunk (processor.valueTreeState, data, (int) numBytes); });
    }

    std::string StateProbe::tryText (const juce::String& text)
    {
        return tryInput ([&] { return PluginState::applyStateText (processor.valueTreeState, text); });
    }

    template <typename Apply>
    std::string StateProbe::tryInput (Apply&& apply)
    {
        // Taken before apply so that a refused input can be compared against the exact state it
        // found.
        const auto before = currentText();
        const auto accepted = apply();

        // Parameters are checked first, whether the input was accepted or refused.
        if (auto broken = checkParameters(); ! broken.empty())
            return broken;

        if (! accepted && currentText() != before)
            return "a refused input changed the state";

        if (accepted)
            if (auto broken = checkWrittenState(); ! broken.empty())
                return broken;

        // Every input ends with one processed block, accepted or not.
        return checkOutput();
    }

    std::string StateProbe::checkParameters()
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto& range = ranged->getNormalisableRange();
            // The raw value is in plain units, so it is compared with the range's start and end
            // directly; the first parameter outside them is the one reported.
            const auto plain = processor.valueTreeState.getRawParameterValue (ranged->paramID)->load();
            if (! std::isfinite (plain) || plain < range.start || plain > range.end)
                return "parameter " + ranged->paramID.toStdString() + " holds " + juce::String (plain).toStdString();
        }
        return {};
    }

    std::string StateProbe::checkWrittenState()
    {
        juce::MemoryBlock written;
        processor.getStateInformation (written);

        // The text is what lies between the first 8 bytes and the last byte; a 108-byte block
        // gives 99 characters.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (written.getData()) + 8,
                                                                 (int) written.getSize() - 9));
        if (xml == nullptr)
            return "the written state is not XML";

        for (auto* child : xml->getChildIterator())
        {
            auto* parameter = processor.valueTreeState.getParameter (child->getStringAttribute ("id"));
            // Children whose id names no parameter are skipped.
            if (parameter == nullptr)
                continue;
            const auto& range = parameter->getNormalisableRange();
            const auto text = child->getStringAttribute ("value");
            const auto value = text.getDoubleValue();
            // The character test rejects spellings such as "nan" or "inf", and the range test
            // catches values like "1e999" that parse to infinity.
            if (! text.containsOnly ("0123456789.-e+") || value < range.start || value > range.end)
                return "the written state holds " + parameter->paramID.toStdString() + "=\"" + text.toStdString() + "\"";
        }

        const auto setting = currentText();
        // The state is read back into the same processor, so an unchanged state text means the
        // write and the read agree.
        if (! PluginState::readChunk (processor.valueTreeState, written.getData(), (int) written.getSize()))
            return "the written state is refused";
        if (currentText() != setting)
            return "the written state reads back to another setting";
        return {};
    }

    // One 64-sample block: a loud sine with a spike far beyond any real audio in it, so the
    // limiter works at its threshold and past it.
    std::string StateProbe::checkOutput()
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // blocksProcessed keeps the phase running across blocks: sample 0 of the second block
            // uses index 64.
            const auto phase = 2.0 * juce::MathConstants<double>::pi * (double) (blocksProcessed * block.getNumSamples() + i) / 48.0;
            // Channel 1 carries the negated signal.
            const auto sample = i == 17 ? 1.0e6f : 4.0f * (float) std::sin (phase);
            block.setSample (0, i, sample);
            block.setSample (1, i, -sample);
        }
        ++blocksProcessed;
        processor.processBlock (block, midi);

        const auto saturationOff = processor.valueTreeState.getRawParameterValue (ParameterIds::activation)->load() == 0.0f;
        // The ceiling is converted from decibels to linear gain; -6 dB gives about 0.501.
        const auto ceiling = std::pow (10.0f, processor.valueTreeState.getRawParameterValue (ParameterIds::ceiling)->load() / 20.0f);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto sample = block.getSample (ch, i);
                if (! std::isfinite (sample))
                    return "a non-finite output sample";
                if (saturationOff && std::abs (sample) > ceiling * 1.00001f)
                    return "an output sample of " + juce::String (sample).toStdString() + " above the ceiling";
            }
        return {};
    }
}
