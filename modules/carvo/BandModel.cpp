/*
 * Turns one band's settings into a cascade of filter stages and predicts the cascade's magnitude.
 * The type and slope decide the number of stages; designStage starts from identityStage, which
 * supplies the tuned g, and sets the damping k and the mix of input, band-pass and low-pass for
 * the requested stage. bandMagnitude multiplies the stages' responses at one warped frequency. The
 * functions keep no state between calls, so a result depends on the arguments alone.
 */
#include "modules/carvo/BandModel.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace mod_carvo
{
namespace
{
constexpr double pi = 3.14159265358979323846;

float clampF (float v, float lo, float hi) noexcept { return std::min (hi, std::max (lo, v)); }
} // namespace

int slopeDbPerOct (int slopeIndex) noexcept
{
    static constexpr int table[] = { 6, 12, 18, 24, 36, 48, 72, 96 };
    return table[std::min (7, std::max (0, slopeIndex))];
}

int filterOrder (const BandState::Band& band) noexcept
{
    // Index 5 is 48 dB/oct, order 8, which already takes the full 8 band-pass stages.
    const int index = band.type == bandPass ? std::min (band.slopeIndex, 5) : band.slopeIndex;
    return slopeDbPerOct (index) / 6;
}

int stageCount (const BandState::Band& band) noexcept
{
    switch (band.type)
    {
        case lowShelf:
        case highShelf:
        case lowCut:
        case highCut:
        case tiltShelf:
            // One stage per pole pair, plus a first-order stage for an odd order: 18 dB/oct is
            // order 3 and takes (3 + 1) / 2 = 2.
            return (filterOrder (band) + 1) / 2;
        case bandPass:
            return std::min (filterOrder (band), maxStages);
        default:
            return 1;
    }
}

int effectivePlacement (const BandState::Band& band, int msMode) noexcept
{
    if (band.stereo == placeStereo)
    {
        if (msMode == 1)
            return placeMid;
        if (msMode == 2)
            return placeSide;
    }
    return std::min (4, std::max (0, band.stereo));
}

bool isGainType (int type) noexcept
{
    return type == bell || type == lowShelf || type == highShelf || type == tiltShelf;
}

FilterStage identityStage (const BandState::Band& band, double sampleRate) noexcept
{
    const float fs = (float) sampleRate;
    // The upper limit keeps tan below its pole at half the sample rate, where g would blow up.
    const float f = clampF (band.freqHz, 10.0f, 0.49f * fs);
    FilterStage st;
    st.g = std::tan ((float) pi * f / fs);
    return st;
}

FilterStage designStage (const BandState::Band& band, double sampleRate, int stageIndex, float gainDb) noexcept
{
    FilterStage st = identityStage (band, sampleRate);
    // A stage past the last one passes its input through, so a caller may fill all maxStages slots
    // without asking for the count.
    if (! band.active || stageIndex < 0 || stageIndex >= stageCount (band))
        return st;

    const float Q = clampF (band.q, 0.1f, 30.0f);
    switch (band.type)
    {
        case bell:
        {
            // At the centre the gain is 1 + m1 / k = A * A: 12 dB gives A = 1.995 and a peak of
            // 3.98.
            const float A = std::pow (10.0f, gainDb / 40.0f);
            st.k = 1.0f / (Q * A);
            st.m1 = st.k * (A * A - 1.0f);
            return st;
        }
        case notch:
            st.k = 1.0f / Q;
            st.m1 = -st.k;
            return st;
        case bandPass:
        {
            const int n = stageCount (band);
            // Equal stages in series narrow the band, so each is made wider to compensate: Q = 2
            // with 2 stages gives w = 1.287.
            const float w = Q * std::sqrt (std::pow (2.0f, 1.0f / (float) n) - 1.0f);
            st.k = 1.0f / std::max (w, 0.05f);
            st.m0 = 0.0f;
            st.m1 = st.k;
            return st;
        }
        default:
            break;
    }

    // Shelves, cuts and tilt: Butterworth sections of order N, the last pole pair taking Q.
    const int N = filterOrder (band);
    const bool odd = (N % 2) != 0;
    if (odd && stageIndex == 0)
    {
        st.firstOrder = true;
        st.k = 0.0f;
        // The first-order stage carries 1/N of the gain in dB and a pole pair 2/N: 12 dB at order
        // 3 splits into 4 and 8.
        const float w = std::pow (10.0f, gainDb / (20.0f * (float) N));
        const float rw = std::sqrt (w);
        switch (band.type)
        {
            // Shifting g by the root of the gain puts half of the stage's dB at the band
            // frequency.
            case lowShelf:  st.g /= rw; st.m2 = w - 1.0f; break;
            case highShelf: st.g *= rw; st.m0 = w; st.m2 = 1.0f - w; break;
            case lowCut:    st.m2 = -1.0f; break;
            case highCut:   st.m0 = 0.0f; st.m2 = 1.0f; break;
            case tiltShelf: st.g *= rw; st.m0 = rw; st.m2 = (1.0f - w) / rw; break;
            default: break;
        }
        return st;
    }

    const int i = stageIndex - (N % 2);
    const float theta = odd ? (float) pi * (float) (i + 1) / (float) N
                            : (float) pi * (float) (2 * i + 1) / (float) (2 * N);
    float Qs = 1.0f / (2.0f * std::cos (theta));
    // Q = 0.7071 keeps the Butterworth shape. At order 4 the pairs have Qs of 0.541 and 1.307, and
    // the second one follows the band's Q.
    if (i == N / 2 - 1)
        Qs *= Q / 0.7071f;

    if (band.type == lowCut || band.type == highCut)
    {
        Qs = clampF (Qs, 0.3f, 20.0f);
        st.k = 1.0f / Qs;
        if (band.type == lowCut)
        {
            st.m1 = -st.k;
            st.m2 = -1.0f;
        }
        else
        {
            st.m0 = 0.0f;
            st.m1 = 0.0f;
            st.m2 = 1.0f;
        }
        return st;
    }

    const float B = std::pow (10.0f, gainDb / (20.0f * (float) N));
    const float rB = std::sqrt (B);
    Qs = clampF (Qs, 0.1f, 30.0f);
    st.k = 1.0f / Qs;
    switch (band.type)
    {
        case lowShelf:
            st.g /= rB;
            st.m1 = (B - 1.0f) * st.k;
            st.m2 = B * B - 1.0f;
            break;
        case highShelf:
            st.g *= rB;
            st.m0 = B * B;
            st.m1 = (1.0f - B) * st.k * B;
            st.m2 = 1.0f - B * B;
            break;
        case tiltShelf:
            st.g *= rB;
            // Lows end at m0 + m2 = 1 / B and highs at B, so a 6 dB tilt at order 2 is -3 dB below
            // and +3 dB above.
            st.m0 = B;
            st.m1 = (1.0f - B) * st.k;
            st.m2 = (1.0f - B * B) / B;
            break;
        default:
            break;
    }
    return st;
}

double stageMagnitude (const FilterStage& st, double w) noexcept
{
    const double P = w / (double) st.g;
    using C = std::complex<double>;
    if (st.firstOrder)
        return std::abs ((double) st.m0 + (double) st.m2 / C (1.0, P));

    // P is 1 at the corner. The low-pass output is 1 / den and the band-pass jP / den, so both
    // share one division.
    const C num ((double) st.m2, (double) st.m1 * P);
    const C den (1.0 - P * P, (double) st.k * P);
    return std::abs ((double) st.m0 + num / den);
}

double magnitudeWarp (double sampleRate, double frequencyHz) noexcept
{
    const double f = std::min (0.4999 * sampleRate, std::max (1.0, frequencyHz));
    return std::tan (pi * f / sampleRate);
}

double bandMagnitude (const BandState::Band& band, double sampleRate, double frequencyHz, float gainDb) noexcept
{
    if (! band.active)
        return 1.0;

    const double w = magnitudeWarp (sampleRate, frequencyHz);
    double product = 1.0;
    const int count = stageCount (band);
    for (int s = 0; s < count; ++s)
        product *= stageMagnitude (designStage (band, sampleRate, s, gainDb), w);
    return product;
}
} // namespace mod_carvo
