// palnor_host_probe: loads a built VST3 or LV2 binary through JUCE's plug-in hosting, the way a
// host application does, and reports on it. The tests run it as a separate process.
//
//   palnor_host_probe [--uri=URI] describe FORMAT PATH
//   palnor_host_probe [--uri=URI] process  FORMAT PATH CHANNELS RATE BLOCK IN.raw OUT.raw [INDEX=NORMALISED...]
//   palnor_host_probe [--uri=URI] state    FORMAT PATH [INDEX=NORMALISED...]
//
// FORMAT is vst3 or lv2; PATH is the .vst3 or the .lv2 bundle. LV2 needs the plug-in's URI: the
// probe loads that bundle alone and fails when the URI is not in it.
// Audio files are raw little-endian float32, interleaved.

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <utility>

namespace
{
    // A folder of the probe's own that lives as long as what was loaded from it: lilv reads a
    // bundle's files as it needs them, long after the scan.
    struct ScanFolder
    {
        ScanFolder() = default;
        ScanFolder (ScanFolder&& other) noexcept : folder (std::exchange (other.folder, {})) {}
        ~ScanFolder() { if (folder != juce::File()) folder.deleteRecursively(); }

        juce::File folder;
    };

    struct Loaded
    {
        ScanFolder lv2ScanFolder;
        std::unique_ptr<juce::AudioPluginFormat> format;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    // The plug-in named by the command line: for VST3 the .vst3 bundle, for LV2 the .lv2 bundle
    // and the URI of the plug-in in it.
    struct Target
    {
        juce::String format, path, lv2Uri;
    };

    // Scans a folder that holds nothing but a link to the given bundle, so that the LV2 world
    // knows only that bundle: never an installed copy of the same plug-in, never another plug-in.
    void findLv2Plugin (Loaded& loaded, const Target& target, juce::OwnedArray<juce::PluginDescription>& descriptions)
    {
        const juce::File bundle (target.path);
        if (! bundle.getChildFile ("manifest.ttl").existsAsFile())
        {
            std::cerr << "not an LV2 bundle (no manifest.ttl): " << target.path << "\n";
            return;
        }

        const auto scanFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("palnor-probe-lv2", "", false);
        loaded.lv2ScanFolder.folder = scanFolder;
        if (! scanFolder.createDirectory()
            || ! bundle.createSymbolicLink (scanFolder.getChildFile (bundle.getFileName()), false))
        {
            std::cerr << "cannot make a scan folder in " << scanFolder.getParentDirectory().getFullPathName() << "\n";
            return;
        }

        const auto uris = loaded.format->searchPathsForPlugins (juce::FileSearchPath (scanFolder.getFullPathName()), false, false);

        if (! uris.contains (target.lv2Uri))
        {
            std::cerr << "LV2 plug-in <" << target.lv2Uri << "> is not in " << target.path << " (it holds: "
                      << (uris.isEmpty() ? juce::String ("nothing") : uris.joinIntoString (", ")) << ")\n";
            return;
        }
        loaded.format->findAllTypesForFile (descriptions, target.lv2Uri);
    }

    Loaded load (const Target& target, double rate, int block)
    {
        Loaded loaded;
        juce::OwnedArray<juce::PluginDescription> descriptions;

        if (target.format == "vst3")
        {
            loaded.format = std::make_unique<juce::VST3PluginFormat>();
            loaded.format->findAllTypesForFile (descriptions, target.path);
        }
        else if (target.format == "lv2")
        {
            if (target.lv2Uri.isEmpty())
            {
                std::cerr << "lv2 needs the plug-in's URI: --uri=URI\n";
                return loaded;
            }
            loaded.format = std::make_unique<juce::LV2PluginFormat>();
            findLv2Plugin (loaded, target, descriptions);
        }
        else
        {
            std::cerr << "unknown format " << target.format << "\n";
            return loaded;
        }

        if (descriptions.isEmpty())
        {
            std::cerr << "no plug-in found in " << target.path << "\n";
            return loaded;
        }

        juce::String error;
        loaded.instance = loaded.format->createInstanceFromDescription (*descriptions[0], rate, block, error);
        if (loaded.instance == nullptr)
            std::cerr << "could not load: " << error << "\n";
        return loaded;
    }

