/*
 * Puts FFTW's single and double precision interfaces behind one template. The constructor plans
 * each kind of transform twice, once for aligned pointers and once for arbitrary ones, using
 * temporary arrays that are gone when it returns. A transform call then tests the pointers it was
 * given, picks the matching plan and runs it on them, changing nothing in the object. The planner
 * hooks are installed before a constructor makes its first plan.
 */
#include "dsp/Fft.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace vyr_dsp
{
namespace detail
{
    void* alignedAllocate (std::size_t bytes)
    {
        // FFTW reports failure as null. Throwing here, before AlignedBuffer stores a pointer or
        // count, leaves that buffer empty rather than with a size and no memory.
        if (void* p = fftw_malloc (bytes))
            return p;
        throw std::bad_alloc();
    }

    // Memory from fftw_malloc must go back through fftw_free, not free or delete, because FFTW may
    // adjust the pointer to align it.
    void alignedFree (void* data) noexcept { fftw_free (data); }
} // namespace detail

void serialiseFftPlanning()
{
    // FFTW's planner keeps global tables. With these hooks every planner call in the process,
    // including those juce::dsp::FFT makes under its own lock, takes FFTW's one planner mutex.
    static std::once_flag once;
    // A second thread arriving during the first call waits here, so nobody returns to plan before
    // both hooks are in. The two precisions are separate libraries with separate planners, hence
    // one hook for each.
    std::call_once (once, [] {
        fftwf_make_planner_thread_safe();
        fftw_make_planner_thread_safe();
    });
}

namespace
{
    // Before any thread can plan: static initialisation of the program or the plug-in's library.
    [[maybe_unused]] const bool planningSerialisedAtStart = (serialiseFftPlanning(), true);

    // Left undefined, so that a sample type without a specialisation below fails to compile.
    template <typename Sample>
    struct Fftw;

    template <>
    struct Fftw<float>
    {
        using Plan = fftwf_plan;
        using Complex = fftwf_complex;
        static Plan dft (int n, Complex* in, Complex* out, int sign, unsigned flags) { return fftwf_plan_dft_1d (n, in, out, sign, flags); }
        static Plan r2c (int n, float* in, Complex* out, unsigned flags) { return fftwf_plan_dft_r2c_1d (n, in, out, flags); }
        static Plan c2r (int n, Complex* in, float* out, unsigned flags) { return fftwf_plan_dft_c2r_1d (n, in, out, flags); }
        static void destroy (Plan p) { fftwf_destroy_plan (p); }
        // The run calls use FFTW's new-array execution: the arrays come from the caller, not from
        // the plan, so several threads can share one plan. The arrays must match the planned ones
        // in alignment (unless planned unaligned) and in being out of place.
        static void runDft (Plan p, Complex* in, Complex* out) noexcept { fftwf_execute_dft (p, in, out); }
        static void runR2c (Plan p, float* in, Complex* out) noexcept { fftwf_execute_dft_r2c (p, in, out); }
        static void runC2r (Plan p, Complex* in, float* out) noexcept { fftwf_execute_dft_c2r (p, in, out); }
        static Plan split (int n, float* ri, float* ii, float* ro, float* io, unsigned flags)
        {
            // Length n with input and output stride 1. The zero rank and null pointer after it in
            // the call mean a single transform, not a batch.
            fftwf_iodim dim { n, 1, 1 };
            return fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, ri, ii, ro, io, flags);
        }
        static void runSplit (Plan p, float* ri, float* ii, float* ro, float* io) noexcept { fftwf_execute_split_dft (p, ri, ii, ro, io); }
        // Zero means the same alignment as fftw_malloc memory. Only the address is examined; the
        // cast is there because FFTW's parameter is not const.
        static bool aligned (const void* p) noexcept { return fftwf_alignment_of (static_cast<float*> (const_cast<void*> (p))) == 0; }
    };

    template <>
    struct Fftw<double>
    {
        using Plan = fftw_plan;
        using Complex = fftw_complex;
        static Plan dft (int n, Complex* in, Complex* out, int sign, unsigned flags) { return fftw_plan_dft_1d (n, in, out, sign, flags); }
        static Plan r2c (int n, double* in, Complex* out, unsigned flags) { return fftw_plan_dft_r2c_1d (n, in, out, flags); }
        static Plan c2r (int n, Complex* in, double* out, unsigned flags) { return fftw_plan_dft_c2r_1d (n, in, out, flags); }
        static void destroy (Plan p) { fftw_destroy_plan (p); }
        static void runDft (Plan p, Complex* in, Complex* out) noexcept { fftw_execute_dft (p, in, out); }
        static void runR2c (Plan p, double* in, Complex* out) noexcept { fftw_execute_dft_r2c (p, in, out); }
        static void runC2r (Plan p, Complex* in, double* out) noexcept { fftw_execute_dft_c2r (p, in, out); }
        static Plan split (int n, double* ri, double* ii, double* ro, double* io, unsigned flags)
        {
            fftw_iodim dim { n, 1, 1 };
            return fftw_plan_guru_split_dft (1, &dim, 0, nullptr, ri, ii, ro, io, flags);
        }
        static void runSplit (Plan p, double* ri, double* ii, double* ro, double* io) noexcept { fftw_execute_split_dft (p, ri, ii, ro, io); }
        static bool aligned (const void* p) noexcept { return fftw_alignment_of (static_cast<double*> (const_cast<void*> (p))) == 0; }
    };
} // namespace

const char* getFftLibraryVersion() noexcept { return fftwf_version; }

