/*
 * Shifts the pitch and formants of a mono sum with two voices and mixes them with the delayed dry
 * signal. Each block goes through one of two renderers, tracked or smooth, then alignment delay,
 * low cut, guards against runaway output, and the gain and pan stage that also feeds the display
 * taps. Both renderers are padded to one common latency, so switching between them leaves the
 * timing against the dry path unchanged. prepare has to run before process, because it sizes the
 * scratch buffers and rings that process indexes without further checks.
 */
#include "modules/varion/VarionEngine.h"

#include <algorithm>
#include <cmath>

namespace mod_varion
{
namespace
{
int powerOfTwoAbove (int v)
{
    // Smallest power of two strictly greater than v (v >= 0).
    unsigned x = (unsigned) v;
    // Copies the highest set bit into all lower positions, so adding 1 carries to the next power
    // of two: 5 (101) becomes 7 (111) and returns 8. An exact power moves up as well, 4 to 8, and
    // 0 returns 1.
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return (int) (x + 1);
}

bool outOfBounds (float v) noexcept
{
    // The finite test is needed because NaN compares false with 8. The limit of 8 is about +18 dB,
    // well above normal signal level.
    return ! std::isfinite (v) || std::abs (v) > 8.0f;
}
} // namespace

VarionEngine::VarionEngine()
    : lowCutCoefficients (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f))
{
    // Both filters point at the same coefficient object, so one design in updateLowCut changes
    // both while each keeps its own history. The starting values pass audio through unchanged.
    lowCutA.coefficients = lowCutCoefficients;
    lowCutB.coefficients = lowCutCoefficients;
}

void VarionEngine::prepare (double rate, int, int maxBlockSize)
{
    sampleRate = rate;
    for (auto* t : { &trackerA, &trackerB })
        prepareTracker (*t, sampleRate);

    monoIn.assign ((size_t) maxBlock, 0.0f);
    wetA.assign ((size_t) maxBlock, 0.0f);
    wetB.assign ((size_t) maxBlock, 0.0f);

    voiceA.prepare (sampleRate);
    voiceB.prepare (sampleRate);

    // The SMOOTH voices are one frame late: 2048 samples at 44.1 and 48 kHz, the same time at
    // higher rates.
    const int trackerLatency = trackerA.studioLatency;
    const int frameDelay = voiceA.getFrameSize();
    // The slower renderer sets the latency and the other is delayed by the difference, so at least
    // one of the two delays is 0. With a frame of 2048 and a tracker latency of 1500, alignDelay
    // is 548, its ring has 1024 slots and smoothAlignDelay is 0.
    latency = std::max (frameDelay, trackerLatency);
    alignDelay = latency - trackerLatency;
    alignSize = powerOfTwoAbove (alignDelay + 3);
    alignA.assign ((size_t) alignSize, 0.0f);
    alignB.assign ((size_t) alignSize, 0.0f);
    alignWrite = 0;

    smoothAlignDelay = latency - frameDelay;
    smoothAlignSize = powerOfTwoAbove (smoothAlignDelay + 3);
    smoothAlignA.assign ((size_t) smoothAlignSize, 0.0f);
    smoothAlignB.assign ((size_t) smoothAlignSize, 0.0f);
    smoothAlignWrite = 0;

    lowCutA.reset();
    lowCutB.reset();
    // Forces a new design for an ordinary cutoff on the next block, since the coefficients depend
    // on the sample rate.
    cachedLowCut = -1.0f;

    dryRingSize = powerOfTwoAbove (latency + 7 + std::max (maxBlock, maxBlockSize));
    dryLeft.assign ((size_t) dryRingSize, 0.0f);
    dryRight.assign ((size_t) dryRingSize, 0.0f);
    dryWrite = 0;

    glidedA = glidedB = 0.0;
    firstBlock = true;
    voiceBRun = 0;

    // 30 ms of ramp, 1440 steps at 48 kHz. Setting current to target afterwards drops any
    // half-finished ramp.
    const int rampLength = (int) std::floor (0.03 * sampleRate);
    for (auto* g : { &outputGain, &dryGain, &wetGain })
    {
        g->reset (rampLength);
        g->setCurrentAndTargetValue (g->getTargetValue());
    }
}

