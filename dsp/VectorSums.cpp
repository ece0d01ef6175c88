/*
 * Computes sums of squared differences and lagged products for a run of lags, with the widest
 * instructions that both the processor and levelLimit allow. The AVX and AVX-512 paths keep eight
 * partial sums per lag, element j of the whole blocks going to sum j mod 8, and finish() folds
 * them in one fixed order before adding the leftover elements, so both round alike. copyFromRing()
 * stands apart from that choice and unwraps float ring samples into doubles.
 */
#include "dsp/VectorSums.h"

#include <algorithm>
#include <atomic>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define VYR_SUMS_AVX 1
 #include <immintrin.h>
#endif

namespace vyr_dsp
{
namespace
{
#if VYR_SUMS_AVX
// No fused multiply-add anywhere: it would round differently from the SSE2 and scalar paths.
// Partial sum m (0..7) lives in lane m of the pair (low = sums 0..3, high = sums 4..7).
struct Partial
{
    __m256d low, high;
};

// An empty asm the product must pass through: where the instruction set has fused multiply-add,
// the compiler may otherwise contract a multiply and the following add into one rounding.
// One overload per instruction set, so the register constraint is valid even where nothing is
// inlined (an unoptimised build).
__attribute__ ((target ("avx"))) inline void keepApart (double& v) noexcept
{
    // Emits no instruction, but the compiler must assume v changed, so the product is rounded
    // before it is added.
    __asm__ ("" : "+x"(v));
}

__attribute__ ((target ("avx"))) inline void keepApart (__m256d& v) noexcept
{
    __asm__ ("" : "+x"(v));
}

__attribute__ ((target ("avx512f"))) inline void keepApart (__m512d& v) noexcept
{
    __asm__ ("" : "+v"(v));
}

__attribute__ ((target ("avx"))) inline double finish (Partial p, const double* a, const double* b, int from, int n, bool squareDifference) noexcept
{
    // The SSE2 order: (s0 + s1) + (s2 + s3) per lane, then lane 0 + lane 1, then the tail.
    const __m128d s01 = _mm_add_pd (_mm256_castpd256_pd128 (p.low), _mm256_extractf128_pd (p.low, 1));
    const __m128d s23 = _mm_add_pd (_mm256_castpd256_pd128 (p.high), _mm256_extractf128_pd (p.high, 1));
    double lanes[2];
    // With partial sums p0 to p7 the lanes are (p0 + p2) + (p4 + p6) and (p1 + p3) + (p5 + p7).
    // Floating-point addition is not associative, so another grouping could change the last bits.
    _mm_storeu_pd (lanes, _mm_add_pd (s01, s23));
    double sum = lanes[0] + lanes[1];
    for (int j = from; j < n; ++j)
    {
        double term;
        if (squareDifference)
        {
            const double d = a[j] - b[j];
            term = d * d;
        }
        else
            term = a[j] * b[j];
        // The AVX-512 path ends here too, and inlining into it can bring fused multiply-add within
        // reach.
        keepApart (term);
        sum += term;
    }
    return sum;
}

__attribute__ ((target ("avx"))) inline void addSquaredDifference (Partial& p, __m256d x0, __m256d x1, const double* b) noexcept
{
    const __m256d d0 = _mm256_sub_pd (x0, _mm256_loadu_pd (b));
    const __m256d d1 = _mm256_sub_pd (x1, _mm256_loadu_pd (b + 4));
    p.low = _mm256_add_pd (p.low, _mm256_mul_pd (d0, d0));
    p.high = _mm256_add_pd (p.high, _mm256_mul_pd (d1, d1));
}

__attribute__ ((target ("avx"))) inline void addProduct (Partial& p, __m256d x0, __m256d x1, const double* b) noexcept
{
    p.low = _mm256_add_pd (p.low, _mm256_mul_pd (x0, _mm256_loadu_pd (b)));
    p.high = _mm256_add_pd (p.high, _mm256_mul_pd (x1, _mm256_loadu_pd (b + 4)));
}

// out[i] is the sum over j < n of the square of a[j] - b[i + j], so b must hold n + count - 1
// values. With a = 1, 2 and b = 1, 2, 4, two lags give 0 and 1 + 4 = 5.
__attribute__ ((target ("avx"))) void sumSquaredDifferencesAvx (const double* a, const double* b, int count, int n, double* out) noexcept
{
    // Whole blocks of eight end here: n = 19 gives 16 and leaves elements 16 to 18 to finish(). An
    // n of zero or less gives 0, and the sums come out as 0.
    const int blocks = n > 0 ? n & ~7 : 0;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // Four named accumulators rather than an array, so they stay in registers.
        const __m256d zero = _mm256_setzero_pd();
        Partial p0 { zero, zero }, p1 { zero, zero }, p2 { zero, zero }, p3 { zero, zero };
        const double* c = b + i;
        for (int j = 0; j < blocks; j += 8)
        {
            // One load of a serves four lags, whose windows into b start one element apart; hence
            // the unaligned loads.
            const __m256d x0 = _mm256_loadu_pd (a + j), x1 = _mm256_loadu_pd (a + j + 4);
            addSquaredDifference (p0, x0, x1, c + j);
            addSquaredDifference (p1, x0, x1, c + j + 1);
            addSquaredDifference (p2, x0, x1, c + j + 2);
            addSquaredDifference (p3, x0, x1, c + j + 3);
        }
        out[i] = finish (p0, a, c, blocks, n, true);
        out[i + 1] = finish (p1, a, c + 1, blocks, n, true);
        out[i + 2] = finish (p2, a, c + 2, blocks, n, true);
        out[i + 3] = finish (p3, a, c + 3, blocks, n, true);
    }
    // The last one to three lags run alone with the same block and tail split, so a lag's rounding
    // does not depend on its place in a group.
    for (; i < count; ++i)
    {
        Partial p { _mm256_setzero_pd(), _mm256_setzero_pd() };
        for (int j = 0; j < blocks; j += 8)
            addSquaredDifference (p, _mm256_loadu_pd (a + j), _mm256_loadu_pd (a + j + 4), b + i + j);
        out[i] = finish (p, a, b + i, blocks, n, true);
    }
}

// AVX-512: one register holds all eight partial sums of a lag.
__attribute__ ((target ("avx512f"))) inline void addSquaredDifference (__m512d& p, __m512d x, const double* b) noexcept
{
    const __m512d d = _mm512_sub_pd (x, _mm512_loadu_pd (b));
    __m512d square = _mm512_mul_pd (d, d);
    // AVX-512 includes fused multiply-add, so the square is held apart from the addition.
    keepApart (square);
    p = _mm512_add_pd (p, square);
}

__attribute__ ((target ("avx512f"))) inline double finish (__m512d p, const double* a, const double* b, int from, int n) noexcept
{
    // Halves through memory: GCC 12's cast and extract intrinsics trip its own uninitialised warning.
    alignas (64) double lanes[8];
    // Lanes 0 to 3 become low and 4 to 7 high, the layout the AVX finish() expects.
    _mm512_store_pd (lanes, p);
    return finish ({ _mm256_load_pd (lanes), _mm256_load_pd (lanes + 4) }, a, b, from, n, true);
}

__attribute__ ((target ("avx512f"))) void sumSquaredDifferencesAvx512 (const double* a, const double* b, int count, int n,
                                                                    double* out) noexcept
{
    const int blocks = n > 0 ? n & ~7 : 0;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m512d p0 = _mm512_setzero_pd(), p1 = p0, p2 = p0, p3 = p0;
        const double* c = b + i;
        for (int j = 0; j < blocks; j += 8)
        {
            const __m512d x = _mm512_loadu_pd (a + j);
            addSquaredDifference (p0, x, c + j);
            addSquaredDifference (p1, x, c + j + 1);
            addSquaredDifference (p2, x, c + j + 2);
            addSquaredDifference (p3, x, c + j + 3);
        }
        out[i] = finish (p0, a, c, blocks, n);
        out[i + 1] = finish (p1, a, c + 1, blocks, n);
        out[i + 2] = finish (p2, a, c + 2, blocks, n);
        out[i + 3] = finish (p3, a, c + 3, blocks, n);
    }
    for (; i < count; ++i)
    {
        __m512d p = _mm512_setzero_pd();
        for (int j = 0; j < blocks; j += 8)
            addSquaredDifference (p, _mm512_loadu_pd (a + j), b + i + j);
        out[i] = finish (p, a, b + i, blocks, n);
    }
}

