/*
 * Puts counting versions in place of the program's heap functions; they count only on a thread
 * that has counting switched on, then forward to the real allocator. Under a sanitizer the malloc
 * family is left alone and hooks count instead. Operator new and delete are replaced in both cases
 * and pass down to malloc and free, so a plain new is counted once, there. ScopedAllocationCounter
 * switches counting on and reports how far the thread's totals have grown since it was built.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VYR_SANITIZER_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Clang reports sanitizers through __has_feature, GCC through these macros, so both are asked.
 #define VYR_SANITIZER_ALLOCATOR 1
#endif

namespace
{
// Plain thread-locals in the executable: reached without a call, so counting never allocates.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t frees = 0;

inline void countAllocation() noexcept
{
    if (counting)
        ++allocations;
}

inline void countFree (const volatile void* p) noexcept
{
    // Freeing null does nothing to the heap, so it is not counted.
    if (counting && p != nullptr)
        ++frees;
}
} // namespace

#if VYR_SANITIZER_ALLOCATOR
// The sanitizer's runtime replaces malloc and friends itself; it reports every allocation and
// free (operator new included, which reaches malloc below) to these hooks.
// Declared here: not every compiler ships the sanitizer's interface headers.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*malloc_hook) (const volatile void*, std::size_t),
                                                          void (*free_hook) (const volatile void*));

namespace
{
void onMalloc (const volatile void*, std::size_t) { countAllocation(); }
void onFree (const volatile void* p) { countFree (p); }

// Initialising this constant is what installs the hooks; its value is not read, hence
// maybe_unused.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
} // namespace
#else
// glibc's own entry points, which stay reachable when malloc is replaced.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void __libc_free (void*);

// Forwards to __libc_malloc because a call to malloc here would enter this function again.
extern "C" void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

extern "C" void free (void* p)
{
    countFree (p);
    __libc_free (p);
}
#endif

namespace
{
// operator new and delete go through malloc and free, where they are counted.
void* allocate (std::size_t size)
{
    // malloc may return null for size 0, but operator new must return a non-null pointer, so one
    // byte is requested.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    const auto a = static_cast<std::size_t> (align);
    // Rounds the size up to a multiple of the alignment: 100 bytes at alignment 64 give 163 / 64 *
    // 64 = 128. Size 0 stays 0 and is raised to one full alignment below.
    const auto rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc (a, rounded == 0 ? a : rounded))
    {
       #if ! VYR_SANITIZER_ALLOCATOR
        countAllocation(); // aligned_alloc is glibc's own, not replaced here
       #endif
        return p;
    }
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
// Memory from aligned_alloc is released by plain free, so the alignment is not needed.
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace vyr_test
{
// The totals are never reset; a scope notes them and subtracts, so 5 at the start and 7 now reads
// as 2. The earlier flag is kept and restored, which lets an outer scope go on counting after an
// inner one ends. Use a scope on one thread only, as the totals and the flag are thread-local.
ScopedAllocationCounter::ScopedAllocationCounter()
    : startAllocations (allocations), startFrees (frees), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = wasCounting; }

std::size_t ScopedAllocationCounter::getCount() const noexcept
{
    return getAllocationCount() + getFreeCount();
}

std::size_t ScopedAllocationCounter::getAllocationCount() const noexcept { return allocations - startAllocations; }
std::size_t ScopedAllocationCounter::getFreeCount() const noexcept { return frees - startFrees; }
} // namespace vyr_test
