/*
 * Limits audio in place by delaying it while a gain computed from the undelayed signal gets ready.
 * prepare sizes the buffers, builds the interpolation taps and meter filters and ends in reset;
 * the constructor calls it once, so process always has storage to work on. For each sample,
 * process stores the driven input, finds the peak across channels, and turns it into a gain
 * through a sliding minimum, a release stage and a moving average. That gain scales the delayed
 * sample, and the result feeds the meters. State lives on between calls, so a signal may arrive in
 * blocks of any size up to the prepared one.
 */
#include "tests/modules/capro/CaproReferenceEngine.h"
#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>

namespace mod_capro_reference
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The ring is indexed with size - 1 as a bit mask, which works only for powers of two. Example: 83
// gives 128; anything below 2 gives 1.
int nextPowerOfTwoAtLeast (int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Round half away from zero.
inline float roundAway (float q) noexcept
{
    // Negative values are mirrored: -2.5 becomes -floor (3.0) = -3, where floor (q + 0.5) alone
    // would give -2.
    return q >= 0.0f ? std::floor (q + 0.5f) : -std::floor (-q + 0.5f);
}

// The two K-weighting stages for a rate, by the bilinear transform of the analogue prototypes.
void makeKWeighting (double fs, CaproEngine::Biquad& shelfStage, CaproEngine::Biquad& highPassStage)
{
    {
        // The rate enters through K alone. Dividing by a0 lets the biquad leave that coefficient
        // out. The gain is 1 at DC and Vh, about 1.585 or 4 dB, at half the sample rate.
        const double K = std::tan (5284.078578647628 / fs);
        const double Vh = std::pow (10.0, 0.19999219269866736);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        shelfStage.b0 = (Vh + Vb * K / Q + K * K) / a0;
        shelfStage.b1 = 2.0 * (K * K - Vh) / a0;
        shelfStage.b2 = (Vh - Vb * K / Q + K * K) / a0;
        shelfStage.a1 = 2.0 * (K * K - 1.0) / a0;
        shelfStage.a2 = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan (119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        // The numerator is not divided by a0, as in the 48 kHz reference filter of the test
        // helpers. 1 - 2 + 1 = 0, so DC is removed entirely.
        highPassStage.b0 = 1.0;
        highPassStage.b1 = -2.0;
        highPassStage.b2 = 1.0;
        highPassStage.a1 = 2.0 * (K * K - 1.0) / a0;
        highPassStage.a2 = (1.0 - K / Q + K * K) / a0;
    }
}
} // namespace

CaproEngine::CaproEngine()
{
    prepare (48000.0, 2, 512);
}

// Allocates, so it belongs outside the audio callback and must not overlap with process.
void CaproEngine::prepare (double newSampleRate, int newChannels, int newMaxBlock)
{
    // The comparison also turns a NaN rate into 48000.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (newChannels, 1, 2);
    maxBlock = std::max (newMaxBlock, 16);
    // 48000 * 0.0015 = 72 samples; very low rates still get 8.
    lookahead = std::max (8, (int) std::lround (sampleRate * 0.0015));
    // The detector judges the sample 8 back, and its gain is held for lookahead steps. A sample
    // judged at step t leaves at t - 8 + lookahead + 7 = t + lookahead - 1, just when the moving
    // average consists wholly of held gains. Changing 7 or centreOffset alone would break this.
    outputDelay = lookahead + 7;
    // The ring must be longer than outputDelay, or the read position would land on newer samples.
    // At 48 kHz, 72 + 11 = 83 gives 128.
    ringSize = nextPowerOfTwoAtLeast (lookahead + 11);

    for (auto& line : delay)
        line.assign ((size_t) ringSize, 0.0f);

    // The queue holds at most lookahead + 1 entries for a moment, so the tail cannot run into the
    // head.
    queueValues.assign ((size_t) (2 * lookahead + 8), 1.0f);
    queueStamps.assign ((size_t) (2 * lookahead + 8), 0);
    boxcar.assign ((size_t) lookahead, 1.0f);

    // Windowed-sinc taps for the points 1/4, 1/2 and 3/4 of the way from 8 back to 7 back,
    // each phase normalised to unity gain at DC.
    for (int p = 0; p < phases; ++p)
    {
        const double f = (p + 1) * 0.25;
        double sum = 0.0;
        for (int j = 0; j < historyLength; ++j)
        {
            // h is the distance from tap j to the wanted point. For p = 0, j = 8 lies at 0.25 and
            // j = 7 at -0.75, so the point is 7.75 samples back.
            const double h = j - centreOffset + f;
            const double sinc = std::abs (h) < 1e-9 ? 1.0 : std::sin (pi * h) / (pi * h);
            const double window = 0.5 + 0.5 * std::cos (pi * h / 9.0);
            const double c = window * sinc;
            interp[(size_t) p][(size_t) j] = (float) c;
            sum += c;
        }
        for (auto& c : interp[(size_t) p])
            c = (float) (c / sum);
    }

    makeKWeighting (sampleRate, shelf[0], highPass[0]);
    // Both channels share coefficients, but each needs its own filter state.
    shelf[1] = shelf[0];
    highPass[1] = highPass[0];

    loudnessBlockLength = std::max (1, (int) std::lround (sampleRate * 0.1));
    // Comes last because boxcarSum starts from the new lookahead.
    reset();
}

// Leaves the delay lines and the boxcar contents alone and counts on prepare having just filled
// them: boxcarSum equals lookahead only while every entry is 1. The published meter values are
// kept too.
void CaproEngine::reset() noexcept
{
    delayWrite = 0;
    for (auto& h : history)
        h.fill (0.0f);
    historyIndex = 0;
    queueHead = queueTail = queueCount = 0;
    sampleCounter = 0;
    boxcarIndex = 0;
    boxcarSum = lookahead;
    gain = 1.0f;
    envelope = 1.0f;
    for (int c = 0; c < 2; ++c)
    {
        shelf[(size_t) c].z1 = shelf[(size_t) c].z2 = 0.0;
        highPass[(size_t) c].z1 = highPass[(size_t) c].z2 = 0.0;
    }
    blockSum = 0.0;
    blockCount = 0;
    loudnessRing.fill (0.0);
    loudnessIndex = 0;
    loudnessFill = 0;
    // A fixed seed makes the dither repeat after every prepare, which sample-exact comparisons
    // need.
    randomState = 1234;
}

float CaproEngine::nextRandom() noexcept
{
    // A 48-bit linear congruential step. The product may wrap at 64 bits without harm, as only the
    // low 48 bits are kept.
    randomState = (randomState * 25214903917ull + 11ull) & ((1ull << 48) - 1);
    // The top 32 bits give the result. The largest of them round up to exactly 1.0 as float, hence
    // the limit where the dither is formed.
    return (float) ((double) (randomState >> 16) / 4294967296.0);
}

void CaproEngine::process (float* const* channelData, int numChannels, int samples) noexcept
{
    const int ch = std::min (numChannels, channels);
    // Samples past maxBlock are left as they came, so a caller with longer blocks has to split
    // them.
    const int n = std::min (samples, maxBlock);
    if (ch < 1 || n < 1)
        return;
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channelData, ch, n);

    const float drive = std::pow (10.0f, -std::clamp (params.threshold, -30.0f, 0.0f) / 20.0f);
    const float ceilingGain = std::pow (10.0f, std::clamp (params.ceiling, -12.0f, 0.0f) / 20.0f);
    // The small margin leaves room for dither, which is added after the clamp and with rounding
    // can reach 1.5 / 32768, about 0.00005. Even at -12 dB the margin is about 0.00013.
    const float e = ceilingGain * 0.9995f;

    const int mode = params.mode;
    float releaseMs = params.release;
    bool autoOn = params.autoRelease;
    if (mode == recordSafe)
    {
        // This mode overrides both the release and the auto release setting.
        releaseMs = 40.0f;
        autoOn = true;
    }
    else if (mode == loud)
    {
        releaseMs *= 0.6f;
    }
    const bool shape = mode == loud;
    const bool truePeak = params.truePeak;
    const bool dither = params.dither;

    const float fs = (float) sampleRate;
    const float rs = std::max (releaseMs, 1.0f) * 0.001f;
    // Per-sample decay factors: after the release time, about 37 % of the distance is left. X is
    // eight times slower, and Y has a fixed 80 ms.
    const float W = std::exp (-1.0f / (fs * std::max (rs, 1e-5f)));
    const float X = std::exp (-1.0f / (fs * std::max (8.0f * rs, 1e-5f)));
    const float Y = std::exp (-1.0f / (fs * 0.08f));

    const float knee = 0.6f * e;
    const float span = 1.2f * e;

    // Taps reversed, so phase p's sum runs forward over the contiguous newest 16 values.
    float taps[phases][historyLength];
    for (int p = 0; p < phases; ++p)
        for (int k = 0; k < historyLength; ++k)
            taps[p][k] = interp[(size_t) p][(size_t) (historyLength - 1 - k)];

    const int capacity = (int) queueValues.size();
    const int mask = ringSize - 1;
    const double invBoxcar = 1.0 / lookahead;
    const float ditherStep = 1.0f / 32768.0f;

    float inPeakAcc = 0.0f, outPeakAcc = 0.0f;
    float minD = 1.0f;

    for (int i = 0; i < n; ++i)
    {
        float v = 0.0f;
        for (int c = 0; c < ch; ++c)
        {
            const float x = channelData[c][i];
            inPeakAcc = std::max (inPeakAcc, std::abs (x));
            float s = x * drive;

            if (shape)
            {
                const float mag = std::abs (s);
                if (mag > knee)
                {
                    // Above the knee, 35 % of the way to a soft curve is taken. For mag = 1.8 e, a
                    // is 1, shaped is 1.2 e and the result 1.59 e. At the knee a is 0, so there is
                    // no step.
                    const float a = (mag - knee) / span;
                    const float shaped = knee + span * a / (1.0f + a);
                    const float m = mag + 0.35f * (shaped - mag);
                    s = s < 0.0f ? -m : m;
                }
            }

            auto& h = history[(size_t) c];
            // Written twice, 16 slots apart, so the 16 values from historyIndex + 1 on run from
            // oldest to newest without a wrap.
            h[(size_t) historyIndex] = s;
            h[(size_t) (historyIndex + historyLength)] = s;

            float B = std::abs (h[(size_t) (historyIndex + historyLength - centreOffset)]);
            if (truePeak)
            {
                const float* newest16 = h.data() + historyIndex + 1;
                float y0 = 0.0f, y1 = 0.0f, y2 = 0.0f;
                for (int k = 0; k < historyLength; ++k)
                {
                    y0 += taps[0][k] * newest16[k];
                    y1 += taps[1][k] * newest16[k];
                    y2 += taps[2][k] * newest16[k];
                }
                B = std::max ({ B, std::abs (y0), std::abs (y1), std::abs (y2) });
            }

            delay[(size_t) c][(size_t) delayWrite] = s;
            // The louder channel sets one gain for both, so the stereo balance does not shift.
            v = std::max (v, B);
        }
        historyIndex = (historyIndex + 1) & (historyLength - 1);

        const float g = v > e ? e / v : 1.0f;

        // Sliding minimum of the required gain over the last M samples.
        while (queueCount > 0)
        {
            const int last = (queueTail - 1 + capacity) % capacity;
            // Values rise from head to tail. A new 0.6 after 0.5 and 0.8 drops the 0.8, which can
            // never be the minimum again; equal values are replaced by the newer one.
            if (queueValues[(size_t) last] < g)
                break;
            queueTail = last;
            --queueCount;
        }
        queueValues[(size_t) queueTail] = g;
        queueStamps[(size_t) queueTail] = sampleCounter;
        queueTail = (queueTail + 1) % capacity;
        ++queueCount;
        while (queueCount > 0 && sampleCounter - queueStamps[(size_t) queueHead] >= lookahead)
        {
            queueHead = (queueHead + 1) % capacity;
            --queueCount;
        }
        ++sampleCounter;
        // The queue is never empty here, as the entry just added has age 0; its head is the
        // minimum.
        const float C = queueValues[(size_t) queueHead];

        // Sinks towards C within about 80 ms and recovers at an eighth of the release speed, so
        // brief peaks hardly move it while long reduction pulls it down.
        envelope += (C - envelope) * (envelope > C ? (1.0f - Y) : (1.0f - X));

        // The gain drops at once and its release target never exceeds C, so it stays at or below
        // the required gain. With auto release, the envelope slows recovery after long reduction.
        if (gain > C)
            gain = C;
        else
            gain += ((autoOn ? std::min (envelope, C) : C) - gain) * (1.0f - W);

        // Swaps the oldest gain for the newest, so the average needs no loop; double keeps the
        // accumulated rounding small.
        boxcarSum += (double) gain - boxcar[(size_t) boxcarIndex];
        boxcar[(size_t) boxcarIndex] = gain;
        if (++boxcarIndex == lookahead)
            boxcarIndex = 0;
        const float D = (float) (boxcarSum * invBoxcar);
        minD = std::min (minD, D);

        // The mask also wraps negative positions: 10 - 79 = -69 becomes 59 in a ring of 128.
        const int readIndex = (delayWrite - outputDelay) & mask;
        double energy = 0.0;
        for (int c = 0; c < ch; ++c)
        {
            // The clamp catches rounding, and samples still in the delay whose gain was worked out
            // for a higher ceiling.
            float y = std::clamp (delay[(size_t) c][(size_t) readIndex] * D, -e, e);
            if (dither)
            {
                // The difference of two uniform draws has a triangular spread of one 16-bit step
                // either way. Each channel draws its own pair, so the order of draws is part of
                // the output.
                const float r1 = nextRandom();
                const float r2 = nextRandom();
                const float q = (y + (std::min (r1, 0.9999999f) - std::min (r2, 0.9999999f)) * ditherStep) * 32768.0f;
                y = roundAway (q) * ditherStep;
            }
            channelData[c][i] = y;
            outPeakAcc = std::max (outPeakAcc, std::abs (y));
            const double k = highPass[(size_t) c].process (shelf[(size_t) c].process ((double) y));
            energy += k * k;
        }

        delayWrite = (delayWrite + 1) & mask;
        blockSum += energy;
        // Counts samples across calls, so meter blocks do not depend on the host's block size.
        if (++blockCount >= loudnessBlockLength)
        {
            loudnessRing[(size_t) loudnessIndex] = blockSum / blockCount;
            loudnessIndex = (loudnessIndex + 1) % loudnessBlocks;
            loudnessFill = std::min (loudnessFill + 1, loudnessBlocks);
            double sum = 0.0;
            for (int k = 0; k < loudnessFill; ++k)
                sum += loudnessRing[(size_t) k];
            const double mean = sum / std::max (loudnessFill, 1);
            // Silence is published as -70, which also avoids the logarithm of zero.
            lufs.store (mean > 1e-12 ? (float) (10.0 * std::log10 (mean) - 0.691) : -70.0f);
            blockSum = 0.0;
            blockCount = 0;
        }
    }

    inPeak.store (inPeakAcc);
    outPeak.store (outPeakAcc);

    // The floor caps the reading at 120 dB.
    const float grBlock = -20.0f * std::log10 (std::max (minD, 1e-6f));
    float seen = grMaxDb.load();
    // Only ever raises the stored maximum. A failed exchange reloads seen, so a value written by
    // another thread in between is compared afresh.
    while (grBlock > seen && ! grMaxDb.compare_exchange_weak (seen, grBlock))
    {
    }
}
} // namespace mod_capro_reference
