/*
 * Replaces the C allocation entry points with wrappers that forward to glibc's own allocator. Only
 * while the calling thread's counting flag is set does each wrapper also record the call, as
 * plug-in or host. The caller is found by walking the stack to the first frame that falls in the
 * plug-in's or the executable's loaded address range. countForLibrary fills those ranges before
 * any window opens, and start and stop open and close the window on each thread.
 */
#include "AudioThreadAllocations.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <execinfo.h>
#include <link.h>

// glibc's own allocator, under the names it exports beside malloc and friends.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // A half-open range of addresses; the default 0..0 contains nothing.
    struct AddressRange
    {
        std::uintptr_t begin = 0, end = 0;
        bool contains (std::uintptr_t address) const noexcept { return address >= begin && address < end; }
    };

    // Set once by countForLibrary and then read by the hooks on every thread.
    AddressRange pluginCode, probeCode;

    // Plain thread-locals of the executable: reading them allocates nothing.
    thread_local bool counting = false;
    // Set while a caller is being looked up, because backtrace may itself allocate and re-enter a
    // hook.
    thread_local bool attributing = false;
    thread_local audio_thread_allocations::Counts counts;

    AddressRange loadedRange (const dl_phdr_info& info)
    {
        // Starting at begin = UINTPTR_MAX and end = 0 lets the first PT_LOAD segment set both
        // ends; with no such segment, begin stays above end and the range holds nothing.
        AddressRange range { UINTPTR_MAX, 0 };
        for (int i = 0; i < info.dlpi_phnum; ++i)
            if (info.dlpi_phdr[i].p_type == PT_LOAD)
            {
                // The range runs from the lowest segment start to the highest segment end, gaps
                // included: segments at base+0x0 (size 0x1000) and base+0x3000 (size 0x500) give
                // base to base+0x3500.
                const auto begin = (std::uintptr_t) (info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
                range.begin = begin < range.begin ? begin : range.begin;
                const auto end = begin + info.dlpi_phdr[i].p_memsz;
                range.end = end > range.end ? end : range.end;
            }
        return range;
    }

    // True when the nearest caller outside the runtime libraries is the plug-in.
    bool fromPlugin() noexcept
    {
        void* frames[24];
        // Frames in neither range belong to the runtime libraries and are passed over; if neither
        // range appears within 24 frames, the call counts as the host's.
        const auto depth = backtrace (frames, 24);
        for (int i = 1; i < depth; ++i) // frame 0 is the hook itself
        {
            const auto address = (std::uintptr_t) frames[i];
            if (pluginCode.contains (address))
                return true;
            if (probeCode.contains (address))
                return false;
        }
        return false;
    }

    void count (bool allocation) noexcept
    {
        // A call made outside the window, or a nested call from backtrace while attribution is
        // under way, returns uncounted.
        if (! counting || attributing)
            return;

        attributing = true;
        const auto plugin = fromPlugin();
        attributing = false;

        if (allocation)
            ++(plugin ? counts.pluginAllocations : counts.hostAllocations);
        else
            ++(plugin ? counts.pluginFrees : counts.hostFrees);
    }
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        count (true);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t number, std::size_t size)
    {
        count (true);
        return __libc_calloc (number, size);
    }

    void* realloc (void* memory, std::size_t size)
    {
        // Counted as one allocation, whatever pointer and size it is given.
        count (true);
        return __libc_realloc (memory, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        count (true);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        count (true);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** memory, std::size_t alignment, std::size_t size)
    {
        count (true);
        *memory = __libc_memalign (alignment, size);
        // A null result is reported as ENOMEM.
        return *memory != nullptr ? 0 : ENOMEM;
    }

    void free (void* memory)
    {
        // Freeing null is not counted.
        if (memory != nullptr)
            count (false);
        __libc_free (memory);
    }
}

namespace audio_thread_allocations
{
    bool countForLibrary (const char* fileName)
    {
        // The first backtrace loads the unwinder, which allocates: not inside a counted window.
        void* frames[4];
        // This first backtrace call loads the unwinder before any window opens.
        backtrace (frames, 4);

        struct Search
        {
            const char* fileName;
            AddressRange plugin, probe;
        } search { fileName, {}, {} };

        dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void* data)
                         {
                             auto& s = *static_cast<Search*> (data);
                             // The executable has an empty name and becomes the probe range; if
                             // several libraries match fileName, the last one seen wins.
                             if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0')
                                 s.probe = loadedRange (*info);
                             else if (std::strstr (info->dlpi_name, s.fileName) != nullptr)
                                 s.plugin = loadedRange (*info);
                             // Returning 0 keeps the iteration going through every loaded object.
                             return 0;
                         },
                         &search);

        pluginCode = search.plugin;
        probeCode = search.probe;
        // False when no loaded library matched, since the range is then empty.
        return pluginCode.end > pluginCode.begin;
    }

    void start() noexcept
    {
        // Each window starts from zero counts for this thread only.
        counts = {};
        counting = true;
    }

    Counts stop() noexcept
    {
        counting = false;
        return counts;
    }
}
