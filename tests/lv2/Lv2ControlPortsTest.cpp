#include "Lv2EditorUi.h"
#include "Lv2TestHost.h"
#include "support/DisplayCheck.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

// The built LV2 in a host of the tests' own: the parameters as control ports, what a host sets
// on them, and what reaches the host of the plug-in's own changes.
namespace
{
    using namespace lv2_test_host;

    const std::string pluginUri = "https://palnor.example/plugins/palnor-limiter";

    using Settings = std::map<std::string, float>;   // port symbol -> value

    // A setting under which every parameter changes the sound: the limiter works (threshold
    // below the programme's peaks), the tube stage is on, and the channels and half-waves differ.
    const Settings working { { "threshold", -6.0f }, { "ceiling", 0.0f }, { "release", 50.0f },
                             { "activation", 100.0f }, { "tube_type", 0.0f }, { "tube_makeup", 0.0f },
                             { "stereo_link", 50.0f }, { "peak_link", 50.0f } };

    // A loud, asymmetric programme whose channels differ.
    void fillProgramme (Instance& instance, int block)
    {
        for (uint32_t i = 0; i < Instance::blockSize; ++i)
        {
            const auto t = (double) (block * (int) Instance::blockSize + (int) i) / Instance::sampleRate;
            const auto left = 1.4 * std::sin (2.0 * M_PI * 220.0 * t) + 0.6 * std::sin (2.0 * M_PI * 440.0 * t + 0.3);
            const auto right = 0.5 * std::sin (2.0 * M_PI * 330.0 * t) * (1.0 + std::sin (2.0 * M_PI * 3.0 * t));
            instance.input (0)[i] = (float) left;
            instance.input (1)[i] = (float) right;
        }
    }

    std::vector<float> render (Instance& instance, int blocks, int firstBlock = 0)
    {
        std::vector<float> result;
        for (int block = firstBlock; block < firstBlock + blocks; ++block)
        {
            fillProgramme (instance, block);
            const auto output = instance.runBlock();
            result.insert (result.end(), output.begin(), output.end());
        }
        return result;
    }

    void setPorts (Instance& instance, const Settings& settings)
    {
        for (const auto& [symbol, value] : settings)
            instance.control (symbol) = value;
    }

    bool allFinite (const std::vector<float>& samples)
    {
        return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
    }

    using StatePtr = std::unique_ptr<LilvState, decltype (&lilv_state_free)>;

    class Lv2ControlPorts : public ::testing::Test
    {
    protected:
        std::unique_ptr<Instance> instanceWith (const Settings& settings, HostOffer offer = {})
        {
            auto instance = std::make_unique<Instance> (bundle, urids, offer);
            setPorts (*instance, settings);
            return instance;
        }

        std::vector<float> renderWith (const Settings& settings, int blocks = 4)
        {
            auto instance = instanceWith (settings);
            return render (*instance, blocks);
        }

        UridTable urids;
        Bundle bundle { PALNOR_LV2_BUNDLE, pluginUri };
    };

    //==============================================================================
    TEST_F (Lv2ControlPorts, every_parameter_is_an_input_control_port_with_its_range_unit_and_kind)
    {
        struct Row
        {
            const char* symbol;
            const char* name;
            float defaultValue, minimum, maximum;
            const char* unit;   // nullptr: none
            std::set<std::string> properties;
            std::map<float, std::string> scalePoints;
        };
        const std::vector<Row> rows {
            { "tube_type", "Tube Type", 0, 0, 10, nullptr, { LV2_CORE__integer, LV2_CORE__enumeration },
              { { 0.0f, "SINGLE" }, { 1.0f, "DUAL" }, { 2.0f, "BROKEN" } } },
            { "activation", "Activation", 0, 0, 1000, LV2_UNITS__pc, {}, {} },
            { "tube_makeup", "Tube Makeup Gain", 0, 0, 1, nullptr, { LV2_CORE__toggled }, {} },
            { "release", "Release", 50, 2, 1000, LV2_UNITS__ms, {}, {} },
            { "threshold", "Envelope Threshold", 0, -15, 6, LV2_UNITS__db, {}, {} },
            { "ceiling", "Ceiling", 0, -15, 6, LV2_UNITS__db, {}, {} },
            { "stereo_link", "Stereo Link", 80, 0, 100, LV2_UNITS__pc, {}, {} },
            { "peak_link", "Peak Link", 80, 0, 100, LV2_UNITS__pc, {}, {} },
            { "oversampling", "Saturation Oversampling", 0, 0, 2, nullptr, { LV2_CORE__integer, LV2_CORE__enumeration },
              { { 0.0f, "Off" }, { 1.0f, "2x" }, { 2.0f, "4x" } } },
        };

        const auto* plugin = bundle.plugin();
        auto* world = bundle.world();
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* unitPredicate = lilv_new_uri (world, LV2_UNITS__unit);
        LilvNode* designationPredicate = lilv_new_uri (world, LV2_CORE__designation);

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.symbol);
            const auto index = bundle.portIndex (row.symbol);
            ASSERT_GE (index, 0);
            const auto* port = lilv_plugin_get_port_by_index (plugin, (uint32_t) index);
            EXPECT_TRUE (lilv_port_is_a (plugin, port, inputClass) && lilv_port_is_a (plugin, port, controlClass));

