/*
 * Filters audio in blocks by multiplying spectra, and changes filters while playing. process
 * collects input and plays the block computed last; each full block runs processBlock, which files
 * the input spectrum in a circular delay line and lets convolveSlot sum its products with a slot's
 * kernel spectra. On the builder side the order is findFreeSlot, loadSlot, publishPending; the
 * audio thread takes the offer at a block boundary. While both sides run they change slotWord by
 * compare-and-exchange, so neither loses the other's update. prepare must come first, as the
 * member buffers are empty until then.
 */
#include "modules/carvo/PartitionedConvolver.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define CARVO_CONVOLVER_AVX 1
#endif

namespace mod_carvo::carvo
{
// The 512-point complex transform on split real and imaginary arrays (the imaginary half right
// after the real one), from `in` to `out`. Forward is e^(-i...), unscaled both ways.
struct PartitionedConvolver::Transform
{
    void run (const float* in, float* out, bool inverse) const noexcept
    {
        if (inverse)
            fft.inverseSplit (in, out);
        else
            fft.forwardSplit (in, out);
    }

    vyr_dsp::Fft<float> fft { 9 };
    static_assert (fftSize == 1 << 9);
};

PartitionedConvolver::PartitionedConvolver() : transform (std::make_unique<Transform>()) {}

// Defined here because unique_ptr needs the complete Transform to delete it.
PartitionedConvolver::~PartitionedConvolver() = default;

// Buffers are sized for two channels whatever numChannels is, so a later call with another count
// reuses them. The closing reset drops the loaded slots, so a filter has to be loaded and
// published again afterwards.
void PartitionedConvolver::prepare (int numChannels)
{
    channels = std::clamp (numChannels, 1, 2);

    const size_t row = 2 * (size_t) binStride;
    if (delayLine.empty())
    {
        // A failed calloc leaves the pointer null; loadSlot checks for that and refuses the slot.
        for (auto& slot : slots)
            slot.spectra.reset (static_cast<float*> (std::calloc (4 * (size_t) maxPartitions * row, sizeof (float))));
        delayLine.assign (2 * (size_t) maxPartitions * row, 0.0f);
        inputBlocks.assign (2 * 2 * (size_t) blockSize, 0.0f);
        outputBlocks.assign (2 * (size_t) blockSize, 0.0f);
        dryBlock.assign ((size_t) blockSize, 1.0f);
        accumulator.assign (4 * (size_t) binStride, 0.0f);
        for (auto& f : fadeOut)
            f.assign ((size_t) blockSize, 0.0f);
        complexIn.assign (2 * (size_t) fftSize, 0.0f);
    }

    // The transform pair's scaling, measured rather than assumed.
    std::vector<float> spectrum (2 * (size_t) fftSize);
    std::fill (complexIn.begin(), complexIn.end(), 0.0f);
    // A unit impulse has the value 1 in every bin, so an unscaled round trip returns 512 in the
    // first sample and the factor becomes 1/512.
    complexIn[0] = 1.0f;
    transform->run (complexIn.data(), spectrum.data(), false);
    transform->run (spectrum.data(), complexIn.data(), true);
    normalisation = 1.0f / std::max (complexIn[0], 1.0e-9f);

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
    // All three entries become -1, which frees the four slots although their spectra still hold
    // old data.
    slotWord.store (pack ({}));
}

float* PartitionedConvolver::kernelRow (Slot& slot, int kernel, int partition) noexcept
{
    // A row is 2 * 264 = 528 floats, so kernel 1, partition 2 starts at (64 + 2) * 528 = 34848.
    return slot.spectra.get() + ((size_t) kernel * maxPartitions + (size_t) partition) * 2 * binStride;
}

const float* PartitionedConvolver::kernelRow (const Slot& slot, int kernel, int partition) const noexcept
{
    return slot.spectra.get() + ((size_t) kernel * maxPartitions + (size_t) partition) * 2 * binStride;
}

float* PartitionedConvolver::delayRow (int channel, int partition) noexcept
{
    return delayLine.data() + ((size_t) channel * maxPartitions + (size_t) partition) * 2 * binStride;
}

//==============================================================================
int PartitionedConvolver::findFreeSlot() const noexcept
{
    // At most three of the four slots are excluded, so one is left. The audio thread only moves
    // slots already named in the word or drops them, so the answer stays valid until the builder
    // publishes.
    const auto s = getSlots();
    for (int i = 0; i < numSlots; ++i)
        if (i != s.current && i != s.previous && i != s.pending)
            return i;
    return -1;
}

bool PartitionedConvolver::loadSlot (int index, const float* const* kernels, int length, bool crossChannel) noexcept
{
    if (index < 0 || index >= numSlots || slots[index].spectra == nullptr)
        return false;

    auto& slot = slots[index];
    // This flag locks nothing: processBlock merely counts a collision when it sees it. The threads
    // stay apart because the slot being written is not named in slotWord.
    slot.writing.store (true);
    // Rounds up to whole partitions: 300 taps give (300 + 255) / 256 = 2, the second holding 44
    // taps. Taps beyond 16384 are dropped.
    slot.partitions = std::clamp ((length + blockSize - 1) / blockSize, 0, maxPartitions);
    slot.crossChannel = crossChannel;

    // The audio thread transforms with the same object at the same time: a transform is const
    // and keeps its scratch on the stack.
    alignas (64) float buffer[2 * fftSize]; // real half, then imaginary half
    alignas (64) float spectrum[2 * fftSize];
    for (int k = 0; k < 4; ++k)
    {
        const bool used = k == leftFromLeft || k == rightFromRight || crossChannel;
        for (int p = 0; p < maxPartitions; ++p)
        {
            float* row = kernelRow (slot, k, p);
            // Unused rows are zeroed because the slot may still hold a longer or cross-channel
            // filter from an earlier load. A null kernel counts as silence.
            if (! used || p >= slot.partitions || kernels[k] == nullptr)
            {
                std::fill (row, row + 2 * binStride, 0.0f);
                continue;
            }
            // Each piece fills only the first 256 real inputs. With the rest zero, circular
            // wrap-around stays within the first 256 output samples, the half that convolveSlot
            // discards.
            std::fill (buffer, buffer + 2 * fftSize, 0.0f);
            const int start = p * blockSize;
            const int count = std::min (blockSize, length - start);
            std::copy (kernels[k] + start, kernels[k] + start + count, buffer);
            transform->run (buffer, spectrum, false);
            float* re = row;
            float* im = row + binStride;
            for (int b = 0; b < numBins; ++b)
            {
                re[b] = spectrum[b];
                im[b] = spectrum[fftSize + b];
            }
            std::fill (re + numBins, re + binStride, 0.0f);
            std::fill (im + numBins, im + binStride, 0.0f);
        }
    }
    slot.writing.store (false);
    return true;
}

void PartitionedConvolver::publishPending (int index) noexcept
{
    // A failed exchange reloads word, so the next pass sets pending on top of the current and
    // previous just stored by the audio thread. A successful one also makes the spectra written by
    // loadSlot visible to the thread that reads the index.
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
        // Stops at the block border: n = 300 at position 100 is split into 156 and 144 samples.
        const int m = std::min (n - i, blockSize - position);
        for (int j = 0; j < m; ++j)
        {
            const int at = position + j;
            // Both inputs are read before any output is written, which permits in-place use. The
            // output at this position comes from the blocks before, hence a latency of 256
            // samples.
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

namespace
{
using RowPointers = const float* const*;

// acc += x · k over the bins of every partition (complex, split re / im rows of binStride),
// bins outermost so the sums stay in registers.
void multiplyAccumulateGeneric (RowPointers x, RowPointers k, int count, float* accRe, float* accIm, int stride) noexcept
{
    for (int b = 0; b < stride; b += 8)
    {
        float re[8] {}, im[8] {};
        for (int p = 0; p < count; ++p)
        {
            const float* xr = x[p] + b;
            const float* xi = x[p] + stride + b;
            const float* kr = k[p] + b;
            const float* ki = k[p] + stride + b;
            for (int j = 0; j < 8; ++j)
            {
                re[j] += xr[j] * kr[j] - xi[j] * ki[j];
                im[j] += xr[j] * ki[j] + xi[j] * kr[j];
            }
        }
        for (int j = 0; j < 8; ++j)
        {
            accRe[b + j] += re[j];
            accIm[b + j] += im[j];
        }
    }
}

#if CARVO_CONVOLVER_AVX
// The attribute enables AVX2 and FMA for this function alone, so it may be called only after
// hasAvx returned true. Loads are unaligned because calloc and vector storage promise no 32-byte
// alignment.
__attribute__ ((target ("avx2,fma"))) void multiplyAccumulateAvx (RowPointers x, RowPointers k, int count, float* accRe,
                                                                  float* accIm, int stride) noexcept
{
    for (int b = 0; b < stride; b += 8)
    {
        __m256 re = _mm256_setzero_ps(), im = _mm256_setzero_ps();
        for (int p = 0; p < count; ++p)
        {
            const __m256 xr = _mm256_loadu_ps (x[p] + b), xi = _mm256_loadu_ps (x[p] + stride + b);
            const __m256 kr = _mm256_loadu_ps (k[p] + b), ki = _mm256_loadu_ps (k[p] + stride + b);
            re = _mm256_fmadd_ps (xr, kr, re);
            re = _mm256_fnmadd_ps (xi, ki, re);
            im = _mm256_fmadd_ps (xr, ki, im);
            im = _mm256_fmadd_ps (xi, kr, im);
        }
        _mm256_storeu_ps (accRe + b, _mm256_add_ps (_mm256_loadu_ps (accRe + b), re));
        _mm256_storeu_ps (accIm + b, _mm256_add_ps (_mm256_loadu_ps (accIm + b), im));
    }
}

bool hasAvx() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
}
#endif

void multiplyAccumulate (RowPointers x, RowPointers k, int count, float* accRe, float* accIm, int stride) noexcept
{
#if CARVO_CONVOLVER_AVX
    if (hasAvx())
        return multiplyAccumulateAvx (x, k, count, accRe, accIm, stride);
#endif
    multiplyAccumulateGeneric (x, k, count, accRe, accIm, stride);
}
} // namespace

// Uses accumulator and complexIn as scratch, so the newest input spectrum must already be in the
// delay line. It leaves partitionIndex alone, so during a cross-fade both slots are applied to the
// same input history.
void PartitionedConvolver::convolveSlot (const Slot& slot, float* outL, float* outR) noexcept
{
    static_assert (binStride % 8 == 0, "rows are processed eight bins at a time");
    std::fill (accumulator.begin(), accumulator.end(), 0.0f);
    float* acc[2] { accumulator.data(), accumulator.data() + 2 * binStride }; // [channel][re, im]

    const float* x[2][maxPartitions];
    const float* k[4][maxPartitions];
    const int count = std::min (slot.partitions, maxPartitions);
    for (int p = 0; p < count; ++p)
    {
        // Partition p holds the taps from p * 256 on, so it meets the input spectrum of p blocks
        // ago. The mask wraps the index: with partitionIndex 2, p = 5 reads row 61.
        const int d = (partitionIndex - p + maxPartitions) & (maxPartitions - 1);
        for (int c = 0; c < channels; ++c)
            x[c][p] = delayRow (c, d);
        for (int kk = 0; kk < 4; ++kk)
            k[kk][p] = kernelRow (slot, kk, p);
    }

    const bool useCross = slot.crossChannel && channels == 2;
    for (int c = 0; c < channels; ++c)
    {
        multiplyAccumulate (x[c], k[c == 0 ? leftFromLeft : rightFromRight], count, acc[c], acc[c] + binStride, binStride);
        if (useCross)
            multiplyAccumulate (x[1 - c], k[c == 0 ? leftFromRight : rightFromLeft], count, acc[c], acc[c] + binStride, binStride);
    }

    // Both channels through one complex inverse transform: left as the real part, right as the
    // imaginary part, each spectrum extended by its conjugate symmetry.
    const float* lRe = acc[0];
    const float* lIm = acc[0] + binStride;
    const float* rRe = acc[1];
    const float* rIm = acc[1] + binStride;
    const bool stereo = channels == 2;
    float* zr = complexIn.data();
    float* zi = complexIn.data() + fftSize;
    for (int b = 0; b < numBins; ++b)
    {
        const float yr = stereo ? rRe[b] : 0.0f, yi = stereo ? rIm[b] : 0.0f;
        zr[b] = lRe[b] - yi;
        zi[b] = lIm[b] + yr;
        // Bins 0 and 256 are their own mirror images; bins 1 to 255 fill 511 down to 257.
        if (b > 0 && b < fftSize / 2)
        {
            // conj (L) + i conj (R)
            zr[fftSize - b] = lRe[b] + yi;
            zi[fftSize - b] = -lIm[b] + yr;
        }
    }
    alignas (64) float signal[2 * fftSize]; // real half, then imaginary half
    transform->run (zr, signal, true);
    for (int j = 0; j < blockSize; ++j)
    {
        outL[j] = signal[blockSize + j] * normalisation;
        outR[j] = signal[fftSize + blockSize + j] * normalisation;
    }
}

// The delay line is fed even while no slot is loaded, so the first kernel starts on real input
// history rather than on silence.
void PartitionedConvolver::processBlock() noexcept
{
    // Advancing before the write makes this row the newest and overwrites the one from 64 blocks
    // ago.
    partitionIndex = (partitionIndex + 1) & (maxPartitions - 1);

    // Both channels through one complex transform: left as the real part, right as the
    // imaginary part, separated by the conjugate symmetry of real signals.
    float* zr = complexIn.data();
    float* zi = complexIn.data() + fftSize;
    std::copy (inputBlocks.begin(), inputBlocks.begin() + fftSize, zr);
    if (channels == 2)
        std::copy (inputBlocks.begin() + fftSize, inputBlocks.begin() + 2 * fftSize, zi);
    else
        std::fill (zi, zi + fftSize, 0.0f);
    alignas (64) float spectrum[2 * fftSize]; // real half, then imaginary half
    transform->run (zr, spectrum, false);
    const float* sr = spectrum;
    const float* si = spectrum + fftSize;
    float* rowL = delayRow (0, partitionIndex);
    float* rowR = delayRow (1, partitionIndex);
    for (int b = 0; b < numBins; ++b)
    {
        // The mask sends bin 0 to itself, as 512 & 511 = 0.
        const int m = (fftSize - b) & (fftSize - 1);
        const float ar = sr[b], ai = si[b];
        const float br = sr[m], bi = -si[m]; // conj (Z[N - k])
        // With Z = L + iR, L is (Z + conj) / 2 and R is (Z - conj) / 2i; the division by i swaps
        // the parts and gives the minus sign in the last line. In mono the right row comes out as
        // zero.
        rowL[b] = 0.5f * (ar + br);
        rowL[binStride + b] = 0.5f * (ai + bi);
        rowR[b] = 0.5f * (ai - bi);
        rowR[binStride + b] = -0.5f * (ar - br);
    }
    for (int c = 0; c < channels; ++c)
    {
        float* previous = inputBlocks.data() + 2 * c * blockSize;
        // The block just transformed becomes the older half of the next transform, so this has to
        // follow the copy into complexIn.
        std::copy (previous + blockSize, previous + 2 * blockSize, previous);
    }

    auto word = slotWord.load();
    auto s = unpack (word);
    // A running fade still needs its previous slot, so a new offer waits until the fade has ended.
    if (fade == 0 && s.pending >= 0 && s.pending != s.current)
    {
        // The builder only ever changes pending, so a failed exchange means a newer pending
        // slot: it is taken at the next block boundary.
        const Slots next { s.pending, s.current, -1 };
        if (slotWord.compare_exchange_strong (word, pack (next)))
        {
            // s still holds the state from before the exchange: without a current slot there is no
            // old filter to fade from.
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
    convolveSlot (currentSlot, outs[0], outs[1]);

    std::fill (dryBlock.begin(), dryBlock.end(), 0.0f);
    if (fade > 0)
    {
        // base climbs a quarter per block and j / 1024 fills the steps: fade 4 covers 0 to
        // 255/1024, fade 1 covers 0.75 to 1023/1024.
        const float base = (float) (fadeBlocks - fade) * 0.25f;
        if (fadeFromDry || s.previous < 0)
        {
            for (int c = 0; c < channels; ++c)
                for (int j = 0; j < blockSize; ++j)
                    outs[c][j] *= base + (float) j / 1024.0f;
            // The complement of the wet gain: at fade 3, j = 128 the filter gets 0.25 + 0.125 =
            // 0.375 and the dry share is 0.625.
            for (int j = 0; j < blockSize; ++j)
                dryBlock[(size_t) j] = fadeFromDry ? 1.0f - (base + (float) j / 1024.0f) : 0.0f;
        }
        else
        {
            const auto& previousSlot = slots[s.previous];
            if (previousSlot.writing.load (std::memory_order_relaxed))
                collisions.fetch_add (1, std::memory_order_relaxed);
            convolveSlot (previousSlot, fadeOut[0].data(), fadeOut[1].data());
            for (int c = 0; c < channels; ++c)
                for (int j = 0; j < blockSize; ++j)
                    outs[c][j] = fadeOut[c][(size_t) j] + (outs[c][j] - fadeOut[c][(size_t) j]) * (base + (float) j / 1024.0f);
        }

        if (--fade == 0)
        {
            fadeFromDry = false;
            // Frees the previous slot; the builder may change pending meanwhile.
            for (;;)
            {
                // The previous slot may be released only after its last convolution, because
                // findFreeSlot can hand it out for writing at once. Rereading the word on each
                // pass keeps a pending index published in between.
                auto w = slotWord.load();
                auto t = unpack (w);
                t.previous = -1;
                if (slotWord.compare_exchange_weak (w, pack (t)))
                    break;
            }
        }
    }

    // The mono convolution puts no signal into the right half, so process would otherwise deliver
    // silence through outR.
    if (channels == 1)
        std::copy (outs[0], outs[0] + blockSize, outs[1]);
}
} // namespace mod_carvo::carvo
