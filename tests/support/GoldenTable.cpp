/*
 * Reads and checks recorded golden tables, and supplies the FNV-1a float hash and the fixed-width
 * hex text the tables hold. readGoldenTable splits lines into fields by case number. Both text
 * paths imbue the classic locale, so a comma locale set by a test cannot change them.
 */
#include "support/GoldenTable.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>

namespace testing_support
{
    bool isRecordingGolden()
    {
        // Any value, even an empty one, turns recording on.
        return std::getenv ("PALNOR_WRITE_GOLDEN") != nullptr;
    }

    ::testing::AssertionResult readGoldenTable (const char* path, int numCases, int numFields,
                                                std::map<int, std::vector<std::string>>& fields)
    {
        std::ifstream in (path);
        if (! in.good())
            return ::testing::AssertionFailure() << "cannot read " << path;

        fields.clear();
        for (std::string line; std::getline (in, line);)
        {
            if (line.empty() || line[0] == '#')
                continue;

            // When there is no "  #", find gives npos and substr keeps the whole line.
            std::istringstream words (line.substr (0, line.find ("  #")));
            words.imbue (std::locale::classic());
            int index = -1;
            // A line without a leading number leaves index at -1, which the case count checks
            // below then reject.
            words >> index;
            auto& caseFields = fields[index];
            if (! caseFields.empty())
                return ::testing::AssertionFailure() << path << " holds case " << index << " twice";
            for (std::string word; words >> word;)
                caseFields.push_back (word);
            if ((int) caseFields.size() != numFields)
                return ::testing::AssertionFailure() << path << ": case " << index << " has " << caseFields.size()
                                                     << " fields, not " << numFields;
        }

        for (int index = 0; index < numCases; ++index)
            if (fields.count (index) == 0)
                return ::testing::AssertionFailure() << "the table and the test disagree on the cases: " << path
                                                     << " has no case " << index;
        // All cases 0 to numCases - 1 were found above, so a larger map means extra numbers such
        // as -1 or numCases.
        if ((int) fields.size() != numCases)
            return ::testing::AssertionFailure() << "the table and the test disagree on the cases: " << path << " holds "
                                                 << fields.size() << ", the test makes " << numCases;
        return ::testing::AssertionSuccess();
    }

    void FloatBitsHash::add (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        // Bytes go lowest first, each XORed in and then multiplied by the 64-bit FNV prime.
        for (int byte = 0; byte < 4; ++byte)
        {
            value ^= (bits >> (8 * byte)) & 0xffu;
            value *= 1099511628211ull;
        }
    }

    std::string toHex (std::uint64_t value)
    {
        std::ostringstream text;
        text.imbue (std::locale::classic());
        // Zero-padded to sixteen digits, so 255 gives "00000000000000ff".
        text << std::hex << std::setw (16) << std::setfill ('0') << value;
        return text.str();
    }
}
