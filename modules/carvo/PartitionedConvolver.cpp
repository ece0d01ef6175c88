#include "modules/carvo/PartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstring>

namespace mod_carvo::carvo
{
struct PartitionedConvolver::Transform
{
    juce::dsp::FFT fft { 9 }; // 512 points
};

PartitionedConvolver::PartitionedConvolver() : transform (std::make_unique<Transform>()) {}

PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::prepare (int numChannels)
{
    channels = std::clamp (numChannels, 1, 2);

    const size_t row = 2 * (size_t) binStride;
    if (delayLine.empty())
    {
        for (auto& slot : slots)
            slot.spectra.assign (4 * (size_t) maxPartitions * row, 0.0f);
        delayLine.assign (2 * (size_t) maxPartitions * row, 0.0f);
        inputBlocks.assign (2 * 2 * (size_t) blockSize, 0.0f);
        outputBlocks.assign (2 * (size_t) blockSize, 0.0f);
        dryBlock.assign ((size_t) blockSize, 1.0f);
        work.assign (2 * (size_t) fftSize, 0.0f);
        accumulator.assign (row, 0.0f);
        fadeOut.assign ((size_t) blockSize, 0.0f);
    }

    // The transforms' own scaling, measured rather than assumed.
    std::fill (work.begin(), work.end(), 0.0f);
    work[0] = 1.0f;
    transform->fft.performRealOnlyForwardTransform (work.data(), true);
    transform->fft.performRealOnlyInverseTransform (work.data());
    normalisation = 1.0f / std::max (work[0], 1.0e-9f);

    reset();
}

void PartitionedConvolver::reset() noexcept
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    std::fill (inputBlocks.begin(), inputBlocks.end(), 0.0f);
    std::fill (outputBlocks.begin(), outputBlocks.end(), 0.0f);
    std::fill (dryBlock.begin(), dryBlock.end(), 1.0f);
    position = 0;
    partitionIndex = 0;
    fade = 0;
    fadeFromDry = false;
    slotWord.store (pack ({}));
}

float* PartitionedConvolver::kernelRow (Slot& slot, int kernel, int partition) noexcept
{
    return slot.spectra.data() + ((size_t) kernel * maxPartitions + (size_t) partition) * 2 * binStride;
}

const float* PartitionedConvolver::kernelRow (const Slot& slot, int kernel, int partition) const noexcept
{
    return slot.spectra.data() + ((size_t) kernel * maxPartitions + (size_t) partition) * 2 * binStride;
}

float* PartitionedConvolver::delayRow (int channel, int partition) noexcept
{
    return delayLine.data() + ((size_t) channel * maxPartitions + (size_t) partition) * 2 * binStride;
}

//==============================================================================
int PartitionedConvolver::findFreeSlot() const noexcept
{
    const auto s = getSlots();
    for (int i = 0; i < numSlots; ++i)
        if (i != s.current && i != s.previous && i != s.pending)
            return i;
    return -1;
}

void PartitionedConvolver::loadSlot (int index, const float* const* kernels, int length, bool crossChannel) noexcept
{
    if (index < 0 || index >= numSlots || slots[index].spectra.empty())
        return;

    auto& slot = slots[index];
    slot.writing.store (true);
    slot.partitions = std::clamp ((length + blockSize - 1) / blockSize, 0, maxPartitions);
    slot.crossChannel = crossChannel;

    // The audio thread transforms with the same object at the same time: a transform is const
    // and keeps its scratch on the stack.
    float buffer[2 * fftSize];
    for (int k = 0; k < 4; ++k)
    {
        const bool used = k == leftFromLeft || k == rightFromRight || crossChannel;
        for (int p = 0; p < maxPartitions; ++p)
        {
            float* row = kernelRow (slot, k, p);
            if (! used || p >= slot.partitions || kernels[k] == nullptr)
            {
                std::fill (row, row + 2 * binStride, 0.0f);
                continue;
            }
            std::fill (buffer, buffer + 2 * fftSize, 0.0f);
            const int start = p * blockSize;
            const int count = std::min (blockSize, length - start);
            std::copy (kernels[k] + start, kernels[k] + start + count, buffer);
            transform->fft.performRealOnlyForwardTransform (buffer, true);
            float* re = row;
            float* im = row + binStride;
            for (int b = 0; b < numBins; ++b)
            {
                re[b] = buffer[2 * b];
                im[b] = buffer[2 * b + 1];
            }
            std::fill (re + numBins, re + binStride, 0.0f);
            std::fill (im + numBins, im + binStride, 0.0f);
        }
    }
    slot.writing.store (false);
}

void PartitionedConvolver::publishPending (int index) noexcept
{
    auto word = slotWord.load();
    for (;;)
    {
        auto s = unpack (word);
        s.pending = index;
        if (slotWord.compare_exchange_weak (word, pack (s)))
            return;
    }
}

//==============================================================================
void PartitionedConvolver::process (const float* inL, const float* inR, float* outL, float* outR, float* dryWeight, int n) noexcept
{
    float* inCurrent[2] { inputBlocks.data() + blockSize, inputBlocks.data() + 3 * blockSize };
    for (int i = 0; i < n;)
    {
        const int m = std::min (n - i, blockSize - position);
        for (int j = 0; j < m; ++j)
        {
            const int at = position + j;
            const float l = inL[i + j];
            const float r = inR != nullptr ? inR[i + j] : l;
            inCurrent[0][at] = l;
            inCurrent[1][at] = r;
            outL[i + j] = outputBlocks[(size_t) at];
            if (outR != nullptr)
                outR[i + j] = outputBlocks[(size_t) (blockSize + at)];
            if (dryWeight != nullptr)
                dryWeight[i + j] = dryBlock[(size_t) at];
        }
        position += m;
        i += m;
        if (position == blockSize)
        {
            processBlock();
            position = 0;
        }
    }
}

