/*
 * Runs `palnor measure`. parse turns the arguments into Options, and run prepares an optional
 * CurveWriter before any file is read. measureFile then plays each file through a
 * ProgrammeMeasurement, and MeasurementReport prints the figures as text or JSON. Curve points
 * from every file collect in the one writer's memory and reach disk only in its final write, after
 * the last file. report gives other commands the same single-file measurement, always to the
 * standard and without a curve. A failing file is reported and counted, and the remaining files
 * are still measured.
 */
#include "cli/MeasureCommand.h"

#include "cli/AudioFileReader.h"
#include "cli/CommandLine.h"
#include "cli/MeasurementReport.h"
#include "cli/OutputFile.h"
#include "engine/OutsideText.h"
#include "loudness/ProgrammeMeasurement.h"

#include <iostream>
#include <memory>
#include <sstream>

namespace
{
    // The leading std::string makes each + a string concatenation rather than pointer arithmetic,
    // so MeasurementReport's field lines can be spliced into the middle of the help text.
    const std::string usage = std::string (
        "Usage: palnor measure [--json] [--like-plugin] [--csv FILE [--momentary] [--shortterm]] FILE...\n"
        "\n"
        "Measures audio files (WAV of any sample format, RF64, AIFF, FLAC, Ogg Vorbis, Opus, MP3;\n"
        "mono or stereo, 8 kHz to 768 kHz) with the plug-in's EBU R128 loudness engine and prints\n"
        "for each file:\n"
        "\n")
        + MeasurementReport::fieldHelp +
        "\n"
        "By default the loudness follows ITU-R BS.1770-4 and EBU Tech 3341/3342: momentary and\n"
        "integrated loudness only from complete 400 ms windows, short-term loudness and range only\n"
        "from complete 3 s windows, the momentary maximum on a grid of 5 ms or finer.\n"
        "\n"
        "Numbers have two decimals. A figure that was not measured (silence, or a file too short\n"
        "for the window) reads none, null in JSON, and an empty field in the curve. NaN and\n"
        "infinite samples count as silence.\n"
        "\n"
        "Options:\n"
        "  --json          print one JSON object per file and line, with the same names and numbers\n"
        "  --like-plugin   measure as the plug-in's meter shows it: windows slide in 50 ms steps\n"
        "                  and count from the first step, while they are still filling\n"
        "  --csv FILE      write the loudness curve to FILE, one line per file and 100 ms:\n"
        "                  file,seconds,momentary,shortterm (LUFS at the end of each 100 ms)\n"
        "  --momentary     only the momentary column in the curve\n"
        "  --shortterm     only the short-term column in the curve\n"
        "  --help          print this text\n"
        "\n"
        "A file that is missing, unreadable or not audio gets one line on stderr naming it and the\n"
        "reason; the other files are still measured. A file shorter than its header says is\n"
        "measured as far as it goes, with a warning naming the frames missing. Exit status: 0 when\n"
        "every file was measured whole, 1 when any failed or was short, 2 for a usage error.\n";

    // Frames per read: the capacity of the buffer measureFile hands to the reader.
    constexpr int blockSize = 512;

    // What parse makes of the arguments. After a zero status without help, a non-empty csvPath
    // always has at least one curve column switched on.
    struct Options
    {
        bool json = false;
        bool likePlugin = false;
        bool momentaryCurve = false;
        bool shortTermCurve = false;
        std::string csvPath;
        std::vector<std::string> paths;
    };

    // The loudness curves of every file, gathered in memory and written at the end through the
    // one writer of user files, which has already checked the target when this is made.
    class CurveWriter
    {
    public:
        // Building the OutputFile checks the target and opens a partial file beside it, so
        // getError is meaningful at once. The header is written here with the same flags that add
        // uses, in the fixed order momentary, then shortterm.
        CurveWriter (const std::string& target, OutputFile::Rules rules, bool momentary, bool shortTerm)
            : output (target, std::move (rules)), withMomentary (momentary), withShortTerm (shortTerm)
        {
            text << "file,seconds";
            if (withMomentary)
                text << ",momentary";
            if (withShortTerm)
                text << ",shortterm";
            text << "\n";
        }

        // Why the curve cannot be written, or empty.
        const juce::String& getError() const { return output.getError(); }