TrackerSettings VarionEngine::makeTrackerSettings (double x) const noexcept
{
    TrackerSettings s;
    // A formant of +12 gives a = 2 and an inverse of 0.5; the clamp holds larger offsets to the
    // same one-octave range.
    double a = std::clamp (std::pow (2.0, params.formant / 12.0), 0.5, 2.0);
    s.formantInverse = 1.0 / a;
    if (params.link)
        s.formantInverse *= std::pow (2.0, std::clamp (x, -24.0, 24.0) / 12.0);
    s.transpose = x;
    s.scaleMask = params.robot ? 0x001 : 0;
    return s;
}

void VarionEngine::updateLowCut (float hz) noexcept
{
    // A damaged value keeps the filter as it is; a new value is designed into the existing
    // coefficient set, so nothing is allocated here.
    if (! std::isfinite (hz) || hz == cachedLowCut)
        return;
    cachedLowCut = hz;
    // The cache keeps the requested value and only the design is clamped: 700 is remembered as 700
    // but designed at 600.
    const double f = std::clamp ((double) hz, 20.0, 600.0);
    const double n = std::tan (juce::MathConstants<double>::pi * f / sampleRate);
    const double n2 = n * n;
    const double invQ = 1.0 / 0.7071;
    // Second-order high-pass from the bilinear transform, with everything divided by the leading
    // denominator term; that is why five values are stored. At 48 kHz and 100 Hz, n is about
    // 0.00655 and c1 about 0.991. The numerator sums to 0, so DC is removed.
    const double c1 = 1.0 / (1.0 + invQ * n + n2);
    float* c = lowCutCoefficients->getRawCoefficients();
    c[0] = (float) c1;
    c[1] = (float) (-2.0 * c1);
    c[2] = (float) c1;
    c[3] = (float) (c1 * 2.0 * (n2 - 1.0));
    c[4] = (float) (c1 * (1.0 - invQ * n + n2));
}

// Works in place and needs a power-of-two size larger than the delay. Writing before reading makes
// a delay of 0 return the same sample. The mask also wraps negative positions: with size 8, slot 2
// and delay 5, -3 & 7 reads slot 5. The caller advances the write position, once for both voices.
void VarionEngine::delayThrough (std::vector<float>& ring, int size, int write, int delay, float* data, int n) noexcept
{
    const int mask = size - 1;
    for (int k = 0; k < n; ++k)
    {
        const int w = (write + k) & mask;
        ring[(size_t) w] = data[k];
        data[k] = ring[(size_t) ((w - delay) & mask)];
    }
}

