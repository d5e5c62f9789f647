/*
 * Tests, through the test host, the patch:Set messages the plug-in puts on its notify port: the
 * announcement of every writable property on the first block, replies to patch:Get, patch:Set
 * values in several atom types, announcements after a state restore, and a change made by clicking
 * in the editor. Each test gets its own UridTable and Bundle from the fixture. quietInstance runs
 * one block first, so the activation announcement does not mix into what a test reads afterwards.
 * valuesIn turns a block's messages into a map from parameter id to value while checking each
 * message, and expectValues requires the same keys and values within 1e-3.
 */
#include "Lv2EditorUi.h"
#include "Lv2TestHost.h"

#include <lv2/patch/patch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

// The built LV2 in a host of the tests' own: what a host learns about the parameters' values
// through the patch messages on the plug-in's notify port.
namespace
{
    using namespace lv2_test_host;

    // Property URIs are this URI followed by a colon and the parameter id.
    const std::string pluginUri = "https://palnor.example/plugins/palnor-limiter";

    using Values = std::map<std::string, double>;   // parameter id -> value in its own unit

    // The values a fresh instance has, and announces on its first block.
    const Values defaults { { "tube_type", 0 }, { "activation", 0 }, { "release", 50 }, { "threshold", 0 },
                            { "ceiling", 0 }, { "stereo_link", 80 }, { "peak_link", 80 }, { "tube_makeup", 0 },
                            { "true_peak", 0 } };

    // Every parameter away from its default, on a step of its range.
    const Values changed { { "tube_type", 2 }, { "activation", 250 }, { "release", 123.4 }, { "threshold", -6.5 },
                           { "ceiling", -1.5 }, { "stereo_link", 25 }, { "peak_link", 60 }, { "tube_makeup", 1 },
                           { "true_peak", 1 } };

    class Lv2PatchMessages : public ::testing::Test
    {
    protected:
        // Maps a parameter id to its property URID, e.g. "release" becomes the plug-in URI plus
        // ":release".
        LV2_URID property (const std::string& id) { return urids.map (pluginUri + ":" + id); }

        // The values the messages carry, by parameter id; fails on a message the host could not use.
        Values valuesIn (const std::vector<PatchSet>& messages)
        {
            Values values;
            for (const auto& message : messages)
            {
                SCOPED_TRACE (toString (message, urids));
                const auto uri = urids.unmap (message.property);
                // rfind from position 0 tests that the URI starts with the prefix; any other URI
                // yields npos and fails.
                EXPECT_EQ (uri.rfind (pluginUri + ":", 0), 0u);
                // The plug-in declares every parameter with rdfs:range atom:Float.
                EXPECT_EQ (message.valueType, urids.map (LV2_ATOM__Float));
                EXPECT_TRUE (std::isfinite (message.value));
                // Drops the prefix and its colon; a later message for the same id overwrites the
                // earlier value.
                values[uri.substr (pluginUri.size() + 1)] = message.value;
            }
            return values;
        }

        static void expectValues (const Values& received, const Values& expected)
        {
            // Comparing sizes first makes an extra parameter fail even when every expected one
            // matches; the ASSERT stops at the first missing id.
            ASSERT_EQ (received.size(), expected.size());
            for (const auto& [id, value] : expected)
            {
                ASSERT_EQ (received.count (id), 1u) << id;
                EXPECT_NEAR (received.at (id), value, 1.0e-3) << id;
            }
        }

        // An instance whose activation announcement the host has already read.
        std::unique_ptr<Instance> quietInstance()
        {
            // The first block carries the activation announcement; reading it here leaves later
            // blocks with only what the test causes.
            auto instance = std::make_unique<Instance> (bundle, urids);
            instance->runBlock();
            return instance;
        }

        // With no property and no subject the request asks for every value; the reply comes from
        // the block run right after.
        Values readBack (Instance& instance)
        {
            instance.sendGet();
            return valuesIn (instance.runBlock());
        }

        UridTable urids;
        Bundle bundle { PALNOR_LV2_BUNDLE, pluginUri };
    };

