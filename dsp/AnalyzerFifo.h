#pragma once

// Two-channel analyser feed from an engine on the audio thread to a view on the message thread.
// The equaliser, the noise suppressor and the de-esser share it. No framework headers.
//
// Producer (one thread): push() a pair per sample; every 256 pairs the block is copied into the
// ring, or dropped whole when the reader has not made room. Consumer (one thread): read().
// Only the two indices are shared; each side publishes its own after copying.

#include <algorithm>
#include <atomic>
#include <memory>

namespace vyr_dsp
{
class AnalyzerFifo
{
public:
    static constexpr int defaultCapacity = 32768;
    static constexpr int blockSize = 256;

    explicit AnalyzerFifo (int capacitySamples = defaultCapacity);

    int getCapacity() const noexcept { return capacity; }

    /** Samples waiting to be read. */
    int getNumReady() const noexcept;

    /** Producer: appends one pair to the pending block, flushing it at 256 pairs. */
    void push (float a, float b) noexcept
    {
        pendingA[pendingCount] = a;
        pendingB[pendingCount] = b;
        if (++pendingCount >= blockSize)
            flushPending();
    }

    /** Producer: appends n pairs, as n calls of push (a[i], b[i]) would. */
    void push (const float* a, const float* b, int n) noexcept
    {
        while (n > 0)
        {
            const int take = std::min (n, blockSize - pendingCount);
            std::copy (a, a + take, pendingA + pendingCount);
            std::copy (b, b + take, pendingB + pendingCount);
            pendingCount += take;
            a += take;
            b += take;
            n -= take;
            if (pendingCount >= blockSize)
                flushPending();
        }
    }

    /** Producer: copies the pending block into the ring when it fits whole, else drops it. */
    void flushPending() noexcept;

    /** Producer: forgets the pending pairs (used when the producer restarts). */
    void clearPending() noexcept { pendingCount = 0; }

    /** Consumer: copies up to maxCount samples of both channels and advances the read index;
        returns how many (0 when empty). Never blocks. */
    int read (float* destA, float* destB, int maxCount) noexcept;

private:
    const int capacity;
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    std::unique_ptr<float[]> channelA, channelB;
    float pendingA[blockSize] {};
    float pendingB[blockSize] {};
    int pendingCount = 0;

    AnalyzerFifo (const AnalyzerFifo&) = delete;
    AnalyzerFifo& operator= (const AnalyzerFifo&) = delete;
};
} // namespace vyr_dsp
