#include "ui/Header.h"

#include "plugin/DynamicsAudioProcessor.h"

namespace
{
    constexpr int settingsWidth = 340;
    constexpr int settingsHeight = 200;
}

Header::Header (std::shared_ptr<Assets> sharedAssets)
    : assets (std::move (sharedAssets)),
      settingsComponent (assets)
{
    setOpaque (true);
    setBufferedToImage (true);

    settingsComponent.setBounds (0, 0, settingsWidth, settingsHeight);

    const std::pair<SwapButton*, const char*> slots[] { { &slotA, "A" }, { &slotB, "B" }, { &slotC, "C" }, { &slotD, "D" } };
    for (auto [slot, letter] : slots)
    {
        slot->listener = this;
        slot->text = letter;
        slot->setHighlighted (slot == &slotA);
        addAndMakeVisible (*slot);
    }

    const std::pair<HeaderButton*, const char*> buttons[] { { &bypassButton, "BYPASS" }, { &copyButton, "COPY" }, { &pasteButton, "PASTE" } };
    for (auto [button, caption] : buttons)
    {
        button->setHighlighted (false);
        button->text = caption;
        button->listener = this;
        addAndMakeVisible (*button);
    }

    settingsButton.tooltip = "Setting";
    settingsButton.listener = this;
    addAndMakeVisible (settingsButton);

    nameLabel.setText ("Palnor", juce::dontSendNotification);
    nameLabel.setFont (juce::Font (24.0f));
    addAndMakeVisible (nameLabel);

    // The flag outlives editors, so a reopened editor shows the bypass that is in force. The
    // editor stores the processor in `Assets` before it builds its children for this.
    if (auto* processor = assets->processor)
        bypassButton.setHighlighted (processor->engine.bypassed.load());
}

Header::~Header()
{
    // The component goes first (reverse member order): take it out of the window while both live.
    if (settingsWindow != nullptr)
        settingsWindow->clearContentComponent();
}

void Header::paint (juce::Graphics& g)
{
    g.fillAll (assets->background);
}

void Header::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto cx = w / 2;
    const auto cy = h / 2;

    const auto stripLeft = (int) (cx - 63.0);
    const auto top = (int) (cy - 12.0);

    // The strip's nominal width never limits the slots at the editor's size; it still bounds them.
    const auto stripWidth = juce::jmax (0, (int) (cx + 63.0));
    int x = stripLeft;
    for (auto* slot : { &slotA, &slotB, &slotC, &slotD })
    {
        const auto remaining = juce::jmax (0, stripLeft + stripWidth - x);
        slot->setBounds (x, top, juce::jmin (24, remaining), cy);
        x += 34;
    }

    bypassButton.setBounds ((int) (cx - 63.0 - 100.0 - 92.0), top, 92, 24);

    const auto copyX = (int) (cx + 63.0 + 60.0);
    copyButton.setBounds (copyX, top, 92, 24);
    pasteButton.setBounds ((int) ((copyX + 92) + 10.0), top, 92, 24);

    const auto innerWidth = juce::jmax (w - 20, 0);
    const auto innerHeight = juce::jmax (h - 20, 0);
    const auto side = juce::jmin (innerWidth, innerHeight);
    settingsButton.setBounds (10 + innerWidth - side, 10, side, innerHeight);
    nameLabel.setBounds (10, 10, juce::jmin (innerWidth - side, 120), innerHeight);
}

void Header::buttonPressed (PressableButton& button)
{
    SwapButton* const slotButtons[] { &slotA, &slotB, &slotC, &slotD };
    for (int index = 0; index < 4; ++index)
    {
        if (slotButtons[index] == &button)
        {
            for (auto* slot : slotButtons)
                slot->setHighlighted (slot == &button);
            assets->loadState (index);
            return;
        }
    }

    if (&button == &bypassButton)
    {
        toggleBypass();
    }
    else if (&button == &copyButton)
    {
        copiedState = assets->getCurrentState();
    }
    else if (&button == &pasteButton)
    {
        // The pasted setting becomes the active slot's current one; the slots stay as they are.
        if (copiedState.isNotEmpty())
            assets->handOverState (copiedState);
    }
    else if (&button == &settingsButton)
    {
        toggleSettingsWindow();
    }
}

void Header::toggleBypass()
{
    auto* processor = assets->processor;
    if (processor == nullptr)
        return;

    // The header is the flag's only writer, so reading and then exchanging loses nothing.
    const bool nowBypassed = ! processor->engine.bypassed.load();
    processor->engine.bypassed.exchange (nowBypassed);
    bypassButton.setHighlighted (nowBypassed);
}

void Header::toggleSettingsWindow()
{
    // Built on the first press, not with the header: hosts build editors without showing them
    // (some only to ask their size, with no display at all), and a native window on the desktop
    // must not come into being for that.
    if (settingsWindow == nullptr)
    {
        settingsWindow = std::make_unique<SettingsWindow>();
        settingsWindow->setUsingNativeTitleBar (true);
        settingsWindow->setContentNonOwned (&settingsComponent, true);
        settingsWindow->centreWithSize (settingsWidth, settingsHeight);
        settingsWindow->setVisible (false);
    }

    settingsWindow->setVisible (! settingsWindow->isVisible());

    if (settingsWindow->isVisible())
        settingsWindow->toFront (true);
}
