#pragma once

#include "cli/Commands.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

// `palnor measure`: loudness, sample peak and true peak of audio files, measured to the letter of
// ITU-R BS.1770-4 and EBU R128, or as the plug-in's meter shows it.
namespace MeasureCommand
{
    inline constexpr const char* name = "measure";
    inline constexpr const char* summary = "EBU R128 loudness, sample peak and true peak of audio files";

    int run (const Arguments& arguments);

    // Measures one file to the standard and writes the report `run` prints for it (text, or one
    // JSON line), naming the file `shownName`; returns why the file cannot be measured, or an empty string. Any thread.
    // `progress`, when given, hears the fraction of the file read so far.
    juce::String report (const std::string& path, const juce::String& shownName, bool json, std::ostream& out,
                         const std::function<void (double)>& progress = {});
}
