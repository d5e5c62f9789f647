#include "ui/Assets.h"

#include "plugin/PluginState.h"

juce::String Assets::getCurrentState()
{
    return valueTreeState != nullptr ? PluginState::createStateText (*valueTreeState) : juce::String();
}

void Assets::loadState (int slot)
{
    if (! juce::isPositiveAndBelow (slot, (int) slots.size()))
        return;

    requestedSlot = slot;
    if (slot == activeSlot)
        return;

    // The setting being left belongs to its slot. While a recall or paste is still waiting for
    // the editor's timer, that waiting text is the slot's setting, not the parameters of the
    // moment: two quick switches must not copy one slot's setting over another's.
    slots[(size_t) activeSlot] = pendingStateFlag ? pendingState : getCurrentState();

    if (slots[(size_t) slot].isNotEmpty())
        handOverState (slots[(size_t) slot]);

    activeSlot = slot;
}

void Assets::handOverState (const juce::String& stateText)
{
    pendingState = stateText;
    pendingStateFlag = true;
}

void Assets::postStatus (const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (statusLock);
    statusMessage = message;
}

juce::String Assets::readStatus()
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return statusMessage;
}
