/*
 * Holds the two registries that every subcommand is found through: the commands in listing order
 * and the arguments that name files. Both are function-local statics that are built on first call
 * and returned by reference.
 */
#include "cli/Commands.h"

#include "cli/ExampleCommand.h"
#include "cli/MeasureCommand.h"
#include "cli/PresetsCommand.h"
#include "cli/ProcessCommand.h"

// It is declared here without a header, so this signature must match its definition exactly.
int runScreenshotCommand (const Arguments& arguments);

const juce::Array<Command>& allCommands()
{
    static const juce::Array<Command> commands {
        Command { MeasureCommand::name, MeasureCommand::summary, MeasureCommand::run },
        Command { ProcessCommand::name, ProcessCommand::summary, ProcessCommand::run },
        Command { PresetsCommand::name, PresetsCommand::summary, PresetsCommand::run },
        Command { "screenshot", "a picture of the plug-in's window with the meters moving, as PNG", runScreenshotCommand },
        Command { ExampleCommand::name, ExampleCommand::summary, ExampleCommand::run },
    };
    return commands;
}

const std::vector<FileArgument>& allFileArguments()
{
    using Role = FileArgument::Role;
    // An empty option stands for the command's operands, so process, for instance, has four file
    // arguments.
    static const std::vector<FileArgument> arguments {
        { "measure", "", Role::audioInput },
        { "measure", "--csv", Role::output },
        { "process", "", Role::audioInput },
        { "process", "-o", Role::output },
        { "process", "--out-dir", Role::outputFolder },
        { "process", "--state", Role::textInput },
        { "screenshot", "", Role::output },
        { "example", "", Role::output },
    };
    return arguments;
}
