/*
 * A small lilv-based LV2 host for the tests. UridTable assigns URIDs in order of first mapping and
 * serves both the tests' lookups and the plug-in's map and unmap features. Bundle loads exactly
 * one bundle into its own lilv world and finds the plug-in there. Instance instantiates that
 * plug-in with a chosen set of host features, connects every port to buffers it owns, and runs
 * fixed-size blocks, rebuilding the atom sequence headers before each run. saveState and
 * restoreState go through lilv's state API, passing control port values by symbol; an Instance
 * keeps references to its Bundle and UridTable, so both must outlive it.
 */
#include "Lv2TestHost.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/state/state.h>

#include <cstring>
#include <stdexcept>

namespace lv2_test_host
{
    // The captureless lambdas convert to the C function pointers LV2 expects and reach the table
    // through a handle set to this, so the features work only while this table stays at this
    // address.
    UridTable::UridTable()
    {
        mapFeature.handle = this;
        mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        {
            return static_cast<UridTable*> (handle)->map (uri);
        };
        unmapFeature.handle = this;
        unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
        {
            const auto* table = static_cast<UridTable*> (handle);
            // URIDs start at 1, so 0 and ids never handed out unmap to nullptr.
            return urid >= 1 && urid <= table->uris.size() ? table->uris[urid - 1].c_str() : nullptr;
        };
    }

    // Ids are 1-based indexes into uris: the first URI mapped gets 1 and the second 2, and mapping
    // a known URI again returns its existing id.
    LV2_URID UridTable::map (const std::string& uri)
    {
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        uris.push_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    std::string UridTable::unmap (LV2_URID urid) const
    {
        // An unknown id gives a readable placeholder such as "(urid 42)" rather than failing, so
        // it can go straight into failure messages.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : "(urid " + std::to_string (urid) + ")";
    }

    //==============================================================================
    Bundle::Bundle (const std::string& bundleFolder, const std::string& uri)
        : lilvWorld (lilv_world_new()), pluginUri (uri)
    {
        // Exactly this bundle: lilv_world_load_all would read the user's and the system's LV2 path.
        const auto folder = bundleFolder.back() == '/' ? bundleFolder : bundleFolder + "/";
        // With a null host, lilv_new_file_uri builds a plain file URI from the folder path.
        LilvNode* bundleNode = lilv_new_file_uri (lilvWorld, nullptr, folder.c_str());
        lilv_world_load_bundle (lilvWorld, bundleNode);
        lilv_node_free (bundleNode);

        LilvNode* uriNode = lilv_new_uri (lilvWorld, uri.c_str());
        // The plug-in object belongs to the world, so it stays valid until the destructor frees
        // the world.
        lv2Plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uriNode);
        lilv_node_free (uriNode);
        if (lv2Plugin == nullptr)
            throw std::runtime_error ("no plug-in " + uri + " in " + folder);
        // The description's other files (dsp.ttl) are read now, not on first use.
        lilv_plugin_get_num_ports (lv2Plugin);
    }

    Bundle::~Bundle() { lilv_world_free (lilvWorld); }

