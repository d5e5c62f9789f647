/*
 * Prints the factory presets in one of three forms: their names alone, one JSON object per line,
 * or an aligned table of name and use. The arguments are parsed and checked first, and usage
 * errors end the command before anything is printed. The JSON lines are assembled by hand from
 * each preset's name, its use, and the id and value pairs that FactoryPresets::settingOf gives.
 * The table pads every name to a single column width, measured over all presets before any line is
 * printed.
 */
#include "cli/PresetsCommand.h"

#include "cli/CommandLine.h"
#include "engine/NumberText.h"
#include "engine/FactoryPresets.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace
{
    const char* const usage =
        "Usage: palnor presets [--names | --json]\n"
        "\n"
        "Lists the factory presets with what each is for. They are whole settings: a parameter a\n"
        "preset does not name is at its default. Hosts list the same presets (the VST3 program\n"
        "list, the LV2 presets), and `palnor process --preset NAME` renders with one; the name is\n"
        "taken without regard to case.\n"
        "\n"
        "  --names               the names alone, one a line\n"
        "  --json                one JSON object a line: the name, its use and every parameter's\n"
        "                        value in its own unit, by parameter id\n"
        "  --help                print this text\n";

    // Our names and uses are plain ASCII; quotes and backslashes are escaped all the same.
    std::string quoted (const char* text)
    {
        // Only the double quote and the backslash get a backslash in front; every other character
        // is copied as it is, so a"b becomes "a\"b" with its surrounding quotes.
        std::string out = "\"";
        for (const auto* c = text; *c != 0; ++c)
        {
            if (*c == '"' || *c == '\\')
                out += '\\';
            out += *c;
        }
        return out + "\"";
    }
}

int PresetsCommand::run (const Arguments& arguments)
{
    static const std::vector<CommandLine::Option> known {
        { "--help", "-h", false }, { "--names", nullptr, false }, { "--json", nullptr, false },
    };
    CommandLine::Parsed parsed;
    if (const auto problem = CommandLine::parse (arguments, known, parsed); problem.isNotEmpty())
        return CommandLine::usageError (name, problem);
    // Only the last occurrence of an option counts, so a later repetition on the command line
    // decides whether it is on.
    const auto isOn = [&parsed] (const char* option) { const auto* given = parsed.last (option); return given != nullptr && given->isOn(); };
    // Help is checked before the operand and --names/--json checks, so --help prints the usage
    // even alongside those mistakes; parse errors still come first.
    if (isOn ("--help"))
    {
        std::cout << usage;
        return 0;
    }
    if (! parsed.operands.empty())
        return CommandLine::usageError (name, "takes no operands");
    if (isOn ("--names") && isOn ("--json"))
        return CommandLine::usageError (name, "give --names or --json, not both");

    const auto& presets = FactoryPresets::all();
    if (isOn ("--names"))
    {
        for (const auto& preset : presets)
            std::cout << preset.name << "\n";
        return 0;
    }
    if (isOn ("--json"))
    {
        for (const auto& preset : presets)
        {
            std::cout << "{\"name\": " << quoted (preset.name) << ", \"use\": " << quoted (preset.use) << ", \"parameters\": {";
            // Starts empty so that the first pair has no leading comma; every later pair is
            // preceded by ", ".
            const char* separator = "";
            for (const auto& [id, value] : FactoryPresets::settingOf (preset))
            {
                std::cout << separator << quoted (id.toRawUTF8()) << ": " << NumberText::format (value);
                separator = ", ";
            }
            std::cout << "}}\n";
        }
        return 0;
    }

    // Two passes: the first finds the longest name, and the second pads each name to that length
    // plus three spaces. With a longest name of 8 characters, every use starts in column 12.
    size_t width = 0;
    for (const auto& preset : presets)
        width = std::max (width, std::strlen (preset.name));
    for (const auto& preset : presets)
        std::cout << juce::String (preset.name).paddedRight (' ', (int) width + 3) << preset.use << "\n";
    return 0;
}
