/*
 * Applies elementary functions to whole buffers in place, choosing the vector width at run time.
 * On x86-64 with glibc, a macro hands a libmvec routine to a runner: eight floats or four doubles
 * a step if hasAvx2() says so, else half as many. Elsewhere the same macros expand to a plain loop
 * over the scalar function. The runners take whole blocks first and then the remainder, and an n
 * of zero touches nothing.
 */
#include "dsp/VectorMath.h"

#include <cmath>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && defined(__GLIBC__)
 // __GLIBC__ comes from the C library's headers, not the compiler, so the test above has to follow
 // an include such as cmath.
 #define VYR_VECTOR_MATH_MVEC 1
 #include <immintrin.h>
#endif

#if VYR_VECTOR_MATH_MVEC
// libmvec's entry points, by the x86-64 vector function ABI: b = SSE (4 lanes), d = AVX2 (8 lanes).
extern "C"
{
// Pastes the name into the ABI symbol: exp gives _ZGVbN4v_expf and _ZGVdN8v_expf. The double
// routines below have no f suffix and half the lanes.
#define VYR_MVEC_DECLARE(name)                     \
    __m128 _ZGVbN4v_##name##f (__m128) noexcept;   \
    __m256 _ZGVdN8v_##name##f (__m256) noexcept;
    VYR_MVEC_DECLARE (exp)
    VYR_MVEC_DECLARE (exp10)
    VYR_MVEC_DECLARE (log10)
    VYR_MVEC_DECLARE (tanh)
    VYR_MVEC_DECLARE (atan)
    VYR_MVEC_DECLARE (sin)
#undef VYR_MVEC_DECLARE
    __m128d _ZGVbN2v_sin (__m128d) noexcept;
    __m256d _ZGVdN4v_sin (__m256d) noexcept;
    __m128d _ZGVbN2v_cos (__m128d) noexcept;
    __m256d _ZGVdN4v_cos (__m256d) noexcept;
}
#endif

namespace vyr_dsp
{
namespace vector_math
{
namespace
{
#if VYR_VECTOR_MATH_MVEC
bool hasAvx2() noexcept
{
    // Tested once and kept. __builtin_cpu_init() comes first because a static initialiser may call
    // in before the processor data is filled.
    static const bool avx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return avx2;
}

using Wide = __m256 (*) (__m256) noexcept;
using Narrow = __m128 (*) (__m128) noexcept;

// Compiled for AVX2 whatever the baseline is, so it may run only after hasAvx2() has returned
// true.
__attribute__ ((target ("avx2"))) void runWide (Wide f, float* x, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (x + i, f (_mm256_loadu_ps (x + i)));
    if (i < n)
    {
        // The tail through a padded copy; the padding's lanes are computed and dropped.
        alignas (32) float tail[8] = {};
        // With n = 11, one block leaves x[8] to x[10] for lanes 0 to 2; the copy avoids touching
        // memory past the buffer.
        for (int j = i; j < n; ++j)
            tail[j - i] = x[j];
        _mm256_store_ps (tail, f (_mm256_load_ps (tail)));
        for (int j = i; j < n; ++j)
            x[j] = tail[j - i];
    }
}

void runNarrow (Narrow f, float* x, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (x + i, f (_mm_loadu_ps (x + i)));
    if (i < n)
    {
        alignas (16) float tail[4] = {};
        for (int j = i; j < n; ++j)
            tail[j - i] = x[j];
        _mm_store_ps (tail, f (_mm_load_ps (tail)));
        for (int j = i; j < n; ++j)
            x[j] = tail[j - i];
    }
}

using WideDouble = __m256d (*) (__m256d) noexcept;
using NarrowDouble = __m128d (*) (__m128d) noexcept;

__attribute__ ((target ("avx2"))) void runWideDouble (WideDouble f, double* x, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (x + i, f (_mm256_loadu_pd (x + i)));
    if (i < n)
    {
        alignas (32) double tail[4] = {};
        for (int j = i; j < n; ++j)
            tail[j - i] = x[j];
        _mm256_store_pd (tail, f (_mm256_load_pd (tail)));
        for (int j = i; j < n; ++j)
            x[j] = tail[j - i];
    }
}

void runNarrowDouble (NarrowDouble f, double* x, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd (x + i, f (_mm_loadu_pd (x + i)));
    // At most one value remains; the load zeroes the upper lane and the store writes only the
    // lower.
    if (i < n)
        _mm_store_sd (x + i, f (_mm_load_sd (x + i)));
}

 // Uses the x and n of the function it expands in and ignores scalar, which the fallback version
 // evaluates.
 #define VYR_VECTOR_MATH_RUN(name, scalar) \
     hasAvx2() ? runWide (_ZGVdN8v_##name##f, x, n) : runNarrow (_ZGVbN4v_##name##f, x, n)
 #define VYR_VECTOR_MATH_RUN_DOUBLE(name, scalar) \
     hasAvx2() ? runWideDouble (_ZGVdN4v_##name, x, n) : runNarrowDouble (_ZGVbN2v_##name, x, n)
#else
template <typename F, typename T>
void runScalar (F f, T* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = f (x[i]);
}

 // scalar is an expression in v, the lambda's parameter, so it has to be written with that name.
 #define VYR_VECTOR_MATH_RUN(name, scalar) runScalar ([] (float v) { return scalar; }, x, n)
 #define VYR_VECTOR_MATH_RUN_DOUBLE(name, scalar) runScalar ([] (double v) { return scalar; }, x, n)
#endif
} // namespace

void exp (float* x, int n) noexcept { VYR_VECTOR_MATH_RUN (exp, std::exp (v)); }
void exp10 (float* x, int n) noexcept { VYR_VECTOR_MATH_RUN (exp10, std::pow (10.0f, v)); }
void log10 (float* x, int n) noexcept { VYR_VECTOR_MATH_RUN (log10, std::log10 (v)); }
void tanh (float* x, int n) noexcept { VYR_VECTOR_MATH_RUN (tanh, std::tanh (v)); }
void atan (float* x, int n) noexcept { VYR_VECTOR_MATH_RUN (atan, std::atan (v)); }
void sin (float* x, int n) noexcept { VYR_VECTOR_MATH_RUN (sin, std::sin (v)); }
void sin (double* x, int n) noexcept { VYR_VECTOR_MATH_RUN_DOUBLE (sin, std::sin (v)); }
void cos (double* x, int n) noexcept { VYR_VECTOR_MATH_RUN_DOUBLE (cos, std::cos (v)); }

void tanh4 (float* x) noexcept
{
#if VYR_VECTOR_MATH_MVEC
    // Four lanes fit the baseline SSE registers, so no processor check is needed; x must hold four
    // floats, at any alignment.
    _mm_storeu_ps (x, _ZGVbN4v_tanhf (_mm_loadu_ps (x)));
#else
    for (int i = 0; i < 4; ++i)
        x[i] = std::tanh (x[i]);
#endif
}
} // namespace vector_math
} // namespace vyr_dsp
