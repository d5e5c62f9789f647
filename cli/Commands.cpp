#include "cli/Commands.h"

const juce::Array<Command>& allCommands()
{
    static const juce::Array<Command> commands {
    };
    return commands;
}
