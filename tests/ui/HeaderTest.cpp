/*
 * Tests the editor header: its layout at 900 by 56, the four snapshot slots, copy and paste,
 * bypass, the settings window and the switches inside it. In these tests a recalled setting
 * reaches the processor only through editorTick, which plays the editor's timer. The header leaves
 * the setting's text in Assets with pendingStateFlag raised, and the tick applies it and lowers
 * the flag. Tests that need no editor press the buttons alone.
 */
#include "plugin/DynamicsAudioProcessor.h"
#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "support/GuiHarness.h"
#include "support/ProcessorHarness.h"
#include "ui/Header.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

namespace
{
    // Gives a header what the editor gives it: the processor and its parameter state. A header on
    // bare Assets knows no processor, as the early-bypass test uses.
    std::shared_ptr<Assets> assetsFor (DynamicsAudioProcessor& processor)
    {
        auto assets = std::make_shared<Assets>();
        assets->processor = &processor;
        assets->valueTreeState = &processor.valueTreeState;
        return assets;
    }

    // The header at its size in the editor.
    struct HeaderBar : public ::testing::Test
    {
        void SetUp() override
        {
            // Declared after processor and assets, so the optional header is built once they exist
            // and destroyed before them.
            header.emplace (assets);
            header->setBounds (0, 0, 900, 56);
        }

        void TearDown() override
        {
            processor.engine.bypassed = false;
        }

        // What the editor's 100 ms timer does with a handed-over setting.
        void editorTick()
        {
            // Returns when no setting is waiting, as after a press on an empty or already active
            // slot.
            if (! assets->pendingStateFlag)
                return;

            // The text is applied before the flag is lowered, so a second tick without a new
            // hand-over applies nothing.
            PluginState::applyStateText (processor.valueTreeState, assets->pendingState);
            assets->pendingStateFlag = false;
        }

        float release() { return testing_support::getPlain (processor, ParameterIds::release); }
        void setRelease (float ms) { testing_support::setPlain (processor, ParameterIds::release, ms); }

        // Highlights in slot order A to D, so a vector with a single true names the active slot.
        std::vector<bool> slotHighlights() const
        {
            return { header->slotA.highlighted, header->slotB.highlighted,
                     header->slotC.highlighted, header->slotD.highlighted };
        }

        DynamicsAudioProcessor processor;
        std::shared_ptr<Assets> assets = assetsFor (processor);
        std::optional<Header> header;
    };
}

