#pragma once

#include <cstddef>

// Counts heap operations made on the current thread while a ScopedAllocationCounter is alive:
// operator new and delete, and malloc, calloc, realloc and free (the framework's audio and MIDI
// buffers use those directly). The test binary replaces the global allocation functions to count;
// a sanitized build, whose runtime owns the allocator, counts through the sanitizer's hooks.
namespace vyr_test
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    /** Allocations and frees together: 0 means the heap was not touched. */
    std::size_t getCount() const noexcept;

    /** new, malloc, calloc and realloc calls (a realloc counts once). */
    std::size_t getAllocationCount() const noexcept;

    /** delete and free calls with a pointer that was not null. */
    std::size_t getFreeCount() const noexcept;

private:
    std::size_t startAllocations, startFrees;
    bool wasCounting;
};
} // namespace vyr_test
