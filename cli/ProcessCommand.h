#pragma once

#include "cli/Commands.h"

#include <juce_core/juce_core.h>

// `palnor process`: renders audio files through the plug-in's processor, with the plug-in's
// parameters or a copied state, optionally to a loudness target, and measures what it wrote.
namespace ProcessCommand
{
    inline constexpr const char* name = "process";
    inline constexpr const char* summary = "renders audio files through the limiter, optionally to a loudness target";

    int run (const Arguments& arguments);
}
