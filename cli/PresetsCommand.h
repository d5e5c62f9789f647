#pragma once

#include "cli/Commands.h"

// `palnor presets`: lists the factory presets that `palnor process --preset` takes and hosts list.
namespace PresetsCommand
{
    inline constexpr const char* name = "presets";
    inline constexpr const char* summary = "lists the factory presets, which process --preset takes";

    int run (const Arguments& arguments);
}
