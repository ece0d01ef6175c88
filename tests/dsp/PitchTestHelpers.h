/*
 * Shared helpers for the pitch tests: they run an engine over a whole signal, collect the frames
 * it published, and measure the pitch of what came out. The engine must be prepared and configured
 * beforehand, since the run reads its mode, throat and transposition once at the start.
 */
#pragma once

#include "dsp/PitchEngine.h"
#include "tests/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace intonapro_test
{
using vyr_dsp::PitchEngine;

/** Runs an engine over a mono signal the way the tuner's block processing does. */
inline std::vector<float> runEngine (PitchEngine& engine, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    const bool studio = engine.studioMode == 1;
    if (! studio)
    {
        const double k = 1.0 / std::clamp (engine.throat, 0.5, 2.0);
        // A transposition of 12 with throat 1 gives a warp of 0.5; 24 would give 0.25 and is held
        // at 0.5.
        engine.formant.warp = std::clamp (k / std::pow (2.0, engine.transpose / 12.0), 0.5, 2.0);
    }
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float x = input[i];
        const float y = studio ? x : (float) engine.formant.processSample (x);
        engine.pushSample (x, y);
        out[i] = studio ? engine.renderStudio() : engine.renderLive();
    }
    return out;
}

/** Pitch frames published while running an engine over a signal. */
inline std::vector<vyr_dsp::PitchFrame> framesOf (const PitchEngine& engine, int firstFrame)
{
    std::vector<vyr_dsp::PitchFrame> frames;
    // The ring keeps the last historySize frames, so a longer range would return newer frames in
    // place of overwritten ones.
    for (int i = firstFrame; i < engine.historyWrite.load(); ++i)
        frames.push_back (engine.history[(size_t) (i % PitchEngine::historySize)]);
    return frames;
}

inline double noteToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

/** Median pitch of an output stretch, measured by autocorrelation in half-overlapping windows. */
inline double medianPitch (const std::vector<float>& signal, double sampleRate, size_t begin, size_t end, int window = 4096,
                           double minHz = 60.0, double maxHz = 1000.0)
{
    std::vector<double> values;
    for (size_t start = begin; start + (size_t) window <= end; start += (size_t) window / 2)
    {
        const double hz = vyr_test::pitchByAutocorrelation (signal.data() + start, window, sampleRate, minHz, maxHz);
        // Windows without a measurable pitch are dropped; if none remains, the result is 0.
        if (hz > 0.0)
            values.push_back (hz);
    }
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    // With an even count this is the upper of the two middle values.
    return values[values.size() / 2];
}
} // namespace intonapro_test
