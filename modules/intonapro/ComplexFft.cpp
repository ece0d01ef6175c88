#include "modules/intonapro/ComplexFft.h"

#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace mod_intonapro
{
void complexFft (std::vector<std::complex<double>>& data, bool inverse)
{
    const size_t n = data.size();
    if (n < 2)
        return;

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = 6.283185307179586476925286766559 / (double) length * (inverse ? 1.0 : -1.0);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        const size_t half = length / 2;
        // Twiddle outer, blocks inner: every block uses the same power of the step at offset k, so
        // it is computed once per stage by the same recurrence instead of once per block.
        std::complex<double> w (1.0, 0.0);
        for (size_t k = 0; k < half; ++k)
        {
#if defined(__SSE2__) || defined(_M_X64)
            // One complex value per register: v = (xr·wr + -(xi·wi), xi·wr + xr·wi), the same
            // roundings as the written-out product below.
            double* d = reinterpret_cast<double*> (data.data());
            const __m128d wr = _mm_set1_pd (w.real());
            const __m128d wi = _mm_mul_pd (_mm_set1_pd (w.imag()), _mm_set_pd (1.0, -1.0));
            for (size_t i = k; i < n; i += length)
            {
                const __m128d u = _mm_loadu_pd (d + 2 * i);
                const __m128d x = _mm_loadu_pd (d + 2 * (i + half));
                const __m128d swapped = _mm_shuffle_pd (x, x, 1);
                const __m128d v = _mm_add_pd (_mm_mul_pd (x, wr), _mm_mul_pd (swapped, wi));
                _mm_storeu_pd (d + 2 * i, _mm_add_pd (u, v));
                _mm_storeu_pd (d + 2 * (i + half), _mm_sub_pd (u, v));
            }
#else
            for (size_t i = k; i < n; i += length)
            {
                // Written out: std::complex's operator* takes the slow NaN-checking path.
                const auto u = data[i];
                const auto x = data[i + half];
                const std::complex<double> v (x.real() * w.real() - x.imag() * w.imag(),
                                              x.real() * w.imag() + x.imag() * w.real());
                data[i] = u + v;
                data[i + half] = u - v;
            }
#endif
            w = std::complex<double> (w.real() * step.real() - w.imag() * step.imag(),
                                      w.real() * step.imag() + w.imag() * step.real());
        }
    }

    if (inverse)
        for (auto& value : data)
            value /= (double) n;
}
} // namespace mod_intonapro
