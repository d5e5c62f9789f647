#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support
{
    // The tests that hold a component to a recorded table record it again, instead of checking,
    // while PALNOR_WRITE_GOLDEN is set.
    bool isRecordingGolden();

    // A recorded table: one line a case, its number first, then its fields, then "  #" and a
    // description for the reader; lines that start with '#' are comments. Fails unless the file
    // holds exactly the cases 0 to numCases - 1, each once and with `numFields` fields after its
    // number; `fields` gets those fields by case.
    ::testing::AssertionResult readGoldenTable (const char* path, int numCases, int numFields,
                                                std::map<int, std::vector<std::string>>& fields);

    // FNV-1a over the bits of floats, so that any change of the arithmetic changes the hash.
    struct FloatBitsHash
    {
        std::uint64_t value = 1469598103934665603ull;

        void add (float);
    };

    // Sixteen hex digits, as the tables hold hashes.
    std::string toHex (std::uint64_t);
}
