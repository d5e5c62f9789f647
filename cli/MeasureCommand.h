#pragma once

#include <juce_core/juce_core.h>

// `palnor measure`: loudness and sample peak of audio files, measured as the plug-in's meter does.
namespace MeasureCommand
{
    inline constexpr const char* name = "measure";
    inline constexpr const char* summary = "EBU R128 loudness and sample peak of audio files";

    int run (const juce::StringArray& arguments);
}
