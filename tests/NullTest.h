#pragma once

// Null tests for changes made for speed: the output of the engine as it stands against the output of
// the engine as it stood, on the shared synthetic vocal and on noise.

#include "tests/TestSignals.h"

#include <cmath>
#include <limits>
#include <vector>

namespace vyr_test
{
/** The difference's level relative to the reference's, in dB; -infinity where they agree exactly. */
inline double nullDb (const std::vector<float>& reference, const std::vector<float>& actual)
{
    double diff = 0.0, ref = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        const double d = (double) actual[i] - reference[i];
        diff += d * d;
        ref += (double) reference[i] * reference[i];
    }
    if (diff == 0.0)
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10 (diff / std::max (ref, 1.0e-30));
}

/** About two seconds of a sung "ah" over three notes with vibrato, peaking at `peak`. */
inline std::vector<float> sungPhrase (double sampleRate, float peak = 0.5f)
{
    const auto hz = pitchContour ({ { 57.0, 0.0, 0.6 }, { 60.0, 0.0, 0.7 }, { 64.0, 0.0, 0.7 } }, sampleRate, 30.0);
    return glottalVowel (hz, sampleRate, peak);
}

/** The two signals null tests run: the sung phrase, and white noise of the same length. */
struct NullSignal
{
    const char* name;
    std::vector<float> left, right;
};

inline std::vector<NullSignal> nullSignals (double sampleRate)
{
    auto vocal = sungPhrase (sampleRate);
    auto vocalRight = vocal;
    // The right channel a little later and quieter, so a link or a channel mix-up shows.
    std::rotate (vocalRight.rbegin(), vocalRight.rbegin() + 240, vocalRight.rend());
    for (auto& v : vocalRight)
        v *= 0.7f;
    const int n = (int) vocal.size();
    return { { "vocal", vocal, vocalRight }, { "noise", whiteNoise (n, 0.3f, 3), whiteNoise (n, 0.3f, 4) } };
}
} // namespace vyr_test
