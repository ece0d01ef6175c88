#pragma once

// A uniformly partitioned overlap-save convolver for one or two channels: 256-sample blocks,
// 512-point transforms, kernels of up to 64 partitions (16384 taps), with four kernel slots so a
// background thread can load a new filter while the audio thread plays another, and a linear
// cross-fade of 1024 samples when the audio thread takes the new one. No framework headers
// (the transform lives in the .cpp).

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mod_carvo::carvo
{
class PartitionedConvolver
{
public:
    static constexpr int blockSize = 256;
    static constexpr int fftSize = 512;
    static constexpr int numBins = fftSize / 2 + 1;   // 257
    static constexpr int binStride = 264;              // rows padded for vector loads
    static constexpr int maxPartitions = 64;
    static constexpr int maxKernelLength = blockSize * maxPartitions;
    static constexpr int numSlots = 4;
    static constexpr int fadeBlocks = 4;

    /** Kernel order in loadSlot: left from left, left from right, right from left, right from right. */
    enum Kernel { leftFromLeft = 0, leftFromRight, rightFromLeft, rightFromRight };

    PartitionedConvolver();
    ~PartitionedConvolver();

    /** Message thread, while audio is stopped: allocates on first use; then reset. */
    void prepare (int numChannels);

    /** Clears the delay lines, blocks and position and forgets every loaded slot; audio thread
        or while it is stopped. */
    void reset() noexcept;

    //==============================================================================
    // Builder side.

    /** The lowest slot that is none of current, previous and pending, or -1. */
    int findFreeSlot() const noexcept;

    /** Transforms the kernels (each `length` taps; the cross ones are read only with
        crossChannel) into a slot that findFreeSlot returned; false when the slot has no memory. */
    bool loadSlot (int slot, const float* const* kernels, int length, bool crossChannel) noexcept;

    /** Offers a loaded slot to the audio thread, replacing a pending one it has not taken yet. */
    void publishPending (int slot) noexcept;

    //==============================================================================
    // Audio side.

    /** Convolves n samples. out gets the filtered signal; dryWeight the share of the input
        delayed by the convolver's latency plus half the kernel length that the caller adds:
        1 while no kernel is loaded, falling to 0 while the first kernel fades in, else 0. In
        place is allowed (out may be in). */
    void process (const float* inL, const float* inR, float* outL, float* outR, float* dryWeight, int n) noexcept;

    int getNumChannels() const noexcept { return channels; }

    /** Current, previous and pending slot (-1 for none), as one consistent reading. */
    struct Slots
    {
        int current = -1, previous = -1, pending = -1;
    };
    Slots getSlots() const noexcept { return unpack (slotWord.load()); }

    /** How often the audio thread found a slot it was playing being written: never, unless
        the slot choice is broken. */
    std::int64_t getSlotCollisions() const noexcept { return collisions.load (std::memory_order_relaxed); }

    int getFadeBlocksLeft() const noexcept { return fade; }

private:
    struct Transform;
    std::unique_ptr<Transform> transform;

    struct Slot
    {
        int partitions = 0;
        bool crossChannel = false;
        // [kernel][partition][re, im][binStride], 8.6 MB for the four slots: zeroed by the system
        // as it is first written (calloc), so an instance that never runs in linear phase
        // does not commit or clear it.
        struct Free
        {
            void operator() (float* p) const noexcept { std::free (p); }
        };
        std::unique_ptr<float[], Free> spectra;
        std::atomic<bool> writing { false };
    };

    static std::uint32_t pack (Slots s) noexcept
    {
        return (std::uint32_t) (s.current + 1) | ((std::uint32_t) (s.previous + 1) << 8) | ((std::uint32_t) (s.pending + 1) << 16);
    }
    static Slots unpack (std::uint32_t w) noexcept
    {
        return { (int) (w & 0xff) - 1, (int) ((w >> 8) & 0xff) - 1, (int) ((w >> 16) & 0xff) - 1 };
    }

    void processBlock() noexcept;
    /** Both output channels of a slot for the current block, into outL and outR. */
    void convolveSlot (const Slot& slot, float* outL, float* outR) noexcept;
    float* kernelRow (Slot& slot, int kernel, int partition) noexcept;
    const float* kernelRow (const Slot& slot, int kernel, int partition) const noexcept;
    float* delayRow (int channel, int partition) noexcept;

    int channels = 2;
    float normalisation = 1.0f;
    Slot slots[numSlots];

    // One word holds current, previous and pending, so a reader never sees a mix of two states.
    std::atomic<std::uint32_t> slotWord { pack ({}) };
    std::atomic<std::int64_t> collisions { 0 };

    // Audio thread only.
    std::vector<float> delayLine;      // [channel][partition][re, im][binStride]
    std::vector<float> inputBlocks;    // [channel][previous, current][blockSize]
    std::vector<float> outputBlocks;   // [channel][blockSize]
    std::vector<float> dryBlock;       // [blockSize]
    std::vector<float> accumulator, fadeOut[2];
    std::vector<float> complexIn; // 512 real parts, then 512 imaginary parts
    int position = 0;
    int partitionIndex = 0;
    int fade = 0;
    bool fadeFromDry = false;

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;
};
} // namespace mod_carvo::carvo