// out[i] is the sum of a[j] * a[j + lag] for lag = first + i, over the n - lag pairs that fit: for
// 1, 2, 3 and lag 1 that is 2 + 6 = 8. A lag of n or more yields 0.
__attribute__ ((target ("avx"))) void lagProductsAvx (const double* a, int n, int first, int count, double* out) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // Lags first + i .. + 3 run together as far as the shortest has whole blocks of 8; each then
        // finishes its own remaining blocks and tail.
        const int lag = first + i;
        // With n = 18 and lags 0 to 3 the lengths are 18, 17, 16 and 15, so 8 elements are shared;
        // the first three lags then run one more block each, and the last leaves 7 elements to
        // finish().
        const int shared = n - lag - 3 > 0 ? (n - lag - 3) & ~7 : 0;
        const __m256d zero = _mm256_setzero_pd();
        Partial p0 { zero, zero }, p1 { zero, zero }, p2 { zero, zero }, p3 { zero, zero };
        const double* c = a + lag;
        for (int j = 0; j < shared; j += 8)
        {
            const __m256d x0 = _mm256_loadu_pd (a + j), x1 = _mm256_loadu_pd (a + j + 4);
            addProduct (p0, x0, x1, c + j);
            addProduct (p1, x0, x1, c + j + 1);
            addProduct (p2, x0, x1, c + j + 2);
            addProduct (p3, x0, x1, c + j + 3);
        }
        Partial* p[] = { &p0, &p1, &p2, &p3 };
        for (int l = 0; l < 4; ++l)
        {
            const int length = n - lag - l;
            const int blocks = length > 0 ? length & ~7 : 0;
            for (int j = shared; j < blocks; j += 8)
                addProduct (*p[l], _mm256_loadu_pd (a + j), _mm256_loadu_pd (a + j + 4), c + l + j);
            out[i + l] = finish (*p[l], a, c + l, blocks, length, false);
        }
    }
    for (; i < count; ++i)
    {
        const int lag = first + i;
        const int length = n - lag;
        const int blocks = length > 0 ? length & ~7 : 0;
        Partial p { _mm256_setzero_pd(), _mm256_setzero_pd() };
        for (int j = 0; j < blocks; j += 8)
            addProduct (p, _mm256_loadu_pd (a + j), _mm256_loadu_pd (a + j + 4), a + lag + j);
        out[i] = finish (p, a, a + lag, blocks, length, false);
    }
}

