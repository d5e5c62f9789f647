#pragma once

#include "Lv2TestHost.h"

#include <lv2/ui/ui.h>

// The plug-in's own editor, shown through its LV2 UI in a window of the test's, and driven by
// the host's idle calls as a host's UI thread drives it. Needs a display. Xlib stays out of
// this header: its macros clash with GoogleTest's names.
namespace lv2_test_host
{
    class EditorUi
    {
    public:
        // Opens nothing when no display can be opened; isOpen() is false also when the UI refuses.
        EditorUi (const Bundle&, Instance&, UridTable&);
        ~EditorUi();

        bool hasDisplay() const { return display != nullptr; }
        bool isOpen() const { return handle != nullptr; }

        // A left click at a point of the editor, in its own pixels, delivered to its window.
        void click (int x, int y);

        // Lets the editor handle what is pending, for about this long.
        void idleFor (int milliseconds);

        // Tells the UI a control port's value, as a host does when it changes one.
        void portEvent (uint32_t portIndex, float value);

        // What the UI wrote to control ports, in order. The host applies each write to the port
        // at once, unless it holds them back (as a host whose UI talks to its audio side through
        // a queue); then applyHeldWrite hands the oldest over.
        bool holdWrites = false;
        void applyHeldWrite();

        struct Write
        {
            uint32_t port;
            float value;
        };
        std::vector<Write> writes;
        std::vector<Write> heldWrites;

    private:
        void* display = nullptr;         // Display*
        unsigned long parent = 0;        // Window
        void* library = nullptr;
        const LV2UI_Descriptor* descriptor = nullptr;
        LV2UI_Handle handle = nullptr;
        LV2UI_Widget widget = nullptr;
        const LV2UI_Idle_Interface* idle = nullptr;
        Instance& instance;
        LV2_Feature parentFeature, instanceFeature, mapFeature, idleFeature;
    };
}
