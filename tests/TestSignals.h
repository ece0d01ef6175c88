#pragma once

// Test signals and measurements shared by the test suites.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace vyr_test
{
inline std::vector<float> sine (double freq, double sampleRate, int numSamples, float amplitude = 0.5f, double phase = 0.0)
{
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (phase + juce::MathConstants<double>::twoPi * freq * i / sampleRate);
    return out;
}

inline std::vector<float> whiteNoise (int numSamples, float amplitude = 0.5f, juce::int64 seed = 1)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t) numSamples);
    for (auto& v : out)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

inline std::vector<float> sawtooth (double freq, double sampleRate, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> out ((size_t) numSamples);
    double phase = 0.0;
    for (auto& v : out)
    {
        v = amplitude * (float) (2.0 * phase - 1.0);
        phase += freq / sampleRate;
        phase -= std::floor (phase);
    }
    return out;
}

inline double rms (const float* data, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];
    return numSamples > 0 ? std::sqrt (sum / numSamples) : 0.0;
}

inline double rmsDb (const float* data, int numSamples)
{
    return juce::Decibels::gainToDecibels (rms (data, numSamples), -200.0);
}

/** The lag (0..maxLag) at which `delayed` best matches `reference`, by cross-correlation. */
inline int bestLag (const std::vector<float>& reference, const std::vector<float>& delayed, int maxLag)
{
    int best = 0;
    double bestScore = -1.0e300;
    const int n = (int) std::min (reference.size(), delayed.size());
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (int i = lag; i < n; ++i)
            score += (double) reference[(size_t) (i - lag)] * delayed[(size_t) i];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}
} // namespace vyr_test
