/*
 * Turns the tracked pitch into output audio along two paths that share the rings filled by
 * pushSample. The Live path moves a fractional read head through sourceRing at the wanted ratio
 * and splices it under a crossfade when it drifts too near to or too far from the newest sample.
 * The Studio path sets marks about a period apart and overlap-adds windowed grains around them at
 * a new spacing. Both take writeCount - 1 as the newest sample, so a sample is pushed before it is
 * rendered, and both mix in a dry signal at their own fixed delay.
 */
#include "dsp/PitchEngine.h"

#include <algorithm>
#include <cmath>

namespace vyr_dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;

#if defined(__GNUC__) || defined(__clang__)
 #define VYR_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define VYR_ALWAYS_INLINE inline
#endif

// The result is the step through the source per output sample of a grain. A throat of 1.25 gives
// 0.8, so the waveform inside a grain plays slower and its formants fall to 0.8 of their
// frequency, while the grain spacing, and with it the pitch, stays. The clamp keeps the result
// within 0.5 to 2.
double inverseFormantRatio (double throat) noexcept
{
    return 1.0 / std::clamp (throat, 0.5, 2.0);
}
} // namespace

float PitchEngine::renderLive() noexcept
{
    return renderLiveSample();
}

float PitchEngine::renderStudio() noexcept
{
    return renderStudioSample();
}

void PitchEngine::processLive (const float* input, const float* source, float* out, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        // Between two detector hops nothing but these samples changes the engine: they run on
        // locals. The sample that completes a hop, and the start-up, take the plain path.
        const int untilHop = (yinHop - 1 - hopPhase) * decimation + (decimation - 1 - decimPhase);
        // With yinHop 30, decimation 4 and both phases at 0, untilHop is 29 * 4 + 3 = 119: the
        // 120th sample completes the hop and has to go through pushSample, which runs detectHop.
        const int run = std::min (n - i, untilHop);
        if (run > 0 && readerStarted && writeCount > liveLatency + 4)
        {
            liveRun (input + i, source + i, out + i, run);
            i += run;
        }
        if (i < n)
        {
            // Both inputs are read before out[i] is written, which is what lets out be the source
            // buffer.
            pushSample (input[i], source[i]);
            out[i] = renderLiveSample();
            ++i;
        }
    }
}

