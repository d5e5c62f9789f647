#include "engine/PluginState.h"

namespace
{
    constexpr juce::uint32 chunkMagic = 0x21324356; // "VC2!" in little-endian byte order
    const juce::Identifier parameterType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    // Under the tree's own lock; clears the undo history. Parameters that change notify the host
    // and the processor's parameter callback, which updates the signal path.
    void applyTree (juce::AudioProcessorValueTreeState& tree, const juce::XmlElement& root)
    {
        auto newState = juce::ValueTree::fromXml (root);

        // A state that does not name a parameter leaves it as it is. The parameter tree alone
        // would give such a parameter its default, so it is named here with its current value.
        for (auto* parameter : tree.processor.getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                if (! newState.getChildWithProperty (idProperty, ranged->paramID).isValid())
                {
                    juce::ValueTree child (parameterType);
                    child.setProperty (idProperty, ranged->paramID, nullptr);
                    child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
                    newState.appendChild (child, nullptr);
                }
            }
        }

        tree.replaceState (newState);
    }
}

void PluginState::writeChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination)
{
    destination.reset();
    auto xml = tree.copyState().createXml();
    if (xml == nullptr)
        return;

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
    // Checks the magic number, a positive length, cuts the length to the data present and parses.
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (tree.state.getType().toString()))
        return false;

    applyTree (tree, *xml);
    return true;
}

juce::String PluginState::createStateText (juce::AudioProcessorValueTreeState& tree)
{
    auto xml = tree.copyState().createXml();
    if (xml == nullptr)
        return {};

    juce::MemoryOutputStream stream (2048);
    xml->writeTo (stream, juce::XmlElement::TextFormat().withoutHeader());
    return stream.toUTF8();
}

bool PluginState::applyStateText (juce::AudioProcessorValueTreeState& tree, const juce::String& stateText)
{
    auto xml = juce::XmlDocument::parse (stateText);
    if (xml == nullptr)
        return false;

    applyTree (tree, *xml);
    return true;
}