        // One CSV row per curve point. The columns follow the header's flags, and formatLevel
        // leaves a field empty where the level was not measured.
        void add (const juce::String& fileName, const ProgrammeMeasurement::CurvePoint& point)
        {
            text << csvField (fileName) << "," << MeasurementReport::formatNumber (point.seconds);
            if (withMomentary)
                text << "," << MeasurementReport::formatLevel (point.momentary);
            if (withShortTerm)
                text << "," << MeasurementReport::formatLevel (point.shortTerm);
            text << "\n";
        }

        // The only moment the curve reaches disk. commit runs only if write succeeded, and it
        // moves the partial file onto the target; on failure getError says why.
        bool write()
        {
            const auto data = text.str();
            return output.write (data.data(), data.size()) && output.commit();
        }

    private:
        // Quotes a field only when it holds a comma, a quote or a line break, doubling each inner
        // quote: a"b becomes "a""b".
        static std::string csvField (const juce::String& value)
        {
            if (! value.containsAnyOf (",\"\r\n"))
                return value.toStdString();
            return "\"" + value.replace ("\"", "\"\"").toStdString() + "\"";
        }

        OutputFile output;
        bool withMomentary, withShortTerm;
        // The whole curve of every file is held here until write, so memory grows with the total
        // length measured.
        std::ostringstream text;
    };

    // Reads the whole file through a programme measurement. Returns an empty string on success,
    // otherwise the reason the file could not be measured; `missingFrames` counts what a
    // truncated file promised but did not hold.
    juce::String measureFile (const std::string& path, const Options& options, CurveWriter* curve,
                              ProgrammeMeasurement::Result& result, juce::int64& missingFrames,
                              const std::function<void (double)>& progress = {})
    {
        // A refused file returns its reason before result and missingFrames are touched.
        AudioFileReader reader (path);
        if (! reader.isOpen())
            return reader.getRefusal();

        // Only --like-plugin chooses the live-display configuration; report passes default
        // Options, so its measurements always follow the standard.
        ProgrammeMeasurement measurement (options.likePlugin ? LoudnessMeterConfiguration::liveDisplay()
                                                             : LoudnessMeterConfiguration::standard(),
                                          reader.getSampleRate());
        // The file's shown name is computed once and copied into the callback, which appends every
        // point the measurement emits under that name.
        if (curve != nullptr)
            measurement.onCurvePoint ([curve, name = UserFiles::shown (path)] (const ProgrammeMeasurement::CurvePoint& point) { curve->add (name, point); });

        juce::AudioBuffer<float> buffer (reader.getNumChannels(), blockSize);
        for (;;)
        {
            const auto numSamples = reader.read (buffer);
            // A read that yields no frames ends the file, including a truncated one that runs out
            // early.
            if (numSamples == 0)
                break;
            // Wraps only the frames actually read, so a short last block never feeds samples left
            // in the buffer by the previous read.
            measurement.add (juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), reader.getNumChannels(), numSamples));
            // Progress is reported only when the header promised a length; jmin keeps the fraction
            // at 1 if more frames arrive than promised.
            if (progress && reader.getPromisedFrames() > 0)
                progress (juce::jmin (1.0, (double) reader.getFramesRead() / (double) reader.getPromisedFrames()));
        }

        // A short file still yields the result of the frames it held; the caller decides whether
        // to warn and what the exit status is.
        missingFrames = reader.getMissingFrames();
        result = measurement.getResult();
        return {};
    }

    // Returns 0 when the arguments make sense, otherwise prints why and returns 2 (or 0 after --help).
    int parse (const Arguments& arguments, Options& options, bool& helpShown)
    {
        static const std::vector<CommandLine::Option> known {
            { "--help", "-h", false }, { "--json", nullptr, false }, { "--like-plugin", nullptr, false },
            { "--momentary", nullptr, false }, { "--shortterm", nullptr, false }, { "--csv", nullptr, true },
        };
        CommandLine::Parsed parsed;
        if (const auto problem = CommandLine::parse (arguments, known, parsed); problem.isNotEmpty())
            return CommandLine::usageError (MeasureCommand::name, problem);
        // Help is honoured before any other check, so `palnor measure --help` needs no files;
        // helpShown lets run return 0 without measuring.
        if (const auto* help = parsed.last ("--help"); help != nullptr && help->isOn())
        {
            std::cout << usage;
            helpShown = true;
            return 0;
        }

        // A flag is on only when parsed.last finds it and it reports isOn; an absent flag is off.
        const auto on = [&] (const char* name) { const auto* given = parsed.last (name); return given != nullptr && given->isOn(); };
        options.json = on ("--json");
        options.likePlugin = on ("--like-plugin");
        options.momentaryCurve = on ("--momentary");
        options.shortTermCurve = on ("--shortterm");
        if (const auto* csv = parsed.last ("--csv"))
        {
            // An empty --csv value is a usage error here, before any file or output is touched.
            if (csv->value.empty())
                return CommandLine::usageError (MeasureCommand::name, "--csv needs a file name");
            options.csvPath = csv->value;
        }
        options.paths = parsed.operands;

        if (options.paths.empty())
            return CommandLine::usageError (MeasureCommand::name, "no files given");
        // Column flags without --csv are refused rather than silently ignored.
        if ((options.momentaryCurve || options.shortTermCurve) && options.csvPath.empty())
            return CommandLine::usageError (MeasureCommand::name, "--momentary and --shortterm choose the columns of --csv FILE");
        // --csv alone writes both columns; with one column flag, only that column is written.
        if (! options.csvPath.empty() && ! options.momentaryCurve && ! options.shortTermCurve)
            options.momentaryCurve = options.shortTermCurve = true;
        return 0;
    }
}

