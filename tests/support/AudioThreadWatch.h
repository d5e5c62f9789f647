#pragma once

// Counts what a thread does that an audio thread must never do: heap allocations, frees and
// mutex locks. The test binary replaces malloc and its family, operator new and delete, and the
// pthread mutex and rwlock lock calls with versions that count when the calling thread is being
// watched and otherwise pass straight through.
//
// Sanitizer builds bring their own allocator and lock interceptors, which these replacements
// would bypass; there the watch is not available and tests that need it skip.
namespace testing_support
{
    struct AudioThreadCounts
    {
        int allocations = 0; // malloc, calloc, realloc, aligned allocations, operator new
        int frees = 0;       // free and operator delete of a non-null pointer
        int locks = 0;       // pthread mutex lock/trylock/timedlock, rwlock read/write lock

        bool isClean() const { return allocations == 0 && frees == 0 && locks == 0; }
    };

    // Watches the thread that creates it, from construction to destruction. One per thread at a
    // time; the counts are read on the same thread.
    class AudioThreadWatch
    {
    public:
        AudioThreadWatch() noexcept;
        ~AudioThreadWatch();

        const AudioThreadCounts& counts() const noexcept { return watched; }

        // False in sanitizer builds, where nothing is counted.
        static bool isAvailable() noexcept;

    private:
        AudioThreadCounts watched;
        AudioThreadCounts* previous;

        AudioThreadWatch (const AudioThreadWatch&) = delete;
        AudioThreadWatch& operator= (const AudioThreadWatch&) = delete;
    };
}
