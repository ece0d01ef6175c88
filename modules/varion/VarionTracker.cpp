#include "modules/varion/VarionTracker.h"

#include <algorithm>
#include <cmath>

namespace mod_varion
{
using vyr_dsp::PitchEngine;
using vyr_dsp::PitchMark;

namespace
{
constexpr double pi = 3.14159265358979323846;

// The list is reserved in prepare for every mark that can be alive between two prunings; should
// that bound ever be reached, the oldest half goes rather than the vector growing here.
void appendMark (PitchEngine& e, const PitchMark& mark) noexcept
{
    if (e.marks.size() >= e.marks.capacity())
    {
        const size_t drop = e.marks.size() / 2;
        e.marks.erase (e.marks.begin(), e.marks.begin() + (std::ptrdiff_t) drop);
        e.markCursor = e.markCursor > drop ? e.markCursor - drop : 0;
    }
    e.marks.push_back (mark);
}
} // namespace

void prepareTracker (PitchEngine& engine, double sampleRate)
{
    // Voice 1 is the 85..900 Hz range; the engine's own preparation sizes the rings and reserves
    // the mark list (256 plus half the ring over the shortest mark spacing).
    engine.prepare (sampleRate, 1);
    engine.studioMode = 1;
    applyTrackerSettings (engine, {});
    engine.reset();
}

void applyTrackerSettings (PitchEngine& e, const TrackerSettings& s) noexcept
{
    e.retuneMs = s.retuneMs;
    e.humanize = s.humanize;
    e.throat = s.formantInverse;
    e.transpose = std::isfinite (s.transpose) ? s.transpose : 0.0;
    e.tracking = s.tracking;
    e.wetAmount = s.mix;
    e.noteMask = (uint16_t) (s.scaleMask & 0x0FFF);
    e.midiMode = s.scaleSource;
    e.referenceHz = s.referenceHz;
}

void placeMarks (PitchEngine& e) noexcept
{
    const double last = (double) (e.writeCount - 1);
    const float* high = e.analysisRing.data();

    if (e.lastMarkPosition < last - 3.0 * e.maxPeriod)
        e.lastMarkPosition = last - e.maxPeriod;

    for (;;)
    {
        const double d = e.locked ? e.expectedPeriod : e.fallbackPeriod;
        const double b = e.lastMarkPosition + d;

        if (! e.locked)
        {
            if (b > last)
                break;
            appendMark (e, { b, d, e.pitchRatio, false });
            e.lastMarkPosition = b;
            e.lastMarkVoiced = false;
            continue;
        }

        const int h = std::max (3, (int) (0.1 * d));
        const double s = d * (e.lastMarkVoiced ? 0.3 : 0.5);
        if (last < b + s + h + 2.0)
            break;

        const auto lo = (int64_t) std::floor (b - s);
        const auto hi = (int64_t) std::ceil (b + s);
        double energy = 0.0;
        for (int64_t t = lo - h; t <= lo + h; ++t)
        {
            const double v = high[t & e.ringMask];
            energy += v * v;
        }
        double best = -1.0;
        double pick = std::round (b);
        for (int64_t t = lo; t <= hi; ++t)
        {
            if (t > lo)
            {
                // Running energy: the window moves one sample.
                const double in = high[(t + h) & e.ringMask];
                const double out = high[(t - h - 1) & e.ringMask];
                energy += in * in - out * out;
            }
            const double x = ((double) t - b) / s;
            const double score = (1.0 - 0.45 * x * x) * std::max (energy, 0.0);
            if (score > best)
            {
                best = score;
                pick = (double) t;
            }
        }
        if (pick <= e.lastMarkPosition + 0.5 * d)
            pick = b;

        appendMark (e, { pick, d, e.pitchRatio, true });
        e.lastMarkPosition = pick;
        e.lastMarkVoiced = true;
    }

    const double threshold = last - 0.5 * e.ringSize;
    // Marks are in increasing position, so more than 256 lie before the threshold exactly when
    // mark 256 does: only then is the count needed.
    if (e.marks.size() >= 3 && e.marks.size() > 258 && e.marks[256].position < threshold)
    {
        size_t i = 0;
        while (i + 2 < e.marks.size() && e.marks[i].position < threshold)
            ++i;
        if (i > 256)
        {
            e.marks.erase (e.marks.begin(), e.marks.begin() + (std::ptrdiff_t) i);
            e.markCursor = e.markCursor > i ? e.markCursor - i : 0;
        }
    }
}

void renderTracked (PitchEngine& e, const float* in, float* out, int n) noexcept
{
    const double f = 1.0 / std::clamp (std::isfinite (e.throat) ? e.throat : 1.0, 0.5, 2.0);
    const double mix = std::clamp (e.wetAmount, 0.0, 1.0);
    const double grainMax = e.maxGrain;
    float* sum = e.olaSum.data();
    float* weight = e.olaWeight.data();

    for (int i = 0; i < n; ++i)
    {
        // Rings, high-pass, decimation and the period detection with its note correction.
        e.pushSample (in[i], in[i]);
        placeMarks (e);

        const double newest = (double) (e.writeCount - 1);
        const int64_t outIndex = e.writeCount - e.studioLatency - 1;

        while (e.nextGrainTime <= (double) outIndex + grainMax)
        {
            const double t = e.nextGrainTime;
            if (e.marks.empty())
            {
                e.nextGrainTime = t + e.fallbackPeriod;
                continue;
            }

            const size_t count = e.marks.size();
            e.markCursor = std::min (e.markCursor, count - 1);
            while (e.markCursor + 1 < count && e.marks[e.markCursor + 1].position <= t)
                ++e.markCursor;
            while (e.markCursor > 0 && e.marks[e.markCursor].position > t)
                --e.markCursor;

            // The grain must lie in input already written.
            size_t chosen = e.markCursor;
            while (chosen > 0
                   && e.marks[chosen].position + f * std::min (e.marks[chosen].period, grainMax) + 3.0 > newest)
                --chosen;

            const PitchMark& m = e.marks[chosen];
            double p = std::min (m.period, grainMax);
            // A voiced grain read faster still covers one source period each side of its mark.
            if (m.hasRatio && f > 1.0)
                p /= f;

            if (m.position - f * p - 2.0 > newest - e.ringSize + 4.0 && p > 0.0)
            {
                const auto first = std::max ((int64_t) std::ceil (t - p), (int64_t) 0);
                const auto lastK = (int64_t) std::floor (t + p);
                // The Hann window by rotation: one cos and sin per grain.
                const double scale = pi / p;
                const double stepCos = std::cos (scale), stepSin = std::sin (scale);
                double c = std::cos (scale * ((double) first - t)), sn = std::sin (scale * ((double) first - t));
                for (int64_t k = first; k <= lastK; ++k)
                {
                    const double w = 0.5 + 0.5 * c;
                    const auto slot = (size_t) (k & e.ringMask);
                    sum[slot] += (float) (w * e.readCubic (m.position + f * ((double) k - t)));
                    weight[slot] += (float) w;
                    const double nextC = c * stepCos - sn * stepSin;
                    sn = sn * stepCos + c * stepSin;
                    c = nextC;
                }
            }

            const double step = m.period / m.ratio;
            e.nextGrainTime = std::isfinite (step) ? t + std::max (8.0, step) : t + e.fallbackPeriod;
        }

        float y = 0.0f;
        if (outIndex >= 0)
        {
            const auto slot = (size_t) (outIndex & e.ringMask);
            const double wet = sum[slot] / std::max (1.0f, weight[slot]);
            sum[slot] = weight[slot] = 0.0f;
            y = (float) ((1.0 - mix) * e.sourceRing[slot] + mix * wet);
        }
        out[i] = y;
    }
}
} // namespace mod_varion
