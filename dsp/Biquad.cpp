/*
 * Computes low-pass and high-pass coefficients for the section, scaled by a0 so that process needs
 * no division. The sample rate and q must not be zero.
 */
#include "dsp/Biquad.h"

#include <cmath>

namespace vyr_dsp
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

void Biquad::setLowPass (double sampleRate, double frequency, double q) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
    // The feed-forward sum equals 1 + a1 + a2, giving unity gain at zero frequency.
    b0 = b2 = (1.0 - c) / 2.0 / a0;
    b1 = (1.0 - c) / a0;
}

void Biquad::setHighPass (double sampleRate, double frequency, double q) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
    // Here the feed-forward terms sum to zero, so a constant input is removed.
    b0 = b2 = (1.0 + c) / 2.0 / a0;
    b1 = -(1.0 + c) / a0;
}
} // namespace vyr_dsp
