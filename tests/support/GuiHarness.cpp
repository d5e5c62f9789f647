#include "support/GuiHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
    // X reports a stale window id through the error handler, which by default ends the process.
    // Handlers are process-wide; the check runs with its own for a moment, on one thread.
    bool xRequestFailed = false;

    int recordXError (Display*, XErrorEvent*)
    {
        xRequestFailed = true;
        return 0;
    }

    // The window named by `owner`'s _NET_SUPPORTING_WM_CHECK, or None.
    Window supportingWindowOf (Display* display, Window owner, Atom check)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Window named = None;
        if (XGetWindowProperty (display, owner, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                &remaining, &data) == Success
            && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
            named = *reinterpret_cast<Window*> (data);
        if (data != nullptr)
            XFree (data);
        return named;
    }
}

namespace testing_support
{
    juce::String whyDisplayIsUnusable (const juce::String& displayName)
    {
        if (displayName.isEmpty())
            return "no display: $DISPLAY is not set";

        auto* display = XOpenDisplay (displayName.toRawUTF8());
        if (display == nullptr)
            return "cannot open the X display " + displayName;

        juce::String reason;
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == None)
        {
            reason = "no window manager on " + displayName + " (no _NET_SUPPORTING_WM_CHECK)";
        }
        else
        {
            xRequestFailed = false;
            const auto previousHandler = XSetErrorHandler (recordXError);
            const auto wmWindow = supportingWindowOf (display, DefaultRootWindow (display), check);
            const auto confirmed = wmWindow != None ? supportingWindowOf (display, wmWindow, check) : None;
            XSync (display, False);
            XSetErrorHandler (previousHandler);

            if (wmWindow == None || xRequestFailed || confirmed != wmWindow)
                reason = "no window manager on " + displayName + " (_NET_SUPPORTING_WM_CHECK is missing or stale)";
        }

        XCloseDisplay (display);
        return reason;
    }

    juce::String whyNoDisplay()
    {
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
        return { juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &component, &component, now, centre, now, 1, false };
    }

    void press (juce::Component& component)
    {
        component.mouseDown (mouseEventOver (component));
    }

    bool closeColour (juce::Colour actual, juce::Colour expected, int tolerance)
    {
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
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }
}
