/*
 * Converts between doubles and text with a point as the decimal mark, whatever the global locale,
 * for display, for saved states and for typed input. Output is written by writeNumber on a
 * classic-locale stream; serialise picks notation and precision from the magnitude and passes the
 * text to reduceLength to strip padding. Input is rewritten by scanNumber into the plain form
 * std::from_chars accepts, then finiteValueOf requires a complete, finite parse.
 */
#include "engine/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace
{
    // A stream of its own with the classic locale: the stream, not its buffer, decides the marks.
    std::string writeNumber (double value, int decimals, bool scientific)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        // With decimals 0 or below, the stream keeps its default general notation with six
        // significant digits.
        if (decimals > 0)
        {
            out.setf (scientific ? std::ios_base::scientific : std::ios_base::fixed);
            out.precision ((std::streamsize) decimals);
        }
        out << value;
        return out.str();
    }

    // The framework's shortening of a serialised double, step for step: drops trailing zeros
    // after the point (keeping one) and an exponent's zeros and plus sign ("1.5e+07" for
    // "1.500000000000000e+07", "0.0" for "0.000000000000000e+00").
    std::string reduceLength (const std::string& text)
    {
        const size_t start = 0, end = text.size();
        auto trimStart = end, trimEnd = end, exponentTrimStart = end, exponentTrimEnd = end;
        char currentChar = 0;

        // Walks back from the last character; the test c < end also stops the loop at once on
        // empty text, where end - 1 wraps around.
        for (auto c = end - 1; c > start && c < end; --c)
        {
            currentChar = text[c];

            // Trailing zeros extend the mantissa's cut leftwards only while they adjoin it, so in
            // "1.500" the cut covers "00".
            if (currentChar == '0' && c + 1 == trimStart)
            {
                --trimStart;
            }
            else if (currentChar == '.')
            {
                // A cut that reaches the point gives one zero back, so "2.000" becomes "2.0"
                // rather than "2.".
                if (trimStart == c + 1 && trimStart != end && text[trimStart] == '0')
                    ++trimStart;
                break;
            }
            else if (currentChar == 'e' || currentChar == 'E')
            {
                // The exponent's cut starts after a minus sign but at a plus sign, so "e+07" loses
                // "+0" and "e-07" loses only "0"; an exponent of zeros alone is cut from the e on.
                auto next = c + 1;
                if (next != end)
                {
                    if (text[next] == '-')
                        ++next;
                    exponentTrimStart = next;
                    if (next != end && text[next] == '+')
                        ++next;
                    exponentTrimEnd = next;
                }

                while (next != end && text[next++] == '0')
                    exponentTrimEnd = next;

                if (exponentTrimEnd == end)
                    exponentTrimStart = c;

                trimStart = c;
                trimEnd = trimStart;
            }
        }

        auto part = [&text] (size_t from, size_t to) { return text.substr (from, to - from); };

        // The check on currentChar means a cut happens only when the scan stopped at a point, so
        // "500" keeps its zeros; "1.500000000000000e+07" comes out as "1.5e7".
        if ((trimStart != trimEnd && currentChar == '.') || exponentTrimStart != exponentTrimEnd)
        {
            if (trimStart == trimEnd)
                return part (start, exponentTrimStart) + part (exponentTrimEnd, end);
            if (exponentTrimStart == exponentTrimEnd)
                return part (start, trimStart) + part (trimEnd, end);
            if (trimEnd == exponentTrimStart)
                return part (start, trimStart) + part (exponentTrimEnd, end);
            return part (start, trimStart) + part (trimEnd, exponentTrimStart) + part (exponentTrimEnd, end);
        }

        return text;
    }

    // Decimals giving 16 significant digits between 1e-5 and 1e6: 12.3 lies in [10, 100), gets 14
    // and is written "12.30000000000000", which reduceLength turns into "12.3".
    int decimalsToSerialise (double magnitude)
    {
        if (magnitude < 1.0)
        {
            if (magnitude >= 1.0e-1) return 16;
            if (magnitude >= 1.0e-2) return 17;
            if (magnitude >= 1.0e-3) return 18;
            if (magnitude >= 1.0e-4) return 19;
            return 20;
        }

        if (magnitude < 1.0e1) return 15;
        if (magnitude < 1.0e2) return 14;
        if (magnitude < 1.0e3) return 13;
        if (magnitude < 1.0e4) return 12;
        if (magnitude < 1.0e5) return 11;
        return 10;
    }

    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    // Reads a number from `text` on: a sign, digits with points and commas, an exponent. Sets
    // `end` to the first character after it and returns it in the form std::from_chars reads.
    std::optional<std::string> scanNumber (const std::string& text, size_t& end)
    {
        std::string number;
        auto position = (size_t) 0;
        // A plus sign is dropped, because std::from_chars accepts a leading minus but not a plus.
        if (position < text.size() && (text[position] == '+' || text[position] == '-'))
        {
            if (text[position] == '-')
                number += '-';
            ++position;
        }

        const auto bodyStart = position;
        while (position < text.size() && (isDigit (text[position]) || text[position] == '.' || text[position] == ','))
            ++position;
        const auto body = text.substr (bodyStart, position - bodyStart);

        // A body of marks alone, or an empty one as in "-" or "ms", is not a number.
        if (std::none_of (body.begin(), body.end(), isDigit))
            return std::nullopt;

        // Only the last mark can be decimal, and only when its kind occurs once in the body:
        // "1.000" reads 1, and "1,000,000" reads 1000000 with no decimal mark.
        const auto lastMark = body.find_last_of (".,");
        const auto decimalMark = lastMark != std::string::npos
                                     && std::count (body.begin(), body.end(), body[lastMark]) == 1
                                     ? lastMark
                                     : std::string::npos;
        for (size_t i = 0; i < body.size(); ++i)
        {
            if (isDigit (body[i]))
                number += body[i];
            else if (i == decimalMark)
                number += '.';
        }

        // An exponent counts only with at least one digit; otherwise position stays on the e, so
        // read rejects "12e" while readLeading reads 12.
        if (position < text.size() && (text[position] == 'e' || text[position] == 'E'))
        {
            auto exponentEnd = position + 1;
            std::string exponent ("e");
            if (exponentEnd < text.size() && (text[exponentEnd] == '+' || text[exponentEnd] == '-'))
                exponent += text[exponentEnd++];

            const auto digitsStart = exponentEnd;
            while (exponentEnd < text.size() && isDigit (text[exponentEnd]))
                exponent += text[exponentEnd++];

            if (exponentEnd > digitsStart)
            {
                number += exponent;
                position = exponentEnd;
            }
        }

        end = position;
        return number;
    }

    std::optional<double> finiteValueOf (const std::string& number)
    {
        double value = 0.0;
        const auto* first = number.data();
        const auto* last = first + number.size();
        // The whole string must be consumed; a value beyond a double's range fails with an error
        // code instead of giving infinity.
        const auto [pointer, error] = std::from_chars (first, last, value);
        if (error != std::errc() || pointer != last || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }
}

