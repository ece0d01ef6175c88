/*
 * Tracks the pitch of a mono signal hop by hop and derives the ratio by which to shift it.
 * detectHop finds the period, first in decimated samples and then at the full rate, and guards it
 * with a lock that takes two agreeing hops to gain and five misses to lose. It then calls correct,
 * which picks a target note, smooths the distance to it into pitchRatio and passes the notes to
 * publish for other threads. refinePeriod separately looks for a matching waveform lag around the
 * read position. prepare must come first, as it sizes the rings and tables the others index.
 */
#include "dsp/PitchEngine.h"

#include "dsp/VectorSums.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vyr_dsp
{
namespace
{
int roundHalfAway (double v) { return (int) std::lround (v); }

// Offset of the vertex of the parabola through three equally spaced points: 3, 1, 2 gives 0.5 * (3
// - 2) / 3 = 0.167, towards the lower right neighbour. Three points on a line have no vertex and
// give 0.
double parabolicStep (double left, double centre, double right) noexcept
{
    const double den = left - 2.0 * centre + right;
    if (std::abs (den) > 1e-12)
        return std::clamp (0.5 * (left - right) / den, -1.0, 1.0);
    return 0.0;
}

// For 5, 1, 3 the inner minimum is min (5, 3) = 3 and the outer maximum max (1, 3) = 3.
double median3 (double a, double b, double c) noexcept
{
    return std::max (std::min (a, b), std::min (std::max (a, b), c));
}

} // namespace

PitchEngine::PitchEngine() = default;

// Copies frames first to end - 1 without locking and returns the first index still trustworthy;
// the caller must drop copied frames below it, which may be all of them. first must not be
// negative, or the slot index goes out of range.
int PitchEngine::copyHistory (int first, int end, PitchFrame* dest) const noexcept
{
    for (int i = first; i < end; ++i)
        dest[i - first] = history[(size_t) (i % historySize)];

    // The writer fences between counting a frame and writing the next, so a frame whose values
    // were taken from a rewrite shows up in the count read after this fence.
    std::atomic_thread_fence (std::memory_order_acquire);
    const int after = historyWrite.load (std::memory_order_relaxed);
    // With a count of after, the writer may already be filling frame after, whose slot held frame
    // after - historySize, so the oldest intact frame is one later.
    return std::max (first, after - historySize + 1);
}

void PitchEngine::prepare (double fs, int voiceType)
{
    sampleRate = fs;
    voice = voiceType;

    double fmin = 85.0, fmax = 900.0;
    if (voice == 0)
    {
        fmin = 140.0;
        fmax = 1200.0;
    }
    else if (voice == 2)
    {
        fmin = 62.0;
        fmax = 600.0;
    }

    // At 48 kHz with the 85 to 900 Hz range, maxPeriod is 564.7 and minPeriod 53.3 samples,
    // studioLatency is 1130 + 4 = 1134 and liveLatency 58 + 96 = 154.
    maxPeriod = fs / fmin;
    minPeriod = fs / fmax;
    fallbackPeriod = roundHalfAway (0.005 * fs);
    maxGrain = maxPeriod;
    studioLatency = (int) std::ceil (2.0 * maxPeriod) + 4;

    liveMinDistance = roundHalfAway (0.0012 * fs);
    if (liveMinDistance <= 8)
        liveMinDistance = 8;
    liveLatency = liveMinDistance + roundHalfAway (0.5 * fs / (0.9 * std::sqrt (fmin * fmax)));

    rateCoeff = 1.0 - std::exp (-1.0 / (0.002 * fs));

    const int wanted = (int) (2.0 * studioLatency + 8.0 * maxPeriod + 8192.0);
    // A power of two lets ringMask wrap any position with one AND, negative ones included. The 48
    // kHz example wants 14977 samples and gets 16384.
    ringSize = 1;
    while (ringSize < wanted)
        ringSize <<= 1;
    ringMask = ringSize - 1;
    for (auto* ring : { &sourceRing, &analysisRing, &olaSum, &olaWeight })
        ring->assign ((size_t) ringSize, 0.0f);

    // 0.5412 and 1.3066 are the Q values of the two sections of a fourth-order Butterworth filter,
    // so each pair must run in series. The cutoff stays below the lowest tracked pitch.
    highPass1.setHighPass (fs, 0.85 * fmin, 0.5412);
    highPass2.setHighPass (fs, 0.85 * fmin, 1.3066);

    // 48000 and 44100 Hz both give 4, for analysis rates of 12000 and 11025 Hz. At 12000 Hz the
    // low-pass sits at 4560 Hz, under the 6000 Hz above which decimation would alias.
    decimation = std::max (1, roundHalfAway (fs / 12000.0));
    analysisRate = fs / decimation;
    const double cutoff = std::min (0.45 * fs, 0.38 * analysisRate);
    decimLowPass1.setLowPass (fs, cutoff, 0.5412);
    decimLowPass2.setLowPass (fs, cutoff, 1.3066);

    decimRingSize = 4096;
    decimMask = decimRingSize - 1;
    decimRing.assign ((size_t) decimRingSize, 0.0f);

    // At 12000 Hz and 85 to 900 Hz this gives minLag 13, maxLag and yinWindow 144, and a hop of 30
    // samples.
    minLag = std::max (2, (int) std::floor (analysisRate / fmax));
    maxLag = yinWindow = (int) std::ceil (analysisRate / fmin) + 2;
    yinHop = std::max (1, roundHalfAway (0.0025 * analysisRate));
    yinFrame.assign ((size_t) (yinWindow + maxLag + 4), 0.0);
    yinDiff.assign ((size_t) maxLag + 2, 0.0);
    yinCmnd.assign ((size_t) maxLag + 2, 0.0);
    refineScratch.assign ((size_t) (std::ceil (maxPeriod) + std::ceil (1.05 * maxPeriod) + 8), 0.0);

    // Studio marks are at least half a shortest period apart and are trimmed once more than 256
    // lie half a ring behind the write head, so this bound is never reached.
    const double shortestSpacing = std::max (1.0, std::min (0.45 * minPeriod, fallbackPeriod));
    const auto markCapacity = (size_t) std::ceil (0.5 * ringSize / shortestSpacing) + 256 + 64;
    marks.clear();
    marks.shrink_to_fit();
    marks.reserve (markCapacity);

    formant.prepare (fs, voice == 0);
    // Comes last because it fills the rings just sized and takes expectedPeriod from maxPeriod.
    reset();
}

void PitchEngine::reset() noexcept
{
    for (auto* ring : { &sourceRing, &analysisRing, &olaSum, &olaWeight, &decimRing })
        std::fill (ring->begin(), ring->end(), 0.0f);
    for (auto* filter : { &highPass1, &highPass2, &decimLowPass1, &decimLowPass2 })
        filter->clearState();
    writeCount = 0;
    decimCount = 0;
    decimPhase = 0;
    hopPhase = 0;

    marks.clear();
    markCursor = 0;
    lastMarkPosition = 0.0;
    nextGrainTime = 0.0;
    lastMarkVoiced = false;

    locked = false;
    // Makes the first correction after a lock take its full value at once instead of gliding from
    // a stale one.
    justLocked = true;
    expectedPeriod = 0.5 * maxPeriod;
    missCount = 0;
    // A log period of 0 stands for no value; it would mean a period of one sample, far below what
    // detection accepts.
    lastLogPeriod = olderLogPeriod = 0.0;
    candidateLogPeriod = 0.0;
    smoothedDeviation = 0.0;
    pitchRatio = 1.0;
    lastTarget = -1;
    holdSeconds = 0.0;
    detectedNote.store (-1.0f);
    correctedNote.store (-1.0f);
    targetNote.store (-1.0f);

    readerStarted = crossfading = false;
    fadeIndex = fadeLength = 0;
    readPosition = fadePosition = 0.0;
    smoothedRate = 1.0;

    formant.reset();
}

// Returns the whole-sample lag near x at which the signal best matches itself, looking ahead of
// the read position for direction 1 and behind it for -1. Locked, the guess is trusted more: x =
// 200 searches 160 to 244 instead of 120 to 280.
double PitchEngine::refinePeriod (int direction, double x, int maxWindow, double headroom) const noexcept
{
    double low = locked ? 0.8 * x : 0.6 * x;
    double high = locked ? 1.22 * x : 1.4 * x;
    const int w = (int) std::min (std::max (x, 0.004 * sampleRate), (double) maxWindow);
    // The far window must end within the samples available ahead. If that leaves no range, a
    // forward search answers 0 while a backward one returns the guess itself.
    if (direction > 0)
        high = std::min (high, headroom - w - 6.0);
    if (! (low < high))
        return direction <= 0 ? x : 0.0;

    const int64_t start = (int64_t) std::floor (readPosition) - (direction < 0 ? w : 0);
    // Long windows use every second sample, halving the cost.
    const int step = w > 400 ? 2 : 1;
    const float* ring = sourceRing.data();

    double e0 = 0.0;
    for (int k = 0; k < w; k += step)
    {
        const double v = ring[(start + k) & ringMask];
        e0 += v * v;
    }

    // Below any reachable score, so the first lag tried is always taken; if no whole lag lies in
    // the range, the rounded guess stands.
    double best = -2.0;
    double answer = std::round (x);
    const auto first = (int64_t) std::ceil (low);
    const auto last = (int64_t) std::floor (high);
    for (int64_t i = first; i <= last; ++i)
    {
        const int64_t offset = start + direction * i;
        double ei = 0.0, c = 0.0;
        for (int k = 0; k < w; k += step)
        {
            const double a = ring[(start + k) & ringMask];
            const double b = ring[(offset + k) & ringMask];
            ei += b * b;
            c += a * b;
        }
        // Normalised correlation minus a small pull towards x: a lag 10 % off loses 0.002. In
        // silence the correlation is 0 and the pull alone decides, while 1e-12 keeps the division
        // defined.
        const double score = c / std::sqrt (e0 * ei + 1e-12) - std::abs ((double) i - x) * 0.02 / x;
        if (score > best)
        {
            best = score;
            answer = (double) i;
        }
    }
    return answer;
}

// Follows the YIN method: a cumulative-mean-normalised difference function whose first deep dip
// marks the period. Until a whole frame has been collected, it skips both detection and
// correction.
void PitchEngine::detectHop() noexcept
{
    const int frameLength = yinWindow + maxLag;
    if (decimCount >= frameLength)
    {
        double* f = yinFrame.data();
        copyFromRing (decimRing.data(), decimMask, decimCount - frameLength, frameLength, f);
        double energy = 0.0;
        for (int j = 0; j < frameLength; ++j)
            energy += f[j] * f[j];
        const double rms = std::sqrt (energy / frameLength);

        // The difference function is built only as far as the searches below look: on a voiced
        // hop that ends at the first dip (plus the tracking window), well short of maxLag.
        double* d = yinDiff.data();
        double* c = yinCmnd.data();
        d[0] = 0.0;
        c[0] = 1.0;
        int computed = 0;
        double running = 0.0;
        auto extend = [&] (int upTo)
        {
            if (upTo <= computed)
                return;
            // A few lags beyond the one asked for: the batched sums run several lags per pass.
            upTo = std::min (std::max (upTo, computed + 4), maxLag);
            sumSquaredDifferences (f, f + computed + 1, upTo - computed, yinWindow, d + computed + 1);
            for (int tau = computed + 1; tau <= upTo; ++tau)
            {
                // Each value depends on the sum of all shorter lags, so lags must be added in
                // order and once only. Differences 4, 2, 0 give 1, 0.67, 0; a silent frame gives 1
                // throughout and so no dip.
                running += d[tau];
                c[tau] = running > 0.0 ? tau * d[tau] / running : 1.0;
            }
            computed = std::max (computed, upTo);
        };

        const double track = std::clamp (tracking, 0.0, 1.0);
        // tracking from 0 to 1 raises the limit from 0.05 to 0.25, accepting less periodic sound.
        const double threshold = track * 0.2 + 0.05;
        // Locked, the window around the expected period is searched below anyway: its lags are
        // built in one batch first (the same values as built a few at a time).
        if (locked)
            extend (std::min ((int) std::ceil (1.25 * (expectedPeriod / decimation)), maxLag - 2) + 1);

        int globalLag = -1;
        for (int tau = minLag; tau < maxLag; ++tau)
        {
            extend (tau + 1);
            // The first dip wins rather than the deepest, since multiples of the period dip as
            // well. The walk then goes down to the bottom of that dip, building one lag ahead for
            // the comparison.
            if (c[tau] < threshold)
            {
                while (tau + 1 < maxLag && c[tau + 1] < c[tau])
                {
                    ++tau;
                    extend (tau + 1);
                }
                globalLag = tau;
                break;
            }
        }

        int lag = globalLag;
        if (locked)
        {
            const double e = expectedPeriod / decimation;
            const int lo = std::max ((int) std::floor (0.8 * e), minLag);
            const int hi = std::min ((int) std::ceil (1.25 * e), maxLag - 2);
            extend (hi + 1);
            int windowLag = -1;
            for (int tau = lo; tau <= hi; ++tau)
                if (windowLag < 0 || c[tau] < c[windowLag])
                    windowLag = tau;

            // Near the expected period a shallower dip suffices, so a lock survives hops in which
            // the global search finds nothing.
            const double threshold2 = track * 0.2 + 0.3;
            if (windowLag > 0 && c[windowLag] < threshold2)
            {
                if (globalLag < 0)
                    lag = windowLag;
                else if (! (globalLag >= 1 && globalLag >= lo - 1 && globalLag <= hi + 1))
                {
                    // A global dip at about 2, 3 or 0.5 times the expected lag is probably an
                    // octave or harmonic error. With 50 expected and a dip of 0.04 at lag 100, the
                    // window's lag wins if its value is below 1.6 * 0.04 + 0.05 = 0.114. Other
                    // ratios count as a real jump.
                    const double r = globalLag / e;
                    const bool harmonic = std::abs (r - 2.0) < 0.12 || std::abs (r - 3.0) < 0.18 || std::abs (r - 0.5) < 0.04;
                    if (harmonic && c[windowLag] < 1.6 * c[globalLag] + 0.05)
                        lag = windowLag;
                }
            }
        }

        bool voiced = lag >= 1 && rms > 0.0018;
        double period = 0.0;
        if (voiced)
        {
            extend (lag + 1);
            period = decimation * (lag + parabolicStep (c[lag - 1], c[lag], c[lag + 1]));

            // The coarse lag is only as fine as the decimation, so the full-rate signal is
            // searched around it: a period of 200.3 with decimation 4 covers lags 194 to 207.
            const int lo = std::max ((int) std::floor (period) - (decimation + 2), 2);
            const int hi = std::min ((int) std::ceil (period) + decimation + 2, (int) std::ceil (1.05 * maxPeriod));
            if (lo + 2 < hi)
            {
                const int w = (int) std::min (maxPeriod, (double) (yinWindow * decimation));
                // Places the stretch so that it ends at the newest sample; early on there is too
                // little signal, and the coarse period is kept.
                const int64_t start = writeCount - (w + hi) - 1;
                if (start >= 0)
                {
                    constexpr int maxLags = 64;
                    double errors[maxLags];
                    const int n = std::min ({ hi - lo + 1, maxLags, (int) refineScratch.size() - w - lo });
                    // A contiguous copy of the stretch searched, so the sums run without ring masks.
                    double* stretch = refineScratch.data();
                    copyFromRing (analysisRing.data(), ringMask, start, w + lo + n, stretch);
                    sumSquaredDifferences (stretch, stretch + lo, n, w, errors);
                    int bestIndex = 0;
                    double best = 1e300;
                    for (int b = 0; b < n; ++b)
                    {
                        const double sum = errors[b];
                        if (sum < best)
                        {
                            best = sum;
                            bestIndex = b;
                        }
                    }
                    // A minimum on the edge has no neighbour on one side and may not be a true
                    // dip, so the coarse period stands.
                    if (bestIndex > 0 && bestIndex < n - 1)
                        period = lo + bestIndex + parabolicStep (errors[bestIndex - 1], errors[bestIndex], errors[bestIndex + 1]);
                }
            }

            if (period < 0.9 * minPeriod || period > 1.02 * maxPeriod)
                voiced = false;
        }

        bool accept = false;
        if (voiced)
        {
            const double lp = std::log (period);
            // Unlocked, a period must come within 0.06 in log, about a semitone, of the previous
            // candidate; otherwise it becomes the new candidate.
            if (locked)
                accept = true;
            else if (candidateLogPeriod != 0.0 && std::abs (lp - candidateLogPeriod) <= 0.06)
                accept = true;
            else
                candidateLogPeriod = lp;

            if (accept)
            {
                double value = lp;
                // A jump of about half a semitone or more is replaced by the median of three hops.
                // From 200, 200 a sudden 400 yields 200; if 400 repeats, it matches lastLogPeriod
                // and passes. This works because the raw value is stored, not the median.
                if (locked && lastLogPeriod != 0.0 && olderLogPeriod != 0.0 && std::abs (lp - lastLogPeriod) >= 0.03)
                    value = median3 (lp, lastLogPeriod, olderLogPeriod);
                olderLogPeriod = lastLogPeriod;
                lastLogPeriod = lp;
                candidateLogPeriod = 0.0;
                expectedPeriod = std::exp (value);
                if (! locked)
                    justLocked = true;
                locked = true;
                missCount = 0;
            }
        }

        if (! accept)
        {
            bool drop = ! locked;
            if (locked)
            {
                candidateLogPeriod = 0.0;
                // Up to four misses in a row keep the lock and the old period, bridging short
                // gaps; the fifth releases it.
                drop = ++missCount >= 5;
            }
            if (drop)
            {
                locked = false;
                missCount = 0;
                lastLogPeriod = olderLogPeriod = 0.0;
            }
        }

        correct();
    }

    // Checked on every call, even without detection, so that a NaN cannot persist in values that
    // feed the next hop.
    if (! std::isfinite (expectedPeriod) || expectedPeriod <= 0.0)
    {
        expectedPeriod = 0.5 * maxPeriod;
        locked = false;
        lastLogPeriod = olderLogPeriod = 0.0;
    }
    if (! std::isfinite (pitchRatio))
        pitchRatio = 1.0;
    if (! std::isfinite (smoothedDeviation))
        smoothedDeviation = 0.0;
}

void PitchEngine::correct() noexcept
{
    const double hopSeconds = getHopSeconds();
    const double shiftOnly = std::clamp (transpose, -24.0, 24.0);

    if (! locked)
    {
        // Without a pitch only the transposition applies.
        pitchRatio = std::pow (2.0, shiftOnly / 12.0);
        holdSeconds = 0.0;
        publish (-1.0, -1.0, -1.0);
        return;
    }

    // Note 69 lies at referenceHz: a period of 100 samples at 48 kHz is 480 Hz, which against 440
    // gives 70.51.
    const double note = 12.0 * std::log2 (sampleRate / expectedPeriod / referenceHz) + 69.0;
    auto pitchClass = [] (int n) { return ((n % 12) + 12) % 12; };

    int target = -1;
    if (midiMode == 2 && lastMidiNote >= 0)
    {
        // The played note is taken with its octave, whereas the masks below hold only pitch
        // classes.
        target = lastMidiNote;
    }
    else
    {
        uint16_t mask = noteMask;
        if (midiMode == 1 && (heldMask & 0x0FFF) != 0)
            mask = heldMask;
        mask &= 0x0FFF;

        if (mask != 0)
        {
            const int base = (int) std::floor (note);
            double bestDistance = std::numeric_limits<double>::max();
            // The range spans at least an octave on both sides, so even a single allowed class is
            // found. Equal distances go to the lower note.
            for (int n = base - 12; n <= base + 13; ++n)
            {
                if ((mask >> pitchClass (n)) & 1)
                {
                    const double distance = std::abs (note - n);
                    if (distance < bestDistance)
                    {
                        bestDistance = distance;
                        target = n;
                    }
                }
            }

            // Hysteresis against flicker between two notes: from 60, a pitch of 60.55 stays (0.55
            // < 0.45 + 0.12) and 60.57 moves to 61. A note no longer in the mask is not held.
            if (target >= 0 && lastTarget >= 0 && target != lastTarget && ((mask >> pitchClass (lastTarget)) & 1)
                && std::abs (note - lastTarget) < std::abs (note - target) + 0.12)
                target = lastTarget;
        }
    }

    if (target == lastTarget)
        holdSeconds += hopSeconds;
    else
    {
        lastTarget = target;
        holdSeconds = 0.0;
    }

    double deviation = target >= 0 ? target - note : 0.0;

    // Humanize slows the correction on held notes, starting after 0.12 s and complete at 0.47 s:
    // 20 ms at full humanize grows to 0.02 + 0.04 + 0.3 = 0.36 s.
    double tau = retuneMs / 1000.0;
    if (humanize > 0.0)
        tau += humanize * std::clamp ((holdSeconds - 0.12) / 0.35, 0.0, 1.0) * (2.0 * tau + 0.3);

    // One-pole smoothing scaled to the hop length: 2.5 ms hops with a tau of 20 ms close 11.8 % of
    // the gap each time.
    if (! justLocked && tau > 0.0001)
        deviation = smoothedDeviation + (deviation - smoothedDeviation) * (1.0 - std::exp (-hopSeconds / tau));

    smoothedDeviation = deviation;
    justLocked = false;

    // The sum is limited again, since deviation and transposition together could exceed two
    // octaves.
    const double shift = std::clamp (deviation + transpose, -24.0, 24.0);
    pitchRatio = std::pow (2.0, shift / 12.0);
    publish (note, note + shift, target >= 0 ? target + transpose : -1.0);
}

// Stores the newest notes for display and appends them to the history ring. The three atomics are
// written one by one, so a reader can catch values from two hops. Only one thread may call this,
// as the count is read and stored in separate steps.
void PitchEngine::publish (double detected, double corrected, double target) noexcept
{
    auto clean = [] (double v) { return std::isfinite (v) ? (float) v : -1.0f; };
    const PitchFrame frame { clean (detected), clean (corrected), clean (target) };
    detectedNote.store (frame.detected);
    correctedNote.store (frame.corrected);
    targetNote.store (frame.target);
    const int index = historyWrite.load (std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release); // the count of the last frame goes before this one
    history[(size_t) (index % historySize)] = frame;
    // The count rises only after the frame is written, so a reader that acquires it sees the whole
    // frame.
    historyWrite.store (index + 1, std::memory_order_release);
}
} // namespace vyr_dsp
