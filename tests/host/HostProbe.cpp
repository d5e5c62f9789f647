// palnor_host_probe: loads a built VST3 or LV2 binary through JUCE's plug-in hosting, the way a
// host application does, and reports on it. The tests run it as a separate process.
//
//   palnor_host_probe [--uri=URI] describe FORMAT PATH
//   palnor_host_probe [--uri=URI] process  FORMAT PATH CHANNELS RATE BLOCK IN.raw OUT.raw [INDEX=NORMALISED|program=INDEX...]
//   palnor_host_probe [--uri=URI] state    FORMAT PATH [INDEX=NORMALISED...]
//   palnor_host_probe [--uri=URI] realtime FORMAT PATH
//   palnor_host_probe private-state-mutations vst3 PATH COUNT SEED
//   palnor_host_probe hostile-parameter-values vst3 PATH
//   palnor_host_probe [--uri=URI] restore-orders FORMAT PATH
//   palnor_host_probe editor-announcement vst3 PATH
//
// FORMAT is vst3 or lv2; PATH is the .vst3 or the .lv2 bundle. LV2 needs the plug-in's URI: the
// probe loads that bundle alone and fails when the URI is not in it.
// Audio files are raw little-endian float32, interleaved. BLOCK may be HOSTBLOCK/PREPARED: the
// probe prepares the plug-in for PREPARED samples and then sends blocks of HOSTBLOCK, as a host
// that breaks its promise does.

#include "AudioThreadAllocations.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <thread>
#include <utility>

namespace juce
{
    // The framework's own step of the message loop on Linux (juce_linux_Messaging.cpp); the
    // probe runs without modal loops, so it pumps the messages itself.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    void handleMessagesFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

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

