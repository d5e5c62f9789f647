#include "cli/Commands.h"

#include <iostream>

namespace
{
    void printOverview (std::ostream& out)
    {
        out << "palnor: tools around the Palnor Limiter plug-in\n\n"
               "Usage: palnor COMMAND [ARGUMENTS...]\n"
               "       palnor COMMAND --help\n\n"
               "Commands:\n";
        for (const auto& command : allCommands())
            out << "  " << juce::String (command.name).paddedRight (' ', 12) << command.summary << "\n";
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.isEmpty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")
    {
        printOverview (arguments.isEmpty() ? std::cerr : std::cout);
        return arguments.isEmpty() ? 2 : 0;
    }

    for (const auto& command : allCommands())
    {
        if (arguments[0] == command.name)
        {
            arguments.remove (0);
            return command.run (arguments);
        }
    }

    std::cerr << "palnor: unknown command '" << arguments[0] << "'\n\n";
    printOverview (std::cerr);
    return 2;
}
