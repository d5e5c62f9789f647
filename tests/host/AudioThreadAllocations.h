#pragma once

// Counts the heap allocations and frees that the calling thread makes between start() and
// stop(). The probe replaces the C allocator's entry points, which operator new and delete reach
// as well; other threads and everything outside the window are not counted.
//
// Each one is put down to whoever asked for it: the nearest caller outside the C and C++ runtime
// libraries is either in the plug-in's binary (named by countForLibrary) or in the probe, whose
// own JUCE host code allocates now and then (growing its channel lists on a first block, its LV2
// message queue as messages pile up).
namespace audio_thread_allocations
{
    struct Counts
    {
        long pluginAllocations = 0, pluginFrees = 0;
        long hostAllocations = 0, hostFrees = 0;
    };

    // Finds the loaded shared library whose path contains fileName; false if there is none.
    bool countForLibrary (const char* fileName);

    void start() noexcept;
    Counts stop() noexcept;
}