TEST_F (HeaderBar, layoutAtEditorSize)
{
    // Expected bounds at 900 by 56: slots 34 pixels apart from x 387, three 92-wide text buttons,
    // and a 36-pixel cog ending at 890, 10 pixels from the right edge.
    const struct { juce::Component* component; juce::Rectangle<int> bounds; } cases[] {
        { &header->slotA, { 387, 16, 24, 28 } },
        { &header->slotB, { 421, 16, 24, 28 } },
        { &header->slotC, { 455, 16, 24, 28 } },
        { &header->slotD, { 489, 16, 24, 28 } },
        { &header->bypassButton, { 195, 16, 92, 24 } },
        { &header->copyButton, { 573, 16, 92, 24 } },
        { &header->pasteButton, { 675, 16, 92, 24 } },
        { &header->settingsButton, { 854, 10, 36, 36 } },
        { &header->nameLabel, { 10, 10, 120, 36 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();

    EXPECT_EQ (header->slotA.text, "A");
    EXPECT_EQ (header->slotD.text, "D");
    EXPECT_EQ (header->bypassButton.text, "BYPASS");
    EXPECT_EQ (header->nameLabel.getText(), "Palnor");
    EXPECT_EQ (header->nameLabel.getName(), "Dynamics");
    EXPECT_EQ (header->settingsButton.getTooltip(), "Setting");
}

TEST_F (HeaderBar, slotsKeepTheSettingLeftAndRestoreItOnReturn)
{
    // Slot A is active from the start.
    EXPECT_EQ (slotHighlights(), (std::vector<bool> { true, false, false, false }));

    // A, B, C, D each get their own release time before being left; then back to A.
    const float releases[] { 50.0f, 120.0f, 300.0f, 700.0f };
    SwapButton* const slots[] { &header->slotA, &header->slotB, &header->slotC, &header->slotD };

    // Each pass sets the release in the slot being left, then moves to an empty slot. The setting
    // carries over unchanged, so after the first pass B shows A's 50 ms.
    for (int i = 1; i < 4; ++i)
    {
        setRelease (releases[i - 1]);
        press (*slots[i]);
        EXPECT_FALSE (assets->pendingStateFlag) << "an empty slot carries the setting over";
        editorTick();
        EXPECT_EQ (release(), releases[i - 1]);
        EXPECT_EQ (assets->activeSlot, i);
        std::vector<bool> expected (4, false);
        expected[(size_t) i] = true;
        EXPECT_EQ (slotHighlights(), expected);
    }

    // D's 700 ms is stored as D is left, and A's stored 50 ms is handed over and applied by the
    // tick.
    setRelease (releases[3]);
    press (header->slotA);
    editorTick();
    EXPECT_EQ (release(), releases[0]);
    EXPECT_EQ (slotHighlights(), (std::vector<bool> { true, false, false, false }));

    // Each slot now holds its own setting, so visiting B, C and D in turn brings back 120, 300 and
    // 700 ms.
    for (int i = 1; i < 4; ++i)
    {
        press (*slots[i]);
        editorTick();
        EXPECT_EQ (release(), releases[i]) << "slot " << i;
    }
}

TEST_F (HeaderBar, pressingTheActiveSlotChangesNothing)
{
    // B becomes active first and the release changes after. A second press on B must neither store
    // that change nor hand anything over.
    press (header->slotB);
    setRelease (80.0f);
    const auto slotsBefore = assets->slots;

    press (header->slotB);

    EXPECT_FALSE (assets->pendingStateFlag);
    EXPECT_EQ (assets->slots, slotsBefore);
    EXPECT_EQ (slotHighlights(), (std::vector<bool> { false, true, false, false }));
    EXPECT_EQ (release(), 80.0f);
}

TEST_F (HeaderBar, pasteRestoresTheCopiedSettingInTheActiveSlot)
{
    press (header->pasteButton);
    EXPECT_FALSE (assets->pendingStateFlag) << "nothing copied yet";

    // The copy is taken in slot C at 222 ms. Pasting after the change to 900 restores 222 and
    // leaves C, index 2, active.
    press (header->slotC);
    setRelease (222.0f);
    press (header->copyButton);
    setRelease (900.0f);
    press (header->pasteButton);
    editorTick();

    EXPECT_EQ (release(), 222.0f);
    EXPECT_EQ (assets->activeSlot, 2);
    EXPECT_EQ (slotHighlights(), (std::vector<bool> { false, false, true, false }));

    // Pasted again after another change: the copy lasts.
    setRelease (10.0f);
    press (header->pasteButton);
    editorTick();
    EXPECT_EQ (release(), 222.0f);
}

TEST_F (HeaderBar, bypassTogglesTheProcessorFlagAndTheHighlight)
{
    EXPECT_FALSE (header->bypassButton.highlighted);

    // A bypass press sets the processor's flag at once, with no tick, unlike a slot recall.
    press (header->bypassButton);
    EXPECT_TRUE (processor.engine.bypassed);
    EXPECT_TRUE (header->bypassButton.highlighted);

    // A new editor's header shows the bypass in force.
    {
        Header reopened (assetsFor (processor));
        EXPECT_TRUE (reopened.bypassButton.highlighted);
    }

    press (header->bypassButton);
    EXPECT_FALSE (processor.engine.bypassed);
    EXPECT_FALSE (header->bypassButton.highlighted);

    Header reopened (assetsFor (processor));
    EXPECT_FALSE (reopened.bypassButton.highlighted);
}

TEST_F (HeaderBar, bypassBeforeTheProcessorIsKnownIsIgnored)
{
    // These Assets carry no processor, so the press has nothing to toggle and the fixture's
    // processor stays unbypassed.
    Header early (std::make_shared<Assets>());
    press (early.bypassButton);
    EXPECT_FALSE (early.bypassButton.highlighted);
    EXPECT_FALSE (processor.engine.bypassed);
}

TEST_F (HeaderBar, cogAndCloseButtonShowAndHideTheSettingsWindow)
{
    // Hosts build editors without a display: the native window waits for the first press.
    EXPECT_EQ (header->settingsWindow, nullptr);
    if (! hasDisplay())
        GTEST_SKIP() << "the settings window needs a display: " << testing_support::whyNoDisplay();

    // The first press creates and shows the window. Later presses toggle its visibility, while it
    // stays on the desktop with the same content, 340 pixels wide.
    press (header->settingsButton);
    ASSERT_NE (header->settingsWindow, nullptr);
    auto& window = *header->settingsWindow;
    EXPECT_TRUE (window.isVisible());
    press (header->settingsButton);
    EXPECT_FALSE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_EQ (window.getContentComponent(), &header->settingsComponent);
    EXPECT_EQ (header->settingsComponent.getBounds().getWidth(), 340);
    EXPECT_EQ (header->settingsComponent.makerLink.getURL().toString (false), MakerLink::address);

    press (header->settingsButton);
    EXPECT_TRUE (window.isVisible());

    press (header->settingsButton);
    EXPECT_FALSE (window.isVisible());

    press (header->settingsButton);
    // The window's own close button hides it as a press does and keeps its content, and the next
    // cog press shows it again.
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (window.getContentComponent(), &header->settingsComponent);

    press (header->settingsButton);
    EXPECT_TRUE (window.isVisible());
}

TEST (HeaderButtons, textButtonFillsWhileHoveredOrLatched)
{
    auto assets = std::make_shared<Assets>();
    HeaderButton button;
    button.text = "COPY";
    button.setBounds (0, 0, 92, 24);

    // Reads one pixel of a fresh snapshot. Alpha 0 means nothing is painted there; light grey
    // 0xffc8c8c8 means the fill is drawn.
    const auto fillAt = [&button]
    {
        return button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f).getPixelAt (20, 4);
    };

    EXPECT_EQ (fillAt().getAlpha(), 0);

    // Hovering fills the button and leaving clears it, while a latched highlight fills it with no
    // mouse over it.
    button.mouseEnter (mouseEventOver (button));
    EXPECT_EQ (fillAt(), juce::Colour (0xffc8c8c8));
    button.mouseExit (mouseEventOver (button));
    EXPECT_EQ (fillAt().getAlpha(), 0);

    button.setHighlighted (true);
    EXPECT_EQ (fillAt(), juce::Colour (0xffc8c8c8));
}

TEST (HeaderButtons, eachPressReachesItsListenerOnMouseDown)
{
    struct Recorder : PressableButton::Listener
    {
        // Keeps the last button whose press reached it, so each press can be matched to its
        // sender.
        void buttonPressed (PressableButton& b) override { pressed = &b; }
        juce::Component* pressed = nullptr;
    } recorder;

    auto assets = std::make_shared<Assets>();
    SwapButton slot;
    HeaderButton text;
    NavPanelButton cog;

    // Without a listener a press is harmless.
    press (slot);
    press (text);
    press (cog);

    slot.listener = &recorder;
    text.listener = &recorder;
    cog.listener = &recorder;

    // All three kinds share one listener, and each press must report the button actually pressed.
    for (juce::Component* button : std::initializer_list<juce::Component*> { &slot, &text, &cog })
    {
        press (*button);
        EXPECT_EQ (recorder.pressed, button);
    }
}

// The settings window's switch and the parameter move together, whichever moves first.
TEST (SettingsWindow, theTruePeakSwitchSetsTheParameterAndFollowsIt)
{
    DynamicsAudioProcessor processor;
    auto assets = std::make_shared<Assets>();
    assets->processor = &processor;
    SettingsComponent settings (assets);
    EXPECT_FALSE (settings.truePeakButton.getToggleState());

    // With a synchronous notification the parameter and the engine's truePeakOn have both changed
    // by the next line.
    settings.truePeakButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (testing_support::getPlain (processor, ParameterIds::truePeak), 1.0f);
    EXPECT_TRUE (processor.engine.truePeakOn.load());

    // It follows the parameter on its next tick; a host's automation reaches it that way.
    testing_support::setPlain (processor, ParameterIds::truePeak, 0.0f);
    // followParameters is the settings window's tick, called by hand; a parameter change reaches
    // the switch only there.
    settings.followParameters();
    EXPECT_FALSE (settings.truePeakButton.getToggleState());
    EXPECT_FALSE (processor.engine.truePeakOn.load());
    assets->processor = nullptr;
}

// The oversampling's choice and the parameter move together too, with the latency that follows.
TEST (SettingsWindow, theOversamplingChoiceSetsTheParameterAndFollowsIt)
{
    DynamicsAudioProcessor processor;
    // Prepared first at 48 kHz and 256 samples, so the choice can set a reported latency.
    processor.prepareToPlay (48000.0, 256);
    auto assets = std::make_shared<Assets>();
    assets->processor = &processor;
    SettingsComponent settings (assets);
    EXPECT_EQ (settings.oversamplingChoice.getText(), "Off");
    EXPECT_EQ (settings.oversamplingChoice.getNumItems(), 3);

    // Index 2, the third of the three items, sets the parameter to 2 and gives the latency of
    // fourfold oversampling.
    settings.oversamplingChoice.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (testing_support::getPlain (processor, ParameterIds::oversampling), 2.0f);
    EXPECT_EQ (processor.getLatencySamples(), SaturationOversampler::latencyFor (SaturationOversampler::Factor::four));

    // It follows the parameter on its next tick; a host's automation reaches it that way.
    testing_support::setPlain (processor, ParameterIds::oversampling, 1.0f);
    // A parameter value of 1 shows 2x. Back at 0 it shows Off, and the latency returns to 0.
    settings.followParameters();
    EXPECT_EQ (settings.oversamplingChoice.getText(), "2x");
    testing_support::setPlain (processor, ParameterIds::oversampling, 0.0f);
    settings.followParameters();
    EXPECT_EQ (settings.oversamplingChoice.getText(), "Off");
    EXPECT_EQ (processor.getLatencySamples(), 0);
    assets->processor = nullptr;
}
