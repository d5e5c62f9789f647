#include "cli/Commands.h"

#include "cli/MeasureCommand.h"

const juce::Array<Command>& allCommands()
{
    static const juce::Array<Command> commands {
        { MeasureCommand::name, MeasureCommand::summary, MeasureCommand::run },
    };
    return commands;
}
