#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What GUI tests share: pressing components without a window, and looking at images.
namespace testing_support
{
    // Tests that open native windows skip without one; CI runs them on a virtual display.
    bool hasDisplay();

    // A left-button event at the component's centre, for calling its mouse handlers directly.
    juce::MouseEvent mouseEventOver (juce::Component&);
    void press (juce::Component&);

    // Channel by channel within `tolerance`: drawing may round a colour by a step or two.
    bool closeColour (juce::Colour actual, juce::Colour expected, int tolerance);

    bool sameImage (const juce::Image&, const juce::Image&);

    // No pixel with any alpha: a cleared history image.
    bool isFullyTransparent (const juce::Image&);
}
