/*
 * Holds the usage text of `palnor process` and turns its arguments into ProcessOptions, returning
 * a reason for a usage error or an empty string. The given options are handled in command-line
 * order, so a repeated option is decided by its last occurrence. Parameter values go into
 * setting.parameters as they are met. Only after the loop are the combinations checked, the preset
 * merged under the options that were given, and a --state file read and test-decoded. A --state
 * text is stored next to those parameters, not merged into them.
 */
#include "cli/ProcessOptions.h"

#include "cli/CommandLine.h"
#include "cli/UserFiles.h"
#include "engine/NumberText.h"
#include "engine/OutsideText.h"
#include "engine/FactoryPresets.h"
#include "engine/ParameterTable.h"
#include "engine/StateDecoder.h"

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
    "  --true-peak           hold the true peak (between the samples) at the ceiling, with a\n"
    "                        look-ahead the output is aligned for (--no-true-peak: off, the default)\n"
    "  --oversampling off|2x|4x                      run the saturation at 2 or 4 times the rate, so\n"
    "                        that its harmonics do not fold back below the Nyquist frequency, with a\n"
    "                        delay the output is aligned for; default off\n"
    "  --stereo-link PERCENT 0 to 100, default 80\n"
    "  --peak-link PERCENT   0 to 100, default 80\n"
    "  --preset NAME         a factory preset, a whole setting (palnor presets lists them;\n"
    "                        any case); the options above, when given too, win over it\n"
    "  --state FILE          a setting as the editor's COPY puts it on the clipboard; the\n"
    "                        options above, when given too, win over it\n"
    "\n"
    "Loudness target:\n"
    "  --target-lufs L       reach an integrated loudness of L (within 0.1 LU) with the output\n"
    "                        never above --ceiling: the threshold and the output gain move\n"
    "                        together, limiting only as far as L needs (a louder input is only\n"
    "                        turned down); prints the threshold and ceiling chosen. A target out\n"
    "                        of reach is said with the closest loudness, and nothing is written.\n"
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
    std::optional<double> parseNumber (const std::string& bytes)
    {
        // std::strtod must consume every byte, report no range error and give a finite value. So
        // "12" gives 12, while "12dB", "1e999" (overflow) and "nan" give nothing. Leading spaces
        // are skipped by strtod itself.
        if (bytes.empty())
            return {};
        char* end = nullptr;
        // strtod sets errno only when it fails, so a leftover value must be cleared first.
        errno = 0;
        const auto value = std::strtod (bytes.c_str(), &end);
        if (end != bytes.c_str() + bytes.size() || errno != 0 || ! std::isfinite (value))
            return {};
        return value;
    }

    // Links an option to its parameter id and to the unit named in its out-of-range message.
    struct ParameterOption
    {
        const char* option;
        const char* parameterId;
        const char* unit;
    };

    // Every option here is handled by the last branch of the loop, so its id must be one that
    // findParameter knows.
    const ParameterOption parameterOptions[] = {
        { "--threshold", ParameterIds::threshold, "dB" },
        { "--ceiling", ParameterIds::ceiling, "dB" },
        { "--release", ParameterIds::release, "ms" },
        { "--activation", ParameterIds::activation, "%" },
        { "--stereo-link", ParameterIds::stereoLink, "%" },
        { "--peak-link", ParameterIds::peakLink, "%" },
    };
}

