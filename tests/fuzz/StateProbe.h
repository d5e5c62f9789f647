#pragma once

#include "plugin/DynamicsAudioProcessor.h"

#include <string>

namespace state_fuzzing
{
    // A processor that takes in one saved state or pasted text after another and checks, after
    // each, what no input may break:
    //   - every parameter finite and within its range;
    //   - a refused input changes nothing (the whole state text is as before);
    //   - a state taken in is written out with finite, in-range values only, and that written
    //     state reads back to the same setting;
    //   - a loud block processed afterwards gives finite samples, and none above the ceiling
    //     (beyond float rounding) while the saturation stage is off.
    // Both checks return an empty string when all holds, otherwise what broke.
    class StateProbe
    {
    public:
        StateProbe();

        std::string tryChunk (const void* data, size_t numBytes);
        std::string tryText (const juce::String& text);

        // The whole setting as the editor's copy button would take it.
        juce::String currentText();

    private:
        template <typename Apply>
        std::string tryInput (Apply&& apply);
        std::string checkParameters();
        std::string checkWrittenState();
        std::string checkOutput();

        DynamicsAudioProcessor processor;
        juce::AudioBuffer<float> block { 2, 64 };
        juce::MidiBuffer midi;
        int blocksProcessed = 0;
    };
}
