/*
 * Entry point of the command-line tool: raises the open-file limit, then hands the first argument
 * to the matching command from allCommands, which gets the rest. Usage errors exit with 2, version
 * and overview requests with 0, and otherwise the command's own return value is the exit status.
 */
#include "cli/Commands.h"
#include "engine/OutsideText.h"
#include "engine/Version.h"

#include <iostream>
#include <sys/resource.h>

namespace
{
    void printOverview (std::ostream& out)
    {
        out << "palnor " << Version::text() << ": tools around the Palnor Limiter plug-in\n\n"
               "Usage: palnor COMMAND [ARGUMENTS...]\n"
               "       palnor COMMAND --help      (or: palnor help COMMAND)\n"
               "       palnor --version\n\n"
               "Commands:\n";
        for (const auto& command : allCommands())
            out << "  " << juce::String (command.name).paddedRight (' ', 12) << command.summary << "\n";
    }

    const Command* findCommand (const std::string& name)
    {
        for (const auto& command : allCommands())
            if (name == command.name)
                return &command;
        return nullptr;
    }

    int unknownCommand (const std::string& name)
    {
        std::cerr << "palnor: unknown command '" << OutsideText::decode (name) << "' (palnor --help lists them)\n";
        return 2;
    }
}

int main (int argc, char* argv[])
{
    // `process -j` keeps an input and an output open per job, up to 1024 jobs: more than the
    // usual soft limit of descriptors, which the hard limit allows raising.
    rlimit files {};
    // Only the soft limit is raised, up to the hard one; if either call fails the tool runs on
    // with the old limit.
    if (getrlimit (RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        files.rlim_cur = files.rlim_max;
        setrlimit (RLIMIT_NOFILE, &files);
    }

    // Kept as bytes: a file name need not be UTF-8, and must still open.
    Arguments arguments (argv + (argc > 0 ? 1 : 0), argv + argc);

    if (arguments.empty())
    {
        printOverview (std::cerr);
        return 2;
    }
    if (arguments[0] == "--version" || arguments[0] == "-V")
    {
        std::cout << "palnor " << Version::text() << "\n";
        return 0;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")
    {
        // Plain --help or -h, and a bare "help", print the overview; "--help X" also prints it,
        // since only "help X" asks about a command.
        if (arguments.size() < 2 || arguments[0] != "help")
        {
            printOverview (std::cout);
            return 0;
        }
        const auto* command = findCommand (arguments[1]);
        // Help for a command is that command run with --help as its only argument.
        return command != nullptr ? command->run ({ "--help" }) : unknownCommand (arguments[1]);
    }

    const auto* command = findCommand (arguments[0]);
    if (command == nullptr)
        return unknownCommand (arguments[0]);
    // The command sees its arguments without its own name.
    arguments.erase (arguments.begin());
    return command->run (arguments);
}
