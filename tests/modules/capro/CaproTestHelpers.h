#pragma once

// Signals and measurements of the limiter tests: a sung phrase, an engine runner, a 4x true-peak
// meter and a loudness reference built from the published 48 kHz K-weighting coefficients.

#include "modules/capro/CaproEngine.h"
#include "tests/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace capro_test
{
using mod_capro::CaproEngine;

inline double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
inline double gainToDb (double g) { return 20.0 * std::log10 (std::max (g, 1e-12)); }

/** A sung phrase with onsets: notes with vibrato through formants, each note with a sharp
    attack and a decay, peak normalised to `peak`. */
inline std::vector<float> sungPhrase (double sampleRate, double seconds, float peak = 0.5f)
{
    std::vector<vyr_test::SungNote> notes;
    const double pattern[] = { 57, 60, 64, 62, 59, 65, 64, 60 };
    for (double t = 0.0; t < seconds; t += 0.4)
        notes.push_back ({ pattern[(int) (t / 0.4) % 8], 0.0, 0.4 });
    auto hz = vyr_test::pitchContour (notes, sampleRate, 30.0, 5.5, 0.0, 0.02);
    hz.resize ((size_t) std::lround (seconds * sampleRate), hz.back());
    auto voice = vyr_test::glottalVowel (hz, sampleRate, 1.0f);
    const int noteLength = (int) std::lround (0.4 * sampleRate);
    float largest = 1e-9f;
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const double t = (double) ((int) i % noteLength) / sampleRate;
        const double env = std::min (1.0, t / 0.004) * std::exp (-t * 3.0);
        voice[i] = (float) (voice[i] * env);
        largest = std::max (largest, std::abs (voice[i]));
    }
    for (auto& v : voice)
        v *= peak / largest;
    return voice;
}

/** Runs the engine over a stereo pair in blocks of `block` samples (in place on copies). */
struct Stereo
{
    std::vector<float> left, right;
};

inline Stereo run (CaproEngine& engine, std::vector<float> left, std::vector<float> right, int block = 512)
{
    for (size_t start = 0; start < left.size(); start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, left.size() - start);
        float* ptrs[2] = { left.data() + start, right.data() + start };
        engine.process (ptrs, 2, n);
    }
    return { std::move (left), std::move (right) };
}

inline std::vector<float> runMono (CaproEngine& engine, std::vector<float> x, int block = 512)
{
    for (size_t start = 0; start < x.size(); start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, x.size() - start);
        float* ptrs[2] = { x.data() + start, nullptr };
        engine.process (ptrs, 1, n);
    }
    return x;
}

inline float samplePeak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

/** Peak of the signal reconstructed at 4x the rate: a 97-tap-per-phase Kaiser-windowed sinc
    (a far longer and steeper interpolator than a real-time estimator uses). The 48 samples at
    each end are left out, where a cut-off signal would ring. */
inline double truePeak4x (const std::vector<float>& x)
{
    constexpr int half = 48;
    const double beta = 8.6;
    auto bessel0 = [] (double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 30; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    double taps[3][2 * half + 1];
    for (int p = 0; p < 3; ++p)
    {
        const double f = (p + 1) * 0.25;
        for (int j = -half; j <= half; ++j)
        {
            const double h = j - f;
            const double r = h / (half + 1.0);
            const double w = std::abs (r) < 1.0 ? bessel0 (beta * std::sqrt (1.0 - r * r)) / bessel0 (beta) : 0.0;
            const double sinc = std::abs (h) < 1e-12 ? 1.0 : std::sin (juce::MathConstants<double>::pi * h) / (juce::MathConstants<double>::pi * h);
            taps[p][j + half] = w * sinc;
        }
    }
    double peak = 0.0;
    const int n = (int) x.size();
    for (int i = half; i + half < n; ++i)
        peak = std::max (peak, (double) std::abs (x[(size_t) i]));
    for (int i = half; i + 1 + half < n; ++i)
        for (int p = 0; p < 3; ++p)
        {
            double y = 0.0;
            for (int j = -half; j <= half; ++j)
            {
                const int k = i + 1 + j; // value between i and i + 1 at fraction f
                if (k >= 0 && k < n)
                    y += taps[p][j + half] * x[(size_t) k];
            }
            peak = std::max (peak, std::abs (y));
        }
    return peak;
}

/** Direct-form biquad with the coefficients as published for 48 kHz. */
struct RefBiquad
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

inline RefBiquad referenceShelf48k() { return { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 }; }
inline RefBiquad referenceHighPass48k() { return { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 }; }

/** Ungated loudness of the last `seconds` of a stereo pair at 48 kHz, from the published filters. */
inline double referenceLoudness (const Stereo& s, double seconds)
{
    const std::vector<float>* channels[2] = { &s.left, &s.right };
    const size_t n = s.left.size();
    const size_t first = n - (size_t) std::lround (seconds * 48000.0);
    double energy = 0.0;
    for (auto* ch : channels)
    {
        auto shelf = referenceShelf48k();
        auto hp = referenceHighPass48k();
        for (size_t i = 0; i < n; ++i)
        {
            const double y = hp.process (shelf.process ((*ch)[i]));
            if (i >= first)
                energy += y * y;
        }
    }
    return 10.0 * std::log10 (energy / (double) (n - first)) - 0.691;
}

/** Pink noise by the Voss-McCartney method over 16 rows, scaled to the given RMS. */
inline std::vector<float> pinkNoise (int numSamples, double rms, juce::int64 seed)
{
    juce::Random random (seed);
    double rows[16] = {};
    double running = 0.0;
    std::vector<double> raw ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const int counter = i + 1;
        int row = 0;
        while (row < 15 && ((counter >> row) & 1) == 0)
            ++row;
        running -= rows[row];
        rows[row] = random.nextDouble() * 2.0 - 1.0;
        running += rows[row];
        raw[(size_t) i] = running + random.nextDouble() * 2.0 - 1.0;
    }
    double sum = 0.0, mean = 0.0;
    for (auto v : raw)
        mean += v;
    mean /= numSamples;
    for (auto& v : raw)
    {
        v -= mean;
        sum += v * v;
    }
    const double scale = rms / std::sqrt (sum / numSamples);
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = (float) (raw[(size_t) i] * scale);
    return out;
}
} // namespace capro_test
