#pragma once

// Signals and measurements for the compressor and gate tests. A square wave has a constant
// magnitude, so with the key high-pass off the detector sees a steady level and the gain the
// engine applied can be read sample by sample as output / input.

#include "modules/denso/DensoEngine.h"
#include "modules/denso/DensoProcessor.h"
#include "kit/PresetManager.h"

#include <cmath>
#include <vector>

namespace denso_test
{
constexpr double fs = 48000.0;

inline float dbToAmp (float db) { return std::pow (10.0f, db / 20.0f); }

inline int ms (double milliseconds) { return (int) std::lround (milliseconds * fs * 0.001); }

/** A square wave (period 96 samples) whose magnitude follows one level in dB per stretch. */
struct Stretch
{
    float levelDb;
    int samples;
};

inline std::vector<float> squareLevels (const std::vector<Stretch>& stretches)
{
    std::vector<float> out;
    for (const auto& s : stretches)
        for (int i = 0; i < s.samples; ++i)
            out.push_back ((((int) out.size() / 48) % 2 == 0 ? 1.0f : -1.0f) * dbToAmp (s.levelDb));
    return out;
}

/** Runs the engine over a mono signal in calls of `chunk` samples; returns the output. */
inline std::vector<float> runEngine (mod_denso::DensoEngine& engine, std::vector<float> signal, int chunk = 256)
{
    for (size_t p = 0; p < signal.size(); p += (size_t) chunk)
    {
        float* ch[] = { signal.data() + p };
        engine.process (ch, 1, nullptr, 0, (int) std::min ((size_t) chunk, signal.size() - p));
    }
    return signal;
}

/** Applied gain in dB at every sample: 20 log10 |out / in|. */
inline std::vector<float> gainDb (const std::vector<float>& in, const std::vector<float>& out)
{
    std::vector<float> g (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        g[i] = in[i] == 0.0f ? 0.0f : 20.0f * std::log10 (std::abs (out[i] / in[i]));
    return g;
}

/** First index at or after `from` where pred holds; -1 when never. */
template <typename Pred>
int firstWhere (const std::vector<float>& v, int from, Pred pred)
{
    for (int i = from; i < (int) v.size(); ++i)
        if (pred (v[(size_t) i]))
            return i;
    return -1;
}

inline void prepareEngine (mod_denso::DensoEngine& engine, const mod_denso::DensoEngine::Params& p, int channels = 1)
{
    engine.params = p;
    engine.prepare (fs, channels, 512);
}

/** A parameter's plain value on a processor. */
inline float plain (mod_denso::DensoProcessor& p, const char* id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

inline void setPlain (mod_denso::DensoProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}
} // namespace denso_test
