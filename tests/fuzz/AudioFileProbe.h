#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace file_fuzzing
{
    // Hands one whole file to the audio file reader through a path, as a user's file would be
    // (an in-memory file, so that no disk is worn), then reads and measures it as `measure`
    // does. Returns what broke a rule (a refusal without a reason, a figure that is not finite),
    // or an empty string; memory faults are the sanitizer's to report.
    std::string tryAudioFile (const std::uint8_t* data, std::size_t size);
}
