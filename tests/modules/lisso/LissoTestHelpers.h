#pragma once

#include "modules/lisso/LissoEngine.h"
#include "tests/TestSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace lisso_test
{
/** White noise shaped to 5..10 kHz (two high-pass and two low-pass sections), scaled to an RMS. */
inline std::vector<float> sibilantNoise (int numSamples, double sampleRate, float targetRms, juce::int64 seed = 5)
{
    auto v = vyr_test::whiteNoise (numSamples + 4096, 0.5f, seed);
    juce::IIRFilter filters[4];
    filters[0].setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 5000.0));
    filters[1].setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 5000.0));
    filters[2].setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 10000.0));
    filters[3].setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 10000.0));
    for (auto& f : filters)
        f.processSamples (v.data(), (int) v.size());
    v.erase (v.begin(), v.begin() + 4096); // the filters' start
    const auto scale = (float) (targetRms / vyr_test::rms (v.data(), numSamples));
    for (auto& s : v)
        s *= scale;
    return v;
}

/** A sung line with sibilants: vowels at 200 Hz and noise bursts shaped to 5..10 kHz between them
    (each a held "s" with short ramps, about as loud as the vowel, as a harsh one is). */
struct SibilantVoice
{
    std::vector<float> samples;
    std::vector<std::pair<int, int>> vowels, sibilants; // [start, end) of each part
};

inline SibilantVoice sibilantVoice (double sampleRate, int phrases = 4, float sibilantRms = 0.2f)
{
    SibilantVoice voice;
    const int vowel = (int) (0.40 * sampleRate), burst = (int) (0.15 * sampleRate);
    const auto sung = vyr_test::glottalVowel (vyr_test::steadyPitch (200.0, sampleRate, 0.5), sampleRate, 0.4f);
    for (int p = 0; p < phrases; ++p)
    {
        const int start = (int) voice.samples.size();
        voice.samples.insert (voice.samples.end(), sung.begin() + (int) (0.1 * sampleRate),
                              sung.begin() + (int) (0.1 * sampleRate) + vowel);
        voice.vowels.push_back ({ start, start + vowel });

        // 15 ms raised-cosine ramps around a held "sss".
        auto s = sibilantNoise (burst, sampleRate, sibilantRms, 20 + p);
        const int ramp = (int) (0.015 * sampleRate);
        for (int i = 0; i < ramp; ++i)
        {
            const auto g = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / ramp));
            s[(size_t) i] *= g;
            s[(size_t) (burst - 1 - i)] *= g;
        }
        const int sStart = (int) voice.samples.size();
        voice.samples.insert (voice.samples.end(), s.begin(), s.begin() + burst);
        voice.sibilants.push_back ({ sStart, sStart + burst });
    }
    return voice;
}

/** Mean power in dB of the band lo..hi Hz over data[start, end), Hann-windowed 1024-point frames. */
inline double bandPowerDb (const std::vector<float>& data, int start, int end, double sampleRate, double lo, double hi)
{
    constexpr int order = 10, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> frame (2 * size);
    double sum = 0.0;
    int frames = 0;
    for (int at = start; at + size <= end; at += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
            frame[(size_t) i] = data[(size_t) (at + i)] * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = 1; k < size / 2; ++k)
        {
            const double f = k * sampleRate / size;
            if (f >= lo && f < hi)
                sum += (double) frame[(size_t) k] * frame[(size_t) k];
        }
        ++frames;
    }
    return 10.0 * std::log10 (sum / std::max (frames, 1) + 1.0e-30);
}

/** Runs left (and right, when given) through the engine in place in blocks. */
inline void run (mod_lisso::LissoEngine& engine, std::vector<float>& left, std::vector<float>* right = nullptr,
                 int blockSize = 512)
{
    for (int start = 0; start < (int) left.size(); start += blockSize)
    {
        const int n = std::min (blockSize, (int) left.size() - start);
        float* channels[] = { left.data() + start, right != nullptr ? right->data() + start : nullptr };
        engine.process (channels, right != nullptr ? 2 : 1, n);
    }
}

/** The input delayed by `lag` samples (zeros in front), the same length. */
inline std::vector<float> delayed (const std::vector<float>& in, int lag)
{
    std::vector<float> out (in.size(), 0.0f);
    for (size_t i = (size_t) lag; i < in.size(); ++i)
        out[i] = in[i - (size_t) lag];
    return out;
}
} // namespace lisso_test
