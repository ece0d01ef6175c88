#pragma once

#include "modules/varion/VarionEngine.h"
#include "tests/TestSignals.h"

#include <cmath>
#include <memory>
#include <vector>

namespace varion_test
{
using mod_varion::VarionEngine;

/** An engine with a neutral mix: wet only, low cut off, no glide. */
inline std::unique_ptr<VarionEngine> makeEngine (double sampleRate, int engineKind, float pitch = 0.0f)
{
    auto e = std::make_unique<VarionEngine>();
    e->params.engine = engineKind;
    e->params.pitch = pitch;
    e->params.glide = 0.0f;
    e->params.lowcut = 20.0f;
    e->prepare (sampleRate, 2, 512);
    return e;
}

/** Runs a stereo signal through the engine in 512-sample pieces. */
inline void run (VarionEngine& e, std::vector<float>& left, std::vector<float>& right, mod_varion::DisplayTaps& taps)
{
    for (size_t i = 0; i < left.size(); i += 512)
    {
        const int n = (int) std::min<size_t> (512, left.size() - i);
        e.process (left.data() + i, right.data() + i, 2, n, taps);
    }
}

/** Runs a mono signal as identical left and right; returns the left output. */
inline std::vector<float> runMono (VarionEngine& e, const std::vector<float>& input, std::vector<float>* rightOut = nullptr)
{
    mod_varion::DisplayTaps taps;
    auto left = input, right = input;
    run (e, left, right, taps);
    if (rightOut != nullptr)
        *rightOut = right;
    return left;
}

/** Amplitude of one frequency in a stretch (Goertzel, Hann-windowed). */
inline double amplitudeAt (const float* data, int length, double hz, double sampleRate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double win = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (i + 0.5) / length);
        re += data[i] * win * std::cos (w * i);
        im -= data[i] * win * std::sin (w * i);
        windowSum += win;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}
} // namespace varion_test
