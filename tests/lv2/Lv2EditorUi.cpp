/*
 * Loads a plug-in's LV2 UI from the bundle's binary into an X11 window of its own and drives it
 * for tests. The constructor opens a display, maps a 900 x 520 parent window, looks up
 * lv2ui_descriptor and instantiates the UI with parent, instance-access, URID map and idle
 * features. The UI's control writes come back through a lambda that records each one in writes and
 * then either applies it to the Instance's control port or queues it in heldWrites for
 * applyHeldWrite. click sends synthetic button events to the UI's widget window, and idleFor pumps
 * the UI's idle interface so that the UI handles pending events between those calls.
 */
#include "Lv2EditorUi.h"

#include <lv2/instance-access/instance-access.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace lv2_test_host
{
    namespace
    {
        // Turns the opaque display pointer kept by the class back into Xlib's type, so the header
        // needs no Xlib include.
        Display* xDisplay (void* display) { return static_cast<Display*> (display); }
    }

    EditorUi::EditorUi (const Bundle& bundle, Instance& instanceIn, UridTable& urids)
        : instance (instanceIn)
    {
        // A null display means no X server is reachable; the object then stays unopened, and both
        // hasDisplay and isOpen report false.
        auto* x = XOpenDisplay (nullptr);
        display = x;
        if (x == nullptr)
            return;

        // The window size matches the editor size the tests click in; the window is mapped and
        // synced before instantiation, so the UI embeds into a parent that already exists.
        parent = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, 900, 520, 0, 0, 0);
        XMapWindow (x, parent);
        XSync (x, False);

        // RTLD_NOW resolves every symbol at once, so a missing one fails here rather than later;
        // descriptor index 0 is the only UI this host asks for.
        library = dlopen (bundle.binaryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entry = library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"))
                                              : nullptr;
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        // The feature structs are members, so they outlive this constructor; the parent window id
        // is passed as the pointer value itself, and the array of pointers ends with nullptr as
        // LV2 requires.
        parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.lilvInstance()) };
        mapFeature = { LV2_URID__map, &urids.mapFeature };
        idleFeature = { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] { &parentFeature, &instanceFeature, &mapFeature, &idleFeature, nullptr };

        // Captureless, so it converts to the plain LV2UI_Write_Function pointer; the EditorUi
        // comes back as the controller argument, which is this.
        const auto write = [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* data)
        {
            auto& ui = *static_cast<EditorUi*> (controller);
            // Only plain float control writes (protocol 0, four bytes) are handled; anything else
            // is dropped and not even recorded.
            if (protocol != 0 || size != sizeof (float))
                return;
            float value;
            std::memcpy (&value, data, sizeof (float));
            // Every accepted write is recorded, whether it is applied now or held.
            ui.writes.push_back ({ port, value });
            if (ui.holdWrites)
                ui.heldWrites.push_back ({ port, value });
            else
                ui.instance.controlAt (port) = value;
        };
        // The UI fills widget with its own window, which click later sends events to.
        handle = descriptor->instantiate (descriptor, bundle.uri().c_str(), nullptr, write, this,
                                          &widget, features);
        // The idle interface is optional; without it idleFor only sleeps.
        if (handle != nullptr && descriptor->extension_data != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }

    // The UI is cleaned up before its parent window and display go away, and the library is closed
    // last so the descriptor's code stays loaded through cleanup.
    EditorUi::~EditorUi()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (display != nullptr)
        {
            XDestroyWindow (xDisplay (display), parent);
            XCloseDisplay (xDisplay (display));
        }
        // The instance holds the library open as well, through lilv.
        if (library != nullptr)
            dlclose (library);
    }

    void EditorUi::click (int x, int y)
    {
        auto* display = xDisplay (this->display);
        // An X11 UI's widget holds its window id; the click point is relative to that window and
        // is translated to root coordinates for the event's x_root and y_root.
        const auto window = (Window) reinterpret_cast<uintptr_t> (widget);
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);

        // A press, then a release whose state carries Button1Mask because button 1 is down just
        // before it; each is synced and followed by 50 ms of idling, so the UI handles it before
        // the next.
        for (const auto type : { ButtonPress, ButtonRelease })
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow (display);
            event.xbutton.time = CurrentTime;
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.x_root = rootX;
            event.xbutton.y_root = rootY;
            event.xbutton.button = Button1;
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.same_screen = True;
            // With propagate True, the event goes on to an ancestor window when the widget's own
            // window has not selected that event mask.
            XSendEvent (display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            XSync (display, False);
            idleFor (50);
        }
    }

    // Applies only the oldest held write on each call, so writes reach the port in the order the
    // UI made them; with nothing held it does nothing.
    void EditorUi::applyHeldWrite()
    {
        if (heldWrites.empty())
            return;
        instance.controlAt (heldWrites.front().port) = heldWrites.front().value;
        heldWrites.erase (heldWrites.begin());
    }

    // The value goes to the UI as a four-byte float with protocol 0, the same form the UI's own
    // writes take.
    void EditorUi::portEvent (uint32_t portIndex, float value)
    {
        if (handle != nullptr && descriptor->port_event != nullptr)
            descriptor->port_event (handle, portIndex, sizeof (float), 0, &value);
    }

    // Calls idle about every 5 ms until the deadline, so 50 ms gives about ten calls; zero or a
    // negative time returns at once.
    void EditorUi::idleFor (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            if (idle != nullptr)
                idle->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }
}