struct Features
{
    bool avx = false, avx512 = false;
};

// Until this initialiser has run both flags are false, so a call from an earlier static
// initialiser takes the baseline loop.
const Features features = []
{
    __builtin_cpu_init();
    return Features { __builtin_cpu_supports ("avx") != 0, __builtin_cpu_supports ("avx512f") != 0 };
}();
#endif

// 2 allows AVX-512, 1 stops at AVX and 0 leaves the baseline loops. One value serves the whole
// process, so a change reaches other threads too.
std::atomic<int> levelLimit { 2 };

void widen (const float* in, int count, double* out) noexcept
{
    int k = 0;
#if defined(__SSE2__) || defined(_M_X64)
    for (; k + 4 <= count; k += 4)
    {
        const __m128 v = _mm_loadu_ps (in + k);
        _mm_storeu_pd (out + k, _mm_cvtps_pd (v));
        // movehl brings the upper two floats down, since the conversion reads just the lower two.
        _mm_storeu_pd (out + k + 2, _mm_cvtps_pd (_mm_movehl_ps (v, v)));
    }
#endif
    for (; k < count; ++k)
        out[k] = in[k];
}
} // namespace

void copyFromRing (const float* ring, int64_t mask, int64_t first, int count, double* out) noexcept
{
    // The ring size, mask + 1, must be a power of two, and count may not exceed it because the
    // copy wraps just once. With mask 7, first 14 and count 5, begin is 6 and run is 2: ring[6]
    // and ring[7], then ring[0] to ring[2].
    const auto begin = (int) (first & mask);
    const int run = std::min (count, (int) (mask + 1) - begin);
    widen (ring + begin, run, out);
    if (count > run)
        widen (ring, count - run, out + run);
}

int limitVectorSums (int level) noexcept
{
    // Hands back the old limit so that a caller can restore it.
    return levelLimit.exchange (level);
}

int vectorSumsLimit() noexcept
{
    return levelLimit.load (std::memory_order_relaxed);
}

void sumSquaredDifferences (const double* a, const double* b, int count, int n, double* out) noexcept
{
#if VYR_SUMS_AVX
    // Read once, so both tests below see the same limit even if another thread changes it
    // meanwhile.
    const int limit = levelLimit.load (std::memory_order_relaxed);
    if (features.avx512 && limit >= 2)
        return sumSquaredDifferencesAvx512 (a, b, count, n, out);
    if (features.avx && limit >= 1)
        return sumSquaredDifferencesAvx (a, b, count, n, out);
#endif
    for (int i = 0; i < count; ++i)
        out[i] = sumSquaredDifference (a, b + i, n);
}

void lagProducts (const double* a, int n, int first, int count, double* out) noexcept
{
#if VYR_SUMS_AVX
    // The products have no AVX-512 path, so limits 1 and 2 behave alike here.
    if (features.avx && levelLimit.load (std::memory_order_relaxed) >= 1)
        return lagProductsAvx (a, n, first, count, out);
#endif
    for (int i = 0; i < count; ++i)
        out[i] = dotProduct (a, a + first + i, n - first - i);
}
} // namespace vyr_dsp
