#pragma once

#include <complex>
#include <vector>

namespace mod_intonapro
{
/** In-place radix-2 complex FFT; data.size() must be a power of two.
    The forward transform is unscaled, the inverse divides by the size. */
void complexFft (std::vector<std::complex<double>>& data, bool inverse);
} // namespace mod_intonapro
