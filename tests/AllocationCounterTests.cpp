#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Called through volatile pointers, so the compiler cannot drop a matched allocation and free.
void* (*volatile doMalloc) (std::size_t) = std::malloc;
void* (*volatile doCalloc) (std::size_t, std::size_t) = std::calloc;
void* (*volatile doRealloc) (void*, std::size_t) = std::realloc;
void (*volatile doFree) (void*) = std::free;
} // namespace

// The counter is only worth its zeros if it sees the heap being used in every way.
TEST (AllocationCounter, SeesNewDeleteMallocCallocReallocAndFree)
{
    {
        const vyr_test::ScopedAllocationCounter counter;
        int* volatile p = new int (1);
        delete p;
        EXPECT_EQ (counter.getAllocationCount(), 1u);
        EXPECT_EQ (counter.getFreeCount(), 1u);
        EXPECT_EQ (counter.getCount(), 2u);
    }
    {
        const vyr_test::ScopedAllocationCounter counter;
        void* a = doMalloc (32);
        void* b = doCalloc (4, 16);
        EXPECT_EQ (counter.getAllocationCount(), 2u);
        EXPECT_EQ (counter.getFreeCount(), 0u);
        doFree (a);
        doFree (b);
        EXPECT_EQ (counter.getFreeCount(), 2u);
    }
    {
        void* c = doMalloc (16);
        const vyr_test::ScopedAllocationCounter counter;
        c = doRealloc (c, 1 << 20);
        EXPECT_GE (counter.getCount(), 1u);
        doFree (c);
    }
    {
        const vyr_test::ScopedAllocationCounter counter;
        doFree (nullptr);
        EXPECT_EQ (counter.getCount(), 0u);
    }
}
