#include "cli/ProcessOptions.h"

#include "engine/NumberText.h"
#include "engine/Parameters.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

const char* const ProcessOptions::usage =
    "Usage: palnor process [OPTIONS] IN -o OUT\n"
    "       palnor process [OPTIONS] IN... --out-dir DIR\n"
    "\n"
    "Renders audio files through the plug-in's own processor, exactly as a host does at the same\n"
    "block size, at each file's own sample rate and channel count (mono or stereo), and prints the\n"
    "report of `palnor measure` for each file written. Reads what `palnor measure` reads (WAV,\n"
    "RF64, AIFF, FLAC, Ogg Vorbis, Opus, MP3); writes WAV, FLAC or AIFF, chosen by the output's\n"
    "extension. With --out-dir each output keeps its input's name, and an input that is not\n"
    "WAV, FLAC or AIFF gets .wav.\n"
    "\n"
    "The plug-in's parameters, in their own units (refused when out of range; set on the\n"
    "control's 0.1 grid as the plug-in does):\n"
    "  --threshold DB        -15 to 6, default 0     level where limiting starts (input gain)\n"
    "  --ceiling DB          -15 to 6, default 0     output gain: the highest output level\n"
    "  --release MS          2 to 1000, default 50\n"
    "  --tube single|dual|broken                     saturation curve, default single\n"
    "  --activation PERCENT  0 to 1000, default 0    saturation mix; 0 switches it off\n"
    "  --makeup              tube makeup gain on (--no-makeup: off, the default)\n"
    "  --stereo-link PERCENT 0 to 100, default 80\n"
    "  --peak-link PERCENT   0 to 100, default 80\n"
    "  --true-peak           hold the true peak (between the samples) at the ceiling, with a\n"
    "                        look-ahead the output is aligned for (--no-true-peak: off, the default)\n"
    "  --state FILE          a setting as the editor's COPY puts it on the clipboard; the\n"
    "                        options above, when given too, win over it\n"
    "\n"
    "Loudness target:\n"
    "  --target-lufs L       find the threshold at which the output's integrated loudness is L\n"
    "                        within 0.1 LU (with --ceiling as the peak limit), by measuring\n"
    "                        renders; prints the threshold chosen. When no threshold from -15 to\n"
    "                        6 dB reaches it, says the closest loudness and writes nothing.\n"
    "\n"
    "Output:\n"
    "  -o, --output OUT      the output file, for one input\n"
    "  --out-dir DIR         the folder for the outputs, for any number of inputs\n"
    "  --bits 16|24|32f      sample format, default 24 (32f: float, WAV and AIFF only)\n"
    "  --no-dither           round instead of adding TPDF dither when writing 16 or 24 bits\n"
    "  --overwrite           replace an existing output (never an input)\n"
    "  --block N             block size fed to the processor, default 512\n"
    "  -j, --jobs N          files processed at once, default one per core; the outputs are the\n"
    "                        same for every N\n"
    "  --json                the reports as one JSON object per line, as `measure --json`\n"
    "  -q, --quiet           no progress line (it is drawn only on a terminal anyway)\n"
    "  --help                print this text\n"
    "\n"
    "Outputs are written to a hidden file beside the target and renamed when complete: a refused,\n"
    "failed or interrupted run leaves no output. Exit status: 0 when every file was written whole,\n"
    "1 when any was refused or failed, its input was shorter than its header says, or a target\n"
    "was not reached; 2 for a usage error.\n";

namespace
{
    // A whole argument that is a finite number, nothing else.
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto bytes = text.toStdString();
        if (bytes.empty())
            return {};
        char* end = nullptr;
        errno = 0;
        const auto value = std::strtod (bytes.c_str(), &end);
        if (end != bytes.c_str() + bytes.size() || errno != 0 || ! std::isfinite (value))
            return {};
        return value;
    }

    struct ParameterOption
    {
        const char* option;
        const char* parameterId;
        const char* unit;
    };

    const ParameterOption parameterOptions[] = {
        { "--threshold", ParameterIds::threshold, "dB" },
        { "--ceiling", ParameterIds::ceiling, "dB" },
        { "--release", ParameterIds::release, "ms" },
        { "--activation", ParameterIds::activation, "%" },
        { "--stereo-link", ParameterIds::stereoLink, "%" },
        { "--peak-link", ParameterIds::peakLink, "%" },
    };
}