// Repeats the arithmetic of pushSample and renderLiveSample, so a change to either has to be made
// here too. The members copied into locals are stale until the block at the end writes them back;
// the rings are written directly.
void PitchEngine::liveRun (const float* input, const float* source, float* out, int n) noexcept
{
    float* ring = sourceRing.data();
    float* analysis = analysisRing.data();
    float* decim = decimRing.data();
    const int64_t mask = ringMask;
    Biquad hp1 = highPass1, hp2 = highPass2, lp1 = decimLowPass1, lp2 = decimLowPass2;
    int64_t written = writeCount, decimated = decimCount;
    int phase = decimPhase, hops = hopPhase;

    // Fixed until the next hop: the wet share, the rate aimed at and the splice period.
    const double s = std::clamp (wetAmount, 0.0, 1.0);
    const double target = std::isfinite (pitchRatio) ? std::clamp (pitchRatio, 0.4, 2.5) : 1.0;
    // At 48 kHz the limits are 192 and 576 samples and the unlocked value is 384; a locked period
    // of 109 is raised to 192.
    const double p = std::clamp (locked ? expectedPeriod : 0.008 * sampleRate, 0.004 * sampleRate, 0.012 * sampleRate);
    const int l = (int) p;
    const double farthest = 0.4 * ringSize;

    double rate = smoothedRate, position = readPosition, fadeFrom = fadePosition;
    bool fading = crossfading;
    int index = fadeIndex, length = fadeLength;

    for (int i = 0; i < n; ++i)
    {
        const float x = std::isfinite (input[i]) ? input[i] : 0.0f;
        const float sourceSample = std::isfinite (source[i]) ? source[i] : 0.0f;
        const auto slot = (size_t) (written & mask);
        ring[slot] = sourceSample;
        const double h = hp2.process (hp1.process (x));
        analysis[slot] = (float) h;
        ++written;
        const double low = lp2.process (lp1.process (h));
        if (++phase >= decimation)
        {
            phase = 0;
            decim[(size_t) (decimated & decimMask)] = (float) low;
            ++decimated;
            ++hops; // never reaches yinHop here
        }

        const int64_t newest = written - 1;
        const double restartPosition = (double) (newest - liveLatency);
        rate += (target - rate) * rateCoeff;
        // These values are carried from sample to sample, so a NaN in one of them would never
        // leave by itself.
        if (! std::isfinite (rate) || ! std::isfinite (position) || ! std::isfinite (fadeFrom))
        {
            rate = 1.0;
            position = fadeFrom = restartPosition;
            fading = false;
        }

        double wet;
        if (! fading)
            wet = readCubic (ring, mask, position);
        else
        {
            // The two weights sum to 1, and the half-sample offset makes the fade symmetric: with
            // length 16, c runs from about 0.002 to about 0.998.
            const double c = 0.5 - 0.5 * std::cos (pi * (index + 0.5) / length);
            wet = readCubic (ring, mask, fadeFrom) * (1.0 - c) + readCubic (ring, mask, position) * c;
            // Both heads advance at the same rate, so the distance found by the period search
            // holds through the whole fade.
            fadeFrom += rate;
            if (++index >= length)
                fading = false;
        }

        position += rate;
        const double d = (double) newest - position;
        if (! std::isfinite (wet))
            wet = 0.0;

        // readCubic reaches two samples past its position, hence the lower bound; the upper one
        // keeps the head well away from the slots about to be overwritten. The restart is a plain
        // jump without a fade.
        if (d < 3.0 || d > farthest)
        {
            position = restartPosition;
            fading = false;
        }
        else if (! fading)
        {
            bool splice = false;
            // A fast head gains (rate - 1) * l samples on the input during a fade, so the splice
            // starts that much earlier. With rate 1.5, l 192 and a minimum distance of 60 it
            // starts below 160, and the old head ends the fade about 64 behind.
            if (rate > 1.0002 && d - (rate - 1.0) * l - 4.0 < liveMinDistance)
            {
                readPosition = position; // the search starts from it
                const double jump = refinePeriod (-1, p, l, d);
                fadeFrom = position;
                position -= jump;
                splice = true;
            }
            else if (rate < 0.9998 && d > liveMinDistance + 1.25 * p + l + 6.0)
            {
                // The distance required above lets a forward jump of up to 1.25 p still land more
                // than liveMinDistance + l behind the newest sample.
                readPosition = position;
                const double jump = refinePeriod (+1, p, l, d);
                // Without a usable length no fade starts, and the condition is tested again on the
                // next sample.
                if (jump > 0.0)
                {
                    fadeFrom = position;
                    position += jump;
                    splice = true;
                }
            }
            if (splice)
            {
                length = std::max (l, 16);
                index = 0;
                fading = true;
            }
        }

        // The same delay as restartPosition, so dry stays at liveLatency while the wet head
        // wanders around it.
        const double dry = ring[(size_t) ((written - liveLatency - 1) & mask)];
        const double o = dry * (1.0 - s) + wet * s;
        out[i] = std::isfinite (o) ? (float) o : 0.0f;
    }

    highPass1 = hp1;
    highPass2 = hp2;
    decimLowPass1 = lp1;
    decimLowPass2 = lp2;
    writeCount = written;
    decimCount = decimated;
    decimPhase = phase;
    hopPhase = hops;
    smoothedRate = rate;
    readPosition = position;
    fadePosition = fadeFrom;
    crossfading = fading;
    fadeIndex = index;
    fadeLength = length;
}

