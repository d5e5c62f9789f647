#include "cli/MeasureCommand.h"

#include "loudness/Ebu128LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

namespace
{
    const char* const usage =
        "Usage: palnor measure [--json] FILE...\n"
        "\n"
        "Measures WAV and AIFF files (mono or stereo, 8 kHz to 768 kHz, integer or float samples)\n"
        "with the plug-in's EBU R128 loudness engine, fed in blocks of 512 samples, and prints\n"
        "for each file:\n"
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
        "A file that is missing, unreadable or not a WAV or AIFF file gets one line on stderr\n"
        "naming it and the reason; the other files are still measured. Exit status: 0 when every\n"
        "file was measured, 1 when any failed, 2 for a usage error.\n";

    constexpr int blockSize = 512;
    constexpr double minimumSampleRate = 8000.0;
    constexpr double maximumSampleRate = 768000.0;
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
    // the reason the file could not be measured.
    juce::String measureFile (const juce::String& path, Measurement& result)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (file.isDirectory())
            return "is a directory";
        if (! file.existsAsFile())
            return "no such file";

        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (stream->failedToOpen())
            return "cannot be opened: " + stream->getStatus().getErrorMessage();

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
        if (reader == nullptr)
            return "not a WAV or AIFF file that can be read";

        const auto numChannels = (int) reader->numChannels;
        if (numChannels < 1 || numChannels > 2)
            return "has " + juce::String (numChannels) + " channels; only mono and stereo are measured";
        if (! (reader->sampleRate > 0.0))
            return "has no valid sample rate";
        // Below this the K-weighting's high shelf comes too close to half the sample rate for its
        // analog design to carry over (under about 3.4 kHz the filter is not even stable).
        if (reader->sampleRate < minimumSampleRate)
            return "has a sample rate of " + juce::String (reader->sampleRate) + " Hz; loudness is measured from "
                 + juce::String (minimumSampleRate) + " Hz up";
        if (reader->sampleRate > maximumSampleRate)
            return "has a sample rate of " + juce::String (reader->sampleRate) + " Hz, above the "
                 + juce::String (maximumSampleRate) + " Hz measured";

        Ebu128LoudnessMeter engine;
        engine.prepareToPlay (reader->sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        float peak = 0.0f;
        float momentaryMax = Ebu128LoudnessMeter::noMeasurement;
        float shortTermMax = Ebu128LoudnessMeter::noMeasurement;

        for (juce::int64 position = 0; position < reader->lengthInSamples; position += blockSize)
        {
            const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, reader->lengthInSamples - position);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);
            if (! reader->read (&block, 0, numSamples, position, true, true))
                return "read error at sample " + juce::String (position);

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

    std::string jsonString (const juce::String& text)
    {
        std::string quoted = "\"";
        for (const auto c : text.toStdString())
        {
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

    void print (const juce::String& path, const Measurement& m, bool json)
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
            std::cout << "{\"file\": " << jsonString (path);
            for (const auto& [key, value] : values)
                std::cout << ", \"" << key << "\": " << formatNumber (value);
            std::cout << "}\n";
        }
        else
        {
            std::cout << "file: " << path.toStdString() << "\n";
            for (const auto& [key, value] : values)
                std::cout << key << ": " << formatNumber (value) << "\n";
        }
        std::cout.flush();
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
        const auto error = measureFile (path, measurement);
        if (error.isNotEmpty())
        {
            std::cerr << "palnor measure: " << path << ": " << error << "\n";
            anyFailed = true;
            continue;
        }
        print (path, measurement, json);
    }

    return anyFailed ? 1 : 0;
}