    TEST_F (Lv2PatchMessages, the_first_block_announces_every_writable_property_once)
    {
        // Sorting both lists and comparing them checks that each writable property is announced,
        // and the equal lengths rule out any announced twice.
        Instance instance (bundle, urids);
        const auto first = instance.runBlock();
        expectValues (valuesIn (first), defaults);

        std::vector<std::string> announced;
        for (const auto& message : first)
            announced.push_back (urids.unmap (message.property));
        auto writable = bundle.writableProperties();
        std::sort (announced.begin(), announced.end());
        std::sort (writable.begin(), writable.end());
        EXPECT_EQ (announced, writable);

        EXPECT_TRUE (instance.runBlock().empty()) << "nothing changed, nothing to tell";
    }

    TEST_F (Lv2PatchMessages, patch_get_is_answered_with_the_current_values)
    {
        // Empty strings in a request become URID 0, which leaves that field out of the patch:Get.
        struct Request
        {
            const char* what;
            std::string property;      // empty: all
            std::string subject;       // empty: none (the receiver)
            bool asBlank;
            Values expected;
            bool replyNamesSubject;
        };

        // What every parameter holds after the two patch:Set messages below.
        auto current = defaults;
        current["release"] = 321.5;
        current["stereo_link"] = 10;

        // A request for one property gets only that property; a request for another subject or for
        // an unknown property gets an empty reply; only a request naming the plug-in as subject
        // gets replies that name it.
        const std::vector<Request> requests {
            { "no subject, no property", "", "", false, current, false },
            { "the plug-in as subject", "", pluginUri, false, current, true },
            { "written as atom:Blank", "", "", true, current, false },
            { "one property", "release", "", false, { { "release", 321.5 } }, false },
            { "another subject", "", "urn:example:another-plugin", false, {}, false },
            { "a property the plug-in lacks", "no_such_parameter", "", false, {}, false },
        };

        for (const auto& request : requests)
        {
            SCOPED_TRACE (request.what);
            // A fresh instance for each request, so no request sees another's effects.
            auto instance = quietInstance();
            instance->sendSetFloat (property ("release"), 321.5f);
            instance->sendSetFloat (property ("stereo_link"), 10.0f);
            // The two sets are applied in this block without producing messages, so the next block
            // holds only the reply.
            EXPECT_TRUE (instance->runBlock().empty()) << "a host's own change is not echoed";

            // URID 0 leaves the property or the subject out of the message.
            instance->sendGet (request.property.empty() ? 0 : property (request.property),
                               request.subject.empty() ? 0 : urids.map (request.subject), request.asBlank);
            const auto reply = instance->runBlock();
            expectValues (valuesIn (reply), request.expected);
            // Each reply message carries the plug-in's URID as subject only when the request named
            // it, and 0 otherwise.
            for (const auto& message : reply)
                EXPECT_EQ (message.subject, request.replyNamesSubject ? urids.map (pluginUri) : 0u);
        }
    }

