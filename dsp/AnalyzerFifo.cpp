/*
 * Moves sample pairs from a linear pending block into a circular store and out again without
 * locks. flushPending writes only to free cells and read takes only filled ones, so the two
 * threads do not touch the same cell at once. Both work out the fill level from the two wrapped
 * indices. One cell always stays empty, so equal indices can only mean an empty ring.
 */
#include "dsp/AnalyzerFifo.h"

#include <algorithm>
#include <cstring>

namespace vyr_dsp
{
// The minimum of 257 lets one full block of 256 fit beside the cell that stays empty. The capacity
// member is declared before the arrays, so it is set when they are sized.
AnalyzerFifo::AnalyzerFifo (int capacitySamples)
    : capacity (std::max (blockSize + 1, capacitySamples)),
      channelA (new float[(size_t) capacity]()),
      channelB (new float[(size_t) capacity]())
{
}

int AnalyzerFifo::getNumReady() const noexcept
{
    // A negative difference means the writer has wrapped: with capacity 1000, write 100 and read
    // 900, -800 becomes 200.
    int used = writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
    return used < 0 ? used + capacity : used;
}

void AnalyzerFifo::flushPending() noexcept
{
    const int count = pendingCount;
    // Reset before the space check, so a dropped block also empties the pending arrays; otherwise
    // the next push would write past their end.
    pendingCount = 0;
    if (count <= 0)
        return;

    // Relaxed is enough for the producer's own index. The acquire on the reader's index pairs with
    // the release in read, so freed cells are reused only after their copy is done.
    const int write = writeIndex.load (std::memory_order_relaxed);
    int used = write - readIndex.load (std::memory_order_acquire);
    if (used < 0)
        used += capacity;
    if (capacity - 1 - used < count)
        return; // the reader is behind or absent: drop the block rather than overwrite or wait

    // Splits the copy at the end of the ring: with capacity 1000, write 900 and count 256, 100
    // samples go to the end, 156 to the start, and the index becomes 156.
    const int first = std::min (count, capacity - write);
    std::memcpy (channelA.get() + write, pendingA, sizeof (float) * (size_t) first);
    std::memcpy (channelB.get() + write, pendingB, sizeof (float) * (size_t) first);
    if (count > first)
    {
        std::memcpy (channelA.get(), pendingA + first, sizeof (float) * (size_t) (count - first));
        std::memcpy (channelB.get(), pendingB + first, sizeof (float) * (size_t) (count - first));
    }
    // The release store comes last, so a reader that sees the new index also sees the samples.
    writeIndex.store ((write + count) % capacity, std::memory_order_release);
}

int AnalyzerFifo::read (float* destA, float* destB, int maxCount) noexcept
{
    const int read = readIndex.load (std::memory_order_relaxed);
    int available = writeIndex.load (std::memory_order_acquire) - read;
    if (available < 0)
        available += capacity;
    // A negative maxCount counts as zero and leaves the ring unchanged.
    const int n = std::min (std::max (0, maxCount), available);
    if (n == 0)
        return 0;

    const int first = std::min (n, capacity - read);
    std::memcpy (destA, channelA.get() + read, sizeof (float) * (size_t) first);
    std::memcpy (destB, channelB.get() + read, sizeof (float) * (size_t) first);
    if (n > first)
    {
        std::memcpy (destA + first, channelA.get(), sizeof (float) * (size_t) (n - first));
        std::memcpy (destB + first, channelB.get(), sizeof (float) * (size_t) (n - first));
    }
    // Frees the cells only once both channels are copied out; any earlier and the producer could
    // overwrite them.
    readIndex.store ((read + n) % capacity, std::memory_order_release);
    return n;
}
} // namespace vyr_dsp
