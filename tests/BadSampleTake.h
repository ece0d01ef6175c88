#pragma once

// The take of the bad-sample tests: a sung line, and the same line with a NaN at 1.0 s and an
// infinity at 1.5 s (or two huge finite samples), as a broken plug-in before us might hand it on.

#include "tests/TestSignals.h"

#include <limits>

namespace vyr_test
{
constexpr double badTakeRate = 48000.0;
constexpr double lastBadSampleAt = 1.5;

inline int badTakeSample (double seconds) { return (int) std::lround (seconds * badTakeRate); }

/** A gliding, vibrato voice of 5.5 s with a syllable-rate swell. */
inline std::vector<float> cleanTake()
{
    const auto hz = pitchContour ({ { 62.0, 0.0, 0.8 }, { 66.0, -20.0, 0.7 }, { 69.0, 15.0, 0.9 }, { 67.0, 0.0, 0.8 },
                                    { 64.0, 10.0, 0.9 }, { 62.0, 0.0, 1.4 } },
                                  badTakeRate, 25.0);
    auto voice = glottalVowel (hz, badTakeRate, 0.5f);
    const double swell = juce::MathConstants<double>::twoPi * 3.0 / badTakeRate;
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] *= (float) (0.65 + 0.35 * std::sin (swell * (double) i));
    return voice;
}

inline std::vector<float> damagedTake()
{
    auto take = cleanTake();
    take[(size_t) badTakeSample (1.0)] = std::numeric_limits<float>::quiet_NaN();
    take[(size_t) badTakeSample (lastBadSampleAt)] = std::numeric_limits<float>::infinity();
    return take;
}

/** The clean take with a sample near each end of the float range at the same two places: finite,
    but squared in a detector or raised by a filter it overflows. */
inline std::vector<float> overflowingTake()
{
    auto take = cleanTake();
    take[(size_t) badTakeSample (1.0)] = 3.0e38f;
    take[(size_t) badTakeSample (lastBadSampleAt)] = -3.0e38f;
    return take;
}

/** Level in dB of v over [from, from + length). */
inline double levelDbOver (const std::vector<float>& v, int from, int length)
{
    double sum = 0.0;
    for (int i = from; i < from + length; ++i)
        sum += (double) v[(size_t) i] * v[(size_t) i];
    return 10.0 * std::log10 (sum / length + 1e-12);
}
} // namespace vyr_test