    TEST_F (Lv2PatchMessages, patch_set_is_applied_and_read_back)
    {
        const auto floatType = urids.map (LV2_ATOM__Float), doubleType = urids.map (LV2_ATOM__Double);
        const auto intType = urids.map (LV2_ATOM__Int), longType = urids.map (LV2_ATOM__Long);
        const auto boolType = urids.map (LV2_ATOM__Bool);
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        const double releaseAsDouble = 321.5;
        const int32_t two = 2, yes = 1;
        const int64_t tubeTypeAsLong = 1;
        const float outOfRange = 5000.0f, belowRange = -100.0f, release = 77.7f;

        struct Case
        {
            const char* what;
            std::string id;
            LV2_URID type;
            const void* body;
            uint32_t size;
            std::string subject;
            bool asBlank;
            double expected;
        };

        // Expected values follow the plug-in's ranges: 5000 for release clamps to 1000 and -100
        // for threshold clamps to -15; NaN, infinity and a foreign subject leave the defaults
        // (release 50, stereo_link 80).
        const std::vector<Case> cases {
            { "atom:Float", "release", floatType, &release, sizeof (float), "", false, 77.7 },
            { "atom:Double", "release", doubleType, &releaseAsDouble, sizeof (double), "", false, 321.5 },
            { "atom:Int", "tube_type", intType, &two, sizeof (int32_t), "", false, 2 },
            { "atom:Long", "tube_type", longType, &tubeTypeAsLong, sizeof (int64_t), "", false, 1 },
            { "atom:Bool", "tube_makeup", boolType, &yes, sizeof (int32_t), "", false, 1 },
            { "the plug-in as subject", "release", floatType, &release, sizeof (float), pluginUri, false, 77.7 },
            { "written as atom:Blank", "release", floatType, &release, sizeof (float), "", true, 77.7 },
            { "above the range: clamped", "release", floatType, &outOfRange, sizeof (float), "", false, 1000 },
            { "below the range: clamped", "threshold", floatType, &belowRange, sizeof (float), "", false, -15 },
            { "NaN: ignored", "release", floatType, &nan, sizeof (float), "", false, 50 },
            { "infinity: ignored", "stereo_link", floatType, &inf, sizeof (float), "", false, 80 },
            { "another subject: ignored", "release", floatType, &release, sizeof (float), "urn:example:another-plugin", false, 50 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // A fresh instance per case, so a case's value cannot leak into the next.
            auto instance = quietInstance();
            instance->sendSet (property (c.id), c.type, c.body, c.size,
                               c.subject.empty() ? 0 : urids.map (c.subject), c.asBlank);
            // The set is applied in the block that carries it; readBack then sends a patch:Get and
            // reads its reply from the block after.
            instance->runBlock();

            // Only the case's parameter should differ from the defaults.
            auto expected = defaults;
            expected[c.id] = c.expected;
            expectValues (readBack (*instance), expected);
        }
    }

    // The host restores a saved state between blocks, as on loading a session or a preset.
    TEST_F (Lv2PatchMessages, restoring_a_state_announces_every_changed_parameter)
    {
        // Every parameter is set away from its default and applied by one block before the state
        // is saved.
        auto source = quietInstance();
        for (const auto& [id, value] : changed)
            source->sendSetFloat (property (id), (float) value);
        source->runBlock();
        // Freed by lilv_state_free even when an assertion returns early.
        std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (source->saveState(), &lilv_state_free);
        ASSERT_NE (state, nullptr);

        auto target = quietInstance();
        target->restoreState (state.get());
        // The block after a restore announces every changed parameter; the block after that has
        // nothing new to tell.
        expectValues (valuesIn (target->runBlock()), changed);
        EXPECT_TRUE (target->runBlock().empty());

        // Restoring the same state again changes nothing, and tells nothing.
        target->restoreState (state.get());
        EXPECT_TRUE (target->runBlock().empty());
    }

    // The editor changes a parameter on the message thread, with no audio running; the host must
    // hear of it within a few blocks once audio runs again.
    TEST_F (Lv2PatchMessages, a_click_in_the_editor_reaches_the_host_within_a_few_blocks)
    {
        // Without DISPLAY no X connection is tried at all.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "the editor needs a display";

        auto instance = quietInstance();
        EditorUi editor (bundle, *instance, urids);
        if (! editor.hasDisplay())
            GTEST_SKIP() << "no display could be opened";
        ASSERT_TRUE (editor.isOpen()) << "the plug-in's UI refused to open";
        // Lets the UI finish opening; the block run next consumes what the editor announced while
        // opening.
        editor.idleFor (300);
        instance->runBlock();   // the editor announces the tube settings as it opens

        // The centre of the MAKEUP button in the 900 x 520 editor; one click switches it on.
        editor.click (262, 302);
        // The click is handled with no block running, as on a host's message thread.
        editor.idleFor (200);

        Values received;
        // Runs at most four blocks and stops at the first that carries messages; exactly one
        // change, tube_makeup at 1, is expected.
        for (int block = 0; block < 4 && received.empty(); ++block)
            received = valuesIn (instance->runBlock());
        expectValues (received, { { "tube_makeup", 1 } });
    }
}
