#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A small LV2 host of the tests' own, written against lilv alone (no JUCE, so that nothing of
// the plug-in's own JUCE can be shared with or shadowed by the host). It loads exactly one bundle,
// not the user's LV2 path, and runs its instance block by block from the calling thread, the
// way a host's audio thread would, reading the patch messages the plug-in writes on its notify
// port.
namespace lv2_test_host
{
    // The host's URID table; every instance of a test shares one, as in a real host.
    class UridTable
    {
    public:
        UridTable();
        LV2_URID map (const std::string& uri);
        std::string unmap (LV2_URID urid) const;

        LV2_URID_Map mapFeature;
        LV2_URID_Unmap unmapFeature;

    private:
        std::map<std::string, LV2_URID> ids;
        std::vector<std::string> uris;
    };

    // One patch:Set the plug-in wrote: the value as its atom carried it.
    struct PatchSet
    {
        LV2_URID subject = 0;     // 0: none given
        LV2_URID property = 0;
        LV2_URID valueType = 0;
        double value = 0.0;
    };

    // The bundle, loaded once into a lilv world of its own.
    class Bundle
    {
    public:
        Bundle (const std::string& bundleFolder, const std::string& pluginUri);
        ~Bundle();

        const LilvPlugin* plugin() const { return lv2Plugin; }
        LilvWorld* world() const { return lilvWorld; }
        const std::string& uri() const { return pluginUri; }
        std::string binaryPath() const;

        // The properties the plug-in declares as patch:writable, as URIs.
        std::vector<std::string> writableProperties() const;

    private:
        LilvWorld* lilvWorld = nullptr;
        const LilvPlugin* lv2Plugin = nullptr;
        std::string pluginUri;
    };

    // One instance, activated, with stereo audio buffers and atom buffers on its control ports.
    class Instance
    {
    public:
        static constexpr uint32_t blockSize = 512;
        static constexpr double sampleRate = 48000.0;

        Instance (const Bundle&, UridTable&);
        ~Instance();

        // Messages queued for the next run. A subject or property of 0 is left out.
        void sendGet (LV2_URID property = 0, LV2_URID subject = 0, bool asBlank = false);
        void sendSet (LV2_URID property, LV2_URID valueType, const void* valueBody, uint32_t valueSize,
                      LV2_URID subject = 0, bool asBlank = false);
        void sendSetFloat (LV2_URID property, float value);

        // Runs one block of silence and returns the patch:Set messages the plug-in wrote.
        std::vector<PatchSet> runBlock();

        // The whole state through the plug-in's state interface, as a host saves and restores it.
        LilvState* saveState();
        void restoreState (const LilvState*);

        LilvInstance* lilvInstance() const { return instance; }

    private:
        void beginMessage (LV2_Atom_Forge_Frame&, LV2_URID type, LV2_URID subject, bool asBlank);
        void endMessage (LV2_Atom_Forge_Frame&);

        const Bundle& bundle;
        UridTable& urids;
        LilvInstance* instance = nullptr;

        std::vector<std::vector<float>> audio;
        std::vector<float> controls;
        std::vector<uint64_t> inputSequence, outputSequence;   // 8-byte aligned atom buffers
        uint32_t inputPort = 0, outputPort = 0;

        LV2_Atom_Forge forge;
        LV2_Atom_Forge_Frame sequenceFrame;

        int32_t maxBlock = (int32_t) blockSize, sequenceSize;
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
        std::vector<const LV2_Feature*> features;
    };

    std::string toString (const PatchSet&, const UridTable&);
}
