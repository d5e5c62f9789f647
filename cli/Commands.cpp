#include "cli/Commands.h"

int runScreenshotCommand (const juce::StringArray& arguments);

const juce::Array<Command>& allCommands()
{
    static const juce::Array<Command> commands {
        { "screenshot", "writes a picture of the plug-in's window, with the meters moving, as PNG", runScreenshotCommand },
    };
    return commands;
}
