#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A small LV2 host of the tests' own, written against lilv alone (no JUCE, so that nothing of
// the plug-in's own JUCE can be shared with or shadowed by the host). It loads exactly one bundle,
// not the user's LV2 path, and runs its instance block by block from the calling thread, the
// way a host's audio thread would, with the host's value of each control port in a float of its
// own.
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

        // The port's index, or -1.
        int portIndex (const std::string& symbol) const;

        // The objects of the plug-in's (subject, predicate) statements, as URIs or literals.
        std::vector<std::string> valuesOf (const std::string& predicateUri) const;

    private:
        LilvWorld* lilvWorld = nullptr;
        const LilvPlugin* lv2Plugin = nullptr;
        std::string pluginUri;
    };

    // What the host offers an instance, as hosts differ in it.
    struct HostOffer
    {
        bool options = true;
        bool boundedBlockLength = true;
        // The width of the block length atom:Int: 4 as the atom extension has it, 8 as Audacity
        // sends it; 0 leaves the block length out.
        uint32_t blockLengthBytes = 4;
        bool connectAtomPorts = true;
    };

    // One instance, activated, with stereo audio buffers, a float per control port and atom
    // buffers on its sequence ports.
    class Instance
    {
    public:
        static constexpr uint32_t blockSize = 512;
        static constexpr double sampleRate = 48000.0;

        Instance (const Bundle&, UridTable&, HostOffer = {});
        ~Instance();

        // The host's value of a control port, as the plug-in reads it at the next block.
        float& control (const std::string& symbol);
        float& controlAt (uint32_t index) { return controls.at (index); }

        // The next block's input, per channel (blockSize samples each).
        std::vector<float>& input (int channel);
        const std::vector<float>& output (int channel) const;

        // Replaces the next block's input sequence (atom:Sequence header included) with these
        // bytes, which may be anything; a later block gets an empty sequence again.
        void setInputSequence (const std::vector<uint8_t>& bytes);

        // Runs one block and returns both output channels, one after the other.
        std::vector<float> runBlock();

        // The whole state as a host saves it: the plug-in's own and, unless left out (as a host
        // did when the parameters had no ports), the control ports' values.
        LilvState* saveState (bool withPortValues = true);
        // Restores it as a host does: the plug-in's state and then the ports' values it holds.
        void restoreState (const LilvState*);

        LilvInstance* lilvInstance() const { return instance; }

    private:
        const Bundle& bundle;
        UridTable& urids;
        LilvInstance* instance = nullptr;

        std::vector<std::vector<float>> audio;
        std::vector<int> inputPorts, outputPorts;
        std::vector<float> controls;
        std::vector<uint64_t> inputSequence, outputSequence;   // 8-byte aligned atom buffers
        std::vector<uint8_t> nextSequence;

        int64_t blockLength = (int64_t) blockSize;
        int32_t sequenceSize;
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
        std::vector<const LV2_Feature*> features;
    };
}