juce::String ProcessOptions::parse (const Arguments& arguments)
{
    std::vector<CommandLine::Option> known {
        { "--help", "-h", false }, { "--output", "-o", true }, { "--out-dir", nullptr, true }, { "--state", nullptr, true },
        { "--preset", nullptr, true },
        { "--bits", nullptr, true }, { "--no-dither", nullptr, false }, { "--overwrite", nullptr, false },
        { "--quiet", "-q", false }, { "--json", nullptr, false }, { "--makeup", nullptr, false }, { "--no-makeup", nullptr, false },
        { "--true-peak", nullptr, false }, { "--no-true-peak", nullptr, false },
        { "--tube", nullptr, true }, { "--oversampling", nullptr, true }, { "--block", nullptr, true }, { "--jobs", "-j", true }, { "--target-lufs", nullptr, true },
    };
    for (const auto& option : parameterOptions)
        known.push_back ({ option.option, nullptr, true });

    CommandLine::Parsed parsed;
    if (const auto problem = CommandLine::parse (arguments, known, parsed); problem.isNotEmpty())
        return problem;
    // Operands are taken in order; each becomes one job.
    inputs = parsed.operands;

    std::string stateFile;
    const FactoryPresets::Preset* preset = nullptr;
    for (const auto& given : parsed.options)
    {
        const auto& name = given.name;
        const auto& bytes = given.value;
        // The raw bytes are kept for paths, so any file name passes unchanged; the decoded text is
        // used for matching names and in messages.
        const auto text = OutsideText::decode (bytes);

        if (name == "--help")
            help = given.isOn();
        else if (name == "--output")
            output = bytes;
        else if (name == "--out-dir")
            outputFolder = bytes;
        else if (name == "--state")
            stateFile = bytes;
        else if (name == "--preset")
        {
            if ((preset = FactoryPresets::find (text)) == nullptr)
            {
                juce::StringArray names;
                for (const auto& each : FactoryPresets::all())
                    names.add (each.name);
                return "unknown preset '" + text + "': the presets are " + names.joinIntoString (", ");
            }
        }
        else if (name == "--bits")
            bits = text;
        else if (name == "--no-dither")
            dither = ! given.isOn();
        else if (name == "--overwrite")
            overwrite = given.isOn();
        else if (name == "--quiet")
            quiet = given.isOn();
        else if (name == "--json")
            json = given.isOn();
        else if (name == "--makeup" || name == "--no-makeup")
            setting.parameters[ParameterIds::tubeMakeup] = (name == "--makeup") == given.isOn() ? 1.0f : 0.0f;
        else if (name == "--true-peak" || name == "--no-true-peak")
            setting.parameters[ParameterIds::truePeak] = (name == "--true-peak") == given.isOn() ? 1.0f : 0.0f;
        else if (name == "--tube")
        {
            const juce::StringArray names { "single", "dual", "broken" };
            if (! names.contains (text))
                return "--tube takes single, dual or broken, not '" + text + "'";
            // The index in the list becomes the value: single is 0, dual 1, broken 2. The match is
            // case-sensitive.
            setting.parameters[ParameterIds::tubeType] = (float) names.indexOf (text);
        }
        else if (name == "--oversampling")
        {
            const juce::StringArray names { "off", "2x", "4x" };
            if (! names.contains (text))
                return "--oversampling takes off, 2x or 4x, not '" + text + "'";
            setting.parameters[ParameterIds::oversampling] = (float) names.indexOf (text);
        }
        else if (name == "--block" || name == "--jobs" || name == "--target-lufs")
        {
            // --block, --jobs and --target-lufs share the number parsing, then each gets its own
            // range check.
            const auto number = parseNumber (bytes);
            if (! number)
                return juce::String (name) + " takes a number, not '" + text + "'";
            if (name == "--target-lufs")
            {
                // Both ends are allowed: -70 and 0 are accepted, and 0.1 is refused.
                if (*number < -70.0 || *number > 0.0)
                    return "--target-lufs " + text + " is out of range: -70 to 0 LUFS";
                targetLufs = *number;
            }
            else if (name == "--block")
            {
                // Whole numbers are tested with floor, so "512.0" gives 512 while "512.5" and "0"
                // are refused.
                if (*number != std::floor (*number) || *number < 1 || *number > 65536)
                    return "--block takes a whole number of samples from 1 to 65536, not '" + text + "'";
                blockSize = (int) *number;
            }
            else
            {
                if (*number != std::floor (*number) || *number < 1 || *number > 1024)
                    return "--jobs takes a whole number from 1 to 1024, not '" + text + "'";
                jobs = (int) *number;
            }
        }
        else
        {
            // Only known names come out of CommandLine::parse, so any name left over belongs to
            // parameterOptions.
            const ParameterOption* match = nullptr;
            for (const auto& option : parameterOptions)
                if (name == option.option)
                    match = &option;
            jassert (match != nullptr);
            const auto number = parseNumber (bytes);
            if (! number)
                return juce::String (name) + " takes a number, not '" + text + "'";
            const auto* parameter = findParameter (match->parameterId);
            jassert (parameter != nullptr);
            const auto range = parameter->range();
            // The check uses the parameter's full range on the value as given; with the release
            // range of 2 to 1000 ms, --release 1 is refused and the message quotes both ends and
            // the unit.
            if (*number < range.start || *number > range.end)
                return juce::String (name) + " " + text + " is out of range: " + NumberText::format (range.start) + " to "
                     + NumberText::format (range.end) + " " + match->unit;
            setting.parameters[match->parameterId] = (float) *number;
        }
    }

    // Help returns before the combination checks, so --help needs neither inputs nor an output.
    if (help)
        return {};
    if (inputs.empty())
        return "no input files given";
    if (! output.empty() && ! outputFolder.empty())
        return "give either -o or --out-dir, not both";
    if (output.empty() && outputFolder.empty())
        return "no output given: -o OUT for one input, --out-dir DIR for several";
    if (! output.empty() && inputs.size() > 1)
        return "-o names one output, but " + juce::String ((int) inputs.size()) + " inputs were given: use --out-dir";
    // Checked before the preset is merged, so a preset's own threshold never causes this refusal;
    // the merge below skips it under a target.
    if (targetLufs && setting.parameters.count (ParameterIds::threshold) != 0)
        return "--target-lufs chooses the threshold: give one or the other";

    if (preset != nullptr && ! stateFile.empty())
        return "give either --preset or --state, not both";
    // The preset's values under the options given: a whole setting, apart from the threshold
    // when a loudness target chooses it.
    if (preset != nullptr)
        for (const auto& [id, value] : FactoryPresets::settingOf (*preset))
            if (! (targetLufs && id == ParameterIds::threshold))
                setting.parameters.emplace (id, value);

    if (! stateFile.empty())
    {
        // Read through the one reader: never more than a state text can be, never from a FIFO
        // or a device, and an empty file is an error, not "no setting".
        std::string bytes;
        juce::String refusal;
        const auto shownName = UserFiles::shown (stateFile);
        // The size limit is the largest state text the decoder takes.
        if (! UserFiles::readSmallFile (stateFile, (size_t) StateDecoder::maximumStateBytes, bytes, refusal))
            return "--state " + shownName + ": " + refusal;
        if (bytes.find ('\0') != std::string::npos)
            return "--state " + shownName + ": is not a state text of this plug-in (it holds a zero byte; the editor's COPY gives one)";
        setting.stateText = OutsideText::decode (bytes);
        juce::String decodingRefusal;
        // The decoded values are discarded; decoding here only makes a bad state file a usage
        // error before any file is rendered.
        LimiterRenderer::valuesOf (setting, decodingRefusal);
        if (decodingRefusal.isNotEmpty())
            return "--state " + shownName + ": " + decodingRefusal;
    }
    return {};
}
