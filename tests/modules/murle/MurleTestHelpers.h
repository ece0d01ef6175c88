#pragma once

// Signals for the noise suppressor's tests: pink noise, and a synthetic sung vowel with pauses
// over pink and white noise and a mains hum at known levels.

#include "modules/murle/MurleEngine.h"
#include "tests/TestSignals.h"

#include <vector>

namespace murle_test
{
/** Pink-ish noise (Kellet's filter on white noise) scaled to the given RMS. */
inline std::vector<float> pinkNoise (int numSamples, float rms, juce::int64 seed = 7)
{
    const auto white = vyr_test::whiteNoise (numSamples, 1.0f, seed);
    std::vector<float> out ((size_t) numSamples);
    double b0 = 0, b1 = 0, b2 = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double w = white[i];
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        out[i] = (float) (b0 + b1 + b2 + w * 0.1848);
    }
    const double r = vyr_test::rms (out.data(), numSamples);
    for (auto& v : out)
        v = (float) (v * rms / r);
    return out;
}

/** A voice track: `voice` holds the clean vowel (zero in pauses), `mix` the vowel plus noise.
    The first `leadSeconds` are noise only; then 0.8 s of vowel and 0.7 s of pause alternate. */
struct NoisyVoice
{
    std::vector<float> voice, mix;
    std::vector<bool> voiced;
};

inline NoisyVoice noisyVoice (double rate, double seconds, float voiceRms, float noiseRms, float humRms,
                              double leadSeconds = 1.0)
{
    const int n = (int) (seconds * rate);
    NoisyVoice v;
    auto vowel = vyr_test::glottalVowel (vyr_test::steadyPitch (210.0, rate, seconds), rate, 0.5f);
    const double vowelRms = vyr_test::rms (vowel.data(), n);
    v.voice.assign ((size_t) n, 0.0f);
    v.voiced.assign ((size_t) n, false);
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate - leadSeconds;
        const bool on = t >= 0.0 && std::fmod (t, 1.5) < 0.8;
        v.voiced[(size_t) i] = on;
        v.voice[(size_t) i] = on ? (float) (vowel[(size_t) i] * voiceRms / vowelRms) : 0.0f;
    }
    const auto pink = pinkNoise (n, noiseRms * 0.8f, 11);
    const auto white = vyr_test::whiteNoise (n, 1.0f, 12);
    const double whiteRms = vyr_test::rms (white.data(), n);
    const auto hum = vyr_test::sine (50.0, rate, n, humRms * 1.41421356f);
    v.mix.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        v.mix[(size_t) i] = v.voice[(size_t) i] + pink[(size_t) i]
                            + (float) (white[(size_t) i] * noiseRms * 0.6 / whiteRms) + hum[(size_t) i];
    return v;
}

/** Runs a mono signal through the engine in blocks; returns the output. */
inline std::vector<float> run (mod_murle::MurleEngine& engine, const std::vector<float>& input, int blockSize = 512)
{
    std::vector<float> out (input);
    for (size_t start = 0; start < out.size(); start += (size_t) blockSize)
    {
        float* ch[1] = { out.data() + start };
        engine.process (ch, 1, (int) std::min ((size_t) blockSize, out.size() - start));
    }
    return out;
}
} // namespace murle_test
