#include "engine/OutsideText.h"

namespace
{
    // What a lead byte promises: the sequence's length and the range its second byte must fall
    // in to rule out overlong forms, surrogates and values above U+10FFFF. False for a byte that
    // cannot start a sequence.
    bool describeLead (unsigned char lead, size_t& length, unsigned char& low, unsigned char& high)
    {
        low = 0x80;
        high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
        else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
        else if (lead >= 0xe1 && lead <= 0xec) length = 3;
        else if (lead == 0xed)                 { length = 3; high = 0x9f; }
        else if (lead >= 0xee && lead <= 0xef) length = 3;
        else if (lead == 0xf0)                 { length = 4; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
        else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
        else                                   return false;
        return true;
    }

    // How many bytes from `bytes[0]` still begin some well-formed sequence (at least 1): the
    // maximal ill-formed subpart that one U+FFFD replaces.
    size_t wellFormedPrefix (const unsigned char* bytes, size_t available)
    {
        size_t length = 0;
        unsigned char low = 0, high = 0;
        if (! describeLead (bytes[0], length, low, high) || available < 2 || bytes[1] < low || bytes[1] > high)
            return 1;
        size_t prefix = 2;
        while (prefix < available && prefix < length && bytes[prefix] >= 0x80 && bytes[prefix] <= 0xbf)
            ++prefix;
        return prefix;
    }
}

namespace OutsideText
{
    size_t validSequenceLength (const unsigned char* bytes, size_t available)
    {
        if (available == 0)
            return 0;
        if (bytes[0] < 0x80)
            return bytes[0] == 0 ? 0 : 1;

        size_t length = 0;
        unsigned char low = 0, high = 0;
        if (! describeLead (bytes[0], length, low, high) || available < length || bytes[1] < low || bytes[1] > high)
            return 0;
        for (size_t i = 2; i < length; ++i)
            if (bytes[i] < 0x80 || bytes[i] > 0xbf)
                return 0;
        return length;
    }

    std::string toValidUtf8 (const char* text, size_t size)
    {
        static constexpr char replacement[] = "\xef\xbf\xbd";
        const auto* bytes = reinterpret_cast<const unsigned char*> (text);
        std::string valid;
        valid.reserve (size);
        for (size_t i = 0; i < size;)
        {
            if (const auto length = validSequenceLength (bytes + i, size - i); length > 0)
            {
                valid.append (text + i, length);
                i += length;
                continue;
            }
            valid += replacement;
            i += bytes[i] == 0 ? 1 : wellFormedPrefix (bytes + i, size - i);
        }
        return valid;
    }

    juce::String decode (const char* bytes, size_t size)
    {
        const auto valid = toValidUtf8 (bytes, size);
        // Safe here: the bytes are valid UTF-8 and their length is given.
        return juce::String::fromUTF8 (valid.data(), (int) valid.size());
    }
}
