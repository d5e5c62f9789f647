/*
 * Tests the snapshot slots through a real editor that the processor creates, with the editor's
 * timer ticked by hand. loadState on the editor's Assets stores the setting being left as state
 * text in that slot. A stored slot's recall waits for the next tick, while moving to an empty slot
 * keeps the current setting with nothing to apply. releaseIn reads the release time back out of a
 * slot's stored text.
 */
#include "editor/CreateEditor.h"
#include "editor/DynamicsAudioProcessorEditor.h"

#include "engine/DynamicsAudioProcessor.h"
#include "engine/Parameters.h"
#include "engine/PluginState.h"
#include "support/ProcessorHarness.h"
#include "ui/Assets.h"

#include <gtest/gtest.h>

using testing_support::getPlain;
using testing_support::setPlain;

namespace
{
    // Snapshot slots driven as the header drives them, with the editor's timer ticking by hand.
    struct SnapshotSlotsTest : public testing::Test
    {
        // processor is declared first, so it exists when it builds its editor. The unique_ptr owns
        // the editor, and assets is then bound to the Assets inside it.
        SnapshotSlotsTest()
            : editor (dynamic_cast<DynamicsAudioProcessorEditor*> (processor.createEditorIfNeeded())),
              assets (*editor->assets)
        {
        }

        float release() { return getPlain (processor, ParameterIds::release); }
        void setRelease (float ms) { setPlain (processor, ParameterIds::release, ms); }
        void tick() { editor->timerCallback(); }

        // Returns the value attribute of the PARAM whose id is the release, or -1 when the slot
        // does not parse or holds no release.
        float releaseIn (int slot)
        {
            auto xml = juce::parseXML (assets.slots[(size_t) slot]);
            if (xml == nullptr)
                return -1.0f;
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == ParameterIds::release)
                    return (float) param->getDoubleAttribute ("value");
            return -1.0f;
        }

        // Given the editor factory, so createEditorIfNeeded builds the full editor.
        DynamicsAudioProcessor processor { createPalnorEditor };
        std::unique_ptr<DynamicsAudioProcessorEditor> editor;
        Assets& assets;
    };
}

TEST_F (SnapshotSlotsTest, PressingTheActiveSlotChangesNothing)
{
    // A is active at start. Loading it again stores nothing and hands nothing over, even after the
    // release changed.
    setRelease (120.0f);
    assets.loadState (0);
    EXPECT_EQ (assets.requestedSlot, 0);
    EXPECT_EQ (assets.activeSlot, 0);
    EXPECT_TRUE (assets.slots[0].isEmpty());
    EXPECT_FALSE (assets.pendingStateFlag);
}

TEST_F (SnapshotSlotsTest, AToEmptyBCarriesTheSettingAndBackToARestoresIt)
{
    setRelease (100.0f);
    assets.loadState (1);
    EXPECT_EQ (releaseIn (0), 100.0f);
    EXPECT_FALSE (assets.pendingStateFlag) << "an empty slot applies nothing";
    EXPECT_EQ (assets.activeSlot, 1);
    EXPECT_EQ (release(), 100.0f);

    // A change kept in B.
    setRelease (300.0f);
    // Leaving B stores 300 in B, and A's 100 reaches the processor only at the tick.
    assets.loadState (0);
    EXPECT_EQ (releaseIn (1), 300.0f);
    tick();
    EXPECT_EQ (release(), 100.0f);

    assets.loadState (1);
    EXPECT_EQ (releaseIn (0), 100.0f);
    tick();
    EXPECT_EQ (release(), 300.0f);

    // Undo history is cleared by a recall.
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (SnapshotSlotsTest, TwoSwitchesBetweenTicksApplyTheLastAndKeepEverySlot)
{
    setRelease (100.0f);
    assets.loadState (1); // A = 100
    setRelease (200.0f);
    assets.loadState (2); // B = 200
    setRelease (300.0f);

    // C -> A -> B before the timer ticks: A's recall is still waiting when A is left.
    assets.loadState (0);
    assets.loadState (1);
    EXPECT_EQ (releaseIn (2), 300.0f);
    EXPECT_EQ (releaseIn (0), 100.0f) << "A keeps its own setting, not C's";
    EXPECT_EQ (releaseIn (1), 200.0f);

    // One tick applies only the last request, B's 200, and lowers the flag.
    tick();
    EXPECT_EQ (release(), 200.0f);
    EXPECT_FALSE (assets.pendingStateFlag);

    assets.loadState (0);
    tick();
    EXPECT_EQ (release(), 100.0f);
    assets.loadState (2);
    tick();
    EXPECT_EQ (release(), 300.0f);
}

TEST_F (SnapshotSlotsTest, CurrentStateIsStableMultiLineText)
{
    // With nothing changed, two reads give identical text, equal to the state's own text, with
    // CRLF line ends and two-space indent.
    const auto first = assets.getCurrentState();
    EXPECT_EQ (first, assets.getCurrentState());
    EXPECT_EQ (first, PluginState::createStateText (processor.valueTreeState));
    EXPECT_TRUE (first.startsWith ("<zel_palnor>\r\n  <PARAM "));
    EXPECT_TRUE (first.endsWith ("</zel_palnor>\r\n"));
}
