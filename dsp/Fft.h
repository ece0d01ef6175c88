#pragma once

// The one FFT of the process, on FFTW 3 in single or double precision. Plans are made in the
// constructor (never on the audio thread); the transforms allocate nothing, which is why they are
// out of place only (FFTW's in-place algorithms take scratch from the heap as they run). Buffers from
// AlignedBuffer let FFTW's vector kernels run; any other pointer works through a second,
// unaligned plan. The framework's juce::dsp::FFT runs on the same library, and every plan made
// or destroyed in the process, ours and the framework's, is serialised by one planner lock.

#include <complex>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace vyr_dsp
{
namespace detail
{
    void* alignedAllocate (std::size_t bytes);
    void alignedFree (void* data) noexcept;
} // namespace detail

/** A zeroed array aligned for the FFT library's vector kernels. Allocates: not on the audio thread. */
template <typename T>
class AlignedBuffer
{
    static_assert (std::is_trivially_copyable_v<T>);

public:
    AlignedBuffer() = default;
    explicit AlignedBuffer (std::size_t count) { allocate (count); }
    ~AlignedBuffer() { detail::alignedFree (items); }

    AlignedBuffer (AlignedBuffer&& other) noexcept
        : items (std::exchange (other.items, nullptr)), count_ (std::exchange (other.count_, 0))
    {
    }
    AlignedBuffer& operator= (AlignedBuffer&& other) noexcept
    {
        std::swap (items, other.items);
        std::swap (count_, other.count_);
        return *this;
    }
    AlignedBuffer (const AlignedBuffer&) = delete;
    AlignedBuffer& operator= (const AlignedBuffer&) = delete;

    /** Replaces the contents with `count` zeroed items. */
    void allocate (std::size_t count)
    {
        detail::alignedFree (std::exchange (items, nullptr));
        count_ = 0;
        if (count == 0)
            return;
        items = static_cast<T*> (detail::alignedAllocate (count * sizeof (T)));
        count_ = count;
        clear();
    }

    void clear() noexcept
    {
        for (std::size_t i = 0; i < count_; ++i)
            items[i] = T {};
    }

    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    std::size_t size() const noexcept { return count_; }
    T& operator[] (std::size_t i) noexcept { return items[i]; }
    const T& operator[] (std::size_t i) const noexcept { return items[i]; }
    T* begin() noexcept { return items; }
    T* end() noexcept { return items + count_; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + count_; }

private:
    T* items = nullptr;
    std::size_t count_ = 0;
};

/** Makes FFTW's planner take one process-wide lock for every plan made or destroyed, in both
    precisions, by us and by the framework. Done once at start-up; calling it again is harmless. */
void serialiseFftPlanning();

/** The library's own version text (e.g. "fftw-3.3.10-sse2-avx"). */
const char* getFftLibraryVersion() noexcept;

/** Complex and real transforms of 2^order points, Sample float or double. Unscaled both ways:
    forward then inverse multiplies by getSize(). The transforms may run on any thread, also at
    once on one object; construction and destruction plan, so never on the audio thread. */
template <typename Sample>
class Fft
{
    static_assert (std::is_same_v<Sample, float> || std::is_same_v<Sample, double>);

public:
    using Complex = std::complex<Sample>;

    /** order 1 to 20. */
    explicit Fft (int order);
    ~Fft();
    Fft (const Fft&) = delete;
    Fft& operator= (const Fft&) = delete;

    int getOrder() const noexcept { return order; }
    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    // Every transform reads `in` and writes `out`, which must not overlap.

    /** X[k] = sum x[n] e^(-2 pi i k n / N) over N points. */
    void forward (const Complex* in, Complex* out) const noexcept;

    /** x[n] = sum X[k] e^(+2 pi i k n / N), unscaled. */
    void inverse (const Complex* in, Complex* out) const noexcept;

    /** N real samples to the N/2 + 1 bins from DC to Nyquist; the input is kept. */
    void forwardReal (const Sample* in, Complex* out) const noexcept;

    /** N/2 + 1 bins to N real samples, unscaled; the imaginary parts of DC and Nyquist are
        ignored. The bins are used as scratch and overwritten. */
    void inverseReal (Complex* in, Sample* out) const noexcept;

    /** The complex transforms on split arrays (for code that keeps its spectra split): `in` and
        `out` each hold 2N samples, the N real parts and then the N imaginary parts. */
    void forwardSplit (const Sample* in, Sample* out) const noexcept;
    void inverseSplit (const Sample* in, Sample* out) const noexcept;

private:
    enum Kind { complexForward, complexInverse, realForward, realInverse, splitForward, splitInverse, numKinds };
    // [kind][aligned]
    void* plans[numKinds][2] {};
    int order, size;

    void run (Kind kind, const void* in, void* out) const noexcept;
};

using FftFloat = Fft<float>;
using FftDouble = Fft<double>;
} // namespace vyr_dsp
