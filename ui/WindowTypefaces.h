#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's typeface, embedded in the plug-in (DejaVu Sans, regular and bold; see
// cmake/WindowFont.cmake), for every text drawn in the default sans-serif font.
//
// The framework asks the default look and feel for every font's typeface, so while any editor
// holds one of these (through a juce::SharedResourcePointer), a look and feel that answers with
// the embedded typefaces is the default; the last one gone puts the framework's own back. The
// framework's cache of typefaces is cleared at both moments, so that no text keeps a typeface
// from before. Message thread only.
class WindowTypefaces
{
public:
    WindowTypefaces();
    ~WindowTypefaces();

    // The embedded typeface for a font of the default sans-serif family, regular or bold.
    static juce::Typeface::Ptr forBold (bool bold);

private:
    struct EmbeddedLookAndFeel : public juce::LookAndFeel_V4
    {
        juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    };

    EmbeddedLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (WindowTypefaces)
};
