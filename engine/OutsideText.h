#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Bytes from outside the program (a file's tags, a decoder's log, a command-line argument, a
// pasted or loaded state text, a file name) as text. The framework's UTF-8 constructors trust
// their input: on bytes that are not UTF-8 they count one length and copy another, which has
// written past the end of the string's buffer. Everything that turns outside bytes into a
// juce::String goes through here instead.
//
// Any thread; allocates.
namespace OutsideText
{
    // Valid UTF-8 for any bytes: each maximal ill-formed subsequence becomes U+FFFD (as the
    // Unicode standard recommends and browsers do), as do encoded surrogates and overlong forms.
    // A NUL byte ends nothing: it becomes U+FFFD too, so that no text is cut short unseen.
    std::string toValidUtf8 (const char* bytes, size_t size);

    juce::String decode (const char* bytes, size_t size);
    inline juce::String decode (const std::string& bytes) { return decode (bytes.data(), bytes.size()); }

    // The length of the well-formed UTF-8 sequence at `bytes[0]`, or 0 where it is ill-formed.
    size_t validSequenceLength (const unsigned char* bytes, size_t available);
}
