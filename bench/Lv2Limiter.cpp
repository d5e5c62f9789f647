/*
 * Hosts the x42 dpl stereo limiter as an LV2 plug-in through lilv, loading it from a fixed bundle
 * path. `Host` owns the lilv world, the instance, a URID map and every buffer the plug-in's ports
 * point at. Its constructor loads, instantiates, connects each port and activates, throwing
 * `std::runtime_error` when the plug-in cannot be found or instantiated. `Lv2Limiter::process`
 * only forwards to `Host::run`, which copies the input into the connected buffers and runs one
 * cycle, so the limited audio is left in `outL` and `outR`.
 */
#include "bench/Lv2Limiter.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    constexpr const char* bundlePath = "/usr/lib/lv2/dpl.lv2/";
    constexpr const char* pluginUri = "http://gareus.org/oss/lv2/dpl#stereo";
}

struct Lv2Limiter::Host
{
    LilvWorld* world = lilv_world_new();
    LilvInstance* instance = nullptr;

    std::map<std::string, LV2_URID> uris;
    // Ids are handed out from 1 in the order URIs are first seen: the first gets size 0 + 1 = 1
    // and the next new one 2. `emplace` keeps an existing entry, so a repeated URI returns its old
    // id, and 0, which LV2 reserves as invalid, is never returned.
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    {
        auto& known = static_cast<Host*> (handle)->uris;
        return known.emplace (uri, (LV2_URID) known.size() + 1).first->second;
    } };
    LV2_Feature mapFeature { LV2_URID__map, &map };

    std::vector<float> controls, inL, inR, outL, outR;
    // `LV2_Atom_Sequence` is 16 bytes, so 64 of them give 1024 bytes for input and 1024 give 16384
    // bytes for the plug-in's output.
    std::vector<LV2_Atom_Sequence> controlIn, notifyOut; // atom buffers, 8-byte aligned
    LV2_URID sequenceType = 0, chunkType = 0;

    Host (double sampleRate, int maxBlockSize, bool truePeak)
    {
        auto* bundle = lilv_new_file_uri (world, nullptr, bundlePath);
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        auto* uri = lilv_new_uri (world, pluginUri);
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            throw std::runtime_error (std::string ("x42-dpl not found in ") + bundlePath + " (Debian: x42-plugins)");

        // The URID map is the only feature offered; the list ends with a null pointer.
        const LV2_Feature* features[] = { &mapFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
            throw std::runtime_error ("x42-dpl did not instantiate");

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // There is one slot per port; slots of audio and atom ports stay unused because those
        // ports are pointed at other buffers below.
        controls.assign (numPorts, 0.0f);
        std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());

        // The audio buffers hold `maxBlockSize` frames, so `run` must never be given more frames
        // than that.
        for (auto* b : { &inL, &inR, &outL, &outR })
            b->assign ((size_t) maxBlockSize, 0.0f);
        controlIn.assign (64, LV2_Atom_Sequence {});
        notifyOut.assign (1024, LV2_Atom_Sequence {});

        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            void* where = &controls[index];
            // lilv gives NaN for a port without a default, and NaN is the one value that is
            // unequal to itself, so such ports start at 0.
            controls[index] = defaults[index] == defaults[index] ? defaults[index] : 0.0f;
            if (symbol == "inL") where = inL.data();
            else if (symbol == "inR") where = inR.data();
            else if (symbol == "outL") where = outL.data();
            else if (symbol == "outR") where = outR.data();
            else if (symbol == "control") where = controlIn.data();
            else if (symbol == "notify") where = notifyOut.data();
            else if (symbol == "truepeak") controls[index] = truePeak ? 1.0f : 0.0f;
            lilv_instance_connect_port (instance, index, where);
        }

        sequenceType = map.map (map.handle, LV2_ATOM__Sequence);
        chunkType = map.map (map.handle, LV2_ATOM__Chunk);
        // Activation follows the connection of every port.
        lilv_instance_activate (instance);
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    void run (const float* left, const float* right, int numFrames)
    {
        std::memcpy (inL.data(), left, sizeof (float) * (size_t) numFrames);
        std::memcpy (inR.data(), right, sizeof (float) * (size_t) numFrames);

        // An empty input sequence and an output sequence with its whole capacity, every cycle.
        auto& in = controlIn.front();
        // A size of just the body header means the sequence holds no events.
        in.atom.size = sizeof (LV2_Atom_Sequence_Body);
        in.atom.type = sequenceType;
        in.body.unit = 0;
        in.body.pad = 0;
        auto& out = notifyOut.front();
        // The Chunk type with the full capacity tells the plug-in how much it may write: 1024 × 16
        // − 8 = 16376 bytes.
        out.atom.size = (uint32_t) (notifyOut.size() * sizeof (LV2_Atom_Sequence) - sizeof (LV2_Atom));
        out.atom.type = chunkType;

        lilv_instance_run (instance, (uint32_t) numFrames);
    }
};

// Everything happens in `Host`'s constructor, so this throws when the plug-in is missing or fails
// to instantiate.
Lv2Limiter::Lv2Limiter (double sampleRate, int maxBlockSize, bool truePeak)
    : host (std::make_unique<Host> (sampleRate, maxBlockSize, truePeak)) {}
// Defaulted here, where `Host` is a complete type, so that the `unique_ptr` can delete it.
Lv2Limiter::~Lv2Limiter() = default;

void Lv2Limiter::process (const float* left, const float* right, int numFrames)
{
    host->run (left, right, numFrames);
}
