#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The two text forms of the whole setting and the rule for taking one in.
//   Host chunk: magic "VC2!", little-endian length, the XML on one line, a zero byte.
//   State text: the same XML on several lines with CR LF breaks, for snapshot slots and copy/paste.
namespace PluginState
{
    // Message or host state thread. Replaces the block's contents.
    void writeChunk (juce::AudioProcessorValueTreeState&, juce::MemoryBlock& destination);

    // Host state thread. A chunk that fails any check changes nothing; returns whether it applied.
    bool readChunk (juce::AudioProcessorValueTreeState&, const void* data, int sizeInBytes);

    // Message thread.
    juce::String createStateText (juce::AudioProcessorValueTreeState&);

    // Message thread. Text that does not parse leaves the parameters as they are; returns whether
    // it applied.
    bool applyStateText (juce::AudioProcessorValueTreeState&, const juce::String& stateText);
}
