/*
 * Display checks and small GUI test helpers. whyNoDisplay caches the X check for $DISPLAY, and
 * mouseEventOver builds an event for calling handlers without a window. The image helpers paint
 * off screen and compare pixels.
 */
#include "support/GuiHarness.h"

#include "support/DisplayCheck.h"

namespace testing_support
{
    juce::String whyDisplayIsUnusable (const juce::String& displayName)
    {
        return whyXDisplayIsUnusable (displayName.toStdString());
    }

    juce::String whyNoDisplay()
    {
        // As a function-local static, the X check runs on the first call only, and an unset
        // DISPLAY gives an empty name and the "not set" reason.
        static const auto reason = whyDisplayIsUnusable (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}));
        return reason;
    }

    bool hasDisplay()
    {
        return whyNoDisplay().isEmpty();
    }

    juce::MouseEvent mouseEventOver (juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        // The centre serves as both position and mouse-down position, and the component as both
        // event component and originator, with one click and no drag.
        return { juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &component, &component, now, centre, now, 1, false };
    }

    void press (juce::Component& component)
    {
        // Only mouseDown is called, with no mouseUp after it.
        component.mouseDown (mouseEventOver (component));
    }

    bool closeColour (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        // With tolerance 2, (100, 50, 0) against (102, 49, 0) passes, while a difference of 3 in
        // any channel, alpha included, fails.
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
            && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
            && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
            && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
    }

    juce::Image paintedImage (int width, int height, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        // Different sizes fail before any pixel is read.
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    bool isFullyTransparent (const juce::Image& image)
    {
        // An image with no pixels counts as transparent.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }
}
