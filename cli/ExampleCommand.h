#pragma once

#include "cli/Commands.h"

#include <juce_audio_basics/juce_audio_basics.h>

// `palnor example`: writes the programme the README's examples use, so that every example can
// be run as written: 40 s of stereo at 44.1 kHz, a chord pad with bass and noise hits, quiet for
// its first 8 s, as music that a limiter has work on. The same bytes on every machine.
namespace ExampleCommand
{
    inline constexpr const char* name = "example";
    inline constexpr const char* summary = "writes the example programme the README's commands use";

    int run (const Arguments& arguments);

    // The programme itself, for tests.
    juce::AudioBuffer<float> makeProgramme (double sampleRate, double seconds);
}
