#pragma once

namespace vyr_dsp
{
/** One second-order IIR section in double precision, transposed direct form II.
    Coefficients are stored already divided by a0; a default section is the identity. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0; ///< feed-forward coefficients
    double a1 = 0.0, a2 = 0.0;           ///< feedback coefficients
    double z1 = 0.0, z2 = 0.0;           ///< state

    /** RBJ low-pass; leaves the state alone. */
    void setLowPass (double sampleRate, double frequency, double q) noexcept;
    /** RBJ high-pass; leaves the state alone. */
    void setHighPass (double sampleRate, double frequency, double q) noexcept;

    /** Filters one sample. */
    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /** Clears the state, keeps the coefficients. */
    void clearState() noexcept { z1 = z2 = 0.0; }
};
} // namespace vyr_dsp
