#include "cli/Commands.h"

#include "cli/MeasureCommand.h"
#include "cli/ProcessCommand.h"

int runScreenshotCommand (const juce::StringArray& arguments);

const juce::Array<Command>& allCommands()
{
    static const juce::Array<Command> commands {
        Command { MeasureCommand::name, MeasureCommand::summary, MeasureCommand::run },
        Command { ProcessCommand::name, ProcessCommand::summary, ProcessCommand::run },
        Command { "screenshot", "a picture of the plug-in's window with the meters moving, as PNG", runScreenshotCommand },
    };
    return commands;
}
