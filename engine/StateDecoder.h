#pragma once

#include "engine/ParameterTable.h"

#include <optional>
#include <utility>
#include <vector>

// The one decoder of saved states, and the rules for taking one in, in plain parameter values:
// the plug-in's parameter tree and the command line both read states through it. The forms a
// state is written in, and the tree's side of taking one in, belong to the plug-in
// (plugin/PluginState.h).
//
// A state is read as hostile input: it comes from a file on disk that may be damaged or made to
// harm. A text longer than `maximumStateBytes` is refused before it is parsed; the XML parser
// (expat) keeps no recursion and expands no entities; a document type declaration is refused. A
// state is taken in only if it is well-formed XML whose root is `stateRootName` (in any case).
namespace StateDecoder
{
    // Ten times a full state in either form: a written state is a few hundred bytes.
    inline constexpr int maximumStateBytes = 4096;

    // The root element of every saved state.
    inline constexpr const char* stateRootName = "zel_palnor";

    inline constexpr const char* parameterElement = "PARAM";
    inline constexpr const char* idAttribute = "id";
    inline constexpr const char* valueAttribute = "value";

    // A state as parsed: the root's children's names and attributes (those with plain ASCII
    // names). Nothing deeper is kept, so no later step walks a structure the text could make
    // arbitrarily deep.
    struct ParsedState
    {
        struct Child
        {
            juce::String type;
            std::vector<std::pair<juce::String, juce::String>> attributes;

            // The attribute's value, or null.
            const juce::String* find (const char* name) const;
        };

        std::vector<Child> children;
    };

    // Any thread. The state in `numBytes` bytes of UTF-8, or nothing if it is refused.
    std::optional<ParsedState> read (const char* text, size_t numBytes);

    // Any thread. Every parameter's plain value, in `parameterTable`'s order, once `state` is
    // taken in over the values `held` (in the same order):
    //   - a PARAM child names a parameter by `id` and gives its plain `value`;
    //   - a value that is not a finite number (missing, "abc", "nan", "inf") leaves the parameter
    //     as it was; of several children for one parameter the last value that reads counts;
    //   - a value out of range is clamped and snapped as the parameter snaps it;
    //   - a parameter the state does not name keeps its value, except one added after the first
    //     release (`parametersAddedLater`), which takes its default: such a state predates it.
    std::vector<float> valuesAfter (const ParsedState& state, const std::vector<float>& held);

    // Every parameter's default, in `parameterTable`'s order, as the parameter holds it.
    std::vector<float> defaultValues();
}
