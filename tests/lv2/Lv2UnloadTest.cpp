#include "Lv2TestHost.h"
#include "support/DisplayCheck.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <thread>

// A host that loads the plug-in's library, runs it, perhaps opens its editor, and unloads it
// again, several times in one process, as hosts do when they scan or when a session closes.
// Whatever thread of the plug-in outlived the last instance and UI would run unmapped code
// after the unload and take the host down.
namespace
{
    using namespace lv2_test_host;

    const std::string pluginUri = "https://palnor.example/plugins/palnor-limiter";

    int threadsOfThisProcess()
    {
        int count = 0;
        if (auto* folder = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (folder))
                count += entry->d_name[0] != '.';
            closedir (folder);
        }
        return count;
    }

    // The process's threads once the ones that are ending have ended.
    int settledThreadCount (int expected)
    {
        auto count = threadsOfThisProcess();
        for (int attempt = 0; attempt < 100 && count != expected; ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            count = threadsOfThisProcess();
        }
        return count;
    }

    // How a host goes about the editor: hosts differ in whether they call the UI's idle
    // function and in whether they close the UI before they free the instance.
    struct EditorUse
    {
        const char* what;
        bool callsIdle;
        bool freesInstanceFirst;
    };

    // One load, instance, optional editor and unload, through the library's own entry points.
    void loadRunAndUnload (const Bundle& bundle, UridTable& urids, Display* display, const EditorUse& use)
    {
        const auto path = bundle.binaryPath();
        void* library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();

        const auto pluginEntry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
        ASSERT_NE (pluginEntry, nullptr);
        const auto* descriptor = pluginEntry (0);
        ASSERT_NE (descriptor, nullptr);

        int64_t blockLength = Instance::blockSize;
        LV2_Options_Option options[] { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                                         urids.map (LV2_ATOM__Int), &blockLength },
                                       { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature }, optionsFeature { LV2_OPTIONS__options, options };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, nullptr };
        auto* handle = descriptor->instantiate (descriptor, Instance::sampleRate, path.c_str(), features);
        ASSERT_NE (handle, nullptr);

        // Every port gets a buffer; the control ports are zeros, which the plug-in clamps.
        const auto numPorts = lilv_plugin_get_num_ports (bundle.plugin());
        std::vector<std::vector<uint64_t>> buffers (numPorts, std::vector<uint64_t> (Instance::blockSize));
        for (uint32_t port = 0; port < numPorts; ++port)
            descriptor->connect_port (handle, port, buffers[port].data());
        descriptor->activate (handle);
        descriptor->run (handle, Instance::blockSize);

        if (display != nullptr)
        {
            const auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
            ASSERT_NE (uiEntry, nullptr);
            const auto* uiDescriptor = uiEntry (0);
            const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 520, 0, 0, 0);
            XMapWindow (display, parent);
            XSync (display, False);

            LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
            LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, handle };
            LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
            const LV2_Feature* uiFeatures[] { &parentFeature, &instanceFeature, &mapFeature, &idleFeature, nullptr };
            LV2UI_Widget widget = nullptr;
            auto* ui = uiDescriptor->instantiate (uiDescriptor, pluginUri.c_str(), nullptr,
                                                  [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                                  nullptr, &widget, uiFeatures);
            ASSERT_NE (ui, nullptr);
            const auto* idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
            for (int tick = 0; tick < 30; ++tick)
            {
                if (use.callsIdle)
                    idle->idle (ui);
                descriptor->run (handle, Instance::blockSize);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
            if (use.freesInstanceFirst)
            {
                descriptor->deactivate (handle);
                descriptor->cleanup (handle);
                handle = nullptr;
            }
            uiDescriptor->cleanup (ui);
            XDestroyWindow (display, parent);
            XSync (display, False);
        }

        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
        ASSERT_EQ (dlclose (library), 0) << dlerror();
        EXPECT_EQ (dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    }

    void loadRunAndUnloadRepeatedly (bool withEditor, const EditorUse& use = {})
    {
        UridTable urids;
        Bundle bundle (PALNOR_LV2_BUNDLE, pluginUri);
        Display* display = nullptr;
        if (withEditor)
        {
            const auto* name = std::getenv ("DISPLAY");
            const auto whyNot = testing_support::whyXDisplayIsUnusable (name != nullptr ? name : "");
            if (! whyNot.empty())
                GTEST_SKIP() << whyNot;
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
        }

        const auto threadsBefore = threadsOfThisProcess();
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            loadRunAndUnload (bundle, urids, display, use);
            // A thread of the plug-in's that is still there runs code that is gone.
            ASSERT_EQ (settledThreadCount (threadsBefore), threadsBefore);
        }

        if (display != nullptr)
            XCloseDisplay (display);
    }

    TEST (Lv2Unload, the_library_unloads_after_instances_and_no_thread_of_it_remains)
    {
        loadRunAndUnloadRepeatedly (false);
    }

    TEST (Lv2Unload, the_library_unloads_after_its_editor_was_opened_and_closed_and_no_thread_of_it_remains)
    {
        const EditorUse uses[] { { "UI closed, then the instance freed", true, false },
                                 { "the instance freed, then the UI closed", true, true },
                                 { "no idle calls, UI closed first", false, false },
                                 { "no idle calls, the instance freed first", false, true } };
        for (const auto& use : uses)
        {
            SCOPED_TRACE (use.what);
            loadRunAndUnloadRepeatedly (true, use);
            if (HasFatalFailure() || IsSkipped())
                return;
        }
    }
}