void VarionEngine::process (float* ch0, float* ch1, int channels, int n, DisplayTaps& taps) noexcept
{
    if (ch0 == nullptr || n <= 0)
        return;
    // The scratch buffers hold maxBlock samples, so no more than that may be handled per call.
    n = std::min (n, maxBlock);
    const bool stereo = channels >= 2 && ch1 != nullptr;

    // 1-2: targets and glide.
    const double e = (double) params.pitch + (double) params.fine / 100.0;
    double targetA, targetB;
    if (params.mode == octaverMode)
    {
        targetA = e - 12.0;
        targetB = e + 12.0;
    }
    else
    {
        // Width detunes the voices in opposite directions. At e = 7 and width 0.5, s is 0.06 and
        // the targets are 7.06 and 6.94.
        const double s = (double) params.width * 0.12;
        targetA = e + s;
        targetB = e - s;
    }
    if (! std::isfinite (targetA) || ! std::isfinite (targetB))
        targetA = targetB = 0.0;

    // Written as a negated comparison so that a NaN glide also takes this branch. A non-finite
    // glided value is replaced here too, as smoothing could never recover from it.
    if (firstBlock || ! (params.glide >= 0.5f) || ! std::isfinite (glidedA + glidedB))
    {
        glidedA = targetA;
        glidedB = targetB;
        firstBlock = false;
    }
    else
    {
        // One smoothing step per block, scaled by its length, so the glide time does not depend on
        // block size. For 480 samples at 48 kHz and a glide of 100 ms, f is exp(-0.1), about
        // 0.905, and the pitch covers 9.5 % of the remaining distance.
        const double f = std::exp (-(double) n / ((double) params.glide * 0.001 * sampleRate));
        glidedA += (targetA - glidedA) * (1.0 - f);
        glidedB += (targetB - glidedB) * (1.0 - f);
    }

    // 3: tracker settings, whichever renderer runs.
    applyTrackerSettings (trackerA, makeTrackerSettings (glidedA));
    applyTrackerSettings (trackerB, makeTrackerSettings (glidedB));

    // 4: mono input.
    float* mono = monoIn.data();
    float inPeak = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        mono[k] = stereo ? 0.5f * (ch0[k] + ch1[k]) : ch0[k];
        inPeak = std::max (inPeak, std::abs (mono[k]));
    }
    // NaN samples never enter the maximum, because the comparison inside std::max is false for
    // them; infinity does and is dropped here.
    if (! std::isfinite (inPeak))
        inPeak = 0.0f;

    // 5-6: renderer and voice count.
    const bool smoothPath = params.engine == 1 && ! params.robot;
    if (smoothPath != smoothPathActive)
    {
        // The renderer taking over still holds audio from when it last ran, so all are cleared.
        // Zeroing voiceBRun makes the second output follow voice A until B has filled again.
        trackerA.reset();
        trackerB.reset();
        voiceA.reset();
        voiceB.reset();
        voiceBRun = 0;
        smoothPathActive = smoothPath;
    }
    const bool twoVoices = params.mode == octaverMode || params.width > 0.001f;
    float* a = wetA.data();
    float* b = wetB.data();

    if (smoothPath)
    {
        const double g = std::pow (2.0, std::clamp (glidedA, -24.0, 24.0) / 12.0);
        const double m = std::pow (2.0, std::clamp (glidedB, -24.0, 24.0) / 12.0);
        const double h = std::pow (2.0, (double) params.formant / 12.0);
        voiceA.pitchRatio = std::clamp (g, 0.25, 4.0);
        voiceA.formantRatio = std::clamp (params.link ? h * g : h, 0.5, 2.0);
        voiceB.pitchRatio = std::clamp (m, 0.25, 4.0);
        voiceB.formantRatio = std::clamp (params.link ? h * m : h, 0.5, 2.0);
        // std::clamp lets NaN through, so a damaged formant value is caught after the ratios are
        // computed.
        if (! std::isfinite (voiceA.formantRatio + voiceB.formantRatio))
            voiceA.formantRatio = voiceB.formantRatio = 1.0;

        for (int k = 0; k < n; ++k)
            a[k] = voiceA.processSample (mono[k]);
        if (twoVoices)
        {
            for (int k = 0; k < n; ++k)
                b[k] = voiceB.processSample (mono[k]);
            // The cap prevents integer overflow during long runs; only the comparison with 3 *
            // latency uses the count.
            voiceBRun = std::min (voiceBRun + n, 1048576);
        }
        else
        {
            if (voiceBRun > 0)
                voiceB.reset();
            voiceBRun = 0;
        }
        if (smoothAlignDelay > 0)
        {
            delayThrough (smoothAlignA, smoothAlignSize, smoothAlignWrite, smoothAlignDelay, a, n);
            delayThrough (smoothAlignB, smoothAlignSize, smoothAlignWrite, smoothAlignDelay, b, n);
            smoothAlignWrite = (smoothAlignWrite + n) & (smoothAlignSize - 1);
        }
    }
    else
    {
        renderTracked (trackerA, mono, a, n);
        if (twoVoices)
        {
            renderTracked (trackerB, mono, b, n);
            voiceBRun = std::min (voiceBRun + n, 1048576);
        }
        else
        {
            if (voiceBRun > 0)
                trackerB.reset();
            voiceBRun = 0;
        }
        delayThrough (alignA, alignSize, alignWrite, alignDelay, a, n);
        delayThrough (alignB, alignSize, alignWrite, alignDelay, b, n);
        alignWrite = (alignWrite + n) & (alignSize - 1);
    }

    // 9: low cut.
    updateLowCut (params.lowcut);
    // Cutoffs up to 21 Hz count as off and bypass both filters.
    if (cachedLowCut > 21.0f)
    {
        for (int k = 0; k < n; ++k)
            a[k] = lowCutA.processSample (a[k]);
        for (int k = 0; k < n; ++k)
            b[k] = lowCutB.processSample (b[k]);
    }

    // 10: guards. The renderer that ran starts again from empty; its output of this call is dropped.
    for (int k = 0; k < n; ++k)
        if (outOfBounds (a[k]))
        {
            if (smoothPath)
                voiceA.reset();
            else
                trackerA.reset();
            lowCutA.reset();
            // Voice A is silenced before B is considered, so a copy of A into B below never
            // carries the bad samples.
            std::fill (a, a + n, 0.0f);
            break;
        }
    if (twoVoices)
    {
        for (int k = 0; k < n; ++k)
            if (outOfBounds (b[k]))
            {
                if (smoothPath)
                    voiceB.reset();
                else
                    trackerB.reset();
                lowCutB.reset();
                voiceBRun = 0;
                break;
            }
        // Voice B is replaced by A until it has run for more than three latencies, 6144 samples at
        // a latency of 2048. A failure of B sets the count to 0 and so falls back to A in the same
        // block.
        if (voiceBRun <= 3 * latency)
            std::copy (a, a + n, b);
    }
    else
    {
        std::copy (a, a + n, b);
    }

    // 11: gain targets.
    const float out = std::isfinite (params.output) ? params.output : 0.0f;
    // At or below -100 dB the gain is a true 0; -6 dB gives about 0.5. Non-finite settings fall
    // back to unity output, no dry and full wet.
    outputGain.setTargetValue (out > -100.0f ? std::pow (10.0f, out / 20.0f) : 0.0f);
    dryGain.setTargetValue (std::isfinite (params.dry) ? params.dry : 0.0f);
    wetGain.setTargetValue (std::isfinite (params.wet) ? params.wet : 1.0f);

    // 12: per sample.
    const bool octaver = params.mode == octaverMode;
    const float x = params.width * 0.45f;
    int c = taps.writeCount.load (std::memory_order_relaxed);
    float outPeak = 0.0f;
    const int dryMask = dryRingSize - 1;
    for (int k = 0; k < n; ++k)
    {
        const float u = outputGain.getNextValue();
        const float t = dryGain.getNextValue();
        const float o = wetGain.getNextValue();

        const int read = (dryWrite - latency) & dryMask;
        dryLeft[(size_t) dryWrite] = ch0[k];
        const float p = dryLeft[(size_t) read];
        dryRight[(size_t) dryWrite] = stereo ? ch1[k] : ch0[k];
        const float r = dryRight[(size_t) read];
        dryWrite = (dryWrite + 1) & dryMask;

        const float va = a[k], vb = b[k];
        float l, rw;
        if (octaver)
        {
            // Voice A is the lower octave and leans left, B the upper and leans right. At width 0
            // both sides get 0.5 * vb + 0.75 * va; at width 1, x is 0.45 and the left becomes
            // 0.275 * vb + 1.0875 * va.
            l = (1.0f - x) * 0.5f * vb + (1.0f + x) * 0.75f * va;
            rw = (1.0f + x) * 0.5f * vb + (1.0f - x) * 0.75f * va;
        }
        else
        {
            l = va;
            rw = vb;
        }

        float left = (l * o + t * p) * u;
        float right = 0.0f;
        if (! std::isfinite (left))
        {
            // If either side fails, both switch to the delayed dry sample without gain, so the
            // stereo pair stays consistent.
            left = p;
            right = r;
        }
        else
        {
            right = (rw * o + t * r) * u;
            if (! std::isfinite (right))
            {
                left = p;
                right = r;
            }
        }
        // A damaged dry sample is the only way left here; it leaves as silence.
        left = std::isfinite (left) ? std::clamp (left, -4.0f, 4.0f) : 0.0f;
        right = std::isfinite (right) ? std::clamp (right, -4.0f, 4.0f) : 0.0f;

        if (stereo)
        {
            ch0[k] = left;
            ch1[k] = right;
        }
        else
        {
            ch0[k] = 0.5f * (left + right);
        }

        // The tap takes the delayed dry signal, so input and output pictures show the same moment.
        const float dryMono = 0.5f * (p + r);
        taps.inputRing[(size_t) (c & (DisplayTaps::ringSize - 1))].store (std::isfinite (dryMono) ? dryMono : 0.0f,
                                                                            std::memory_order_relaxed);
        taps.outputRing[(size_t) (c & (DisplayTaps::ringSize - 1))].store (0.5f * (left + right), std::memory_order_relaxed);
        // Wrapping at 2 to the power 30 keeps the counter positive, and the ring index runs on
        // without a jump because the ring size divides that number.
        c = (c + 1) & 0x3fffffff;
        outPeak = std::max (outPeak, std::max (std::abs (left), std::abs (right)));
    }

    // Release order publishes the ring samples written above to a reader that loads the counter
    // with acquire.
    taps.writeCount.store (c, std::memory_order_release);
    taps.inputPeak.store (std::max (0.9f * taps.inputPeak.load (std::memory_order_relaxed), inPeak));
    taps.outputPeak.store (std::max (0.9f * taps.outputPeak.load (std::memory_order_relaxed), outPeak));
}
} // namespace mod_varion
