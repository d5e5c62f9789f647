#include "cli/MeasurementReport.h"

#include "engine/NumberText.h"

#include <cstdio>
#include <utility>

namespace
{
    using Result = ProgrammeMeasurement::Result;

    const std::pair<const char*, double Result::*> fields[] = {
        { "integrated", &Result::integrated },
        { "range", &Result::range },
        { "momentary_max", &Result::momentaryMax },
        { "shortterm_max", &Result::shortTermMax },
        { "sample_peak", &Result::samplePeak },
        { "true_peak", &Result::truePeak },
    };

    // Length of the valid UTF-8 sequence at `text[i]`, or 0 if the bytes there are not one.
    size_t validUtf8Length (const std::string& text, size_t i)
    {
        const auto byte = [&] (size_t k) { return k < text.size() ? (unsigned char) text[k] : 0u; };
        const auto lead = byte (i);
        const auto continuation = [&] (size_t k) { return (byte (k) & 0xc0) == 0x80; };
        if (lead < 0x80)
            return 1;
        if (lead >= 0xc2 && lead <= 0xdf)
            return continuation (i + 1) ? 2 : 0;
        if (lead >= 0xe0 && lead <= 0xef)
        {
            const auto second = byte (i + 1);
            const auto allowed = lead == 0xe0 ? second >= 0xa0 : lead == 0xed ? second < 0xa0 : true;
            return allowed && continuation (i + 1) && continuation (i + 2) ? 3 : 0;
        }
        if (lead >= 0xf0 && lead <= 0xf4)
        {
            const auto second = byte (i + 1);
            const auto allowed = lead == 0xf0 ? second >= 0x90 : lead == 0xf4 ? second < 0x90 : true;
            return allowed && continuation (i + 1) && continuation (i + 2) && continuation (i + 3) ? 4 : 0;
        }
        return 0;
    }
}

const char* const MeasurementReport::fieldHelp =
    "  file: <path>\n"
    "  integrated: <LUFS>         gated integrated loudness\n"
    "  range: <LU>                loudness range\n"
    "  momentary_max: <LUFS>      largest momentary loudness (400 ms)\n"
    "  shortterm_max: <LUFS>      largest short-term loudness (3 s)\n"
    "  sample_peak: <dBFS>        largest absolute sample\n"
    "  true_peak: <dBTP>          largest absolute value between the samples, 4x oversampled\n"
    "                             below 96 kHz, 2x up to 192 kHz (ITU-R BS.1770-4)\n";

std::string MeasurementReport::formatNumber (double value)
{
    // With a point whatever locale the process runs in: snprintf follows the C locale, which a
    // named global C++ locale sets too, and juce::String follows the C++ one.
    const auto formatted = NumberText::format (value, 2).toStdString();
    return formatted == "-0.00" ? "0.00" : formatted;
}

std::string MeasurementReport::jsonString (const juce::String& text)
{
    const auto bytes = text.toStdString();
    std::string quoted = "\"";
    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = validUtf8Length (bytes, i);
        if (length == 0)
        {
            quoted += "\\ufffd";
            ++i;
            continue;
        }
        if (length > 1)
        {
            quoted.append (bytes, i, length);
            i += length;
            continue;
        }

        const auto c = bytes[i++];
        switch (c)
        {
            case '"':  quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                if ((unsigned char) c < 0x20)
                {
                    char escaped[8];
                    std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) (unsigned char) c);
                    quoted += escaped;
                }
                else
                {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

void MeasurementReport::writeText (std::ostream& out, const juce::String& fileName, const Result& result)
{
    out << "file: " << fileName.toStdString() << "\n";
    for (const auto& [name, field] : fields)
        out << name << ": " << formatNumber (result.*field) << "\n";
    out.flush();
}

void MeasurementReport::writeJson (std::ostream& out, const juce::String& fileName, const Result& result)
{
    out << "{\"file\": " << jsonString (fileName);
    for (const auto& [name, field] : fields)
        out << ", \"" << name << "\": " << formatNumber (result.*field);
    out << "}\n";
    out.flush();
}
