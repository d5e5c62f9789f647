#include "cli/Commands.h"
#include "engine/OutsideText.h"

#include <iostream>
#include <sys/resource.h>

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
    // `process -j` keeps an input and an output open per job, up to 1024 jobs: more than the
    // usual soft limit of descriptors, which the hard limit allows raising.
    rlimit files {};
    if (getrlimit (RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        files.rlim_cur = files.rlim_max;
        setrlimit (RLIMIT_NOFILE, &files);
    }

    // Kept as bytes: a file name need not be UTF-8, and must still open.
    Arguments arguments (argv + (argc > 0 ? 1 : 0), argv + argc);

    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")
    {
        printOverview (arguments.empty() ? std::cerr : std::cout);
        return arguments.empty() ? 2 : 0;
    }

    for (const auto& command : allCommands())
    {
        if (arguments[0] == command.name)
        {
            arguments.erase (arguments.begin());
            return command.run (arguments);
        }
    }

    std::cerr << "palnor: unknown command '" << OutsideText::decode (arguments[0]) << "'\n\n";
    printOverview (std::cerr);
    return 2;
}
