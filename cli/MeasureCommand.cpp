#include "cli/MeasureCommand.h"

#include "cli/AudioFileReader.h"

#include "loudness/Ebu128LoudnessMeter.h"


#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

namespace
{
    const char* const usage =
        "Usage: palnor measure [--json] FILE...\n"
        "\n"
        "Measures audio files (WAV of any sample format, RF64, AIFF, FLAC, Ogg Vorbis, Opus, MP3;\n"
        "mono or stereo, 8 kHz to 768 kHz) with the plug-in's EBU R128 loudness engine, fed in\n"
        "blocks of 512 samples, and prints for each file:\n"
        "\n"
        "  file: <path>\n"
        "  integrated: <LUFS>         gated integrated loudness\n"
        "  range: <LU>                loudness range\n"
        "  momentary_max: <LUFS>      largest momentary loudness (400 ms)\n"
        "  shortterm_max: <LUFS>      largest short-term loudness (3 s)\n"
        "  sample_peak: <dBFS>        largest absolute sample\n"
        "\n"
        "Numbers have two decimals; -300.00 means nothing was measured (silence, or a file too\n"
        "short for the measurement). NaN and infinite samples count as silence.\n"
        "\n"
        "Options:\n"
        "  --json    print one JSON object per file and line, with the same names and numbers\n"
        "  --help    print this text\n"
        "\n"
        "A file that is missing, unreadable or not audio gets one line on stderr naming it and the\n"
        "reason; the other files are still measured. A file shorter than its header says is\n"
        "measured as far as it goes, with a warning naming the frames missing. Exit status: 0 when\n"
        "every file was measured whole, 1 when any failed or was short, 2 for a usage error.\n";

    constexpr int blockSize = 512;
    constexpr double nothingMeasured = Ebu128LoudnessMeter::noMeasurement;

    struct Measurement
    {
        double integrated = nothingMeasured;
        double range = nothingMeasured;
        double momentaryMax = nothingMeasured;
        double shortTermMax = nothingMeasured;
        double samplePeak = nothingMeasured;
    };

    // Reads the whole file through the engine. Returns an empty string on success, otherwise
    // the reason the file could not be measured; `missingFrames` counts what a truncated file
    // promised but did not hold.
    juce::String measureFile (const juce::String& path, Measurement& result, juce::int64& missingFrames)
    {
        AudioFileReader reader (juce::File::getCurrentWorkingDirectory().getChildFile (path));
        if (! reader.isOpen())
            return reader.getRefusal();

        const auto numChannels = reader.getNumChannels();
        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (reader.getSampleRate(), blockSize);

        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        float peak = 0.0f;
        float momentaryMax = Ebu128LoudnessMeter::noMeasurement;
        float shortTermMax = Ebu128LoudnessMeter::noMeasurement;

        for (;;)
        {
            const auto numSamples = reader.read (buffer);
            if (numSamples == 0)
                break;
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto* samples = block.getReadPointer (ch);
                for (int i = 0; i < numSamples; ++i)
                    if (std::isfinite (samples[i]))
                        peak = juce::jmax (peak, std::abs (samples[i]));
            }

            // Fed in pieces that end on bin boundaries, so that the maxima see every bin's value even
            // where a bin is shorter than a block (8 kHz); the results do not depend on the pieces.
            for (int start = 0; start < numSamples;)
            {
                const auto untilBinEnds = engine.getSamplesPerBin() - engine.getSamplesInCurrentBin();
                const auto pieceLength = juce::jmin (numSamples - start, untilBinEnds);
                const juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), numChannels, start, pieceLength);
                engine.processBlock (piece);
                momentaryMax = juce::jmax (momentaryMax, engine.getMomentaryLufs());
                shortTermMax = juce::jmax (shortTermMax, engine.getShortTermLufs());
                start += pieceLength;
            }
        }

        missingFrames = reader.getMissingFrames();
        const auto floored = [] (double value) { return juce::jmax (value, nothingMeasured); };
        result.integrated = floored (engine.getIntegratedLufs());
        // Both bounds stay at -300 until a short-term value passes the gates.
        const auto rangeMeasured = engine.getRangeLowLufs() > Ebu128LoudnessMeter::noMeasurement
                                || engine.getRangeHighLufs() > Ebu128LoudnessMeter::noMeasurement;
        result.range = rangeMeasured ? (double) engine.getLoudnessRange() : nothingMeasured;
        result.momentaryMax = floored (momentaryMax);
        result.shortTermMax = floored (shortTermMax);
        result.samplePeak = peak > 0.0f ? floored (20.0 * std::log10 ((double) peak)) : nothingMeasured;
        return {};
    }

    std::string formatNumber (double value)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.2f", value);
        const std::string formatted (text);
        return formatted == "-0.00" ? "0.00" : formatted;
    }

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

    // A file name may hold any bytes; JSON must stay valid UTF-8, so bytes that are not UTF-8
    // become U+FFFD.
    std::string jsonString (const juce::String& text)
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

    void print (std::ostream& out, const juce::String& path, const Measurement& m, bool json)
    {
        const std::pair<const char*, double> values[] = {
            { "integrated", m.integrated },
            { "range", m.range },
            { "momentary_max", m.momentaryMax },
            { "shortterm_max", m.shortTermMax },
            { "sample_peak", m.samplePeak },
        };

        if (json)
        {
            out << "{\"file\": " << jsonString (path);
            for (const auto& [key, value] : values)
                out << ", \"" << key << "\": " << formatNumber (value);
            out << "}\n";
        }
        else
        {
            out << "file: " << path.toStdString() << "\n";
            for (const auto& [key, value] : values)
                out << key << ": " << formatNumber (value) << "\n";
        }
        out.flush();
    }
}

int MeasureCommand::run (const juce::StringArray& arguments)
{
    bool json = false;
    bool optionsEnded = false;
    juce::StringArray paths;

    for (const auto& argument : arguments)
    {
        if (! optionsEnded && (argument == "--help" || argument == "-h"))
        {
            std::cout << usage;
            return 0;
        }

        if (! optionsEnded && argument == "--json")
            json = true;
        else if (! optionsEnded && argument == "--")
            optionsEnded = true;
        else if (! optionsEnded && argument.startsWith ("-") && argument.length() > 1)
        {
            std::cerr << "palnor measure: unknown option '" << argument << "'\n\n" << usage;
            return 2;
        }
        else
            paths.add (argument);
    }

    if (paths.isEmpty())
    {
        std::cerr << "palnor measure: no files given\n\n" << usage;
        return 2;
    }

    bool anyFailed = false;
    for (const auto& path : paths)
    {
        Measurement measurement;
        juce::int64 missingFrames = 0;
        const auto error = measureFile (path, measurement, missingFrames);
        if (error.isNotEmpty())
        {
            std::cerr << "palnor measure: " << path << ": " << error << "\n";
            anyFailed = true;
            continue;
        }
        if (missingFrames > 0)
        {
            std::cerr << "palnor measure: " << path << ": warning: the file ends " << missingFrames
                      << " frames before its header says; measured the frames present\n";
            anyFailed = true;
        }
        print (std::cout, path, measurement, json);
    }

    return anyFailed ? 1 : 0;
}

juce::String MeasureCommand::report (const juce::String& path, bool json, std::ostream& out)
{
    Measurement measurement;
    juce::int64 missingFrames = 0;
    const auto error = measureFile (path, measurement, missingFrames);
    if (error.isEmpty())
        print (out, path, measurement, json);
    return error;
}
