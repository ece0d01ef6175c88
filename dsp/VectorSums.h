#pragma once

// The engines' two hot reductions, with independent partial sums so the additions pipeline, and
// written out for SSE2 where it exists. Every variant keeps the same eight partial sums (element j
// goes to sum j mod 8), combined in the same order, so all of them give the same bits.

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

#include <cstdint>

namespace vyr_dsp
{
/** Sum over j < n of (a[j] - b[j])^2. */
inline double sumSquaredDifference (const double* a, const double* b, int n) noexcept
{
    int j = 0;
#if defined(__SSE2__) || defined(_M_X64)
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
    for (; j + 8 <= n; j += 8)
    {
        const __m128d d0 = _mm_sub_pd (_mm_loadu_pd (a + j), _mm_loadu_pd (b + j));
        const __m128d d1 = _mm_sub_pd (_mm_loadu_pd (a + j + 2), _mm_loadu_pd (b + j + 2));
        const __m128d d2 = _mm_sub_pd (_mm_loadu_pd (a + j + 4), _mm_loadu_pd (b + j + 4));
        const __m128d d3 = _mm_sub_pd (_mm_loadu_pd (a + j + 6), _mm_loadu_pd (b + j + 6));
        s0 = _mm_add_pd (s0, _mm_mul_pd (d0, d0));
        s1 = _mm_add_pd (s1, _mm_mul_pd (d1, d1));
        s2 = _mm_add_pd (s2, _mm_mul_pd (d2, d2));
        s3 = _mm_add_pd (s3, _mm_mul_pd (d3, d3));
    }
    double lanes[2];
    _mm_storeu_pd (lanes, _mm_add_pd (_mm_add_pd (s0, s1), _mm_add_pd (s2, s3)));
    double sum = lanes[0] + lanes[1];
#else
    double s[4] = {};
    for (; j + 4 <= n; j += 4)
        for (int u = 0; u < 4; ++u)
        {
            const double d = a[j + u] - b[j + u];
            s[u] += d * d;
        }
    double sum = (s[0] + s[1]) + (s[2] + s[3]);
#endif
    for (; j < n; ++j)
    {
        const double d = a[j] - b[j];
        sum += d * d;
    }
    return sum;
}

/** Sum over j < n of a[j] * b[j]. */
inline double dotProduct (const double* a, const double* b, int n) noexcept
{
    int j = 0;
#if defined(__SSE2__) || defined(_M_X64)
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
    for (; j + 8 <= n; j += 8)
    {
        s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_loadu_pd (a + j), _mm_loadu_pd (b + j)));
        s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_loadu_pd (a + j + 2), _mm_loadu_pd (b + j + 2)));
        s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_loadu_pd (a + j + 4), _mm_loadu_pd (b + j + 4)));
        s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_loadu_pd (a + j + 6), _mm_loadu_pd (b + j + 6)));
    }
    double lanes[2];
    _mm_storeu_pd (lanes, _mm_add_pd (_mm_add_pd (s0, s1), _mm_add_pd (s2, s3)));
    double sum = lanes[0] + lanes[1];
#else
    double s[4] = {};
    for (; j + 4 <= n; j += 4)
        for (int u = 0; u < 4; ++u)
            s[u] += a[j + u] * b[j + u];
    double sum = (s[0] + s[1]) + (s[2] + s[3]);
#endif
    for (; j < n; ++j)
        sum += a[j] * b[j];
    return sum;
}

/** out[i] = sumSquaredDifference (a, b + i, n) for i < count, to the last bit; on processors with
    AVX several lags share one pass over a. */
void sumSquaredDifferences (const double* a, const double* b, int count, int n, double* out) noexcept;

/** out[i] = dotProduct (a, a + first + i, n - first - i) for i < count, to the last bit; on
    processors with AVX several lags share one pass over a. */
void lagProducts (const double* a, int n, int first, int count, double* out) noexcept;

/** out[k] = ring[(first + k) & mask] for k < count, widened to double, in at most two straight runs
    (the ring's size is mask + 1, at least count). */
void copyFromRing (const float* ring, int64_t mask, int64_t first, int count, double* out) noexcept;

/** For tests: the widest instruction set the batched sums may use (0 SSE2, 1 AVX, 2 AVX-512,
    each only where the processor has it); returns the previous limit. */
int limitVectorSums (int level) noexcept;
/** The limit in force (2 unless a test lowered it); the formant stage's lattices follow it too. */
int vectorSumsLimit() noexcept;
} // namespace vyr_dsp
