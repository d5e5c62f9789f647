#include "plugin/PluginState.h"

#include "engine/NumberText.h"
#include "engine/StateDecoder.h"
#include "plugin/Parameters.h"

#include <algorithm>

namespace
{
    constexpr juce::uint32 chunkMagic = 0x21324356; // "VC2!" in little-endian byte order
    const juce::Identifier parameterType { StateDecoder::parameterElement }, idProperty { StateDecoder::idAttribute },
        valueProperty { StateDecoder::valueAttribute };

    //==============================================================================
    float currentPlainValue (const juce::RangedAudioParameter& parameter)
    {
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    std::unique_ptr<juce::XmlElement> toXml (const juce::ValueTree&);

    // The longer of a state's two written forms, the one-line chunk and the multi-line text.
    size_t writtenSize (const juce::ValueTree& state)
    {
        const auto xml = toXml (state);
        juce::MemoryOutputStream chunkText, stateText;
        xml->writeTo (chunkText, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        xml->writeTo (stateText, juce::XmlElement::TextFormat().withoutHeader());
        return std::max (chunkText.getDataSize() + 9, stateText.getDataSize());
    }

    // Under the tree's own lock; clears the undo history. Parameters that change notify the host
    // and the processor's parameter callback, which updates the signal path. The values come from
    // the decoder's rules; the tree keeps, besides, the children it does not know.
    void apply (juce::AudioProcessorValueTreeState& tree, const StateDecoder::ParsedState& parsed)
    {
        const auto& table = parameterTable();
        std::vector<float> held;
        for (const auto& definition : table)
            held.push_back (currentPlainValue (*tree.getParameter (definition.id)));
        const auto values = StateDecoder::valuesAfter (parsed, held);

        const auto knownChild = [&] (size_t index)
        {
            juce::ValueTree child (parameterType);
            child.setProperty (idProperty, juce::String (table[index].id), nullptr);
            child.setProperty (valueProperty, values[index], nullptr);
            return child;
        };

        // The parameters in the order the state first names them, then those it does not name,
        // in the tree's order.
        juce::ValueTree newState (tree.state.getType());
        for (const auto& child : parsed.children)
        {
            const auto* id = child.find (StateDecoder::idAttribute);
            if (child.type != parameterType.toString() || id == nullptr)
                continue;

            const auto* definition = findParameter (*id);
            if (definition == nullptr)
            {
                juce::ValueTree unknown (parameterType);
                for (const auto& [name, value] : child.attributes)
                    unknown.setProperty (name, value, nullptr);
                newState.appendChild (unknown, nullptr);
            }
            else if (! newState.getChildWithProperty (idProperty, *id).isValid())
            {
                newState.appendChild (knownChild ((size_t) (definition - table.data())), nullptr);
            }
        }

        for (size_t i = 0; i < table.size(); ++i)
            if (! newState.getChildWithProperty (idProperty, juce::String (table[i].id)).isValid())
                newState.appendChild (knownChild (i), nullptr);

        // Whatever is written must read back. Children kept for other ids could make a written
        // state longer than any state may be (their characters written escaped, their lines
        // indented); they are then dropped, as a real state holds a few short ones.
        if (writtenSize (newState) > (size_t) PluginState::maximumStateBytes)
            for (int i = newState.getNumChildren(); --i >= 0;)
                if (tree.getParameter (newState.getChild (i)[idProperty].toString()) == nullptr)
                    newState.removeChild (i, nullptr);

        // Once handed over, the tree belongs to the framework's timer too, which reads it under a
        // lock of its own; the values the parameters end up holding go into an unshared copy,
        // handed over in turn.
        auto settledState = newState.createCopy();
        tree.replaceState (newState);

        // A parameter that rounds a value to one it already holds does not tell the tree; the tree
        // would then keep the value as given and write it out again. It keeps the parameter's own.
        bool anySettled = false;
        for (auto* parameter : tree.processor.getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                auto child = settledState.getChildWithProperty (idProperty, ranged->paramID);
                const auto held = tree.getRawParameterValue (ranged->paramID)->load();
                if ((float) child.getProperty (valueProperty) != held)
                {
                    child.setProperty (valueProperty, held, nullptr);
                    anySettled = true;
                }
            }
        }

        if (anySettled)
            tree.replaceState (settledState);
    }

    bool applyText (juce::AudioProcessorValueTreeState& tree, const char* text, size_t numBytes)
    {
        const auto parsed = StateDecoder::read (text, numBytes);
        if (! parsed)
            return false;

        apply (tree, *parsed);
        return true;
    }

    //==============================================================================
    // The tree's own conversion to XML writes doubles through the host's locale ("50,0").
    std::unique_ptr<juce::XmlElement> toXml (const juce::ValueTree& node)
    {
        auto xml = std::make_unique<juce::XmlElement> (node.getType());

        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            const auto& value = node.getProperty (name);

            // A host can set a parameter to NaN; such a value is left out, and the parameter then
            // keeps whatever value it has when the state is read back.
            if (value.isDouble() && ! std::isfinite ((double) value))
                continue;

            xml->setAttribute (name, value.isDouble() ? NumberText::serialise ((double) value) : value.toString());
        }

        for (const auto& child : node)
            xml->addChildElement (toXml (child).release());

        return xml;
    }
}

void PluginState::writeChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination)
{
    destination.reset();
    const auto xml = toXml (tree.copyState());

    // One line, no XML declaration, then a zero byte; the length is the chunk size minus 9.
    juce::MemoryOutputStream out (destination, false);
    out.writeInt ((int) chunkMagic);
    out.writeInt (0);
    xml->writeTo (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
    out.writeByte (0);
    out.flush();

    const auto length = (juce::uint32) (destination.getSize() - 9);
    auto* lengthBytes = static_cast<juce::uint8*> (destination.getData()) + 4;
    for (int i = 0; i < 4; ++i)
        lengthBytes[i] = (juce::uint8) (length >> (8 * i));
}

bool PluginState::readChunk (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (juce::ByteOrder::littleEndianInt (bytes) != chunkMagic || storedLength <= 0)
        return false;

    // The text ends at a first zero byte, as it did when the framework read it into a string.
    const auto* text = bytes + 8;
    const auto* end = std::find (text, text + std::min (sizeInBytes - 8, storedLength), '\0');
    return applyText (tree, text, (size_t) (end - text));
}

juce::String PluginState::createStateText (juce::AudioProcessorValueTreeState& tree)
{
    juce::MemoryOutputStream stream (2048);
    toXml (tree.copyState())->writeTo (stream, juce::XmlElement::TextFormat().withoutHeader());
    return stream.toUTF8();
}

bool PluginState::applyStateText (juce::AudioProcessorValueTreeState& tree, const juce::String& stateText)
{
    return applyText (tree, stateText.toRawUTF8(), stateText.getNumBytesAsUTF8());
}