    void applyParameterArguments (juce::AudioPluginInstance& instance, const juce::StringArray& arguments, int first)
    {
        const auto& parameters = instance.getParameters();
        for (int i = first; i < arguments.size(); ++i)
        {
            const auto index = arguments[i].upToFirstOccurrenceOf ("=", false, false).getIntValue();
            const auto value = arguments[i].fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            if (juce::isPositiveAndBelow (index, parameters.size()))
                parameters[index]->setValueNotifyingHost (value);
        }
    }

    bool supports (juce::AudioPluginInstance& instance, juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return instance.checkBusesLayoutSupported (layout);
    }

    int describe (juce::AudioPluginInstance& instance)
    {
        std::cout << "name=" << instance.getName() << "\n";
        const auto& parameters = instance.getParameters();
        std::cout << "parameters=" << parameters.size() << "\n";
        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* p = parameters[i];
            std::cout << "parameter." << i << "=" << p->getName (100) << "|" << p->getLabel() << "|"
                      << p->getText (p->getDefaultValue(), 100) << "\n";
        }

        using Set = juce::AudioChannelSet;
        std::cout << "layout.mono_mono=" << supports (instance, Set::mono(), Set::mono()) << "\n"
                  << "layout.stereo_stereo=" << supports (instance, Set::stereo(), Set::stereo()) << "\n"
                  << "layout.mono_stereo=" << supports (instance, Set::mono(), Set::stereo()) << "\n"
                  << "layout.stereo_mono=" << supports (instance, Set::stereo(), Set::mono()) << "\n"
                  << "layout.surround=" << supports (instance, Set::create5point1(), Set::create5point1()) << "\n";
        return 0;
    }

    int process (juce::AudioPluginInstance& instance, const juce::StringArray& args)
    {
        const auto channels = args[3].getIntValue();
        const auto rate = args[4].getDoubleValue();
        const auto block = args[5].getIntValue();

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! instance.setBusesLayout (layout))
        {
            std::cerr << "layout refused\n";
            return 1;
        }

        applyParameterArguments (instance, args, 8);

        juce::MemoryBlock input;
        if (! juce::File (args[6]).loadFileAsData (input))
            return 1;

        const auto frames = (int) (input.getSize() / sizeof (float)) / channels;
        const auto* interleaved = static_cast<const float*> (input.getData());
        std::vector<float> output ((size_t) frames * (size_t) channels);

        instance.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;

        for (int start = 0; start < frames; start += block)
        {
            const auto n = juce::jmin (block, frames - start);
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, interleaved[(size_t) (start + i) * (size_t) channels + (size_t) ch]);

            instance.processBlock (buffer, midi);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    output[(size_t) (start + i) * (size_t) channels + (size_t) ch] = buffer.getSample (ch, i);
        }
        instance.releaseResources();

        juce::File (args[7]).replaceWithData (output.data(), output.size() * sizeof (float));
        return 0;
    }

    int stateRoundTrip (const Target& target, const juce::StringArray& args)
    {
        auto first = load (target, 48000.0, 512);
        auto second = load (target, 48000.0, 512);
        if (first.instance == nullptr || second.instance == nullptr)
            return 1;

        applyParameterArguments (*first.instance, args, 3);

        juce::MemoryBlock chunk;
        first.instance->getStateInformation (chunk);
        second.instance->setStateInformation (chunk.getData(), (int) chunk.getSize());

        const auto& parameters = second.instance->getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            std::cout << "value." << i << "=" << parameters[i]->getText (parameters[i]->getValue(), 100) << "\n";
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    Target target;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        if (argument.startsWith ("--uri="))
            target.lv2Uri = argument.fromFirstOccurrenceOf ("=", false, false);
        else
            args.add (argument);
    }

    if (args.size() < 3)
    {
        std::cerr << "usage: palnor_host_probe [--uri=URI] describe|process|state FORMAT PATH ...\n";
        return 2;
    }
    target.format = args[1];
    target.path = args[2];

    if (args[0] == "state")
        return stateRoundTrip (target, args);

    auto loaded = load (target, 48000.0, 512);
    if (loaded.instance == nullptr)
        return 1;

    if (args[0] == "describe")
        return describe (*loaded.instance);
    if (args[0] == "process" && args.size() >= 8)
        return process (*loaded.instance, args);

    std::cerr << "unknown or incomplete command\n";
    return 2;
}
