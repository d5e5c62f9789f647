#pragma once

#include <juce_core/juce_core.h>

// A subcommand of `palnor`: its name, a one-line summary for the overview, and its entry point,
// which receives the arguments after the subcommand's name and returns the exit status.
struct Command
{
    const char* name;
    const char* summary;
    int (*run) (const juce::StringArray& arguments);
};

// Every subcommand, in the order `palnor --help` lists them.
const juce::Array<Command>& allCommands();
