#pragma once

// Null tests for changes made for speed: the output of the engine as it stands against the output of
// the engine as it stood, on the shared synthetic vocal and on noise.

#include "tests/TestSignals.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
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

/** A case's name as a test name: every character but a letter or a digit becomes '_'. */
inline std::string testNameOf (const char* name)
{
    std::string s = name;
    for (auto& ch : s)
        if (! std::isalnum ((unsigned char) ch))
            ch = '_';
    return s;
}

/** One block of a render in blocks, as handed to the engine's caller. */
struct NullBlock
{
    float* const* channels; // each at this block's first sample
    float* const* whole;    // each at the signal's first sample
    int start, length;
    bool secondHalf; // the block starts at or after the signal's middle
    bool halfway;    // the first block of the second half: where the settings change
};

/** Runs both channels of `signal` through `process` (called with each NullBlock, in place) in blocks
    of `blockSize` samples, or of random sizes from 1 to 512 drawn from `seed` where `blockSize` is 0.
    Returns the left output, followed by the right one where `channels` is 2. */
template <typename Process>
std::vector<float> renderInBlocks (NullSignal signal, int channels, int blockSize, int seed, Process&& process)
{
    auto& left = signal.left;
    auto& right = signal.right;
    const int length = (int) left.size();
    juce::Random sizes (seed);
    float* whole[] = { left.data(), right.data() };
    bool switched = false;
    for (int start = 0; start < length;)
    {
        const int n = std::min (length - start, blockSize > 0 ? blockSize : 1 + sizes.nextInt (512));
        float* block[] = { left.data() + start, right.data() + start };
        const bool secondHalf = start >= length / 2;
        const bool halfway = secondHalf && ! switched;
        switched = switched || secondHalf;
        process (NullBlock { block, whole, start, n, secondHalf, halfway });
        start += n;
    }
    if (channels == 2)
        left.insert (left.end(), right.begin(), right.end());
    return std::move (left);
}
} // namespace vyr_test
