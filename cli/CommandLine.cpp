/*
 * Splits a subcommand's arguments into options and operands against a table of known options, and
 * prints usage errors. parse makes one pass in which anything without a leading dash, a lone '-',
 * and everything after '--' become operands. Only long options may split at '=', so a short option
 * always takes its value from the next argument.
 */
#include "cli/CommandLine.h"

#include "engine/OutsideText.h"

#include <iostream>

namespace
{
    const CommandLine::Option* find (const std::vector<CommandLine::Option>& options, const std::string& name)
    {
        for (const auto& option : options)
            if (name == option.name || (option.shortName != nullptr && name == option.shortName))
                return &option;
        return nullptr;
    }

    // A switch's value after "=": on or off, or nothing where it is neither.
    const char* switchValue (const std::string& text)
    {
        for (const auto* on : { "1", "yes", "true", "on" })
            if (text == on)
                return "1";
        for (const auto* off : { "0", "no", "false", "off" })
            if (text == off)
                return "0";
        // Any other text, including nothing after '=', is refused.
        return nullptr;
    }
}

namespace CommandLine
{
    const Given* Parsed::last (const char* name) const
    {
        // The search runs from the end, so with '--seconds 5 --seconds 9' the value 9 wins.
        for (auto given = options.rbegin(); given != options.rend(); ++given)
            if (given->name == name)
                return &*given;
        return nullptr;
    }

    juce::String parse (const Arguments& arguments, const std::vector<Option>& known, Parsed& parsed)
    {
        bool optionsEnded = false;
        for (size_t i = 0; i < arguments.size(); ++i)
        {
            const auto& argument = arguments[i];
            // Requiring two characters keeps '-' and an empty argument as operands.
            if (optionsEnded || argument.size() < 2 || argument[0] != '-')
            {
                parsed.operands.push_back (argument);
                continue;
            }
            if (argument == "--")
            {
                optionsEnded = true;
                continue;
            }

            // The split is at the first '=', so a value may contain more '=' signs, and '-o=x' is
            // looked up whole and rejected as unknown.
            const auto equals = argument.rfind ("--", 0) == 0 ? argument.find ('=') : std::string::npos;
            const auto name = argument.substr (0, equals);
            const auto* option = find (known, name);
            if (option == nullptr)
                return "unknown option '" + OutsideText::decode (name) + "'";

            if (! option->takesValue)
            {
                const char* value = "1";
                // A bare switch records "1"; '--help=no' records "0".
                if (equals != std::string::npos && (value = switchValue (argument.substr (equals + 1))) == nullptr)
                    return juce::String (option->name) + " is a switch: it takes no value, or =1 or =0, not '"
                         + OutsideText::decode (argument.substr (equals + 1)) + "'";
                parsed.options.push_back ({ option->name, value });
                continue;
            }

            if (equals != std::string::npos)
            {
                parsed.options.push_back ({ option->name, argument.substr (equals + 1) });
                continue;
            }
            if (i + 1 >= arguments.size())
                return juce::String (option->name) + " needs a value";
            // The next argument becomes the value even when it starts with a dash, as in
            // '--seconds -5'.
            parsed.options.push_back ({ option->name, arguments[++i] });
        }
        return {};
    }

    int usageError (const char* command, const juce::String& problem)
    {
        std::cerr << "palnor " << command << ": " << problem << " (palnor " << command << " --help says more)\n";
        return 2;
    }
}
