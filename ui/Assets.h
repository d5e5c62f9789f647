#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/ZelLookAndFeel.h"
#include "ui/TimerGroup.h"

#include <array>
#include <mutex>

class DynamicsAudioProcessor;

// The one object every GUI component of an editor shares, held through a shared pointer: the
// palette, the look-and-feel, the tooltip window, the timer group that paces the components, the snapshot slots, the hand-over of a whole
// setting to the parameter tree, the status message and the links to the processor.
//
// Message thread only. The status message is nevertheless always taken under `statusLock`.
class Assets
{
public:
    Assets() = default;

    // Palette: fixed ARGB colours.
    const juce::Colour black { 0xff000000 };
    const juce::Colour blue { 0xff4a61af };
    const juce::Colour darkSlate { 0xff2e3138 };
    const juce::Colour slate { 0xff525864 };
    const juce::Colour darkGrey { 0xff2b2c31 };
    const juce::Colour midGrey { 0xff454954 };
    const juce::Colour background { 0xff222328 };
    const juce::Colour cyan { 0xff4eb6dd };
    const juce::Colour blueAlt { 0xff4a61af };
    const juce::Colour orange { 0xffeb5018 };
    const juce::Colour amber { 0xfffebd09 };
    const juce::Colour purple { 0xffba60c0 };
    const juce::Colour green { 0xff91bf16 };
    const juce::Colour white { 0xffffffff };
    const juce::Colour paleBlue { 0xffd2dcf0 };

    ZelLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };

    // The footer, the views, the level meter and the knob panel tick on this one timer.
    TimerGroup timers;

    // Set by the editor at the end of its construction; null while its children are built, so a
    // slot switch is only possible once the editor is complete.
    juce::AudioProcessorValueTreeState* valueTreeState = nullptr;

    // Snapshot slots A to D: state texts, empty until the user first leaves the slot.
    std::array<juce::String, 4> slots;
    int requestedSlot = 0;
    int activeSlot = 0;

    // A whole setting waiting for the editor's timer to apply it. Writers store the text, then
    // set the flag; only the latest text is applied.
    juce::String pendingState;
    bool pendingStateFlag = false;

    juce::String statusMessage;
    std::mutex statusLock;

    // Set by the editor before it builds its children, so that a child's constructor can already
    // read the processor's state (the header starts with the right bypass highlight).
    DynamicsAudioProcessor* processor = nullptr;

    // The current setting as a multi-line state text (empty while no parameter tree is linked).
    juce::String getCurrentState();

    // Switches to snapshot slot 0..3: keeps the setting being left in its slot and hands the
    // chosen slot's setting, if it has one, to the parameter tree. Other indices are ignored.
    void loadState (int slot);

    // Stores a text for the editor's timer to apply at its next tick.
    void handOverState (const juce::String& stateText);

    // Any thread, under `statusLock`: the footer's message.
    void postStatus (const juce::String& message);
    juce::String readStatus();

    JUCE_DECLARE_NON_COPYABLE (Assets)
};
