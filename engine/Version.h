#pragma once

// The product's version, as `project()` in CMakeLists.txt sets it for every binary: the command
// line, the window and the plug-in formats (which the framework gives the same number) all show it.
namespace Version
{
    // "0.1.0". Any thread.
    const char* text() noexcept;
}