void PitchEngine::processStudio (const float* input, const float* source, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        pushSample (input[i], source[i]);
        out[i] = renderStudioSample();
    }
}

// One Live output sample on the members themselves; liveRun holds the same steps on locals and has
// to stay in agreement with it.
VYR_ALWAYS_INLINE float PitchEngine::renderLiveSample() noexcept
{
    const int64_t newest = writeCount - 1;
    // Silence until the ring holds enough: with a latency of 200 the first head position is sample
    // 4, at writeCount 205.
    if (writeCount <= liveLatency + 4)
        return 0.0f;

    const double s = std::clamp (wetAmount, 0.0, 1.0);
    const double restartPosition = (double) (newest - liveLatency);

    if (! readerStarted)
    {
        readPosition = restartPosition;
        readerStarted = true;
    }

    const double target = std::isfinite (pitchRatio) ? std::clamp (pitchRatio, 0.4, 2.5) : 1.0;
    smoothedRate += (target - smoothedRate) * rateCoeff;

    if (! std::isfinite (smoothedRate) || ! std::isfinite (readPosition) || ! std::isfinite (fadePosition))
    {
        smoothedRate = 1.0;
        readPosition = fadePosition = restartPosition;
        crossfading = false;
    }

    double wet;
    if (! crossfading)
    {
        wet = readCubic (readPosition);
    }
    else
    {
        const double c = 0.5 - 0.5 * std::cos (pi * (fadeIndex + 0.5) / fadeLength);
        wet = readCubic (fadePosition) * (1.0 - c) + readCubic (readPosition) * c;
        fadePosition += smoothedRate;
        if (++fadeIndex >= fadeLength)
            crossfading = false;
    }

    readPosition += smoothedRate;
    const double d = (double) newest - readPosition;

    if (! std::isfinite (wet))
        wet = 0.0;

    if (d < 3.0 || d > 0.4 * ringSize)
    {
        readPosition = restartPosition;
        crossfading = false;
    }
    else if (! crossfading)
    {
        double p = locked ? expectedPeriod : 0.008 * sampleRate;
        p = std::clamp (p, 0.004 * sampleRate, 0.012 * sampleRate);
        const int l = (int) p;

        auto startFade = [this, l]
        {
            fadeLength = std::max (l, 16);
            fadeIndex = 0;
            crossfading = true;
        };

        if (smoothedRate > 1.0002 && d - (smoothedRate - 1.0) * l - 4.0 < liveMinDistance)
        {
            const double jump = refinePeriod (-1, p, l, d);
            fadePosition = readPosition;
            readPosition -= jump;
            startFade();
        }
        else if (smoothedRate < 0.9998 && d > liveMinDistance + 1.25 * p + l + 6.0)
        {
            const double jump = refinePeriod (+1, p, l, d);
            if (jump > 0.0)
            {
                fadePosition = readPosition;
                readPosition += jump;
                startFade();
            }
        }
    }

    const double dry = sourceRing[(size_t) ((writeCount - liveLatency - 1) & ringMask)];
    const double out = dry * (1.0 - s) + wet * s;
    return std::isfinite (out) ? (float) out : 0.0f;
}

void PitchEngine::appendMark (const PitchMark& mark) noexcept
{
    // The capacity reserved in prepare covers every mark that can be alive; should it ever be
    // reached, the oldest half goes rather than the vector growing on the audio thread.
    if (marks.size() >= marks.capacity())
    {
        // Erasing shifts the remaining marks down, so the cursor moves with them: 700 with 512
        // dropped becomes 188, and a cursor inside the dropped half becomes 0.
        const size_t drop = marks.size() / 2;
        marks.erase (marks.begin(), marks.begin() + (std::ptrdiff_t) drop);
        markCursor = markCursor > drop ? markCursor - drop : 0;
    }
    marks.push_back (mark);
}