template <typename Sample>
Fft<Sample>::Fft (int orderToUse) : order (orderToUse), size (1 << orderToUse)
{
    using Api = Fftw<Sample>;
    using C = typename Api::Complex;
    // Static initialisation order across source files is unspecified, so a static Fft elsewhere
    // may be constructed before planningSerialisedAtStart. This call covers that case.
    serialiseFftPlanning();

    // Estimated plans: quick to make and the same every run, so the output is reproducible.
    AlignedBuffer<Complex> a ((std::size_t) size + 1), b ((std::size_t) size + 1);
    // std::complex is guaranteed to be laid out as two samples, real part first, which is also
    // FFTW's complex type. The same memory serves as a plain sample array: at order 10 it holds
    // 1025 complex values, or 2050 samples, enough for the 2048 of a split transform.
    auto* ca = reinterpret_cast<C*> (a.data());
    auto* cb = reinterpret_cast<C*> (b.data());
    auto* ra = reinterpret_cast<Sample*> (a.data());
    auto* rb = reinterpret_cast<Sample*> (b.data());
    for (int aligned = 0; aligned < 2; ++aligned)
    {
        // Index 0 holds the plan that accepts any pointer, index 1 the one that needs aligned
        // arrays. The run functions rely on this order when they index by their alignment test.
        const unsigned flags = FFTW_ESTIMATE | (aligned != 0 ? 0u : (unsigned) FFTW_UNALIGNED);
        plans[complexForward][aligned] = Api::dft (size, ca, cb, FFTW_FORWARD, flags);
        plans[complexInverse][aligned] = Api::dft (size, ca, cb, FFTW_BACKWARD, flags);
        plans[realForward][aligned] = Api::r2c (size, ra, cb, flags);
        plans[realInverse][aligned] = Api::c2r (size, ca, rb, flags);
        // Split halves, real parts first: FFTW keeps their separation in the plan.
        plans[splitForward][aligned] = Api::split (size, ra, ra + size, rb, rb + size, flags);
        plans[splitInverse][aligned] = Api::split (size, ra + size, ra, rb + size, rb, flags);
    }
    for (auto& kind : plans)
        for (void* plan : kind)
            if (plan == nullptr)
                throw std::bad_alloc();
}

template <typename Sample>
Fft<Sample>::~Fft()
{
    for (auto& kind : plans)
        for (void* plan : kind)
            if (plan != nullptr)
                Fftw<Sample>::destroy (static_cast<typename Fftw<Sample>::Plan> (plan));
}

template <typename Sample>
void Fft<Sample>::run (Kind kind, const void* in, void* out) const noexcept
{
    using Api = Fftw<Sample>;
    using C = typename Api::Complex;
    // One misaligned side is enough to need the unaligned plan.
    const int aligned = Api::aligned (in) && Api::aligned (out) ? 1 : 0;
    auto plan = static_cast<typename Api::Plan> (plans[kind][aligned]);
    // FFTW takes non-const input, but these out-of-place plans preserve it by default, except
    // complex to real. That is why inverseReal alone takes its input as non-const.
    auto* src = const_cast<void*> (in);
    switch (kind)
    {
        case complexForward:
        case complexInverse: Api::runDft (plan, static_cast<C*> (src), static_cast<C*> (out)); break;
        case realForward: Api::runR2c (plan, static_cast<Sample*> (src), static_cast<C*> (out)); break;
        case realInverse: Api::runC2r (plan, static_cast<C*> (src), static_cast<Sample*> (out)); break;
        // Split transforms need four pointers, so they have their own functions and do nothing
        // here. numKinds is a count, not a valid argument: the plan lookup above has already used
        // kind as an index.
        case splitForward:
        case splitInverse:
        case numKinds: break;
    }
}

template <typename Sample>
void Fft<Sample>::forwardSplit (const Sample* in, Sample* out) const noexcept
{
    using Api = Fftw<Sample>;
    auto* src = const_cast<Sample*> (in);
    // Both halves need testing, since an aligned start does not imply an aligned middle: at order
    // 1 in float, the imaginary half begins only 8 bytes in.
    const int aligned = Api::aligned (in) && Api::aligned (in + size) && Api::aligned (out) && Api::aligned (out + size) ? 1 : 0;
    Api::runSplit (static_cast<typename Api::Plan> (plans[splitForward][aligned]), src, src + size, out, out + size);
}

template <typename Sample>
void Fft<Sample>::inverseSplit (const Sample* in, Sample* out) const noexcept
{
    // FFTW's split transform is the forward one; with real and imaginary parts swapped on both
    // sides it is the inverse (planned so, as the parts' separation is part of the plan).
    using Api = Fftw<Sample>;
    auto* src = const_cast<Sample*> (in);
    const int aligned = Api::aligned (in) && Api::aligned (in + size) && Api::aligned (out) && Api::aligned (out + size) ? 1 : 0;
    // For example, with N = 4 and only X[1] = 1, the swap presents i to the forward transform. Its
    // output at n = 1 is i times -i, which is 1, and swapping back stores it as i, the inverse's
    // e^(+2 pi i / 4).
    Api::runSplit (static_cast<typename Api::Plan> (plans[splitInverse][aligned]), src + size, src, out + size, out);
}

template <typename Sample>
void Fft<Sample>::forward (const Complex* in, Complex* out) const noexcept
{
    run (complexForward, in, out);
}

template <typename Sample>
void Fft<Sample>::inverse (const Complex* in, Complex* out) const noexcept
{
    run (complexInverse, in, out);
}

template <typename Sample>
void Fft<Sample>::forwardReal (const Sample* in, Complex* out) const noexcept
{
    run (realForward, in, out);
}

template <typename Sample>
void Fft<Sample>::inverseReal (Complex* in, Sample* out) const noexcept
{
    run (realInverse, in, out);
}

// The member definitions are visible only in this source file, so other code can link against just
// these two instantiations.
template class Fft<float>;
template class Fft<double>;
} // namespace vyr_dsp
