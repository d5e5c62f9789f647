#include "Lv2TestHost.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace lv2_test_host
{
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
            return urid >= 1 && urid <= table->uris.size() ? table->uris[urid - 1].c_str() : nullptr;
        };
    }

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
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : "(urid " + std::to_string (urid) + ")";
    }

    //==============================================================================
    Bundle::Bundle (const std::string& bundleFolder, const std::string& uri)
        : lilvWorld (lilv_world_new()), pluginUri (uri)
    {
        // Exactly this bundle: lilv_world_load_all would read the user's and the system's LV2 path.
        const auto folder = bundleFolder.back() == '/' ? bundleFolder : bundleFolder + "/";
        LilvNode* bundleNode = lilv_new_file_uri (lilvWorld, nullptr, folder.c_str());
        lilv_world_load_bundle (lilvWorld, bundleNode);
        lilv_node_free (bundleNode);

        LilvNode* uriNode = lilv_new_uri (lilvWorld, uri.c_str());
        lv2Plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uriNode);
        lilv_node_free (uriNode);
        if (lv2Plugin == nullptr)
            throw std::runtime_error ("no plug-in " + uri + " in " + folder);
    }

    Bundle::~Bundle() { lilv_world_free (lilvWorld); }

    std::string Bundle::binaryPath() const
    {
        char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (lv2Plugin)), nullptr);
        std::string result (path);
        lilv_free (path);
        return result;
    }

    std::vector<std::string> Bundle::writableProperties() const
    {
        LilvNode* writable = lilv_new_uri (lilvWorld, LV2_PATCH__writable);
        LilvNodes* nodes = lilv_world_find_nodes (lilvWorld, lilv_plugin_get_uri (lv2Plugin), writable, nullptr);
        std::vector<std::string> result;
        LILV_FOREACH (nodes, i, nodes)
            result.emplace_back (lilv_node_as_uri (lilv_nodes_get (nodes, i)));
        lilv_nodes_free (nodes);
        lilv_node_free (writable);
        return result;
    }

    //==============================================================================
    namespace
    {
        constexpr uint32_t atomBufferBytes = 65536;
    }

    Instance::Instance (const Bundle& b, UridTable& table)
        : bundle (b), urids (table),
          inputSequence (atomBufferBytes / sizeof (uint64_t)), outputSequence (atomBufferBytes / sizeof (uint64_t)),
          sequenceSize ((int32_t) atomBufferBytes)
    {
        const auto intType = urids.map (LV2_ATOM__Int);
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        mapFeature = { LV2_URID__map, &urids.mapFeature };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (bundle.plugin(), sampleRate, features.data());
        if (instance == nullptr)
            throw std::runtime_error ("the plug-in refused to instantiate");

        LilvWorld* world = bundle.world();
        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

        const auto numPorts = lilv_plugin_get_num_ports (bundle.plugin());
        controls.resize (numPorts, 0.0f);
        audio.resize (numPorts);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (bundle.plugin(), index);
            const bool isInput = lilv_port_is_a (bundle.plugin(), port, inputClass);
            if (lilv_port_is_a (bundle.plugin(), port, audioClass))
            {
                audio[index].assign (blockSize, 0.0f);
                lilv_instance_connect_port (instance, index, audio[index].data());
            }
            else if (lilv_port_is_a (bundle.plugin(), port, atomClass))
            {
                (isInput ? inputPort : outputPort) = index;
                lilv_instance_connect_port (instance, index, (isInput ? inputSequence : outputSequence).data());
            }
            else
            {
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

        lv2_atom_forge_init (&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputSequence.data()), atomBufferBytes);
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

        lilv_instance_activate (instance);
    }

    Instance::~Instance()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    void Instance::beginMessage (LV2_Atom_Forge_Frame& frame, LV2_URID type, LV2_URID subject, bool asBlank)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, type);
        // A host built against the atom extension before 1.8 writes objects as atom:Blank.
        if (asBlank)
            lv2_atom_forge_deref (&forge, frame.ref)->type = urids.map (LV2_ATOM__Blank);
        if (subject != 0)
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__subject));
            lv2_atom_forge_urid (&forge, subject);
        }
    }

    void Instance::endMessage (LV2_Atom_Forge_Frame& frame)
    {
        lv2_atom_forge_pop (&forge, &frame);
    }

    void Instance::sendGet (LV2_URID property, LV2_URID subject, bool asBlank)
    {
        LV2_Atom_Forge_Frame frame;
        beginMessage (frame, urids.map (LV2_PATCH__Get), subject, asBlank);
        if (property != 0)
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, property);
        }
        endMessage (frame);
    }

    void Instance::sendSet (LV2_URID property, LV2_URID valueType, const void* valueBody, uint32_t valueSize,
                            LV2_URID subject, bool asBlank)
    {
        LV2_Atom_Forge_Frame frame;
        beginMessage (frame, urids.map (LV2_PATCH__Set), subject, asBlank);
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_atom (&forge, valueSize, valueType);
        lv2_atom_forge_write (&forge, valueBody, valueSize);
        endMessage (frame);
    }

    void Instance::sendSetFloat (LV2_URID property, float value)
    {
        sendSet (property, urids.map (LV2_ATOM__Float), &value, sizeof (value));
    }

    std::vector<PatchSet> Instance::runBlock()
    {
        lv2_atom_forge_pop (&forge, &sequenceFrame);

        // The host hands the plug-in an empty chunk as big as the buffer to write its sequence into.
        auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputSequence.data());
        output->atom.type = urids.map (LV2_ATOM__Chunk);
        output->atom.size = atomBufferBytes - sizeof (LV2_Atom);

        lilv_instance_run (instance, blockSize);

        const auto setType = urids.map (LV2_PATCH__Set);
        const auto subjectKey = urids.map (LV2_PATCH__subject);
        const auto propertyKey = urids.map (LV2_PATCH__property);
        const auto valueKey = urids.map (LV2_PATCH__value);
        const auto objectType = urids.map (LV2_ATOM__Object), blankType = urids.map (LV2_ATOM__Blank);
        const auto uridType = urids.map (LV2_ATOM__URID), floatType = urids.map (LV2_ATOM__Float);
        const auto doubleType = urids.map (LV2_ATOM__Double), intType = urids.map (LV2_ATOM__Int);
        const auto boolType = urids.map (LV2_ATOM__Bool), longType = urids.map (LV2_ATOM__Long);

        std::vector<PatchSet> received;
        if (output->atom.type == urids.map (LV2_ATOM__Sequence))
        {
            LV2_ATOM_SEQUENCE_FOREACH (output, event)
            {
                if (event->body.type != objectType && event->body.type != blankType)
                    continue;
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                if (object->body.otype != setType)
                    continue;

                const LV2_Atom* subject = nullptr;
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (object, subjectKey, &subject, propertyKey, &property, valueKey, &value, 0);

                PatchSet set;
                if (subject != nullptr && subject->type == uridType)
                    set.subject = reinterpret_cast<const LV2_Atom_URID*> (subject)->body;
                if (property != nullptr && property->type == uridType)
                    set.property = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
                if (value != nullptr)
                {
                    set.valueType = value->type;
                    const void* body = value + 1;
                    if (value->type == floatType) set.value = *static_cast<const float*> (body);
                    else if (value->type == doubleType) set.value = *static_cast<const double*> (body);
                    else if (value->type == intType || value->type == boolType) set.value = *static_cast<const int32_t*> (body);
                    else if (value->type == longType) set.value = (double) *static_cast<const int64_t*> (body);
                }
                received.push_back (set);
            }
        }

        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputSequence.data()), atomBufferBytes);
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        return received;
    }

    //==============================================================================
    LilvState* Instance::saveState()
    {
        return lilv_state_new_from_instance (bundle.plugin(), instance, &urids.mapFeature,
                                             nullptr, nullptr, nullptr, nullptr,
                                             [] (const char*, void*, uint32_t* size, uint32_t* type) -> const void*
                                             {
                                                 *size = 0;
                                                 *type = 0;
                                                 return nullptr;
                                             },
                                             nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    }

    void Instance::restoreState (const LilvState* state)
    {
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
    }

    std::string toString (const PatchSet& set, const UridTable& urids)
    {
        std::ostringstream out;
        out << "patch:Set " << urids.unmap (set.property) << " = " << set.value << " (" << urids.unmap (set.valueType) << ")";
        if (set.subject != 0)
            out << " subject " << urids.unmap (set.subject);
        return out.str();
    }
}
