#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Numbers as text with a point for the decimal mark, whatever locale the host process has set.
// A host may install a global C++ locale with a decimal comma (and points between thousands);
// juce::String's own number conversions format through a stream that takes that locale, so
// parameter texts and saved states would read "12,3" and "1.000,0".
//
// Any thread; every function allocates.
namespace NumberText
{
    // `decimals` > 0: fixed notation with that many decimals ("12.30"). 0: general notation
    // with at most six significant digits ("50", "12.3", "-0.1"), as juce::String (double)
    // writes in the classic locale.
    juce::String format (double value, int decimals = 0);

    // The framework's text form of a double in a saved state, as juce::var writes it in the
    // classic locale: a whole number gets one decimal ("50.0"), others up to 16 significant
    // digits ("12.30000019073486"), very small and very large ones in scientific notation.
    juce::String serialise (double value);

    // The whole text, apart from white space around it, must be a finite decimal number;
    // nothing otherwise (also for "nan", "inf", "12 ms" and numbers beyond a double's range).
    // Decimal marks: see readLeading.
    std::optional<double> read (juce::StringRef text);

    // The number at the start of a typed text ("12,3 ms" reads 12.3, "50 ms" 50); nothing when
    // the text does not start with a number. Either mark may be the decimal one: of the points
    // and commas in a number, a mark that occurs once and last is the decimal mark and all
    // others separate thousands, so "1.000,5" and "1,000.5" both read 1000.5, "12,3" 12.3.
    std::optional<double> readLeading (juce::StringRef text);
}