            LilvNode* name = lilv_port_get_name (plugin, port);
            EXPECT_EQ (lilv_node_as_string (name), std::string (row.name));
            lilv_node_free (name);

            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
            ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
            EXPECT_EQ (lilv_node_as_float (defaultValue), row.defaultValue);
            EXPECT_EQ (lilv_node_as_float (minimum), row.minimum);
            EXPECT_EQ (lilv_node_as_float (maximum), row.maximum);
            lilv_node_free (defaultValue);
            lilv_node_free (minimum);
            lilv_node_free (maximum);

            LilvNodes* units = lilv_port_get_value (plugin, port, unitPredicate);
            EXPECT_EQ (lilv_nodes_size (units), row.unit != nullptr ? 1u : 0u);
            if (row.unit != nullptr && lilv_nodes_size (units) == 1)
                EXPECT_EQ (lilv_node_as_uri (lilv_nodes_get_first (units)), std::string (row.unit));
            lilv_nodes_free (units);

            std::set<std::string> properties;
            LilvNodes* propertyNodes = lilv_port_get_properties (plugin, port);
            LILV_FOREACH (nodes, i, propertyNodes)
                properties.insert (lilv_node_as_uri (lilv_nodes_get (propertyNodes, i)));
            lilv_nodes_free (propertyNodes);
            EXPECT_EQ (properties, row.properties);

