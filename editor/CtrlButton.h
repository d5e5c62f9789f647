#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class Assets;

namespace Zel
{
    class CtrlButton;

    class CtrlButtonListener
    {
    public:
        virtual ~CtrlButtonListener() = default;
        virtual void ctrlButtonPressed (CtrlButton*) = 0;
    };

    // A flat caption button of the knob panel. It reports a press on mouse-down and never changes
    // its own lit state: the owner sets it, so it always mirrors a parameter.
    //
    // Message thread only. The owner sets `text`, `listener` and both colours after construction.
    class CtrlButton : public juce::Component
    {
    public:
        explicit CtrlButton (std::shared_ptr<Assets>);

        void paint (juce::Graphics&) override;
        void resized() override {}
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;

        // Repaints only when the state changes.
        void setSelected (bool shouldBeSelected);
        bool isSelected() const noexcept { return selected; }

        std::shared_ptr<Assets> assets;
        juce::Colour offColour { 0xff000000 };
        juce::Colour onColour { 0xffff0000 };
        bool selected = false;
        juce::String text { "A" };
        CtrlButtonListener* listener = nullptr;

    private:
        JUCE_DECLARE_NON_COPYABLE (CtrlButton)
    };
}
