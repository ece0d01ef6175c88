#pragma once

// Signals and a block runner for the leveler tests. Levels are given as the rider measures them:
// the power of the signal after its 100 Hz high-pass, in dB.

#include "modules/levra/Rider.h"
#include "tests/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace levra_test
{
constexpr double fs = 48000.0;

inline int samples (double seconds) { return (int) std::lround (seconds * fs); }

/** Gain of the rider's high-pass at hz. */
inline double highPassGain (double hz)
{
    const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * 100.0 / fs);
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / fs);
    return std::abs (a * (1.0 - z) / (1.0 - a * z));
}

/** A 300 Hz tone (voiced to the detector) that the rider measures at levelDb. */
inline std::vector<float> tone (double seconds, double levelDb, double hz = 300.0)
{
    const auto amplitude = std::sqrt (2.0) * std::pow (10.0, levelDb / 20.0) / highPassGain (hz);
    return vyr_test::sine (hz, fs, samples (seconds), (float) amplitude);
}

/** White noise (a breath to the detector: little of it lies in 100..900 Hz) at about levelDb. */
inline std::vector<float> breath (double seconds, double levelDb, juce::int64 seed = 7)
{
    // Uniform noise of peak A has power A^2 / 3; the high-pass takes almost nothing of white noise.
    const auto amplitude = std::sqrt (3.0) * std::pow (10.0, levelDb / 20.0);
    return vyr_test::whiteNoise (samples (seconds), (float) amplitude, seed);
}

inline std::vector<float> silence (double seconds) { return std::vector<float> ((size_t) samples (seconds), 0.0f); }

inline std::vector<float> join (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

/** What a run left: the output (channel 0) and the published values after every block. */
struct Ride
{
    std::vector<float> out;
    std::vector<float> gainDb, targetDb, levelDb;
    int block = 0;

    /** The published gain after the block that holds the sample at t seconds. */
    float gainAt (double t) const { return gainDb[(size_t) std::min ((int) gainDb.size() - 1, samples (t) / block)]; }
    float targetAt (double t) const { return targetDb[(size_t) std::min ((int) targetDb.size() - 1, samples (t) / block)]; }
};

/** Runs a mono vocal (optionally a mono sidechain) through the rider in blocks of blockSize. */
inline Ride ride (mod_levra::RiderState& rider, const std::vector<float>& vocal, int blockSize,
                  const std::vector<float>* sidechain = nullptr)
{
    Ride r;
    r.block = blockSize;
    r.out = vocal;
    for (size_t start = 0; start < vocal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, vocal.size() - start);
        float* channels[] = { r.out.data() + start };
        const float* sc[] = { sidechain != nullptr ? sidechain->data() + start : nullptr };
        rider.process (channels, 1, n, sidechain != nullptr ? sc : nullptr, sidechain != nullptr ? 1 : 0);
        r.gainDb.push_back (rider.riderGainDb.load());
        r.targetDb.push_back (rider.effectiveTargetDb.load());
        r.levelDb.push_back (rider.vocalLevelDb.load());
    }
    return r;
}

inline double rmsDb (const std::vector<float>& x, double from, double to)
{
    const int a = samples (from), b = std::min ((int) x.size(), samples (to));
    return vyr_test::rmsDb (x.data() + a, b - a);
}
} // namespace levra_test
