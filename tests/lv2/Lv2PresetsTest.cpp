#include "Lv2TestHost.h"

#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <unistd.h>

// The factory presets round-trip: each, loaded as an LV2 preset in this lilv host and as a VST3
// program in the host probe, gives the parameter values `palnor presets --json` lists, and the
// renders of all three (the probe, this host and `palnor process --preset`) are the same bits.
namespace
{
    using namespace lv2_test_host;

    const std::string pluginUri = "https://palnor.example/plugins/palnor-limiter";
    constexpr int channels = 2;
    constexpr int frames = 48 * (int) Instance::blockSize; // whole blocks: every host runs the same ones

    struct Preset
    {
        std::string name;
        std::vector<std::pair<std::string, float>> values; // by parameter id, in the plug-in's order
    };

    std::string shellQuoted (const std::string& argument)
    {
        std::string out = "'";
        for (const auto c : argument)
            out += c == '\'' ? std::string ("'\\''") : std::string (1, c);
        return out + "'";
    }

    // Runs a program and returns its standard output; the exit status goes to `status`.
    std::string run (const std::vector<std::string>& command, int& status)
    {
        std::string line;
        for (const auto& argument : command)
            line += shellQuoted (argument) + " ";
        line += "2>&1";
        std::string output;
        if (auto* pipe = popen (line.c_str(), "r"))
        {
            char buffer[4096];
            for (size_t n; (n = fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
                output.append (buffer, n);
            status = pclose (pipe);
        }
        else
            status = -1;
        return output;
    }

    std::map<std::string, std::string> keyValues (const std::string& output)
    {
        std::map<std::string, std::string> values;
        std::istringstream lines (output);
        for (std::string line; std::getline (lines, line);)
            if (const auto equals = line.find ('='); equals != std::string::npos)
                values[line.substr (0, equals)] = line.substr (equals + 1);
        return values;
    }

    // `palnor presets --json`: the names and full settings palnor process uses.
    std::vector<Preset> palnorPresets()
    {
        int status = 0;
        const auto output = run ({ PALNOR_CLI, "presets", "--json" }, status);
        EXPECT_EQ (status, 0) << output;
        std::vector<Preset> presets;
        const std::regex nameField ("\"name\": \"([^\"]*)\"");
        const std::regex valueField ("\"([a-z_]+)\": (-?[0-9.e+-]+)");
        std::istringstream lines (output);
        for (std::string line; std::getline (lines, line);)
        {
            std::smatch name;
            if (! std::regex_search (line, name, nameField))
                continue;
            Preset preset { name[1], {} };
            const auto parameters = line.substr (line.find ("\"parameters\""));
            for (auto it = std::sregex_iterator (parameters.begin(), parameters.end(), valueField); it != std::sregex_iterator(); ++it)
                preset.values.emplace_back ((*it)[1], std::stof ((*it)[2]));
            presets.push_back (preset);
        }
        return presets;
    }

    // Loud enough to limit hard and to put peaks between the samples, with channels that differ.
    std::vector<float> makeProgramme()
    {
        std::vector<float> interleaved ((size_t) (frames * channels));
        uint32_t noise = 12345;
        for (int i = 0; i < frames; ++i)
        {
            const auto t = i / Instance::sampleRate;
            const auto swell = 0.4 + 1.4 * (double) i / frames;
            noise = noise * 1664525u + 1013904223u;
            const auto hiss = ((double) (noise >> 8) / (double) (1u << 24) - 0.5) * 0.2;
            interleaved[(size_t) (2 * i)] = (float) (swell * (0.7 * std::sin (2.0 * M_PI * 220.0 * t) + 0.4 * std::sin (2.0 * M_PI * 11025.0 * t + 0.4)) + hiss);
            interleaved[(size_t) (2 * i + 1)] = (float) (swell * 0.9 * std::sin (2.0 * M_PI * 330.0 * t + 1.0) - hiss);
        }
        return interleaved;
    }

    template <typename Value>
    void put (std::ofstream& out, Value value) { out.write (reinterpret_cast<const char*> (&value), sizeof (value)); }

    void writeFloatWav (const std::string& path, const std::vector<float>& interleaved)
    {
        std::ofstream out (path, std::ios::binary);
        const auto dataBytes = (uint32_t) (interleaved.size() * sizeof (float));
        out.write ("RIFF", 4);
        put (out, (uint32_t) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        put (out, (uint32_t) 16);
        put (out, (uint16_t) 3); // IEEE float
        put (out, (uint16_t) channels);
        put (out, (uint32_t) Instance::sampleRate);
        put (out, (uint32_t) (Instance::sampleRate * channels * sizeof (float)));
        put (out, (uint16_t) (channels * sizeof (float)));
        put (out, (uint16_t) 32);
        out.write ("data", 4);
        put (out, dataBytes);
        out.write (reinterpret_cast<const char*> (interleaved.data()), dataBytes);
    }

    std::vector<char> readBytes (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    std::vector<float> floatsOf (const char* data, size_t bytes)
    {
        std::vector<float> samples (bytes / sizeof (float));
        std::memcpy (samples.data(), data, samples.size() * sizeof (float));
        return samples;
    }

    // The samples of a float WAV's data chunk.
    std::vector<float> readFloatWav (const std::string& path)
    {
        const auto bytes = readBytes (path);
        for (size_t at = 12; at + 8 <= bytes.size();)
        {
            uint32_t size = 0;
            std::memcpy (&size, bytes.data() + at + 4, 4);
            if (std::memcmp (bytes.data() + at, "data", 4) == 0)
                return floatsOf (bytes.data() + at + 8, std::min<size_t> (size, bytes.size() - at - 8));
            at += 8 + size + (size & 1);
        }
        ADD_FAILURE() << "no data chunk in " << path;
        return {};
    }

    // A host's output lags the input by the reported latency; palnor's output is aligned. Where
    // both have frames, the host's later by `latency` must be palnor's bit for bit.
    void expectSameBits (const std::vector<float>& hosted, int latency, const std::vector<float>& aligned, const char* host)
    {
        ASSERT_GE (latency, 0);
        ASSERT_EQ (hosted.size(), (size_t) (frames * channels)) << host;
        ASSERT_EQ (aligned.size(), (size_t) (frames * channels)) << host;
        int differing = 0, first = -1;
        for (size_t i = 0; i + (size_t) (latency * channels) < hosted.size(); ++i)
            if (std::memcmp (&hosted[i + (size_t) (latency * channels)], &aligned[i], sizeof (float)) != 0 && differing++ == 0)
                first = (int) i;
        EXPECT_EQ (differing, 0) << host << ": samples differ from palnor process's, the first at " << first;
    }

    // The number a parameter's text starts with ("-1.0 db" is -1).
    float leadingNumber (const std::string& text)
    {
        return std::strtof (text.c_str(), nullptr);
    }

    struct Scratch
    {
        Scratch()
        {
            char pattern[] = "/tmp/palnor-presets-XXXXXX";
            folder = mkdtemp (pattern);
        }
        ~Scratch() { std::system (("rm -rf " + shellQuoted (folder)).c_str()); }
        std::string operator/ (const std::string& name) const { return folder + "/" + name; }
        std::string folder;
    };

    TEST (FactoryPresets, each_gives_the_same_values_and_bits_as_an_lv2_preset_a_vst3_program_and_in_palnor_process)
    {
        UridTable urids;
        Bundle bundle (PALNOR_LV2_BUNDLE, pluginUri);
        Scratch scratch;
        const auto programme = makeProgramme();
        writeFloatWav (scratch / "in.wav", programme);
        {
            std::ofstream raw (scratch / "in.raw", std::ios::binary);
            raw.write (reinterpret_cast<const char*> (programme.data()), (std::streamsize) (programme.size() * sizeof (float)));
        }

        const auto presets = palnorPresets();
        ASSERT_GT (presets.size(), 1u);

        // The bundle's presets by label.
        auto* world = bundle.world();
        auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        auto* labelPredicate = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        std::map<std::string, const LilvNode*> lv2Presets;
        auto* related = lilv_plugin_get_related (bundle.plugin(), presetClass);
        LILV_FOREACH (nodes, i, related)
        {
            const auto* preset = lilv_nodes_get (related, i);
            lilv_world_load_resource (world, preset);
            auto* labels = lilv_world_find_nodes (world, preset, labelPredicate, nullptr);
            if (labels != nullptr && lilv_nodes_size (labels) == 1)
                lv2Presets[lilv_node_as_string (lilv_nodes_get_first (labels))] = preset;
            lilv_nodes_free (labels);
        }
        EXPECT_EQ (lv2Presets.size(), presets.size());

        std::vector<std::vector<float>> renders;
        for (size_t index = 0; index < presets.size(); ++index)
        {
            const auto& preset = presets[index];
            SCOPED_TRACE (preset.name);

            // palnor process --preset.
            int status = 0;
            const auto processed = scratch / "out" + std::to_string (index) + ".wav";
            const auto report = run ({ PALNOR_CLI, "process", "--preset", preset.name, "--bits", "32f", "-q",
                                       scratch / "in.wav", "-o", processed }, status);
            ASSERT_EQ (status, 0) << report;
            const auto aligned = readFloatWav (processed);
            renders.push_back (aligned);

            // The LV2 preset, restored as a host applies it: its ports, then the plug-in's state.
            ASSERT_EQ (lv2Presets.count (preset.name), 1u) << "no LV2 preset of this name";
            using StatePtr = std::unique_ptr<LilvState, decltype (&lilv_state_free)>;
            StatePtr state (lilv_state_new_from_world (world, &urids.mapFeature, lv2Presets[preset.name]), &lilv_state_free);
            ASSERT_NE (state, nullptr);
            EXPECT_EQ (lilv_state_get_num_properties (state.get()), 1u) << "the program's index";
            Instance instance (bundle, urids);
            instance.restoreState (state.get());
            for (const auto& [id, value] : preset.values)
                EXPECT_NEAR (instance.control (id), value, 1.0e-4f) << "LV2 port " << id;

            std::vector<float> lv2Output ((size_t) (frames * channels));
            for (int block = 0; block < frames / (int) Instance::blockSize; ++block)
            {
                for (uint32_t i = 0; i < Instance::blockSize; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                        instance.input (ch)[i] = programme[(size_t) ((block * (int) Instance::blockSize + (int) i) * channels + ch)];
                const auto output = instance.runBlock();
                for (uint32_t i = 0; i < Instance::blockSize; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                        lv2Output[(size_t) ((block * (int) Instance::blockSize + (int) i) * channels + ch)] = output[ch * Instance::blockSize + i];
            }
            // The plug-in tells a host of a new latency from its message thread, within a tick of
            // a timer; a running host learns it a block later, as here.
            usleep (300 * 1000);
            instance.runBlock();
            expectSameBits (lv2Output, (int) instance.control ("latency"), aligned, "LV2");

            // The VST3 program, chosen in the host probe as a host's preset menu does.
            const auto hostedFile = scratch / "vst3-" + std::to_string (index) + ".raw";
            const auto probe = run ({ PALNOR_HOST_PROBE, "process", "vst3", PALNOR_VST3_BUNDLE, "2", "48000", "512",
                                      scratch / "in.raw", hostedFile, "program=" + std::to_string (index) }, status);
            ASSERT_EQ (status, 0) << probe;
            const auto values = keyValues (probe);
            for (size_t i = 0; i < preset.values.size(); ++i)
            {
                const auto key = "value." + std::to_string (i);
                ASSERT_EQ (values.count (key), 1u) << probe;
                EXPECT_NEAR (leadingNumber (values.at (key)), preset.values[i].second, 0.051f)
                    << "VST3 parameter " << preset.values[i].first << " reads " << values.at (key);
            }
            const auto hostedBytes = readBytes (hostedFile);
            ASSERT_EQ (values.count ("latency"), 1u) << probe;
            expectSameBits (floatsOf (hostedBytes.data(), hostedBytes.size()), std::stoi (values.at ("latency")), aligned, "VST3");
        }

        // Each preset sounds different from every other, so that a preset lost on the way (every
        // format at the defaults) cannot pass as a match.
        for (size_t a = 0; a < renders.size(); ++a)
            for (size_t b = a + 1; b < renders.size(); ++b)
                EXPECT_NE (renders[a], renders[b]) << presets[a].name << " and " << presets[b].name << " render alike";

        lilv_nodes_free (related);
        lilv_node_free (labelPredicate);
        lilv_node_free (presetClass);
    }
}