            std::map<float, std::string> scalePoints;
            LilvScalePoints* points = lilv_port_get_scale_points (plugin, port);
            LILV_FOREACH (scale_points, i, points)
            {
                const auto* point = lilv_scale_points_get (points, i);
                scalePoints[lilv_node_as_float (lilv_scale_point_get_value (point))]
                    = lilv_node_as_string (lilv_scale_point_get_label (point));
            }
            lilv_scale_points_free (points);
            EXPECT_EQ (scalePoints, row.scalePoints);
        }

        // Parameters added later become ports as well; whatever control input is not the
        // framework's designated bypass or free-wheeling port must be a usable parameter port.
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            LilvNodes* designation = lilv_port_get_value (plugin, port, designationPredicate);
            const bool designated = lilv_nodes_size (designation) > 0;
            lilv_nodes_free (designation);
            if (designated || ! lilv_port_is_a (plugin, port, inputClass) || ! lilv_port_is_a (plugin, port, controlClass))
                continue;

            SCOPED_TRACE (lilv_node_as_string (lilv_port_get_symbol (plugin, port)));
            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
            ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
            EXPECT_LT (lilv_node_as_float (minimum), lilv_node_as_float (maximum));
            EXPECT_GE (lilv_node_as_float (defaultValue), lilv_node_as_float (minimum));
            EXPECT_LE (lilv_node_as_float (defaultValue), lilv_node_as_float (maximum));
            lilv_node_free (defaultValue);
            lilv_node_free (minimum);
            lilv_node_free (maximum);
        }

        lilv_node_free (inputClass);
        lilv_node_free (controlClass);
        lilv_node_free (unitPredicate);
        lilv_node_free (designationPredicate);
    }

    TEST_F (Lv2ControlPorts, the_plug_in_is_a_limiter_that_needs_only_the_urid_map_and_declares_no_properties)
    {
        // Hosts file it by its type; lilv knows the classes only from a world with the LV2 specs loaded.
        const auto types = bundle.valuesOf ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
        EXPECT_NE (std::find (types.begin(), types.end(), LV2_CORE__LimiterPlugin), types.end());

        LilvNodes* required = lilv_plugin_get_required_features (bundle.plugin());
        std::vector<std::string> requiredUris;
        LILV_FOREACH (nodes, i, required)
            requiredUris.emplace_back (lilv_node_as_uri (lilv_nodes_get (required, i)));
        lilv_nodes_free (required);
        EXPECT_EQ (requiredUris, std::vector<std::string> { LV2_URID__map });

        // Each parameter once: as a port, not also as a property.
        EXPECT_TRUE (bundle.valuesOf (LV2_PATCH__writable).empty());
        EXPECT_TRUE (bundle.valuesOf (LV2_PATCH__readable).empty());

        // An author's address, if any, is a real one: `<>` would read as the file's own path.
        std::ifstream description (std::string (PALNOR_LV2_BUNDLE) + "/dsp.ttl");
        const std::string text ((std::istreambuf_iterator<char> (description)), std::istreambuf_iterator<char>());
        ASSERT_FALSE (text.empty());
        for (auto at = text.find ("foaf:mbox"); at != std::string::npos; at = text.find ("foaf:mbox", at + 1))
            EXPECT_EQ (text.compare (text.find_first_not_of (" \t", at + 9), 8, "<mailto:"), 0) << text.substr (at, 40);
    }

    //==============================================================================
    TEST_F (Lv2ControlPorts, each_parameter_port_changes_the_sound)
    {
        const Settings changes { { "threshold", -3.0f }, { "ceiling", -2.0f }, { "release", 300.0f },
                                 { "activation", 300.0f }, { "tube_type", 1.0f }, { "tube_makeup", 1.0f },
                                 { "stereo_link", 100.0f }, { "peak_link", 0.0f }, { "oversampling", 2.0f } };
        const auto reference = renderWith (working);
        ASSERT_TRUE (allFinite (reference));

        for (const auto& [symbol, value] : changes)
        {
            SCOPED_TRACE (symbol);
            auto settings = working;
            settings[symbol] = value;
            const auto changed = renderWith (settings);
            EXPECT_TRUE (allFinite (changed));
            EXPECT_NE (changed, reference);
        }
    }

    // A host's value is snapped to the parameter's steps and clamped to its range; a NaN or an
    // infinity leaves the parameter as it was. Each case sounds exactly like the value it stands for.
    TEST_F (Lv2ControlPorts, port_values_are_snapped_and_clamped_and_non_finite_ones_ignored)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        struct Case
        {
            const char* symbol;
            float hostValue, soundsLike;
        };
        const Case cases[] {
            { "release", 5000.0f, 1000.0f },    { "threshold", -100.0f, -15.0f },   { "ceiling", 1.0e30f, 6.0f },
            { "release", 123.456f, 123.5f },    { "tube_type", 1.4f, 1.0f },        { "tube_makeup", 0.7f, 1.0f },
            { "tube_type", -3.0f, 0.0f },       { "stereo_link", -1.0e-3f, 0.0f },
            { "oversampling", 1.6f, 2.0f },     { "oversampling", 9.0f, 2.0f },    { "oversampling", nan, 0.0f },
            { "release", nan, working.at ("release") },      { "threshold", inf, working.at ("threshold") },
            { "ceiling", -inf, working.at ("ceiling") },     { "activation", nan, working.at ("activation") },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.symbol) + " = " + std::to_string (c.hostValue));
            // One block at the working setting, then the host's value.
            auto hostile = instanceWith (working);
            auto expected = instanceWith (working);
            render (*hostile, 1);
            render (*expected, 1);
            hostile->control (c.symbol) = c.hostValue;
            expected->control (c.symbol) = c.soundsLike;
            const auto heard = render (*hostile, 3, 1);
            EXPECT_TRUE (allFinite (heard));
            EXPECT_EQ (heard, render (*expected, 3, 1));
        }
    }

    //==============================================================================
    // A host restores the plug-in's state and the ports' values saved with it; a state saved when
    // the parameters had no ports holds no port values and must still bring back its values. A
    // port the host sets after the restore applies. Heard against an instance whose ports the
    // host set to the expected values at the same block.
    TEST_F (Lv2ControlPorts, a_restored_state_and_the_restored_ports_agree_and_later_port_changes_apply)
    {
        Settings saved = working;
        saved["threshold"] = -9.0f;
        saved["release"] = 432.1f;
        saved["tube_type"] = 2.0f;
        saved["stereo_link"] = 20.0f;

        struct Case
        {
            const char* what;
            bool stateHasPortValues;
            int blocksBeforeRestore;
            Settings setAfterRestore;
            bool savedBeforeAnyBlock = false;
            Settings before = {};
        };
        const Case cases[] {
            { "state with port values, restored before any audio", true, 0, {} },
            { "state with port values, restored while audio runs", true, 2, {} },
            { "state without port values (the ports hold the defaults)", false, 0, {} },
            { "state without port values, restored while audio runs", false, 2, {} },
            { "a port set after the restore", true, 1, { { "threshold", -3.0f } } },
            { "a port set after a restore without port values", false, 1, { { "ceiling", -1.0f } } },
            // The host set the ports and saved before the plug-in ran a block.
            // The host set the ports and saved before the plug-in ran a block, and restores into
            // an instance whose ports already hold some of those values.
            { "state with port values saved before any block", true, 0, {}, true, working },
            { "the same, restored while audio runs", true, 2, {}, true, working },
        };

        auto source = instanceWith (saved);
        render (*source, 1);
        StatePtr withPorts (source->saveState (true), &lilv_state_free);
        StatePtr withoutPorts (source->saveState (false), &lilv_state_free);
        auto neverRan = instanceWith (saved);
        StatePtr savedBeforeAnyBlock (neverRan->saveState (true), &lilv_state_free);
        ASSERT_TRUE (withPorts != nullptr && withoutPorts != nullptr && savedBeforeAnyBlock != nullptr);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto restored = instanceWith (c.before);
            auto expected = instanceWith (c.before);
            render (*restored, c.blocksBeforeRestore);
            render (*expected, c.blocksBeforeRestore);

            restored->restoreState (c.savedBeforeAnyBlock ? savedBeforeAnyBlock.get()
                                    : c.stateHasPortValues ? withPorts.get() : withoutPorts.get());
            setPorts (*restored, c.setAfterRestore);

            auto expectedSettings = saved;
            for (const auto& [symbol, value] : c.setAfterRestore)
                expectedSettings[symbol] = value;
            setPorts (*expected, expectedSettings);

            EXPECT_EQ (render (*restored, 3, c.blocksBeforeRestore), render (*expected, 3, c.blocksBeforeRestore));
            if (c.stateHasPortValues)
                for (const auto& [symbol, value] : expectedSettings)
                    EXPECT_EQ (restored->control (symbol), value) << symbol;
        }
    }

    //==============================================================================
    // Hosts offer different things: no options, no bound on the block length, the block length as
    // an 8-byte atom:Int (Audacity), no block length at all, no atom ports. Each gets an instance
    // that sounds like the one a complete host gets.
    TEST_F (Lv2ControlPorts, hosts_that_offer_less_or_write_wider_integers_get_a_working_instance)
    {
        struct Case
        {
            const char* what;
            HostOffer offer;
        };
        const Case cases[] {
            { "no options", { false, true, 4, true } },
            { "no bounded block length", { true, false, 4, true } },
            { "neither (lv2file)", { false, false, 4, true } },
            { "the block length as an 8-byte atom:Int (Audacity)", { true, true, 8, true } },
            { "no block length", { true, true, 0, true } },
            { "no atom ports connected", { true, true, 4, false } },
        };

        const auto reference = renderWith (working);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            std::unique_ptr<Instance> instance;
            ASSERT_NO_THROW (instance = instanceWith (working, c.offer));
            EXPECT_EQ (render (*instance, 4), reference);
        }
    }

    //==============================================================================
    // Atoms a host should never send, each in a sequence of its own. The block must end, promptly,
    // with finite output that sounds as if nothing had arrived; each case runs in a child process,
    // so that a hang or a crash fails it alone.
    class AtomWriter
    {
    public:
        explicit AtomWriter (UridTable& table) : urids (table)
        {
            put<uint32_t> (0);   // sequence size, patched in bytes()
            put<uint32_t> (urids.map (LV2_ATOM__Sequence));
            put<uint32_t> (0);   // unit
            put<uint32_t> (0);   // pad
        }

        // An event header at frame 0 claiming a body of `size` bytes of `type`.
        AtomWriter& event (uint32_t size, LV2_URID type)
        {
            put<int64_t> (0);
            put<uint32_t> (size);
            put<uint32_t> (type);
            return *this;
        }

        // An object body header: id and type.
        AtomWriter& objectBody (LV2_URID otype)
        {
            put<uint32_t> (0);
            put<uint32_t> (otype);
            return *this;
        }

        // A property whose value claims `size` bytes of `type`, followed by `body`.
        AtomWriter& property (LV2_URID key, uint32_t size, LV2_URID type, std::vector<uint8_t> body = {})
        {
            put<uint32_t> (key);
            put<uint32_t> (0);
            put<uint32_t> (size);
            put<uint32_t> (type);
            bytesSoFar.insert (bytesSoFar.end(), body.begin(), body.end());
            while (bytesSoFar.size() % 8 != 0)
                bytesSoFar.push_back (0);
            return *this;
        }

        AtomWriter& raw (std::vector<uint8_t> more)
        {
            bytesSoFar.insert (bytesSoFar.end(), more.begin(), more.end());
            return *this;
        }

        // The sequence; its own size is what was written, unless one is given.
        std::vector<uint8_t> bytes (std::optional<uint32_t> sequenceSize = {}) const
        {
            auto result = bytesSoFar;
            const uint32_t size = sequenceSize.value_or ((uint32_t) (result.size() - sizeof (LV2_Atom)));
            std::memcpy (result.data(), &size, sizeof (size));
            return result;
        }

    private:
        template <typename T>
        void put (T value)
        {
            const auto* p = reinterpret_cast<const uint8_t*> (&value);
            bytesSoFar.insert (bytesSoFar.end(), p, p + sizeof (T));
        }

        UridTable& urids;
        std::vector<uint8_t> bytesSoFar;
    };

    TEST_F (Lv2ControlPorts, malformed_atoms_leave_the_block_prompt_and_finite_and_change_nothing)
    {
        const auto object = urids.map (LV2_ATOM__Object), blank = urids.map (LV2_ATOM__Blank);
        const auto floatType = urids.map (LV2_ATOM__Float), uridType = urids.map (LV2_ATOM__URID);
        const auto set = urids.map (LV2_PATCH__Set), get = urids.map (LV2_PATCH__Get);
        const auto position = urids.map (LV2_TIME__Position), speed = urids.map (LV2_TIME__speed);
        const auto frame = urids.map (LV2_TIME__frame), beatsPerMinute = urids.map (LV2_TIME__beatsPerMinute);
        const auto property = urids.map (LV2_PATCH__property), value = urids.map (LV2_PATCH__value);
        const auto release = urids.map (pluginUri + ":release");
        const std::vector<uint8_t> fourBytes { 0, 0, 0x80, 0x7f };   // +inf as a float

        struct Case
        {
            const char* what;
            std::vector<uint8_t> sequence;
        };
        const std::vector<Case> cases {
            { "patch:Set whose value claims 0xFFFFFFF0 bytes",
              AtomWriter (urids).event (48, object).objectBody (set).property (property, 4, uridType, { 1, 0, 0, 0 })
                  .property (value, 0xFFFFFFF0u, floatType, fourBytes).bytes() },
            { "patch:Get whose property claims 0xFFFFFFF0 bytes",
              AtomWriter (urids).event (32, object).objectBody (get).property (property, 0xFFFFFFF0u, uridType).bytes() },
            { "an object claiming 0x7FFFFFF0 bytes",
              AtomWriter (urids).event (0x7FFFFFF0u, object).objectBody (position).property (speed, 4, floatType, fourBytes).bytes() },
            { "an event claiming 0xFFFFFFF0 bytes",
              AtomWriter (urids).event (0xFFFFFFF0u, object).objectBody (position).bytes() },
            { "time:Position with a property claiming 0xFFFFFFF0 bytes, as atom:Blank",
              AtomWriter (urids).event (32, blank).objectBody (position).property (frame, 0xFFFFFFF0u, floatType).bytes() },
            { "time:Position with numbers of the wrong size and an infinite tempo",
              AtomWriter (urids).event (56, object).objectBody (position).property (speed, 0, floatType)
                  .property (frame, 2, floatType, { 0, 0 }).property (beatsPerMinute, 4, floatType, fourBytes).bytes() },
            { "an object smaller than an object's header",
              AtomWriter (urids).event (4, object).raw ({ 1, 2, 3, 4, 0, 0, 0, 0 }).bytes() },
            { "patch:Set of a parameter to infinity",
              AtomWriter (urids).event (48, object).objectBody (set).property (property, 4, uridType, { 0, 0, 0, 0 })
                  .property (value, 4, floatType, fourBytes).bytes() },
            { "a MIDI event claiming 0xFFFFFFF0 bytes",
              AtomWriter (urids).event (0xFFFFFFF0u, urids.map (LV2_MIDI__MidiEvent)).bytes() },
            { "a sequence shorter than its own header", AtomWriter (urids).bytes (4) },
            { "a sequence claiming a size near 2^32 over an event claiming as much",
              AtomWriter (urids).event (0xFFFFFFE0u, object).objectBody (position).bytes (0xFFFFFFF8u - 64) },
        };
        (void) release;

        // What the first two blocks sound like when nothing arrives.
        const auto reference = renderWith (working, 2);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Cut to what the host's buffer holds: a size the sequence claims beyond it stays a claim.
            auto instance = instanceWith (working);
            std::fflush (nullptr);
            const auto child = fork();
            ASSERT_GE (child, 0);
            if (child == 0)
            {
                alarm (10);
                instance->setInputSequence (c.sequence);
                const auto heard = render (*instance, 2);
                _exit (! allFinite (heard) ? 1 : heard != reference ? 2 : 0);
            }

            int status = 0;
            ASSERT_EQ (waitpid (child, &status, 0), child);
            if (WIFSIGNALED (status))
                ADD_FAILURE() << (WTERMSIG (status) == SIGALRM ? "the block never ended" : "the block crashed, signal ")
                              << (WTERMSIG (status) == SIGALRM ? "" : std::to_string (WTERMSIG (status)));
            else
                EXPECT_EQ (WEXITSTATUS (status), 0) << (WEXITSTATUS (status) == 1 ? "non-finite output" : "the sound changed");
        }
    }

    //==============================================================================
    // The LV2 UI protocol: the plug-in's own changes reach the host as writes of the UI to the
    // ports, the host's reach the editor as port events. Needs a display.
    class Lv2EditorPorts : public Lv2ControlPorts
    {
    protected:
        void SetUp() override
        {
            const auto* name = std::getenv ("DISPLAY");
            const auto whyNot = testing_support::whyXDisplayIsUnusable (name != nullptr ? name : "");
            if (! whyNot.empty())
                GTEST_SKIP() << whyNot;
        }

        std::vector<EditorUi::Write> writesTo (const EditorUi& editor, const std::string& symbol)
        {
            std::vector<EditorUi::Write> result;
            for (const auto& write : editor.writes)
                if ((int) write.port == bundle.portIndex (symbol))
                    result.push_back (write);
            return result;
        }
    };

    TEST_F (Lv2EditorPorts, opening_writes_nothing_and_a_click_in_the_editor_writes_its_port_once)
    {
        // A state restored before the editor opens changed parameters, with ports to match: the
        // editor that opens then shows the values and writes nothing.
        auto saved = working;
        saved["release"] = 222.2f;
        auto source = instanceWith (saved);
        StatePtr state (source->saveState (true), &lilv_state_free);

        auto instance = instanceWith (working);
        render (*instance, 1);
        instance->restoreState (state.get());
        EditorUi editor (bundle, *instance, urids);
        ASSERT_TRUE (editor.isOpen()) << "the plug-in's UI refused to open";
        editor.idleFor (300);
        render (*instance, 1, 1);
        editor.idleFor (100);
        EXPECT_TRUE (editor.writes.empty()) << editor.writes.size() << " writes, the first to port " << editor.writes.front().port;

        // The centre of the MAKEUP button in the 900 x 520 editor; one click switches it on.
        editor.click (262, 302);
        editor.idleFor (200);
        const auto writes = writesTo (editor, "tube_makeup");
        ASSERT_EQ (writes.size(), 1u);
        EXPECT_EQ (writes[0].value, 1.0f);
        EXPECT_EQ (instance->control ("tube_makeup"), 1.0f);

        // The host hands the value back through the port: nothing more is written, and the
        // setting holds.
        for (int block = 2; block < 6; ++block)
        {
            render (*instance, 1, block);
            editor.idleFor (30);
        }
        EXPECT_EQ (editor.writes.size(), 1u);

        // Heard against a host that set the same ports at the same blocks.
        auto reference = instanceWith (working);
        render (*reference, 1);
        setPorts (*reference, saved);
        render (*reference, 1, 1);
        reference->control ("tube_makeup") = 1.0f;
        render (*reference, 4, 2);
        EXPECT_EQ (render (*instance, 2, 6), render (*reference, 2, 6));
    }

    // A host may hand the UI's writes to the ports a block or more later. A write that comes back
    // after the editor has moved on must not turn the parameter back.
    TEST_F (Lv2EditorPorts, an_earlier_write_the_host_hands_back_late_does_not_undo_a_later_change)
    {
        auto instance = instanceWith (working);
        render (*instance, 1);
        EditorUi editor (bundle, *instance, urids);
        ASSERT_TRUE (editor.isOpen());
        editor.idleFor (300);
        editor.holdWrites = true;

        // MAKEUP on, then off again, before the host passes on the first write.
        editor.click (262, 302);
        editor.idleFor (100);
        editor.click (262, 302);
        editor.idleFor (100);
        ASSERT_EQ (writesTo (editor, "tube_makeup").size(), 2u);

        auto reference = instanceWith (working);
        render (*reference, 1);
        editor.applyHeldWrite();   // on
        EXPECT_EQ (render (*instance, 1, 1), render (*reference, 1, 1)) << "the block after the late write";
        editor.applyHeldWrite();   // off
        EXPECT_EQ (render (*instance, 2, 2), render (*reference, 2, 2));
        editor.idleFor (100);
        EXPECT_EQ (writesTo (editor, "tube_makeup").size(), 2u);
    }

    TEST_F (Lv2EditorPorts, a_state_restored_while_the_editor_is_open_reaches_the_ports)
    {
        auto saved = working;
        saved["release"] = 222.2f;
        saved["tube_type"] = 1.0f;
        auto source = instanceWith (saved);
        render (*source, 1);
        StatePtr state (source->saveState (false), &lilv_state_free);

        auto instance = instanceWith (working);
        render (*instance, 1);
        EditorUi editor (bundle, *instance, urids);
        ASSERT_TRUE (editor.isOpen());
        editor.idleFor (200);
        instance->restoreState (state.get());
        editor.idleFor (200);

        for (const auto& [symbol, value] : saved)
            EXPECT_EQ (instance->control (symbol), value) << symbol;
        EXPECT_EQ (writesTo (editor, "release").size(), 1u);
        EXPECT_EQ (writesTo (editor, "threshold").size(), 0u) << "unchanged values are not written";
    }

    // With no audio running, nothing applies the ports; the host's port event must reach the
    // parameter, so that the editor follows the host's controls. Compared through the plug-in's
    // own saved state.
    TEST_F (Lv2EditorPorts, a_port_event_reaches_the_parameter_while_no_audio_runs)
    {
        auto instance = instanceWith (working);
        render (*instance, 1);
        EditorUi editor (bundle, *instance, urids);
        ASSERT_TRUE (editor.isOpen());
        editor.idleFor (300);

        auto moved = working;
        moved["threshold"] = -12.0f;
        auto reference = instanceWith (moved);
        render (*reference, 1);
        StatePtr expected (reference->saveState (false), &lilv_state_free);
        StatePtr before (instance->saveState (false), &lilv_state_free);
        ASSERT_FALSE (lilv_state_equals (before.get(), expected.get()));

        editor.portEvent ((uint32_t) bundle.portIndex ("threshold"), -12.0f);
        editor.idleFor (100);
        StatePtr after (instance->saveState (false), &lilv_state_free);
        EXPECT_TRUE (lilv_state_equals (after.get(), expected.get()));
        EXPECT_TRUE (editor.writes.empty()) << "the host's own value is not written back";
    }
}
