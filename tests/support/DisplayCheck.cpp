/*
 * Decides whether an X display can host windows by opening it and following
 * _NET_SUPPORTING_WM_CHECK from the root window to the window manager's window and back. A
 * temporary error handler catches the errors a stale window id produces. An empty result means
 * usable.
 */
#include "support/DisplayCheck.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
    // X reports a stale window id through the error handler, which by default ends the process.
    // Handlers are process-wide; the check runs with its own for a moment, on one thread.
    bool xRequestFailed = false;

    int recordXError (Display*, XErrorEvent*)
    {
        // Returning 0 lets Xlib carry on instead of ending the process.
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
        // Asks for one 32-bit item of type WINDOW, and any other answer leaves None.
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
    std::string whyXDisplayIsUnusable (const std::string& displayName)
    {
        if (displayName.empty())
            return "no display: $DISPLAY is not set";

        auto* display = XOpenDisplay (displayName.c_str());
        if (display == nullptr)
            return "cannot open the X display " + displayName;

        std::string reason;
        // With only_if_exists set, None means the atom was never interned on this server.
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
            // XSync makes the server report errors from the requests above while recordXError is
            // still installed.
            XSync (display, False);
            XSetErrorHandler (previousHandler);

            // A live manager's window names itself, while a stale property names a window that is
            // gone, which raises an error or fails the match.
            if (wmWindow == None || xRequestFailed || confirmed != wmWindow)
                reason = "no window manager on " + displayName + " (_NET_SUPPORTING_WM_CHECK is missing or stale)";
        }

        XCloseDisplay (display);
        return reason;
    }
}
