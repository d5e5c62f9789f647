/*
 * Checks that OutsideText turns arbitrary bytes into valid UTF-8. Fixed cases pin the number of
 * replacement characters for each ill-formed part. A random sweep checks that the result is valid,
 * holds no zero byte and goes through juce::String unchanged.
 */
#include "engine/OutsideText.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    // Passing the byte count keeps embedded zero bytes inside the test strings.
    std::string decoded (const std::string& bytes)
    {
        return OutsideText::toValidUtf8 (bytes.data(), bytes.size());
    }

    const std::string fffd = "\xef\xbf\xbd";
}

// The replacements the Unicode standard recommends: one U+FFFD per maximal ill-formed subpart.
TEST (OutsideText, eachIllFormedSubpartBecomesOneReplacementCharacter)
{
    // A stray continuation byte, and any byte that cannot start a sequence, counts on its own,
    // while a sequence cut short counts once.
    const struct { const char* what; std::string bytes, text; } cases[] = {
        { "plain ASCII stays", "abc", "abc" },
        { "valid UTF-8 stays", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" },
        { "a Latin-1 letter", "caf\xe9", "caf" + fffd },
        { "a lone continuation byte", "a\x80" "b", "a" + fffd + "b" },
        { "eight continuation bytes", std::string (8, '\x80'), fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd },
        { "a sequence cut short, then ASCII", "\xe2\x82" "x", fffd + "x" },
        { "a sequence cut short at the end", "x\xf0\x9f\x8e", "x" + fffd },
        { "an overlong form", "\xc0\xaf", fffd + fffd },
        { "an overlong three-byte form", "\xe0\x80\xaf", fffd + fffd + fffd },
        { "an encoded surrogate", "\xed\xa0\x80", fffd + fffd + fffd },
        { "above U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "bytes that never occur", "\xfe\xff", fffd + fffd },
        { "a zero byte is shown, not an end", std::string ("a\0b", 3), "a" + fffd + "b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decoded (c.bytes), c.text) << c.what;
}

// Whatever the bytes, the framework sees valid UTF-8 of the length it is told, and the text it
// builds reads back as the same bytes.
TEST (OutsideText, anyBytesGiveValidTextTheFrameworkKeepsExactly)
{
    std::mt19937 random (7);
    for (int round = 0; round < 20000; ++round)
    {
        // 20000 strings of 0 to 39 bytes each.
        std::string bytes (random() % 40, '\0');
        // About one byte in three is forced into 0x80 to 0xFF; the rest may be any byte, zero
        // included.
        for (auto& byte : bytes)
            byte = (char) (random() % 3 == 0 ? 0x80 + random() % 128 : random() % 256);

        const auto valid = decoded (bytes);
        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (valid.data(), (int) valid.size())) << round;
        // A zero byte in the input must come out as a replacement, never as a zero.
        ASSERT_EQ (valid.find ('\0'), std::string::npos);
        const auto text = OutsideText::decode (bytes);
        // decode must hold the same bytes as toValidUtf8, and the UTF-8 length juce::String
        // reports must match them.
        ASSERT_EQ (text.toStdString(), valid) << round;
        ASSERT_EQ ((size_t) text.getNumBytesAsUTF8(), valid.size());
    }
}