    std::string Bundle::binaryPath() const
    {
        // lilv_file_uri_parse allocates the path, which is copied and then freed with lilv_free.
        char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (lv2Plugin)), nullptr);
        std::string result (path);
        lilv_free (path);
        return result;
    }

    int Bundle::portIndex (const std::string& symbol) const
    {
        LilvNode* node = lilv_new_string (lilvWorld, symbol.c_str());
        const auto* port = lilv_plugin_get_port_by_symbol (lv2Plugin, node);
        lilv_node_free (node);
        // -1 stands for an unknown symbol; control turns it into an exception.
        return port != nullptr ? (int) lilv_port_get_index (lv2Plugin, port) : -1;
    }

    // Every object of the predicate with the plug-in as subject, as strings, in the order lilv
    // gives them.
    std::vector<std::string> Bundle::valuesOf (const std::string& predicateUri) const
    {
        LilvNode* predicate = lilv_new_uri (lilvWorld, predicateUri.c_str());
        LilvNodes* nodes = lilv_world_find_nodes (lilvWorld, lilv_plugin_get_uri (lv2Plugin), predicate, nullptr);
        std::vector<std::string> result;
        LILV_FOREACH (nodes, i, nodes)
            result.emplace_back (lilv_node_as_string (lilv_nodes_get (nodes, i)));
        lilv_nodes_free (nodes);
        lilv_node_free (predicate);
        return result;
    }

    //==============================================================================
    namespace
    {
        // Size of each atom buffer; the buffers are vectors of uint64_t, so they are 8-byte
        // aligned as atoms need, 65536 / 8 = 8192 elements each.
        constexpr uint32_t atomBufferBytes = 65536;
    }

    Instance::Instance (const Bundle& b, UridTable& table, HostOffer offer)
        : bundle (b), urids (table),
          inputSequence (atomBufferBytes / sizeof (uint64_t)), outputSequence (atomBufferBytes / sizeof (uint64_t)),
          sequenceSize ((int32_t) atomBufferBytes)
    {
        const auto intType = urids.map (LV2_ATOM__Int);
        // A zero blockLengthBytes leaves maxBlockLength out; each option points at a member of
        // this object, and the list ends with an all-zero entry as the options feature requires.
        if (offer.blockLengthBytes != 0)
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength),
                                 offer.blockLengthBytes, intType, &blockLength });
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize });
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        mapFeature = { LV2_URID__map, &urids.mapFeature };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
        // options.data() is taken only after the last push, so no later reallocation moves the
        // array the plug-in sees.
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // Map and unmap are always offered; options and bounded block length only when the offer
        // asks for them, and the list ends with nullptr.
        features = { &mapFeature, &unmapFeature };
        if (offer.options)
            features.push_back (&optionsFeature);
        if (offer.boundedBlockLength)
            features.push_back (&boundedFeature);
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (bundle.plugin(), sampleRate, features.data());
        if (instance == nullptr)
            throw std::runtime_error ("the plug-in refused to instantiate");

        LilvWorld* world = bundle.world();
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        const auto numPorts = lilv_plugin_get_num_ports (bundle.plugin());
        // Both vectors are sized to all ports, so a port's buffer sits at the port's own index;
        // they are not resized later, which keeps the addresses given to the plug-in valid.
        controls.resize (numPorts, 0.0f);
        audio.resize (numPorts);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (bundle.plugin(), index);
            const bool isInput = lilv_port_is_a (bundle.plugin(), port, inputClass);
            if (lilv_port_is_a (bundle.plugin(), port, audioClass))
            {
                // Each audio port gets blockSize samples; inputPorts and outputPorts keep audio
                // port indexes in port order, so channel 0 is the first audio port of its
                // direction.
                audio[index].assign (blockSize, 0.0f);
                (isInput ? inputPorts : outputPorts).push_back ((int) index);
                lilv_instance_connect_port (instance, index, audio[index].data());
            }
            else if (lilv_port_is_a (bundle.plugin(), port, atomClass))
            {
                // Atom ports stay unconnected unless the offer asks for them.
                if (offer.connectAtomPorts)
                    lilv_instance_connect_port (instance, index, (isInput ? inputSequence : outputSequence).data());
            }
            else
            {
                // A control port starts at its declared default, or at 0 when it declares none.
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (bundle.plugin(), port, &defaultValue, nullptr, nullptr);
                controls[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
        }
        lilv_node_free (audioClass);
        lilv_node_free (atomClass);
        lilv_node_free (inputClass);

        // Activated only after every port is connected.
        lilv_instance_activate (instance);
    }

    Instance::~Instance()
    {
        // Deactivated before it is freed.
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    float& Instance::control (const std::string& symbol)
    {
        const auto index = bundle.portIndex (symbol);
        if (index < 0)
            throw std::runtime_error ("no port " + symbol);
        // at throws on an index past the control ports.
        return controls.at ((size_t) index);
    }

    std::vector<float>& Instance::input (int channel) { return audio.at ((size_t) inputPorts.at ((size_t) channel)); }

    const std::vector<float>& Instance::output (int channel) const { return audio.at ((size_t) outputPorts.at ((size_t) channel)); }

    // The bytes are copied into the input buffer by the next runBlock and then cleared, so each
    // sequence is sent only once.
    void Instance::setInputSequence (const std::vector<uint8_t>& bytes) { nextSequence = bytes; }

    std::vector<float> Instance::runBlock()
    {
        auto* input = reinterpret_cast<LV2_Atom_Sequence*> (inputSequence.data());
        // With nothing queued the input is a sequence with a header and no events: its size is
        // just the body header.
        if (nextSequence.empty())
        {
            input->atom.type = urids.map (LV2_ATOM__Sequence);
            input->atom.size = sizeof (LV2_Atom_Sequence_Body);
            input->body.unit = 0;
            input->body.pad = 0;
        }
        else
        {
            // The copy stops at the buffer size.
            std::memcpy (inputSequence.data(), nextSequence.data(), std::min<size_t> (nextSequence.size(), atomBufferBytes));
            nextSequence.clear();
        }

        // The host hands the plug-in an empty chunk as big as the buffer to write its sequence into.
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (outputSequence.data());
        // A Chunk spanning all the space after the atom header, 65536 - 8 = 65528 bytes, tells the
        // plug-in how much it may write.
        sequence->atom.type = urids.map (LV2_ATOM__Chunk);
        sequence->atom.size = atomBufferBytes - sizeof (LV2_Atom);

        lilv_instance_run (instance, blockSize);

        // Channel 0's block followed by channel 1's, so sample i of channel ch sits at ch *
        // blockSize + i; fewer than two audio outputs make output throw.
        std::vector<float> result = output (0);
        result.insert (result.end(), output (1).begin(), output (1).end());
        return result;
    }

    //==============================================================================
    namespace
    {
        // Gives the C state callbacks the Instance and its tables through one user-data pointer.
        struct PortValues
        {
            Instance* instance;
            const Bundle* bundle;
            UridTable* urids;
        };
    }

    LilvState* Instance::saveState (bool withPortValues)
    {
        PortValues context { this, &bundle, &urids };
        // Each port's value is a four-byte atom:Float taken from its control slot by symbol.
        const auto getValue = [] (const char* symbol, void* userData, uint32_t* size, uint32_t* type) -> const void*
        {
            auto& values = *static_cast<PortValues*> (userData);
            *size = sizeof (float);
            *type = values.urids->map (LV2_ATOM__Float);
            return &values.instance->control (symbol);
        };
        // With port values left out every port reports no value, so the state holds only the
        // properties the plug-in saves itself.
        const auto noValue = [] (const char*, void*, uint32_t* size, uint32_t* type) -> const void*
        {
            *size = 0;
            *type = 0;
            return nullptr;
        };
        // The four nulls leave out the scratch, copy, link and save directories.
        return lilv_state_new_from_instance (bundle.plugin(), instance, &urids.mapFeature,
                                             nullptr, nullptr, nullptr, nullptr,
                                             withPortValues ? +getValue : +noValue, &context,
                                             LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    }

    void Instance::restoreState (const LilvState* state)
    {
        PortValues context { this, &bundle, &urids };
        // Only four-byte atom:Float values are written into their ports; values of any other type
        // or size are ignored.
        lilv_state_restore (state, instance,
                            [] (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
                            {
                                auto& values = *static_cast<PortValues*> (userData);
                                if (type == values.urids->map (LV2_ATOM__Float) && size == sizeof (float))
                                    std::memcpy (&values.instance->control (symbol), value, sizeof (float));
                            },
                            &context, 0, features.data());
    }
}
