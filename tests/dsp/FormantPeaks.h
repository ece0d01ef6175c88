/*
 * Measures where the energy of a signal stretch lies, in two independent ways. One fits an
 * all-pole model and scans its smooth envelope for the strongest point in each band; the other
 * transforms the stretch and takes a power-weighted mean frequency. Both apply a Hann window and
 * keep no state between calls.
 */
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace intonapro_test
{
/** Formant peak frequencies of a voiced stretch, by autocorrelation LPC of the pre-emphasised,
    Hann-windowed signal: the envelope maximum inside each band. Independent of the tuner's code. */
inline std::vector<double> formantPeaks (const float* data, int length, double sampleRate, int order,
                                         const std::vector<std::pair<double, double>>& bands)
{
    std::vector<double> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double previous = i > 0 ? data[i - 1] : 0.0;
        const double w = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * (i + 0.5) / length);
        x[(size_t) i] = (data[i] - 0.97 * previous) * w;
    }
    std::vector<double> r ((size_t) order + 1, 0.0);
    for (int k = 0; k <= order; ++k)
        for (int i = k; i < length; ++i)
            r[(size_t) k] += x[(size_t) i] * x[(size_t) (i - k)];
    // A tiny lift of lag 0 keeps the error e above zero when the signal is almost perfectly
    // predictable.
    r[0] *= 1.0 + 1e-9;

    std::vector<double> a ((size_t) order + 1, 0.0), previous;
    a[0] = 1.0;
    double e = r[0];
    // Levinson recursion: each pass raises the model order by one. With r = 1, 0.9 the first pass
    // gives k = -0.9 and e = 0.19. Silence has e = 0, so the loop is skipped and the model stays
    // flat.
    for (int i = 1; i <= order && e > 0.0; ++i)
    {
        double acc = r[(size_t) i];
        for (int j = 1; j < i; ++j)
            acc += a[(size_t) j] * r[(size_t) (i - j)];
        const double k = -acc / e;
        // The update reads coefficients from both ends, so it needs the values from before this
        // pass.
        previous = a;
        for (int j = 1; j < i; ++j)
            a[(size_t) j] = previous[(size_t) j] + k * previous[(size_t) (i - j)];
        a[(size_t) i] = k;
        e *= 1.0 - k * k;
    }

    auto envelope = [&] (double hz)
    {
        std::complex<double> sum = 0.0;
        for (int j = 0; j <= order; ++j)
            sum += a[(size_t) j] * std::polar (1.0, -2.0 * 3.14159265358979323846 * hz * j / sampleRate);
        return 1.0 / std::norm (sum);
    };

    std::vector<double> peaks;
    for (const auto& band : bands)
    {
        // Only a strictly larger value replaces the best, so a flat envelope yields the lower band
        // edge. The result is accurate to the 2 Hz step.
        double bestHz = band.first, best = -1.0;
        for (double hz = band.first; hz <= band.second; hz += 2.0)
        {
            const double v = envelope (hz);
            if (v > best)
            {
                best = v;
                bestHz = hz;
            }
        }
        peaks.push_back (bestHz);
    }
    return peaks;
}
} // namespace intonapro_test

#include "dsp/Fft.h"

namespace intonapro_test
{
/** Power-weighted mean frequency between lo and hi Hz of a Hann-windowed stretch (length a power of two). */
inline double spectralCentroid (const float* data, int length, double sampleRate, double lo, double hi)
{
    std::vector<std::complex<double>> bins ((size_t) length);
    for (int i = 0; i < length; ++i)
        bins[(size_t) i] = data[i] * (0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * (i + 0.5) / length));
    // Rounds up to the exponent, 14 for 16384. Another length would make the transform larger than
    // the buffers.
    int order = 0;
    while ((1 << order) < length)
        ++order;
    const auto windowed = bins;
    vyr_dsp::Fft<double> (order).forward (windowed.data(), bins.data());
    double sum = 0.0, weighted = 0.0;
    // Skips DC and the mirrored upper half. At 48 kHz and 16384 points a bin is 2.93 Hz wide, so
    // 200 to 4000 Hz covers bins 69 to 1365.
    for (int k = 1; k < length / 2; ++k)
    {
        const double hz = k * sampleRate / length;
        if (hz < lo || hz > hi)
            continue;
        const double p = std::norm (bins[(size_t) k]);
        sum += p;
        weighted += p * hz;
    }
    // An empty band or silence gives 0 instead of dividing by zero.
    return sum > 0.0 ? weighted / sum : 0.0;
}
} // namespace intonapro_test
