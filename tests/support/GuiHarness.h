#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What GUI tests share: pressing components without a window, and looking at images.
namespace testing_support
{
    // Tests that open native windows need an X display with a window manager: without one, JUCE's
    // windows meet X errors (BadAtom) that end the whole test binary. They skip instead, saying
    // why; CI runs them on a virtual display with a window manager.
    bool hasDisplay();

    // Why the display named by $DISPLAY cannot host the tests' windows; empty when it can. Found
    // once per process.
    juce::String whyNoDisplay();

    // The same for a display named explicitly (":99"), found afresh: an X server must accept the
    // connection and a window manager must announce itself as EWMH asks, through
    // _NET_SUPPORTING_WM_CHECK on the root window naming a window that names itself.
    juce::String whyDisplayIsUnusable (const juce::String& displayName);

    // A left-button event at the component's centre, for calling its mouse handlers directly.
    juce::MouseEvent mouseEventOver (juce::Component&);
    void press (juce::Component&);

    // Channel by channel within `tolerance`: drawing may round a colour by a step or two.
    bool closeColour (juce::Colour actual, juce::Colour expected, int tolerance);

    bool sameImage (const juce::Image&, const juce::Image&);

    // What `paint` draws on an opaque image of the given size, as a window would show it.
    juce::Image paintedImage (int width, int height, const std::function<void (juce::Graphics&)>& paint);

    // Whether a scrolling view's paint(), which shows a picture it keeps up to date, draws exactly
    // what painting its layers afresh gives.
    template <typename View>
    bool showsItsLayers (View& view)
    {
        const auto shown = paintedImage (view.getWidth(), view.getHeight(), [&] (juce::Graphics& g) { view.paint (g); });
        const auto fresh = paintedImage (view.getWidth(), view.getHeight(), [&] (juce::Graphics& g) { view.paintLayers (g); });
        return sameImage (shown, fresh);
    }

    // No pixel with any alpha: a cleared history image.
    bool isFullyTransparent (const juce::Image&);
}
