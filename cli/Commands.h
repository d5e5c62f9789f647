#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// A command's arguments as the system passed them: bytes, which need not be UTF-8. Paths stay
// bytes, so that any file can be named; everything shown goes through OutsideText.
using Arguments = std::vector<std::string>;

// A subcommand of `palnor`: its name, a one-line summary for the overview, and its entry point,
// which receives the arguments after the subcommand's name and returns the exit status.
struct Command
{
    const char* name;
    const char* summary;
    int (*run) (const Arguments& arguments);
};

// Every subcommand, in the order `palnor --help` lists them.
const juce::Array<Command>& allCommands();

// Every argument that names a file, in every command: an option with its value, or the
// command's operands ("" as the option). Each goes through the one reader or the one writer of
// user files, and the tests hold each to the same table of hostile paths, so a new one belongs
// here.
struct FileArgument
{
    enum class Role
    {
        audioInput,   // read as audio; never written over
        textInput,    // a small text, read whole
        output,       // written through OutputFile
        outputFolder, // outputs are written into it
    };

    const char* command;
    const char* option;
    Role role;
};

const std::vector<FileArgument>& allFileArguments();
