#pragma once

// Running the reverb engine on test signals and measuring what comes out.

#include "modules/nebra/ReverbEngine.h"
#include "tests/TestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace nebra_test
{
struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

/** Settings with everything that colours the measurement of the reverb itself turned off. */
inline mod_nebra::ReverbSettings wetOnly()
{
    mod_nebra::ReverbSettings s;
    s.wet = 1.0f;
    s.dry = 0.0f;
    s.duck = false;
    return s;
}

/** Renders the input through the engine in blocks; beforeBlock (block start sample) may change settings. */
inline Stereo render (mod_nebra::ReverbEngine& engine, const std::vector<float>& inLeft, const std::vector<float>& inRight,
                      int blockSize = 512, const std::function<void (int)>& beforeBlock = {})
{
    Stereo out { inLeft, inRight };
    const juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < (int) out.size(); start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);
        const int n = std::min (blockSize, (int) out.size() - start);
        float* channels[] = { out.left.data() + start, out.right.data() + start };
        engine.process (channels, 2, n);
    }
    return out;
}

inline Stereo render (mod_nebra::ReverbEngine& engine, const std::vector<float>& mono, int blockSize = 512,
                      const std::function<void (int)>& beforeBlock = {})
{
    return render (engine, mono, mono, blockSize, beforeBlock);
}

inline std::vector<float> impulse (int numSamples, float height = 1.0f)
{
    std::vector<float> x ((size_t) numSamples, 0.0f);
    x[0] = height;
    return x;
}

inline std::vector<float> silence (int numSamples)
{
    return std::vector<float> ((size_t) numSamples, 0.0f);
}

inline std::vector<float> monoSum (const Stereo& s)
{
    std::vector<float> m (s.size());
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = 0.5f * (s.left[i] + s.right[i]);
    return m;
}

inline double rmsDb (const std::vector<float>& x, double fromSeconds, double toSeconds, double sampleRate)
{
    const int from = (int) (fromSeconds * sampleRate), to = (int) (toSeconds * sampleRate);
    return vyr_test::rmsDb (x.data() + from, to - from);
}

/** Decay time (s for 60 dB) from the Schroeder backward integral, fitted between -5 and -35 dB. */
inline double decayTime (const std::vector<float>& x, double sampleRate)
{
    std::vector<double> edc (x.size());
    double sum = 0.0;
    for (size_t i = x.size(); i-- > 0;)
    {
        sum += (double) x[i] * x[i];
        edc[i] = sum;
    }
    const double total = edc[0];
    // Least squares line through the curve in dB between the two levels.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < edc.size(); ++i)
    {
        const double db = 10.0 * std::log10 (edc[i] / total + 1.0e-300);
        if (db > -5.0)
            continue;
        if (db < -35.0)
            break;
        const double t = (double) i / sampleRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

/** Normalised correlation of two signals at lag 0. */
inline double correlation (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < to; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return ab / std::sqrt (aa * bb + 1.0e-300);
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;
    return true;
}
} // namespace nebra_test