// Works in a fixed order: place the marks the input now allows, drop old ones, add the grains that
// can touch the output sample, then read and clear that sample.
VYR_ALWAYS_INLINE float PitchEngine::renderStudioSample() noexcept
{
    const int64_t newestIndex = writeCount - 1;
    const double newest = (double) newestIndex;
    const double k = inverseFormantRatio (throat);
    const double s = std::clamp (wetAmount, 0.0, 1.0);
    const float* a = analysisRing.data();

    // After a long gap, marking resumes near the input instead of filling in the missed stretch.
    if (lastMarkPosition < newest - 3.0 * maxPeriod)
        lastMarkPosition = newest - maxPeriod;

    for (;;)
    {
        const double p = locked ? expectedPeriod : fallbackPeriod;
        const double predicted = lastMarkPosition + p;

        if (! locked)
        {
            // Unvoiced marks are evenly spaced and carry no ratio, so their grains keep the
            // original spacing.
            if (predicted > newest)
                break;
            appendMark ({ predicted, p, 1.0, false });
            lastMarkPosition = predicted;
            lastMarkVoiced = false;
            continue;
        }

        // The search is wider when the previous mark was not aligned to the waveform. For p = 200
        // after a voiced mark, radius is 60 and h is 20; the mark then waits until the newest
        // sample is 82 past the prediction, so that the whole search lies in the ring.
        const double radius = (lastMarkVoiced ? 0.3 : 0.5) * p;
        const int h = std::max (3, (int) (0.1 * p));
        if (predicted + radius + h + 2.0 > newest)
            break;

        const auto lo = (int64_t) std::floor (predicted - radius);
        const auto hi = (int64_t) std::ceil (predicted + radius);
        double energy = 0.0;
        for (int64_t t = lo - h; t <= lo + h; ++t)
        {
            const double v = a[t & ringMask];
            energy += v * v;
        }

        double best = -1.0;
        double pick = std::round (predicted);
        for (int64_t t = lo; t <= hi; ++t)
        {
            // The energy of the 2h + 1 samples around t is updated by the one entering and the one
            // leaving instead of being summed again.
            if (t > lo)
            {
                const double inV = a[(t + h) & ringMask];
                const double outV = a[(t - h - 1) & ringMask];
                energy += inV * inV - outV * outV;
            }
            const double x = ((double) t - predicted) / radius;
            // The weight falls from 1 at the prediction to 0.55 at the radius, so a peak there
            // needs about 1.8 times the energy to win. The max removes small negative sums left by
            // the running subtraction.
            const double score = (1.0 - 0.45 * x * x) * std::max (energy, 0.0);
            if (score > best)
            {
                best = score;
                pick = (double) t;
            }
        }
        // Keeps marks more than half a period apart and in increasing order, which the cursor
        // search and the trimming below rely on.
        if (pick <= lastMarkPosition + 0.5 * p)
            pick = predicted;

        // The ratio is frozen in the mark, so a later pitch change affects only later marks.
        appendMark ({ pick, p, pitchRatio, true });
        lastMarkPosition = pick;
        lastMarkVoiced = true;
    }

    // Marks are in strictly increasing position, so more than 256 of them lie before the threshold
    // exactly when mark 256 does: only then is the full count needed.
    const double threshold = newest - 0.5 * ringSize;
    if (marks.size() > 2 && marks.size() - 2 > 256 && marks[256].position < threshold)
    {
        // The last two marks stay whatever their age, and erasing more than 256 at once keeps the
        // vector from being shifted for every sample.
        size_t u = 0;
        const size_t limit = marks.size() - 2;
        while (u < limit && marks[u].position < threshold)
            ++u;
        if (u > 256)
        {
            marks.erase (marks.begin(), marks.begin() + (std::ptrdiff_t) u);
            markCursor = markCursor > u ? markCursor - u : 0;
        }
    }

    const int64_t outPos = writeCount - studioLatency - 1;
    // A grain starts up to maxGrain before its centre, so with outPos 10000 and maxGrain 500,
    // centres up to 10500 have to be added before this sample is read.
    while (nextGrainTime <= (double) outPos + maxGrain)
    {
        const double t = nextGrainTime;
        if (marks.empty())
        {
            nextGrainTime = t + fallbackPeriod;
            continue;
        }

        const size_t count = marks.size();
        markCursor = std::min (markCursor, count - 1);
        while (markCursor + 1 < count && marks[markCursor + 1].position <= t)
            ++markCursor;
        while (markCursor > 0 && marks[markCursor].position > t)
            --markCursor;

        // Takes the latest mark at or before t whose grain, including the reach of the cubic read,
        // has already been pushed; if none qualifies, the oldest mark is used.
        size_t chosen = 0;
        for (size_t i = markCursor + 1; i-- > 0;)
        {
            const auto& candidate = marks[i];
            if (candidate.position + k * std::min (candidate.period, maxGrain) + 3.0 <= newest)
            {
                chosen = i;
                break;
            }
        }

        const PitchMark& m = marks[chosen];
        const double r = m.hasRatio ? m.ratio : 1.0;
        // A period of 200 at ratio 1.25 puts grains 160 apart, so some marks are used twice; at
        // 0.8 they are 250 apart and some are skipped. Duration is unchanged.
        const double step = m.period / r;
        const double g = std::min (m.period, maxGrain);

        // A grain whose source may already be overwritten is left out, but the grain time still
        // advances.
        if (m.position - g * k - 2.0 > newest - ringSize + 4.0)
        {
            // A negative index would be masked onto the far end of the ring and surface in a later
            // output.
            const auto first = std::max ((int64_t) std::ceil (t - g), (int64_t) 0);
            const auto last = (int64_t) std::floor (t + g);
            // The Hann window by rotation: one cos and sin per grain instead of one per sample.
            const double scale = pi / g;
            const double stepCos = std::cos (scale), stepSin = std::sin (scale);
            double c = std::cos (scale * ((double) first - t)), sn = std::sin (scale * ((double) first - t));
            float* sum = olaSum.data();
            float* weight = olaWeight.data();
            // In at most two straight runs of the ring, so the overlap-add needs no index mask.
            for (int64_t n = first; n <= last;)
            {
                const auto slot = (int64_t) (n & ringMask);
                // In a ring of 4096, slot 4000 leaves a run of 96 samples before the wrap.
                const int64_t runEnd = std::min (last, n + (ringMask - slot));
                float* s0 = sum + slot;
                float* w0 = weight + slot;
                for (int64_t j = 0; n <= runEnd; ++n, ++j)
                {
                    const double offset = (double) n - t;
                    const double w = 0.5 + 0.5 * c;
                    const double v = readCubic (m.position + offset * k);
                    s0[j] += (float) (v * w);
                    w0[j] += (float) w;
                    const double nextC = c * stepCos - sn * stepSin;
                    sn = sn * stepCos + c * stepSin;
                    c = nextC;
                }
            }
        }

        // The minimum of 8 samples guarantees that the loop advances, and a non-finite step falls
        // back to the fixed period.
        nextGrainTime = std::isfinite (step) ? t + std::max (8.0, step) : t + fallbackPeriod;
    }

    double wet = 0.0, dry = 0.0;
    if (outPos >= 0)
    {
        const auto i = (size_t) (outPos & ringMask);
        // Divides only where windows sum to more than 1, as with raised pitch; thinner overlap is
        // left quiet rather than amplified.
        wet = olaSum[i] / std::max (1.0f, olaWeight[i]);
        if (! std::isfinite (wet))
            wet = 0.0;
        dry = sourceRing[i];
        // The slot is used again ringSize samples later, and grains add to what it holds, so it
        // has to be zeroed once read.
        olaSum[i] = olaWeight[i] = 0.0f;
    }
    const double out = dry * (1.0 - s) + wet * s;
    return std::isfinite (out) ? (float) out : 0.0f;
}
} // namespace vyr_dsp
