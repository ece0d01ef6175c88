#pragma once

#include "modules/nimbra/NimbraEngine.h"
#include "tests/TestSignals.h"

#include <vector>

namespace nimbra_test
{
/** Two channels of samples. */
struct Stereo
{
    std::vector<float> left, right;

    static Stereo same (const std::vector<float>& v) { return { v, v }; }
    static Stereo sideOnly (const std::vector<float>& v)
    {
        Stereo s { v, v };
        for (auto& r : s.right)
            r = -r;
        return s;
    }
    int size() const { return (int) left.size(); }
};

/** Parameters with the guard and silk out of the way, so the boosts sit at their full values. */
inline mod_nimbra::NimbraParameters fullBoosts (float presence, float air, bool stereo = false)
{
    mod_nimbra::NimbraParameters p;
    p.presence = presence;
    p.air = air;
    p.silk = 0.0f;
    p.clean = 0.0f;
    p.stereo = stereo ? 1.0f : 0.0f;
    return p;
}

/** Runs the signal through the engine in place, in blocks of blockSize (two-channel processing). */
inline void run (mod_nimbra::NimbraEngine& engine, Stereo& s, const mod_nimbra::NimbraParameters& p, int blockSize = 512)
{
    for (int start = 0; start < s.size(); start += blockSize)
    {
        const int n = std::min (blockSize, s.size() - start);
        float* channels[] = { s.left.data() + start, s.right.data() + start };
        engine.process (channels, 2, n, 2, 2, p);
    }
}

/** Output over input level of the last `tail` samples, dB. */
inline double gainDb (const std::vector<float>& in, const std::vector<float>& out, int tail)
{
    const auto start = (int) in.size() - tail;
    return vyr_test::rmsDb (out.data() + start, tail) - vyr_test::rmsDb (in.data() + start, tail);
}

/** A sung vowel at 220 Hz with a little breath noise: the vocal of the display and bench runs. */
inline std::vector<float> breathyVowel (double sampleRate, double seconds, float peak = 0.4f)
{
    const auto n = (int) (sampleRate * seconds);
    auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, sampleRate, seconds), sampleRate, peak);
    const auto noise = vyr_test::whiteNoise (n, 0.01f, 11);
    v.resize ((size_t) n, 0.0f);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] += noise[i];
    return v;
}
} // namespace nimbra_test