juce::String NumberText::format (double value, int decimals)
{
    return writeNumber (value, decimals, false);
}

juce::String NumberText::serialise (double value)
{
    // Non-finite values skip the magnitude tests and the int cast below, and take the stream's
    // general notation.
    if (! std::isfinite (value))
        return writeNumber (value, 0, false);

    const auto magnitude = std::abs (value);
    // Zero also lands here, since it is at most 1e-5, and reduceLength turns it into "0.0".
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return reduceLength (writeNumber (value, 15, true));

    // Only magnitudes below 1e6 reach this test, so the cast to int stays in range; 50 becomes
    // "50.0".
    if ((double) (int) value == value)
        return writeNumber (value, 1, false);

    return reduceLength (writeNumber (value, decimalsToSerialise (magnitude), false));
}

std::optional<double> NumberText::read (juce::StringRef text)
{
    const auto trimmed = juce::String (text).trim().toStdString();
    size_t end = 0;
    const auto number = scanNumber (trimmed, end);
    if (! number || end != trimmed.size())
        return std::nullopt;
    return finiteValueOf (*number);
}

std::optional<double> NumberText::readLeading (juce::StringRef text)
{
    // Only leading white space is dropped, and whatever follows the number, such as " ms", is
    // ignored.
    const auto trimmed = juce::String (text).trimStart().toStdString();
    size_t end = 0;
    const auto number = scanNumber (trimmed, end);
    if (! number)
        return std::nullopt;
    return finiteValueOf (*number);
}
