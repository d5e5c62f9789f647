#pragma once

#include "cli/Commands.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The command-line conventions every subcommand follows, in one place: `--name value` and
// `--name=value` alike, `-o value` for the short forms, `--` before operands that start with a
// dash, `-` as an operand, and a switch that also takes `=1`/`=0` (yes/no, true/false, on/off).
// A problem is said in one line that names it and where the help is.
namespace CommandLine
{
    struct Option
    {
        const char* name;          // "--threshold"
        const char* shortName;     // "-o", or nullptr
        bool takesValue;
    };

    struct Given
    {
        std::string name;          // the option's long name, whichever form was used
        std::string value;         // its value; "1" or "0" for a switch
        bool isOn() const { return value == "1"; }
    };

    struct Parsed
    {
        std::vector<Given> options;        // in the order given
        std::vector<std::string> operands; // paths and the like, as bytes

        // The last value given for an option, or nullptr.
        const Given* last (const char* name) const;
        bool has (const char* name) const { return last (name) != nullptr; }
    };

    // Empty when the arguments follow the options; otherwise the problem, for `usageError`.
    juce::String parse (const Arguments&, const std::vector<Option>&, Parsed&);

    // Prints "palnor COMMAND: PROBLEM (palnor COMMAND --help says more)" on stderr and returns
    // the exit status for a usage error, 2.
    int usageError (const char* command, const juce::String& problem);
}