    // INDEX=NORMALISED sets a parameter as a host's automation does; program=INDEX chooses a
    // program as a host's preset menu does.
    void applyParameterArguments (juce::AudioPluginInstance& instance, const juce::StringArray& arguments, int first)
    {
        const auto& parameters = instance.getParameters();
        for (int i = first; i < arguments.size(); ++i)
        {
            if (arguments[i].startsWith ("program="))
            {
                instance.setCurrentProgram (arguments[i].fromFirstOccurrenceOf ("=", false, false).getIntValue());
                continue;
            }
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

    // An interface of a hosted VST3 plug-in's component, which the caller releases; nullptr for
    // another format or where the component has none.
    template <typename Interface>
    Interface* vst3Interface (juce::AudioPluginInstance& instance, const Steinberg::TUID iid)
    {
        struct ComponentFinder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } finder;
        instance.getExtensions (finder);

        Interface* found = nullptr;
        if (finder.component == nullptr || finder.component->queryInterface (iid, (void**) &found) != Steinberg::kResultOk)
            return nullptr;
        return found;
    }

    // A VST3 plug-in's program lists as the SDK's validator reads them, from the component's
    // IUnitInfo: JUCE's host shows a plug-in's programs only through a program-change parameter,
    // which a plug-in with one program has not.
    void describeVst3ProgramLists (juce::AudioPluginInstance& instance)
    {
        auto* units = vst3Interface<Steinberg::Vst::IUnitInfo> (instance, Steinberg::Vst::IUnitInfo::iid);
        if (units == nullptr)
            return;

        const auto numLists = units->getProgramListCount();
        std::cout << "vst3.programlists=" << numLists << "\n";
        for (Steinberg::int32 list = 0; list < numLists; ++list)
        {
            Steinberg::Vst::ProgramListInfo info {};
            if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                continue;
            for (Steinberg::int32 program = 0; program < info.programCount; ++program)
            {
                Steinberg::Vst::String128 name {};
                units->getProgramName (info.id, program, name);
                std::cout << "vst3.program." << list << "." << program << "="
                          << juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)))
                          << "\n";
            }
        }
        units->release();
    }

    int reportedLatency (juce::AudioPluginInstance& instance)
    {
        auto* processor = vst3Interface<Steinberg::Vst::IAudioProcessor> (instance, Steinberg::Vst::IAudioProcessor::iid);
        if (processor == nullptr)
            return instance.getLatencySamples();

        const auto latency = (int) processor->getLatencySamples();
        processor->release();
        return latency;
    }

    int describe (juce::AudioPluginInstance& instance)
    {
        std::cout << "name=" << instance.getName() << "\n";
        std::cout << "version=" << instance.getPluginDescription().version << "\n";
        const auto& parameters = instance.getParameters();
        std::cout << "parameters=" << parameters.size() << "\n";
        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* p = parameters[i];
            std::cout << "parameter." << i << "=" << p->getName (100) << "|" << p->getLabel() << "|"
                      << p->getText (p->getDefaultValue(), 100) << "\n";
        }

        describeVst3ProgramLists (instance);
        std::cout << "programs=" << instance.getNumPrograms() << "\n";
        for (int i = 0; i < instance.getNumPrograms(); ++i)
            std::cout << "program." << i << "=" << instance.getProgramName (i) << "\n";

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
        const auto block = args[5].upToFirstOccurrenceOf ("/", false, false).getIntValue();
        const auto prepared = args[5].contains ("/") ? args[5].fromFirstOccurrenceOf ("/", false, false).getIntValue() : block;

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! instance.setBusesLayout (layout))
        {
            std::cerr << "layout refused\n";
            return 1;
        }

        juce::MemoryBlock input;
        if (! juce::File (args[6]).loadFileAsData (input))
            return 1;

        const auto frames = (int) (input.getSize() / sizeof (float)) / channels;
        const auto* interleaved = static_cast<const float*> (input.getData());
        std::vector<float> output ((size_t) frames * (size_t) channels);

        // After preparing, as a host's automation arrives: the framework's LV2 host sets every
        // control port of a plug-in it prepares back to its default, so a value set before would
        // be lost there (for any plug-in with control ports, not only this one).
        instance.prepareToPlay (rate, prepared);
        applyParameterArguments (instance, args, 8);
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
        // The latency the plug-in reports once a parameter that changes it has arrived with the
        // blocks: a plug-in tells its host from its message thread, so the probe waits a little
        // as a running host would, then runs one more block (LV2 writes its latency port while
        // processing). A VST3 plug-in's answer is read from its processor interface, since this
        // probe runs no message loop for the host side's announcement.
        juce::Thread::sleep (300);
        buffer.setSize (channels, block, false, false, true);
        buffer.clear();
        instance.processBlock (buffer, midi);
        std::cout << "latency=" << reportedLatency (instance) << "\n";
        // The values the plug-in holds, as the host reads them back. A program's values reach a
        // host with the blocks (the VST3 output parameter changes), which the framework's host
        // hands to the plug-in's controller but not to its own parameters; a state round trip
        // makes it read them from the controller.
        handleMessagesFor (50);
        juce::MemoryBlock session;
        instance.getStateInformation (session);
        instance.setStateInformation (session.getData(), (int) session.getSize());
        handleMessagesFor (50);
        for (int i = 0; i < instance.getParameters().size(); ++i)
        {
            auto* parameter = instance.getParameters()[i];
            std::cout << "value." << i << "=" << parameter->getText (parameter->getValue(), 100) << "\n";
        }
        instance.releaseResources();

        juce::File (args[7]).replaceWithData (output.data(), output.size() * sizeof (float));
        return 0;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }

    bool setStereo (juce::AudioPluginInstance& instance)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        return instance.setBusesLayout (layout);
    }

    // Heap use on the audio thread, counted inside each processBlock call only, over a table of
    // sample rates, block sizes (with shorter blocks in between, and blocks longer than the
    // prepared size) and saturation off and on, with every block's parameters automated from the
    // audio thread just before the call. One line per case: rt.RATE.PREPARED.BLOCK.SATURATION=
    // PLUGIN-ALLOCATIONS PLUGIN-FREES NONFINITE-OUTPUT-SAMPLES, and the probe's own heap use in
    // the same calls as host.rt...=ALLOCATIONS FREES.
    int realtimeSafety (juce::AudioPluginInstance& instance)
    {
        if (! setStereo (instance))
            return 1;
        if (! audio_thread_allocations::countForLibrary ("PalnorLimiter.so"))
        {
            std::cerr << "the plug-in's binary is not loaded\n";
            return 1;
        }

        auto* activation = findParameter (instance, "Activation");
        const juce::Array<juce::AudioProcessorParameter*> automated { findParameter (instance, "Envelope Threshold"),
                                                                     findParameter (instance, "Ceiling"),
                                                                     findParameter (instance, "Release"),
                                                                     findParameter (instance, "Stereo Link"),
                                                                     findParameter (instance, "Peak Link"),
                                                                     findParameter (instance, "True Peak"),
                                                                     findParameter (instance, "Saturation Oversampling") };
        auto* tubeType = findParameter (instance, "Tube Type");
        if (activation == nullptr || automated.contains (nullptr) || tubeType == nullptr)
        {
            std::cerr << "parameters not found\n";
            return 1;
        }

        struct Sizes { int prepared, block; };
        const Sizes sizes[] = { { 1, 1 }, { 7, 7 }, { 64, 64 }, { 512, 512 }, { 513, 513 }, { 4096, 4096 }, { 512, 8192 } };
        const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

        juce::AudioBuffer<float> buffer (2, 8192);
        juce::MidiBuffer midi;
        juce::Random random (8);

        for (const auto rate : rates)
            for (const auto size : sizes)
                for (const auto saturation : { false, true })
                {
                    instance.prepareToPlay (rate, size.prepared);
                    activation->setValueNotifyingHost (saturation ? 0.1f : 0.0f);

                    audio_thread_allocations::Counts total;
                    long nonFinite = 0;
                    const auto length = juce::jmax (8 * size.block, (int) rate / 20);

                    for (int done = 0, index = 0; done < length; ++index)
                    {
                        // A shorter block now and then: growing back to the full size must not
                        // allocate either.
                        const auto blockLength = index % 2 == 1 ? juce::jmax (1, size.block / 3) : size.block;
                        buffer.setSize (2, blockLength, false, false, true);
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < blockLength; ++i)
                                buffer.setSample (ch, i, 4.0f * random.nextFloat() - 2.0f);

                        for (auto* parameter : automated)
                            parameter->setValueNotifyingHost (random.nextFloat());
                        if (saturation)
                            tubeType->setValueNotifyingHost ((float) (index % 3) / 10.0f);

                        audio_thread_allocations::start();
                        instance.processBlock (buffer, midi);
                        const auto counts = audio_thread_allocations::stop();

                        total.pluginAllocations += counts.pluginAllocations;
                        total.pluginFrees += counts.pluginFrees;
                        total.hostAllocations += counts.hostAllocations;
                        total.hostFrees += counts.hostFrees;
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < blockLength; ++i)
                                nonFinite += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
                        done += blockLength;
                    }
                    instance.releaseResources();

                    const auto name = "rt." + juce::String (rate) + "." + juce::String (size.prepared) + "."
                                      + juce::String (size.block) + "." + (saturation ? "saturation" : "clean");
                    std::cout << name << "=" << total.pluginAllocations << " " << total.pluginFrees << " " << nonFinite << "\n"
                              << "host." << name << "=" << total.hostAllocations << " " << total.hostFrees << "\n";
                }
        return 0;
    }

    // The plug-in's part of a JUCE host's VST3 state: the component's chunk, base64 in XML.
    juce::MemoryBlock componentChunk (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock chunk;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                chunk.fromBase64Encoding (component->getAllSubText());
        return chunk;
    }

    juce::MemoryBlock withComponentChunk (const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk)
    {
        juce::MemoryBlock result;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
            {
                component->deleteAllTextElements();
                component->addTextElement (chunk.toBase64Encoding());
                juce::AudioProcessor::copyXmlToBinary (*xml, result);
            }
        return result;
    }

    std::vector<float> parameterValues (juce::AudioPluginInstance& instance)
    {
        std::vector<float> values;
        for (auto* parameter : instance.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    // Loads states whose own chunk is intact but whose framework trailer (the zero marker, the
    // "JUCEPrivateData" block with the host bypass, its length and the identifier) has flipped
    // bits, junk bytes or a lying length. Each must load whole or not at all: afterwards the
    // parameters are either all as saved or all as before, finite and in range, and the next
    // block's output is finite. Prints how many loaded and how many were refused.
    int privateStateMutations (juce::AudioPluginInstance& instance, int count, juce::int64 seed)
    {
        auto* bypass = findParameter (instance, "Bypass");
        auto& parameters = instance.getParameters();
        if (bypass == nullptr || parameters.size() < 9 || ! setStereo (instance))
        {
            std::cerr << "no host bypass parameter\n";
            return 1;
        }

        const auto settle = [&]
        {
            // VST3 hosts hand parameter changes over in the next process call.
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            buffer.clear();
            instance.processBlock (buffer, midi);
        };
        instance.prepareToPlay (48000.0, 512);

        // The plug-in's own parameters come before the host bypass.
        const auto bypassIndex = bypass->getParameterIndex();
        for (int i = 0; i < bypassIndex; ++i)
            parameters[i]->setValueNotifyingHost (0.1f + 0.1f * (float) (i % 9));
        bypass->setValueNotifyingHost (1.0f);
        settle();
        juce::MemoryBlock saved;
        instance.getStateInformation (saved);

        for (int i = 0; i < bypassIndex; ++i)
            parameters[i]->setValueNotifyingHost (parameters[i]->getDefaultValue());
        bypass->setValueNotifyingHost (0.0f);
        settle();
        juce::MemoryBlock other;
        instance.getStateInformation (other);

        // The values as a load leaves them (the plug-in snaps stepped parameters).
        const auto valuesAfterLoading = [&] (const juce::MemoryBlock& state)
        {
            instance.setStateInformation (state.getData(), (int) state.getSize());
            return parameterValues (instance);
        };
        const auto otherValues = valuesAfterLoading (other);
        const auto savedValues = valuesAfterLoading (saved);

        const auto chunk = componentChunk (saved);
        const juce::String identifier ("JUCEPrivateData");
        const auto size = (int) chunk.getSize();
        if (size < identifier.length() + 16
            || juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + size - identifier.length(), identifier.length()) != identifier)
        {
            std::cerr << "no private data at the end of the chunk\n";
            return 1;
        }
        juce::int64 privateSize = 0;
        std::memcpy (&privateSize, static_cast<const char*> (chunk.getData()) + size - identifier.length() - 8, 8);
        const auto trailerStart = size - identifier.length() - 16 - (int) privateSize;

        std::cout << "intact.loads=" << (valuesAfterLoading (other) == otherValues && valuesAfterLoading (saved) == savedValues
                                         && savedValues != otherValues && savedValues[(size_t) bypassIndex] == 1.0f) << "\n";

        juce::Random random (seed);
        int loaded = 0, refused = 0, mixed = 0, nonFinite = 0;
        for (int mutation = 0; mutation < count; ++mutation)
        {
            instance.setStateInformation (other.getData(), (int) other.getSize());
            if (parameterValues (instance) != otherValues)
            {
                std::cerr << "the reference state did not load\n";
                return 1;
            }

            auto damaged = chunk;
            auto* bytes = static_cast<juce::uint8*> (damaged.getData());
            switch (mutation % 4)
            {
                case 0: // one flipped bit
                    bytes[trailerStart + random.nextInt (size - trailerStart)] ^= (juce::uint8) (1 << random.nextInt (8));
                    break;
                case 1: // a few flipped bits
                    for (int flips = 2 + random.nextInt (4); --flips >= 0;)
                        bytes[trailerStart + random.nextInt (size - trailerStart)] ^= (juce::uint8) (1 << random.nextInt (8));
                    break;
                case 2: // a lying length
                {
                    const auto length = mutation % 8 == 2 ? random.nextInt64() : (juce::int64) random.nextInt (size + 64) - 32;
                    std::memcpy (bytes + size - identifier.length() - 8, &length, 8);
                    break;
                }
                default: // junk over the private data
                    for (int i = trailerStart + 8; i < size - identifier.length() - 8; ++i)
                        if (random.nextBool())
                            bytes[i] = (juce::uint8) random.nextInt (256);
                    break;
            }

            const auto state = withComponentChunk (other, damaged);
            instance.setStateInformation (state.getData(), (int) state.getSize());
            settle();

            const auto values = parameterValues (instance);
            for (const auto value : values)
                nonFinite += std::isfinite (value) && value >= 0.0f && value <= 1.0f ? 0 : 1;

            const auto ownValues = [] (std::vector<float> v) { v.resize (8); return v; };
            if (ownValues (values) == ownValues (savedValues))
                ++loaded;
            else if (ownValues (values) == ownValues (otherValues))
                ++refused;
            else
                ++mixed;

            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);
            instance.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    nonFinite += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
        }

        std::cout << "mutations=" << count << "\nloaded=" << loaded << "\nrefused=" << refused << "\nmixed=" << mixed
                  << "\nnonfinite=" << nonFinite << "\n";
        return 0;
    }

    // A transport the probe starts and stops: a VST3 wrapper hands a host's value to the
    // parameter itself while stopped, and leaves that to the next process call while playing.
    struct Transport : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setIsPlaying (playing);
            return position;
        }

        bool playing = false;
    };

    // Every parameter (the host bypass too) set to NaN, infinities and values outside [0, 1] by a
    // host, along the two ways a VST3 host's value reaches a parameter: an edit on the message
    // thread with the transport stopped, and automation handed over in a process call while it
    // plays. What each parameter then holds is read back as a host sees it after saving and
    // loading the session (the wrapper tells the host its parameters' own values on a load).
    // Prints baseline.INDEX= the values before, and ROUTE.VALUE.INDEX= the values after.
    int hostileParameterValues (juce::AudioPluginInstance& instance)
    {
        auto& parameters = instance.getParameters();
        if (parameters.size() < 9 || ! setStereo (instance))
        {
            std::cerr << "fewer parameters than expected\n";
            return 1;
        }

        Transport transport;
        instance.setPlayHead (&transport);
        instance.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        const auto processBlock = [&]
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
        };

        const auto setBaseline = [&]
        {
            transport.playing = false;
            for (int i = 0; i < parameters.size(); ++i)
                parameters[i]->setValueNotifyingHost (i < 8 ? 0.1f + 0.1f * (float) i : 0.0f);
            processBlock();
        };
        const auto printAsLoaded = [&] (const juce::String& prefix)
        {
            juce::MemoryBlock session;
            instance.getStateInformation (session);
            instance.setStateInformation (session.getData(), (int) session.getSize());
            for (int i = 0; i < parameters.size(); ++i)
                std::cout << prefix << i << "=" << std::setprecision (9) << parameters[i]->getValue() << "\n";
        };

        setBaseline();
        printAsLoaded ("baseline.");

        constexpr auto inf = std::numeric_limits<float>::infinity();
        const std::pair<const char*, float> hostile[] = { { "nan", std::numeric_limits<float>::quiet_NaN() },
                                                          { "inf", inf }, { "-inf", -inf }, { "1.5", 1.5f },
                                                          { "-0.5", -0.5f }, { "1e30", 1.0e30f } };
        for (const auto& [name, value] : hostile)
            for (const auto playing : { false, true })
            {
                setBaseline();
                transport.playing = playing;
                processBlock(); // the wrapper learns whether the transport runs

                // The parameters a host automates; the program change is its preset menu, which
                // chooses a whole setting (a non-finite or outside choice is ignored there).
                for (auto* parameter : parameters)
                    if (parameter->getName (100) != "Program")
                        parameter->setValueNotifyingHost (value);
                if (playing)
                    processBlock();

                printAsLoaded (juce::String (playing ? "automation." : "edit.") + name + ".");
                transport.playing = false;
                processBlock();
            }

        instance.releaseResources();
        instance.setPlayHead (nullptr);
        return 0;
    }

    // A host restores a saved state into an instance it has used in some way before, and then
    // shows the parameters' values: whatever it set, processed or not, before and after, the
    // values it shows must be the saved ones. Prints saved.NAME= and ORDER.NAME= per parameter,
    // as texts, by name (LV2 hosts list ports in their own order).
    int restoreOrders (const Target& target)
    {
        auto source = load (target, 48000.0, 512);
        if (source.instance == nullptr || ! setStereo (*source.instance))
            return 1;

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto processBlock = [&] (juce::AudioPluginInstance& instance)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
        };
        // Every parameter but the bypass and the program change, which chooses a whole setting.
        const auto setAll = [] (juce::AudioPluginInstance& instance, float normalised)
        {
            for (auto* parameter : instance.getParameters())
                if (parameter->getName (100) != "Bypass" && parameter->getName (100) != "Program")
                    parameter->setValueNotifyingHost (normalised);
        };
        const auto print = [] (juce::AudioPluginInstance& instance, const juce::String& prefix)
        {
            for (auto* parameter : instance.getParameters())
                std::cout << prefix << "." << parameter->getName (100) << "=" << parameter->getText (parameter->getValue(), 100) << "\n";
        };

        source.instance->prepareToPlay (48000.0, 512);
        setAll (*source.instance, 0.3f);
        processBlock (*source.instance);
        juce::MemoryBlock saved;
        source.instance->getStateInformation (saved);
        print (*source.instance, "saved");

        // s: the host sets other values, p: a block is processed, r: the state is restored.
        for (const juce::String order : { "r", "sr", "pr", "spr", "rp", "srp", "sprp", "rsr" })
        {
            auto loaded = load (target, 48000.0, 512);
            if (loaded.instance == nullptr || ! setStereo (*loaded.instance))
                return 1;
            loaded.instance->prepareToPlay (48000.0, 512);

            for (const auto step : order)
            {
                if (step == 's')
                    setAll (*loaded.instance, 0.7f);
                else if (step == 'p')
                    processBlock (*loaded.instance);
                else
                    loaded.instance->setStateInformation (saved.getData(), (int) saved.getSize());
            }
            print (*loaded.instance, order);
            loaded.instance->releaseResources();
        }
        return 0;
    }

    // The editor shows the values; it never sets one when it opens. Opened, then the host sets
    // two parameters and processes: a value the editor announced on opening would go out with
    // that block and leave the plug-in holding the old value while the host shows its own.
    // Prints the parameters' values as the host shows them (value.) and as the plug-in holds
    // them, saved and loaded again (loaded.).
    int editorAnnouncement (juce::AudioPluginInstance& instance)
    {
        auto& parameters = instance.getParameters();
        if (parameters.size() < 9 || ! setStereo (instance))
        {
            std::cerr << "fewer parameters than expected\n";
            return 1;
        }

        instance.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        const auto processBlock = [&]
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
        };
        processBlock();

        // Opened from a thread the plug-in's framework does not take for its message thread, as a
        // host's UI thread is not the VST3 wrapper's own on Linux: a value set there travels to
        // the host with the next block.
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::thread ([&] { editor.reset (instance.createEditorIfNeeded()); }).join();
        if (editor == nullptr)
        {
            std::cerr << "no editor\n";
            return 1;
        }

        // Then Tube Type 2 of 0..10 and Tube Makeup on, as a host's edit.
        parameters[0]->setValueNotifyingHost (0.2f);
        parameters[7]->setValueNotifyingHost (1.0f);

        for (int block = 0; block < 4; ++block)
        {
            processBlock();
            handleMessagesFor (50);
        }

        for (int i = 0; i < parameters.size(); ++i)
            std::cout << "value." << i << "=" << parameters[i]->getText (parameters[i]->getValue(), 100) << "\n";

        // And as the plug-in itself holds them: saved and loaded again.
        juce::MemoryBlock session;
        instance.getStateInformation (session);
        instance.setStateInformation (session.getData(), (int) session.getSize());
        handleMessagesFor (50);
        for (int i = 0; i < parameters.size(); ++i)
            std::cout << "loaded." << i << "=" << parameters[i]->getText (parameters[i]->getValue(), 100) << "\n";

        instance.editorBeingDeleted (editor.get());
        editor.reset();
        instance.releaseResources();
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
        std::cerr << "usage: palnor_host_probe [--uri=URI] describe|process|state|realtime|private-state-mutations|hostile-parameter-values|restore-orders|editor-announcement FORMAT PATH ...\n";
        return 2;
    }
    target.format = args[1];
    target.path = args[2];

    if (args[0] == "state")
        return stateRoundTrip (target, args);
    if (args[0] == "restore-orders")
        return restoreOrders (target);

    auto loaded = load (target, 48000.0, 512);
    if (loaded.instance == nullptr)
        return 1;

    if (args[0] == "describe")
        return describe (*loaded.instance);
    if (args[0] == "process" && args.size() >= 8)
        return process (*loaded.instance, args);
    if (args[0] == "realtime")
        return realtimeSafety (*loaded.instance);
    if (args[0] == "hostile-parameter-values")
        return hostileParameterValues (*loaded.instance);
    if (args[0] == "editor-announcement")
        return editorAnnouncement (*loaded.instance);
    if (args[0] == "private-state-mutations" && args.size() >= 5)
        return privateStateMutations (*loaded.instance, args[3].getIntValue(), args[4].getLargeIntValue());

    std::cerr << "unknown or incomplete command\n";
    return 2;
}
