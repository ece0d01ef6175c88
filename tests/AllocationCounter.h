#pragma once

#include <cstddef>

// Counts heap allocations made on the current thread while a ScopedAllocationCounter is alive.
// The test binary replaces the global operator new to do the counting.
namespace vyr_test
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const noexcept;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace vyr_test
