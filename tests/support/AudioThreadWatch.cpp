/*
 * Counts heap allocations, frees and lock calls made on a thread while an AudioThreadWatch lives
 * on it. It does this by replacing the malloc family, operator new/delete and five pthread lock
 * functions in the executable. Each replacement bumps the counts reached through a thread-local
 * pointer, then forwards to glibc's internal allocator or to the real lock function. A watch
 * installs its own counts and restores the previous pointer when it is destroyed, so watches on
 * one thread nest in reverse order of creation. Under sanitizers every replacement is compiled out
 * and isAvailable reports false.
 */
#include "support/AudioThreadWatch.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Sanitizers interpose their own allocator, and these replacements would conflict with it.
 #define PALNOR_WATCH_AVAILABLE 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define PALNOR_WATCH_AVAILABLE 0
 #endif
#endif
#ifndef PALNOR_WATCH_AVAILABLE
 #define PALNOR_WATCH_AVAILABLE 1
#endif

namespace
{
    // The watched thread's counts, or null. Thread-local in the executable: reading it touches
    // neither the heap nor a lock, so the replacements below may read it from anywhere.
    thread_local testing_support::AudioThreadCounts* watchedCounts = nullptr;
}

namespace testing_support
{
    // Keeping the previous pointer lets an inner watch hand counting back to an outer one.
    AudioThreadWatch::AudioThreadWatch() noexcept : previous (watchedCounts)
    {
        watchedCounts = &watched;
    }

    AudioThreadWatch::~AudioThreadWatch()
    {
        watchedCounts = previous;
    }

    bool AudioThreadWatch::isAvailable() noexcept
    {
        return PALNOR_WATCH_AVAILABLE != 0;
    }
}

#if PALNOR_WATCH_AVAILABLE

// glibc's own allocator under its exported internal names: replacing malloc in the executable
// is supported by glibc as long as the whole family is replaced consistently.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    void countAllocation() noexcept
    {
        // Threads without a watch pay only one thread-local read.
        if (auto* counts = watchedCounts)
            ++counts->allocations;
    }

    void countFree (void* pointer) noexcept
    {
        // A free of null releases nothing and is not counted.
        if (pointer != nullptr)
            if (auto* counts = watchedCounts)
                ++counts->frees;
    }

    void countLock() noexcept
    {
        if (auto* counts = watchedCounts)
            ++counts->locks;
    }

    void* allocateOrThrow (std::size_t size)
    {
        countAllocation();
        // A zero-byte request becomes one byte, so operator new still returns a distinct non-null
        // pointer.
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
    {
        countAllocation();
        if (auto* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void release (void* pointer) noexcept
    {
        countFree (pointer);
        __libc_free (pointer);
    }

    // The real lock functions, found once through the dynamic linker. dlsym may itself lock or
    // allocate; it does so through glibc's internal calls, which never come back here.
    template <typename Function>
    Function realFunction (const char* name)
    {
        // RTLD_NEXT skips this executable's definition and finds the next one in load order, which
        // is the library's real function.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }

    using MutexCall = int (*) (pthread_mutex_t*);
    using TimedMutexCall = int (*) (pthread_mutex_t*, const struct timespec*);
    using RwlockCall = int (*) (pthread_rwlock_t*);
}

extern "C"
{
    // Every call counts as one allocation. realloc does so even when it shrinks or moves a block,
    // and it never counts a free.
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        countAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        countFree (pointer);
        __libc_free (pointer);
    }

    void* memalign (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        countAllocation();
        // The alignment must be a power of two and a multiple of sizeof(void*). On 64-bit, 24
        // fails the first test and 4 fails the second. A rejected call is still counted and leaves
        // *result untouched.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        auto* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // Looked up on the first call and kept for the life of the process.
        static const auto real = realFunction<MutexCall> ("pthread_mutex_lock");
        countLock();
        return real (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static const auto real = realFunction<MutexCall> ("pthread_mutex_trylock");
        countLock();
        return real (mutex);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* until)
    {
        static const auto real = realFunction<TimedMutexCall> ("pthread_mutex_timedlock");
        countLock();
        return real (mutex, until);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        static const auto real = realFunction<RwlockCall> ("pthread_rwlock_rdlock");
        countLock();
        return real (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        static const auto real = realFunction<RwlockCall> ("pthread_rwlock_wrlock");
        countLock();
        return real (lock);
    }
}

// The operator new forms share the same counts as malloc. The nothrow forms return null on failure
// instead of throwing.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// Every delete form ignores size and alignment, because __libc_free needs only the pointer,
// including for blocks from __libc_memalign.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

#endif
