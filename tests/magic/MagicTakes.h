#pragma once

// Synthetic takes for MAGIC: a sung vowel in phrases with pauses over room noise, sibilant
// bursts, a spoken-rhythm line with wide pitch jumps, a dense take with little dynamics.

#include "tests/TestSignals.h"

#include <cmath>
#include <vector>

namespace magic_test
{
/** Phrases of the sung vowel (notes held `noteSeconds`) separated by pauses, over white noise at
    noiseDb (dB of its mean square), with an optional "s" burst at every phrase end. */
inline std::vector<float> sungTake (const std::vector<double>& notes, double seconds, double rate, float noiseDb = -70.0f,
                                    bool sibilants = false, double noteSeconds = 0.4, double pauseSeconds = 0.5)
{
    std::vector<vyr_test::SungNote> sung;
    for (double n : notes)
        sung.push_back ({ n, 0.0, noteSeconds });
    const auto phrase = vyr_test::glottalVowel (vyr_test::pitchContour (sung, rate, 12.0, 5.5, 0.0), rate, 0.4f);
    const auto pause = (size_t) (pauseSeconds * rate);
    std::vector<float> out;
    while ((double) out.size() < seconds * rate)
    {
        out.insert (out.end(), phrase.begin(), phrase.end());
        out.insert (out.end(), pause, 0.0f);
    }
    out.resize ((size_t) (seconds * rate));

    // White noise of mean square 10^(noiseDb/10): uniform in +-a has mean square a^2 / 3.
    const float a = std::sqrt (3.0f * std::pow (10.0f, noiseDb / 10.0f));
    const auto noise = vyr_test::whiteNoise ((int) out.size(), 1.0f, 11);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] += a * noise[i];

    if (sibilants)
    {
        const auto hiss = vyr_test::whiteNoise ((int) out.size(), 1.0f, 5);
        const size_t period = phrase.size() + pause, length = (size_t) (0.15 * rate);
        for (size_t start = phrase.size() - length; start + length < out.size(); start += period)
            for (size_t i = 1; i < length; ++i)
                out[start + i] += 0.35f * (hiss[start + i] - hiss[start + i - 1]) * (float) std::sin (3.14159265 * (double) i / (double) length);
    }
    return out;
}

/** Syllables of speech: short voiced bits whose pitch slides by several semitones within each
    syllable and jumps between them, with gaps. */
inline std::vector<float> spokenTake (double seconds, double rate)
{
    const double starts[] = { 50, 55, 47, 53, 58, 49, 54, 46, 57, 51 };
    std::vector<double> hz;
    for (double start : starts)
        for (int i = 0; i < (int) (0.14 * rate); ++i)
        {
            const double slide = -5.0 * i / (0.14 * rate); // speech falls through a syllable
            hz.push_back (440.0 * std::pow (2.0, (start + slide - 69.0) / 12.0));
        }
    const auto line = vyr_test::glottalVowel (hz, rate, 0.4f);
    std::vector<float> out;
    while ((double) out.size() < seconds * rate)
    {
        out.insert (out.end(), line.begin(), line.end());
        out.insert (out.end(), (size_t) (0.25 * rate), 0.0f);
    }
    out.resize ((size_t) (seconds * rate));
    return out;
}
} // namespace magic_test
