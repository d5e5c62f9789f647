/*
 * Formats a ProgrammeMeasurement result for `palnor measure`. writeText and writeJson walk the
 * same field table, so both list the same figures under the same names and in the same order. Each
 * value passes isMeasured first: an unmeasured one prints as notMeasuredWord in text or null in
 * JSON, and a measured one goes through formatNumber. jsonString escapes the file name for JSON.
 */
#include "cli/MeasurementReport.h"

#include "engine/NumberText.h"
#include "engine/OutsideText.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace
{
    using Result = ProgrammeMeasurement::Result;

    // Report names paired with member pointers. This order is the order of both reports, and a row
    // added here appears in both, though fieldHelp is kept by hand.
    const std::pair<const char*, double Result::*> fields[] = {
        { "integrated", &Result::integrated },
        { "range", &Result::range },
        { "momentary_max", &Result::momentaryMax },
        { "shortterm_max", &Result::shortTermMax },
        { "sample_peak", &Result::samplePeak },
        { "true_peak", &Result::truePeak },
    };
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

// NaN, infinities and anything at or below nothingMeasured all count as not measured.
bool MeasurementReport::isMeasured (double value)
{
    // Never a number JSON cannot hold, whatever a measurement gives.
    return std::isfinite (value) && value > ProgrammeMeasurement::nothingMeasured;
}

std::string MeasurementReport::formatLevel (double value)
{
    return isMeasured (value) ? formatNumber (value) : std::string();
}

std::string MeasurementReport::formatNumber (double value)
{
    // With a point whatever locale the process runs in: snprintf follows the C locale, which a
    // named global C++ locale sets too, and juce::String follows the C++ one.
    const auto formatted = NumberText::format (value, 2).toStdString();
    // A small negative such as -0.004 rounds to "-0.00", which is shown as "0.00".
    return formatted == "-0.00" ? "0.00" : formatted;
}

std::string MeasurementReport::jsonString (const juce::String& text)
{
    // The text is valid UTF-8 when it came through OutsideText; made so again here, because
    // a JSON reader refuses the whole line for one stray byte.
    const auto raw = text.toStdString();
    const auto bytes = OutsideText::toValidUtf8 (raw.data(), raw.size());
    std::string quoted = "\"";
    // Walks byte by byte. Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so they fall
    // through to the plain copy.
    for (size_t i = 0; i < bytes.size();)
    {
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
        out << name << ": " << (isMeasured (result.*field) ? formatNumber (result.*field) : std::string (notMeasuredWord)) << "\n";
    // Flushed per file, so each report appears as soon as its file is measured.
    out.flush();
}

void MeasurementReport::writeJson (std::ostream& out, const juce::String& fileName, const Result& result)
{
    out << "{\"file\": " << jsonString (fileName);
    for (const auto& [name, field] : fields)
        out << ", \"" << name << "\": " << (isMeasured (result.*field) ? formatNumber (result.*field) : std::string ("null"));
    out << "}\n";
    out.flush();
}