void PartitionedConvolver::convolveSlot (const Slot& slot, int channel, float* out) noexcept
{
    float* __restrict accRe = accumulator.data();
    float* __restrict accIm = accumulator.data() + binStride;
    std::fill (accumulator.begin(), accumulator.end(), 0.0f);

    const int other = 1 - channel;
    const int own = channel == 0 ? leftFromLeft : rightFromRight;
    const int cross = channel == 0 ? leftFromRight : rightFromLeft;
    const bool useCross = slot.crossChannel && channels == 2;

    for (int p = 0; p < slot.partitions; ++p)
    {
        const int d = (partitionIndex - p + maxPartitions) & (maxPartitions - 1);
        for (int pass = 0; pass < (useCross ? 2 : 1); ++pass)
        {
            const float* __restrict x = delayRow (pass == 0 ? channel : other, d);
            const float* __restrict k = kernelRow (slot, pass == 0 ? own : cross, p);
            const float* __restrict xr = x;
            const float* __restrict xi = x + binStride;
            const float* __restrict kr = k;
            const float* __restrict ki = k + binStride;
            for (int b = 0; b < binStride; ++b)
            {
                accRe[b] += xr[b] * kr[b] - xi[b] * ki[b];
                accIm[b] += xr[b] * ki[b] + xi[b] * kr[b];
            }
        }
    }

    for (int b = 0; b < numBins; ++b)
    {
        work[(size_t) (2 * b)] = accRe[b];
        work[(size_t) (2 * b + 1)] = accIm[b];
    }
    std::fill (work.begin() + 2 * numBins, work.end(), 0.0f);
    transform->fft.performRealOnlyInverseTransform (work.data());
    for (int j = 0; j < blockSize; ++j)
        out[j] = work[(size_t) (blockSize + j)] * normalisation;
}

void PartitionedConvolver::processBlock() noexcept
{
    partitionIndex = (partitionIndex + 1) & (maxPartitions - 1);

    for (int c = 0; c < channels; ++c)
    {
        float* previous = inputBlocks.data() + 2 * c * blockSize;
        float* current = previous + blockSize;
        std::copy (previous, previous + 2 * blockSize, work.begin());
        std::fill (work.begin() + fftSize, work.end(), 0.0f);
        transform->fft.performRealOnlyForwardTransform (work.data(), true);
        float* row = delayRow (c, partitionIndex);
        for (int b = 0; b < numBins; ++b)
        {
            row[b] = work[(size_t) (2 * b)];
            row[binStride + b] = work[(size_t) (2 * b + 1)];
        }
        std::copy (current, current + blockSize, previous);
    }

    auto word = slotWord.load();
    auto s = unpack (word);
    if (fade == 0 && s.pending >= 0 && s.pending != s.current)
    {
        // The builder only ever changes pending, so a failed exchange means a newer pending
        // slot: it is taken at the next block boundary.
        const Slots next { s.pending, s.current, -1 };
        if (slotWord.compare_exchange_strong (word, pack (next)))
        {
            fadeFromDry = s.current < 0;
            fade = fadeBlocks;
            s = next;
        }
    }

    float* outs[2] { outputBlocks.data(), outputBlocks.data() + blockSize };
    if (s.current < 0)
    {
        std::fill (outputBlocks.begin(), outputBlocks.end(), 0.0f);
        std::fill (dryBlock.begin(), dryBlock.end(), 1.0f);
        return;
    }

    const auto& currentSlot = slots[s.current];
    if (currentSlot.writing.load (std::memory_order_relaxed))
        collisions.fetch_add (1, std::memory_order_relaxed);
    for (int c = 0; c < channels; ++c)
        convolveSlot (currentSlot, c, outs[c]);

    std::fill (dryBlock.begin(), dryBlock.end(), 0.0f);
    if (fade > 0)
    {
        const float base = (float) (fadeBlocks - fade) * 0.25f;
        if (fadeFromDry || s.previous < 0)
        {
            for (int c = 0; c < channels; ++c)
                for (int j = 0; j < blockSize; ++j)
                    outs[c][j] *= base + (float) j / 1024.0f;
            for (int j = 0; j < blockSize; ++j)
                dryBlock[(size_t) j] = fadeFromDry ? 1.0f - (base + (float) j / 1024.0f) : 0.0f;
        }
        else
        {
            const auto& previousSlot = slots[s.previous];
            if (previousSlot.writing.load (std::memory_order_relaxed))
                collisions.fetch_add (1, std::memory_order_relaxed);
            for (int c = 0; c < channels; ++c)
            {
                convolveSlot (previousSlot, c, fadeOut.data());
                for (int j = 0; j < blockSize; ++j)
                    outs[c][j] = fadeOut[(size_t) j] + (outs[c][j] - fadeOut[(size_t) j]) * (base + (float) j / 1024.0f);
            }
        }

        if (--fade == 0)
        {
            fadeFromDry = false;
            // Frees the previous slot; the builder may change pending meanwhile.
            for (;;)
            {
                auto w = slotWord.load();
                auto t = unpack (w);
                t.previous = -1;
                if (slotWord.compare_exchange_weak (w, pack (t)))
                    break;
            }
        }
    }

    if (channels == 1)
        std::copy (outs[0], outs[0] + blockSize, outs[1]);
}
} // namespace mod_carvo::carvo
