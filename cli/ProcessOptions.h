#pragma once

#include "cli/Commands.h"
#include "cli/LimiterRenderer.h"

#include <optional>
#include <string>
#include <vector>

// What `palnor process` was asked to do, read from its arguments.
struct ProcessOptions
{
    std::vector<std::string> inputs; // paths as the system takes them
    std::string output;        // -o, for one input
    std::string outputFolder;  // --out-dir, for any number
    LimiterSetting setting;
    std::optional<double> targetLufs;
    int blockSize = 512;
    juce::String bits;         // "16", "24", "32f" or empty for the default
    bool dither = true;
    bool overwrite = false;
    bool quiet = false;
    bool json = false;
    int jobs = 0;              // 0: one per core
    bool help = false;

    // Reads the arguments; parameter values are checked against the parameters' own ranges and
    // a state file is read and decoded. Returns what is wrong, or an empty string.
    juce::String parse (const Arguments& arguments);

    static const char* const usage;
};