juce::String ProcessOptions::parse (const juce::StringArray& arguments, DynamicsAudioProcessor& rangesFrom)
{
    juce::String stateFile;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            inputs.add (argument);
            continue;
        }

        // The value after an option, or empty with `missing` set.
        bool missing = false;
        const auto value = [&]
        {
            if (i + 1 >= arguments.size())
            {
                missing = true;
                return juce::String();
            }
            return arguments[++i];
        };

        if (argument == "--")
            optionsEnded = true;
        else if (argument == "--help" || argument == "-h")
            help = true;
        else if (argument == "-o" || argument == "--output")
            output = value();
        else if (argument == "--out-dir")
            outputFolder = value();
        else if (argument == "--state")
            stateFile = value();
        else if (argument == "--bits")
            bits = value();
        else if (argument == "--no-dither")
            dither = false;
        else if (argument == "--overwrite")
            overwrite = true;
        else if (argument == "--quiet" || argument == "-q")
            quiet = true;
        else if (argument == "--json")
            json = true;
        else if (argument == "--makeup" || argument == "--no-makeup")
            setting.parameters[ParameterIds::tubeMakeup] = argument == "--makeup" ? 1.0f : 0.0f;
        else if (argument == "--true-peak" || argument == "--no-true-peak")
            setting.parameters[ParameterIds::truePeak] = argument == "--true-peak" ? 1.0f : 0.0f;
        else if (argument == "--tube")
        {
            const auto name = value();
            const juce::StringArray names { "single", "dual", "broken" };
            if (! missing && ! names.contains (name))
                return "--tube takes single, dual or broken, not '" + name + "'";
            setting.parameters[ParameterIds::tubeType] = (float) names.indexOf (name);
        }
        else if (argument == "--block" || argument == "-j" || argument == "--jobs" || argument == "--target-lufs")
        {
            const auto text = value();
            const auto number = parseNumber (text);
            if (missing)
                return argument + " needs a value";
            if (! number)
                return argument + " takes a number, not '" + text + "'";
            if (argument == "--target-lufs")
            {
                if (*number < -70.0 || *number > 0.0)
                    return "--target-lufs " + text + " is out of range: -70 to 0 LUFS";
                targetLufs = *number;
            }
            else if (argument == "--block")
            {
                if (*number != std::floor (*number) || *number < 1 || *number > 65536)
                    return "--block takes a whole number of samples from 1 to 65536, not '" + text + "'";
                blockSize = (int) *number;
            }
            else
            {
                if (*number != std::floor (*number) || *number < 1 || *number > 1024)
                    return argument + " takes a whole number from 1 to 1024, not '" + text + "'";
                jobs = (int) *number;
            }
        }
        else
        {
            const ParameterOption* match = nullptr;
            for (const auto& option : parameterOptions)
                if (argument == option.option)
                    match = &option;
            if (match == nullptr)
                return "unknown option '" + argument + "'";

            const auto text = value();
            if (missing)
                return argument + " needs a value";
            const auto number = parseNumber (text);
            if (! number)
                return argument + " takes a number, not '" + text + "'";
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (rangesFrom.valueTreeState.getParameter (match->parameterId));
            jassert (parameter != nullptr);
            const auto& range = parameter->getNormalisableRange();
            if (*number < range.start || *number > range.end)
                return argument + " " + text + " is out of range: " + NumberText::format (range.start) + " to "
                     + NumberText::format (range.end) + " " + match->unit;
            setting.parameters[match->parameterId] = (float) *number;
        }

        if (missing)
            return argument + " needs a value";
    }

    if (help)
        return {};
    if (inputs.isEmpty())
        return "no input files given";
    if (output.isNotEmpty() && outputFolder.isNotEmpty())
        return "give either -o or --out-dir, not both";
    if (output.isEmpty() && outputFolder.isEmpty())
        return "no output given: -o OUT for one input, --out-dir DIR for several";
    if (output.isNotEmpty() && inputs.size() > 1)
        return "-o names one output, but " + juce::String (inputs.size()) + " inputs were given: use --out-dir";
    if (targetLufs && setting.parameters.count (ParameterIds::threshold) != 0)
        return "--target-lufs chooses the threshold: give one or the other";

    if (stateFile.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (stateFile);
        if (! file.existsAsFile())
            return "--state " + stateFile + ": no such file";
        // A state text is a few hundred bytes; anything far larger is not one.
        if (file.getSize() > 65536)
            return "--state " + stateFile + ": too large to be a state text";
        setting.stateText = file.loadFileAsString();
        if (const auto error = LimiterRenderer::apply (setting, rangesFrom); error.isNotEmpty())
            return "--state " + stateFile + ": " + error;
    }
    return {};
}
