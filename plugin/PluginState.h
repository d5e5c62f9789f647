#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/StateDecoder.h"

// The two text forms of the whole setting and the parameter tree's side of taking one in; the
// text is decoded, and the parameters' values found, by engine/StateDecoder.h, which the command
// line reads states with too.
//   Host chunk: magic "VC2!", little-endian length, the XML on one line, a zero byte.
//   State text: the same XML on several lines with CR LF breaks, for snapshot slots and copy/paste.
//
// Both are written with a point for the decimal mark whatever locale the host has set. Both are
// read as hostile input: a state comes from a file on disk that may be damaged or made to harm.
// A text longer than `maximumStateBytes` is refused before it is parsed; the XML parser (expat)
// keeps no recursion and expands no entities; a document type declaration is refused. A state
// is taken in only if it is well-formed XML whose root is `zel_palnor` (in any case). Then:
//   - a PARAM child names a parameter by `id` and gives its plain `value`;
//   - a value that is not a finite number (missing, "abc", "nan", "inf") leaves the parameter
//     as it was; of several children for one parameter the last value that reads counts;
//   - a value out of range is clamped and snapped to the step before it reaches the parameter,
//     and only the parameter's own value is stored in the tree, so nothing out of range is ever
//     written out again;
//   - a parameter the state does not name keeps its value, except one added after the first
//     release (`parametersAddedLater`), which takes its default: such a state predates it;
//   - PARAM children with other ids stay in the tree and are written out again, without any
//     attribute whose name is not plain ASCII, unless the state written with them would be
//     longer than `maximumStateBytes`; other elements and anything nested deeper are dropped.
// A refused state changes nothing.
namespace PluginState
{
    inline constexpr int maximumStateBytes = StateDecoder::maximumStateBytes;

    // Message or host state thread. Replaces the block's contents.
    void writeChunk (juce::AudioProcessorValueTreeState&, juce::MemoryBlock& destination);

    // Host state thread. Checks the magic number and a positive stored length, reads the XML from
    // the stored length or the data present, whichever is shorter, up to a first zero byte; the
    // bytes after it (the framework's own data in some formats) are ignored. Returns whether the
    // state was taken in.
    bool readChunk (juce::AudioProcessorValueTreeState&, const void* data, int sizeInBytes);

    // Message thread.
    juce::String createStateText (juce::AudioProcessorValueTreeState&);

    // Message thread. Returns whether the text was taken in.
    bool applyStateText (juce::AudioProcessorValueTreeState&, const juce::String& stateText);
}
