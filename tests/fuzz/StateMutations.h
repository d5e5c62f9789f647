#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace state_fuzzing
{
    // How a mutated input reaches the plug-in: as a host chunk (setStateInformation) or as a
    // pasted state text (the editor's paste and snapshot path).
    enum class Path { chunk, text };

    using MutationSink = std::function<void (const char* kind, std::string_view bytes, Path)>;

    // Derives a fixed sequence of damaged and hostile inputs from real saved states, the same on
    // every run: bit flips and byte changes at every position, truncation at every length,
    // lengths lying about the data, damaged framework data after the chunk, junk, wrong roots,
    // renamed attributes, values of the wrong type, out of range, non-finite or duplicated,
    // very deep and very large XML, and seeded random stacks of those. `chunks` are whole host
    // chunks, `texts` state texts; `randomStacks` random ones follow the systematic ones.
    void forEachMutation (const std::vector<std::string>& chunks, const std::vector<std::string>& texts,
                          int randomStacks, const MutationSink& use);

    // Magic, stored length, text, zero byte.
    std::string makeChunk (std::string_view text, long long storedLength);
    std::string makeChunk (std::string_view text);
}
