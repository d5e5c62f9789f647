#pragma once

#include "loudness/ProgrammeMeasurement.h"

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>

// The report `palnor measure` prints for each file, and any command that measures what it has
// written: the file's name and the figures of a ProgrammeMeasurement, as text (one `name: value`
// line each) or as one JSON object per line. Numbers have two decimals; a figure that was not
// measured (silence, or a file too short for the window) is `none` in the text and null in JSON,
// never a number that a script could take for a level.
namespace MeasurementReport
{
    void writeText (std::ostream&, const juce::String& fileName, const ProgrammeMeasurement::Result&);
    void writeJson (std::ostream&, const juce::String& fileName, const ProgrammeMeasurement::Result&);

    inline constexpr const char* notMeasuredWord = "none";

    // Whether a level holds a measurement.
    bool isMeasured (double level);

    // Two decimals, never "-0.00".
    std::string formatNumber (double value);

    // A level for a table: two decimals, or empty where nothing was measured.
    std::string formatLevel (double level);

    // A JSON string literal: quotes, backslashes and control characters escaped. A file name may
    // hold any bytes; JSON must stay valid UTF-8, so bytes that are not UTF-8 become U+FFFD.
    std::string jsonString (const juce::String& text);

    // The help text's lines that name each figure.
    extern const char* const fieldHelp;
}
