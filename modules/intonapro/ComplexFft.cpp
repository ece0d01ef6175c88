#include "modules/intonapro/ComplexFft.h"

#include <cmath>
#include <utility>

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
        for (size_t i = 0; i < n; i += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < half; ++k)
            {
                // Written out: std::complex's operator* takes the slow NaN-checking path.
                const auto u = data[i + k];
                const auto x = data[i + k + half];
                const std::complex<double> v (x.real() * w.real() - x.imag() * w.imag(),
                                              x.real() * w.imag() + x.imag() * w.real());
                data[i + k] = u + v;
                data[i + k + half] = u - v;
                w = std::complex<double> (w.real() * step.real() - w.imag() * step.imag(),
                                          w.real() * step.imag() + w.imag() * step.real());
            }
        }
    }

    if (inverse)
        for (auto& value : data)
            value /= (double) n;
}
} // namespace mod_intonapro