int MeasureCommand::run (const Arguments& arguments)
{
    Options options;
    bool helpShown = false;
    // A nonzero status is a usage error; after --help the status is 0, yet nothing is measured.
    if (const auto status = parse (arguments, options, helpShown); status != 0 || helpShown)
        return status;

    // The curve's target is checked before anything is measured, against every file measured
    // by whatever path reaches it: a curve never replaces what it describes.
    std::unique_ptr<CurveWriter> curve;
    if (! options.csvPath.empty())
    {
        OutputFile::Rules rules;
        rules.replaceExisting = true;
        // Each input that can be identified is listed, so the curve may replace an existing file
        // but never one of the inputs. A path that cannot be identified is simply left off the
        // list.
        for (const auto& path : options.paths)
            if (const auto identity = UserFiles::identify (path))
                rules.inputs.push_back (*identity);
        curve = std::make_unique<CurveWriter> (options.csvPath, std::move (rules), options.momentaryCurve, options.shortTermCurve);
    }

    // A curve that cannot be written is said at once; the files are still measured.
    bool anyFailed = false;
    // Said once, before measuring. Dropping the writer stops points from being gathered, and the
    // exit status becomes 1 even if every file measures whole.
    if (curve != nullptr && curve->getError().isNotEmpty())
    {
        std::cerr << "palnor measure: cannot write " << UserFiles::shown (options.csvPath) << ": " << curve->getError() << "\n";
        curve.reset();
        anyFailed = true;
    }

    for (const auto& path : options.paths)
    {
        ProgrammeMeasurement::Result result;
        juce::int64 missingFrames = 0;
        const auto name = UserFiles::shown (path);
        // curve.get() is null when no curve was asked for, or when its target was refused above.
        const auto error = measureFile (path, options, curve.get(), result, missingFrames);
        if (error.isNotEmpty())
        {
            std::cerr << "palnor measure: " << name << ": " << error << "\n";
            anyFailed = true;
            continue;
        }
        // A truncated file is still reported, but the warning makes the exit status 1.
        if (missingFrames > 0)
        {
            std::cerr << "palnor measure: " << name << ": warning: the file ends " << missingFrames
                      << " frames before its header says; measured the frames present\n";
            anyFailed = true;
        }

        if (options.json)
            MeasurementReport::writeJson (std::cout, name, result);
        else
            MeasurementReport::writeText (std::cout, name, result);
    }

    // The commit re-checks the target, so a target that changed during the run fails here, after
    // every report has been printed.
    if (curve != nullptr && ! curve->write())
    {
        std::cerr << "palnor measure: cannot write " << UserFiles::shown (options.csvPath) << ": " << curve->getError() << "\n";
        anyFailed = true;
    }

    return anyFailed ? 1 : 0;
}

// Default Options give the standard configuration and no curve. missingFrames is not passed back,
// so a short file is reported like a whole one.
juce::String MeasureCommand::report (const std::string& path, const juce::String& shownName, bool json, std::ostream& out,
                                    const std::function<void (double)>& progress)
{
    ProgrammeMeasurement::Result result;
    juce::int64 missingFrames = 0;
    const auto error = measureFile (path, {}, nullptr, result, missingFrames, progress);
    if (error.isEmpty())
    {
        if (json)
            MeasurementReport::writeJson (out, shownName, result);
        else
            MeasurementReport::writeText (out, shownName, result);
    }
    // Empty on success; when the file could not be measured, nothing is written to out.
    return error;
}
