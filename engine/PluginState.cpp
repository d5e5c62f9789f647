#include "engine/PluginState.h"

namespace
{
    // Under the tree's own lock; clears the undo history. Parameters that change notify the host
    // and the processor's parameter callback, which updates the signal path.
    void applyTree (juce::AudioProcessorValueTreeState& tree, const juce::XmlElement& root)
    {
        tree.replaceState (juce::ValueTree::fromXml (root));
    }
}

void PluginState::writeChunk (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination)
{
    destination.reset();
    if (auto xml = tree.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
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
