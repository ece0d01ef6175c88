/*
 * Runs a two-channel delay whose lines feed back through filters, tape saturation and diffusion,
 * with a reversed-grain path and a ducker on the wet signal. prepare sizes the buffers for the
 * sample rate and ends in reset, so it has to run before process; reset jumps the smoothed values
 * straight to the current settings. process derives its targets and coefficients once per block,
 * then for each sample reads both taps before it writes the loop result back into the lines. Peaks
 * gather in plain members during the block and are published through atomics at its end.
 */
#include "tests/modules/replo/DelayReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace mod_replo_reference
{
// Delay lengths in beats, indexed by the division setting: index 7 is 0.75 beat, which at 120 bpm
// gives 0.75 x 0.5 = 0.375 s.
const double divisionBeats[14] = { 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0,
                                   0.75,  1.0,       4.0 / 3.0, 1.5,  2.0, 3.0, 4.0 };

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Each row adds up to less than the shortest delay of 20 ms (19.0 and 18.8 ms), so a tap
    // position stays positive when that sum is taken off it, before modulation.
    constexpr double diffuserMs[2][4] = { { 2.1, 3.7, 5.3, 7.9 }, { 2.3, 3.3, 5.9, 7.3 } };

    // One pass at this gain loses about 0.004 dB, so a held loop fades by only some 4 dB in a
    // thousand passes.
    constexpr float frozenLoopGain = 0.9995f;

    // What enters the lines and the detector is held at 60 dB above full scale, so a runaway input
    // cannot overflow the loop's filters (frozen, the loop is linear and keeps what it gets).
    constexpr float feedLimit = 1000.0f;

    // Per-sample step of a one-pole smoother that covers about 63 % of the way in the given time;
    // 0.02 s at 48 kHz gives roughly 1/960.
    float coefficient (double sampleRate, double seconds)
    {
        return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds)));
    }

    int smallestPowerOfTwoAtLeast (int n)
    {
        int size = 1;
        while (size < n)
            size <<= 1;
        return size;
    }

    // A failed exchange reloads current, so the loop ends either with value stored or with a
    // target that is already at least as large. Another thread may reset or raise the target
    // meanwhile without losing this peak.
    void raiseAtomicMax (std::atomic<float>& target, float value) noexcept
    {
        float current = target.load();
        while (value > current && ! target.compare_exchange_weak (current, value))
        {
        }
    }

    // The argument order decides what happens to NaN: std::max returns its first argument when the
    // comparison is false, so a NaN comes out as lo. clampFloat keeps the same order.
    double clampDouble (double v, double lo, double hi)
    {
        return std::min (hi, std::max (lo, v));
    }

    float clampFloat (float v, float lo, float hi)
    {
        return std::min (hi, std::max (lo, v));
    }
} // namespace

// The tangent grows without bound towards half the sample rate, so the cutoff has to stay below
// that; process limits it to 0.45 x the rate.
void SvfCoefficients::set (double sampleRate, double cutoff) noexcept
{
    const float g = (float) std::tan (0.5 * twoPi * cutoff / sampleRate);
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

DelayEngine::DelayEngine() = default;

std::pair<double, double> DelayEngine::computeDelayTimes (const DelaySettings& s) noexcept
{
    const double beat = 60.0 / clampDouble (s.bpm, 20.0, 400.0);
    const auto timeOf = [&] (int div, float ms) {
        return s.sync ? divisionBeats[std::min (13, std::max (0, div))] * beat : (double) ms * 0.001;
    };
    double left = timeOf (s.divL, s.msL);
    double right = s.link ? left : timeOf (s.divR, s.msR);
    // A damaged (NaN) time counts as the shortest one.
    left = left == left ? clampDouble (left, 0.02, 4.0) : 0.02;
    right = right == right ? clampDouble (right, 0.02, 4.0) : 0.02;
    // Added after link and clamping, so linked sides still differ in this mode: 0.375 s on the
    // left gives 0.392 s on the right. The 4.05 s ceiling leaves room for modulation in lines
    // sized for 4.2 s.
    if (s.mode == wide)
        right = std::min (right + 0.017, 4.05);
    return { left, right };
}

void DelayEngine::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels = std::min (2, std::max (1, numChannels));
    const double sr = sampleRate;

    for (int i = 0; i < 2; ++i)
    {
        lines[(size_t) i].resize (64 + (int) (4.2 * sr));

        auto& r = reverse[(size_t) i];
        // A grain reads backwards while writing moves on, so it ends up twice its own length
        // behind: 4 s for the longest grain of 2 s, which 4.4 s covers. The power of two lets a
        // mask wrap the index, negative values included; at 48 kHz, 211264 becomes 262144.
        const int size = smallestPowerOfTwoAtLeast (64 + (int) (4.4 * sr));
        r.buffer.assign ((size_t) size, 0.0f);
        r.mask = size - 1;
        r.writePos = 0;
        // The squared sine rises from 0 to 1 and returns to 0, and two copies half a length apart
        // add up to 1. It has 1025 points because interpolation also reads the entry after index
        // 1023.
        for (int j = 0; j <= 1024; ++j)
        {
            const double s = std::sin (0.5 * twoPi * j / 1024.0);
            r.window[j] = (float) (s * s);
        }

        diffusionDelay[(size_t) i] = 0;
        for (int j = 0; j < 4; ++j)
        {
            int length = (int) std::lround (diffuserMs[i][j] * 0.001 * sr);
            if (length < 2)
                length = 1;
            diffusers[(size_t) i][(size_t) j].resize (length);
            // The loop runs through these stages, so process subtracts their total from the tap
            // distance to keep the repeat time at the set value.
            diffusionDelay[(size_t) i] += diffusers[(size_t) i][(size_t) j].length;
        }
    }

    glide = coefficient (sr, 0.12);
    smooth = coefficient (sr, 0.02);
    detectorAttack = coefficient (sr, 0.005);
    detectorRelease = coefficient (sr, 0.03);
    duckAttack = coefficient (sr, 0.002);

    reset();
}

void DelayEngine::reset() noexcept
{
    const int grainLength = std::max (1, (int) (0.375 * sampleRate));
    for (int i = 0; i < 2; ++i)
    {
        lines[(size_t) i].clear();
        auto& r = reverse[(size_t) i];
        std::fill (r.buffer.begin(), r.buffer.end(), 0.0f);
        r.writePos = 0;
        r.grains[0] = { 0, 0, grainLength };
        // Half a grain ahead of the first, so one is at full weight while the other restarts at
        // zero. The 0.375 s length lasts only until each grain restarts and takes its length from
        // the delay time.
        r.grains[1] = { 0, grainLength / 2, grainLength };
        for (auto& d : diffusers[(size_t) i])
            d.clear();
        feedbackHighPass[(size_t) i] = {};
        feedbackLowPass[(size_t) i] = {};
        reverseHighPass[(size_t) i] = {};
        reverseLowPass[(size_t) i] = {};
    }

    const auto [tL, tR] = computeDelayTimes (settings);
    delaySamples[0] = (float) (sampleRate * tL);
    delaySamples[1] = (float) (sampleRate * tR);

    inputGain = settings.freeze ? 0.0f : 1.0f;
    freezeAmount = settings.freeze ? 1.0f : 0.0f;
    reverseAmount = settings.reverse ? 1.0f : 0.0f;
    wetGain = settings.wet;
    dryGain = settings.dry;
    width = settings.mode == mono ? 0.0f : settings.width;
    lowCutHz = settings.lowCut;
    highCutHz = settings.highCut;
    detectorEnvelope = 0.0f;
    duckGain = 1.0f;
    chorusPhase = wowPhase = flutterPhase = 0.0;
    inputPeakAcc = 0.0f;
    wetPeakAcc = 0.0f;
    detectorDbMax = -100.0f;
}

void DelayEngine::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    const int nch = std::min (channels, numChannels);
    const double sr = sampleRate;
    const DelaySettings& s = settings;

    if (nch > 0 && numSamples > 0 && channelData != nullptr)
    {
        float* left = channelData[0];
        float* right = nch == 2 ? channelData[1] : channelData[0];

        // Once per block.
        const auto [tL, tR] = computeDelayTimes (s);
        const float targetSamples[2] = { (float) (sr * tL), (float) (sr * tR) };
        const int grainLength[2] = { (int) (clampDouble (tL, 0.05, 2.0) * sr), (int) (clampDouble (tR, 0.05, 2.0) * sr) };
        // The factor keeps the loop gain below one even at full feedback, so repeats die away
        // unless frozen.
        const float fb = clampFloat (s.feedback, 0.0f, 1.0f) * 0.98f;

        // The cutoffs cover 35 % of the remaining distance per block, so how fast they settle
        // depends on the block length.
        lowCutHz += (s.lowCut - lowCutHz) * 0.35f;
        highCutHz += (s.highCut - highCutHz) * 0.35f;
        SvfCoefficients highPass, lowPass;
        highPass.set (sr, clampDouble (lowCutHz, 10.0, 0.45 * sr));
        // Tape pulls the upper limit down, from 19 kHz at 0 to 10 kHz at 1; a lower high cut still
        // wins.
        lowPass.set (sr, clampDouble (std::min (highCutHz, 19000.0f - 9000.0f * s.tape), 200.0, 0.45 * sr));

        const float ga = clampFloat (s.diffuse, 0.0f, 1.0f) * 0.72f;
        const float chorusDepth = s.mod ? (float) (0.0025 * sr) : 0.0f;
        const float wowDepth = (float) (s.tape * 0.0012 * sr);
        const float flutterDepth = (float) (s.tape * 0.00012 * sr);
        // The offset keeps the divisor in the saturation above zero when tape is 0. Dividing by
        // drive leaves quiet signals at unity gain and caps loud ones at 1/drive: 4 without tape,
        // about 0.36 at full tape.
        const float drive = s.tape * 2.5f + 0.25f;

        const float inputTarget = s.freeze ? 0.0f : 1.0f;
        const float freezeTarget = s.freeze ? 1.0f : 0.0f;
        const float reverseTarget = s.reverse ? 1.0f : 0.0f;
        const float wetTarget = s.wet, dryTarget = s.dry;
        const float widthTarget = s.mode == mono ? 0.0f : clampFloat (s.width, 0.0f, 1.0f);

        const float amount = clampFloat (s.duckAmount, 0.0f, 40.0f);
        const float release = clampFloat (s.duckRelease, 0.03f, 3.0f);
        // The time constant is half the release setting, so 0.3 s recovers with a constant of 0.15
        // s.
        const float releaseCoeff = (float) (1.0 - std::exp (-1.0 / (release * 0.5 * sr)));
        // The reduction is clamp ((level - threshold) / 12, 0, 1) x amount: constant below the threshold
        // and from 12 dB above it, so the logarithms run only in between.
        const float threshold = s.duckThreshold;
        // With a threshold of -30 dB and an amount of 12 dB, the knee runs from -30 to -18 dB; a
        // level of -24 dB is halfway and gives 6 dB of reduction, a gain of about 0.5.
        const float kneeLow = std::pow (10.0f, threshold / 20.0f);
        const float kneeHigh = std::pow (10.0f, (threshold + 12.0f) / 20.0f);
        const float fullDuck = std::pow (10.0f, -amount / 20.0f);

        const double chorusStep = twoPi * 0.9 / sr, wowStep = twoPi * 0.6 / sr, flutterStep = twoPi * 6.5 / sr;
        const int mode = s.mode;
        float maxEnvelope = 0.0f;

        for (int n = 0; n < numSamples; ++n)
        {
            // 1. Smoothing and 2. glide.
            inputGain += (inputTarget - inputGain) * smooth;
            freezeAmount += (freezeTarget - freezeAmount) * smooth;
            reverseAmount += (reverseTarget - reverseAmount) * smooth;
            wetGain += (wetTarget - wetGain) * smooth;
            dryGain += (dryTarget - dryGain) * smooth;
            width += (widthTarget - width) * smooth;
            // The limit keeps the read speed within 25 % of normal while the time glides, which
            // bounds the pitch bend. From 0.375 to 0.5 s at 48 kHz is 6000 samples, so it takes at
            // least half a second.
            for (int i = 0; i < 2; ++i)
                delaySamples[(size_t) i] += clampFloat ((targetSamples[i] - delaySamples[(size_t) i]) * glide, -0.25f, 0.25f);

            // 3. Input. A non-finite sample (a broken plug-in before us) counts as silence: it would
            // otherwise circulate in the lines and the detector for as long as they run.
            float L = left[n], R = right[n];
            if (! std::isfinite (L))
                L = 0.0f;
            if (! std::isfinite (R))
                R = 0.0f;
            inputPeakAcc = std::max (inputPeakAcc, std::max (std::abs (L), std::abs (R)));
            const float mid = L * 0.5f + R * 0.5f; // halves first, so two huge samples cannot overflow

            // 4. Line inputs.
            float in[2];
            switch (mode)
            {
                case stereo: in[0] = L; in[1] = R; break;
                case wide: in[0] = mid; in[1] = mid; break;
                // Mono and ping-pong feed only the first line; in ping-pong the crossed routing
                // below carries the signal to the second.
                default: in[0] = mid; in[1] = 0.0f; break;
            }
            in[0] = clampFloat (in[0], -feedLimit, feedLimit) * inputGain;
            in[1] = clampFloat (in[1], -feedLimit, feedLimit) * inputGain;

            // 5. LFOs.
            chorusPhase += chorusStep;
            wowPhase += wowStep;
            flutterPhase += flutterStep;
            if (chorusPhase > twoPi)
                chorusPhase -= twoPi;
            if (wowPhase > twoPi)
                wowPhase -= twoPi;
            if (flutterPhase > twoPi)
                flutterPhase -= twoPi;
            float wobble = 0.0f;
            if (wowDepth != 0.0f)
                wobble = (float) (std::sin (wowPhase) * wowDepth + std::sin (flutterPhase) * flutterDepth);
            float chorus[2] = { 0.0f, 0.0f };
            if (chorusDepth != 0.0f)
            {
                // Sine and cosine keep the two sides a quarter cycle apart, so the chorus moves
                // them differently, while wobble is shared by both.
                chorus[0] = (float) std::sin (chorusPhase);
                chorus[1] = (float) std::cos (chorusPhase);
            }

            // 6. Taps, with the reversed grains added.
            float tap[2];
            for (int i = 0; i < 2; ++i)
            {
                const auto k = (size_t) i;
                float d = delaySamples[k] - (float) diffusionDelay[k] + wobble + (chorus[i] * 0.5f + 0.5f) * chorusDepth;
                // Strong wobble can exceed a short delay: at 48 kHz, 20 ms minus the left
                // diffusion leaves 48 samples, and full tape swings about 63. The floor keeps the
                // read point behind the write point.
                d = std::max (d, 4.0f);
                auto& line = lines[k];
                tap[i] = line.readCubic ((float) line.writeIndex - d);

                auto& r = reverse[k];
                // Recorded even with reverse off, so the grains find recent input as soon as it is
                // switched on.
                r.buffer[(size_t) r.writePos] = in[i];
                if (reverseAmount > 0.0005f)
                {
                    float weights = 0.0f, sum = 0.0f;
                    for (auto& grain : r.grains)
                    {
                        if (grain.pos >= grain.length)
                        {
                            grain.start = r.writePos;
                            grain.pos = 0;
                            grain.length = std::max (1, grainLength[i]);
                        }
                        const float p = (float) grain.pos / (float) grain.length * 1024.0f;
                        const int j = std::min ((int) p, 1023);
                        const float weight = r.window[j] + (r.window[j + 1] - r.window[j]) * (p - (float) j);
                        const float sample = r.buffer[(size_t) ((grain.start - grain.pos) & r.mask)];
                        ++grain.pos;
                        weights += weight;
                        sum += weight * sample;
                    }
                    r.writePos = (r.writePos + 1) & r.mask;
                    // The grains take new lengths at different moments, so their weights need not
                    // add up to 1. Dividing only above 1 prevents a boost in level without
                    // amplifying a faded-out gap.
                    const float reversed = sum / std::max (weights, 1.0f);
                    float high;
                    // The filter returns its low-pass output and hands the high-pass one back
                    // through the last argument, so the two stages pick different results.
                    reverseHighPass[k].process (highPass, reversed, high);
                    float unused;
                    const float low = reverseLowPass[k].process (lowPass, high, unused);
                    tap[i] += low * reverseAmount;
                }
                else
                {
                    r.writePos = (r.writePos + 1) & r.mask;
                }
            }

            // 7. Feedback routing.
            float route[2];
            switch (mode)
            {
                case mono:
                    route[0] = tap[0];
                    route[1] = 0.0f;
                    tap[1] = 0.0f;
                    break;
                case stereo: route[0] = tap[0]; route[1] = tap[1]; break;
                case pingPong: route[0] = tap[1]; route[1] = tap[0]; break;
                default:
                    // Each side keeps three quarters of its own tap and takes a quarter of the
                    // other, so the routing itself adds no gain.
                    route[0] = 0.75f * tap[0] + 0.25f * tap[1];
                    route[1] = 0.25f * tap[0] + 0.75f * tap[1];
                    break;
            }

            // 8. and 9. The loop: filters, tape, diffusion, into the lines.
            const float g = fb + (frozenLoopGain - fb) * freezeAmount;
            for (int i = 0; i < 2; ++i)
            {
                const auto k = (size_t) i;
                // Reverse fades the direct input out of the loop; the reversed signal gets in
                // through the taps instead, so it repeats as well.
                const float x = (1.0f - reverseAmount) * in[i] + g * route[i];
                float high, unused;
                feedbackHighPass[k].process (highPass, x, high);
                const float low = feedbackLowPass[k].process (lowPass, high, unused);
                const float saturated = std::tanh (low * drive) / drive;
                // Frozen, the loop bypasses filters and saturation, so held repeats do not get
                // duller with each pass. The filters still run, which keeps their state current
                // for the release.
                float w = saturated + (x - saturated) * freezeAmount;
                for (auto& stage : diffusers[k])
                    w = stage.allpass (w, ga);
                lines[k].write (w);
            }

            // 10. Wet signal.
            float wetL, wetR;
            if (mode == mono)
            {
                wetL = wetR = tap[0];
            }
            else
            {
                const float m = (tap[0] + tap[1]) * 0.5f;
                const float side = (tap[0] - tap[1]) * 0.5f * width;
                wetL = m + side;
                wetR = m - side;
            }

            // 11. Duck detector on the unprocessed input.
            const float a = std::min (std::abs (mid), feedLimit);
            // The mid signal before any gain drives the detector, so ducking follows the player
            // even while freeze shuts the line input.
            detectorEnvelope += (a - detectorEnvelope) * (detectorEnvelope < a ? detectorAttack : detectorRelease);
            maxEnvelope = std::max (maxEnvelope, detectorEnvelope);
            float target = 1.0f;
            if (s.duck && detectorEnvelope > kneeLow)
            {
                if (detectorEnvelope >= kneeHigh)
                    target = fullDuck;
                else
                {
                    const float level = std::max (20.0f * std::log10 (detectorEnvelope), -100.0f);
                    target = std::pow (10.0f, -(clampFloat ((level - threshold) / 12.0f, 0.0f, 1.0f) * amount) / 20.0f);
                }
            }
            duckGain += (target - duckGain) * (target < duckGain ? duckAttack : releaseCoeff);

            // 12. Mix and 13. output.
            const float wg = duckGain * wetGain;
            // Ducking scales only the wet part; the dry signal keeps its level.
            const float outL = wg * wetL + dryGain * L;
            const float outR = wg * wetR + dryGain * R;
            wetPeakAcc = std::max (wetPeakAcc, std::max (std::abs (wetL), std::abs (wetR)) * wg);
            if (nch == 2)
            {
                left[n] = outL;
                right[n] = outR;
            }
            else
            {
                left[n] = (outL + outR) * 0.5f;
            }
        }

        // The level is monotonic in the envelope, so the block's highest level is that of its peak.
        if (maxEnvelope > 0.0f)
            detectorDbMax = std::max (detectorDbMax, std::max (20.0f * std::log10 (maxEnvelope), -100.0f));
    }

    // Published after every block, also an empty one.
    raiseAtomicMax (wetPeakHold, wetPeakAcc);
    raiseAtomicMax (inputPeakHold, inputPeakAcc);
    wetPeakAcc = 0.0f;
    inputPeakAcc = 0.0f;
    // A gain of zero has no logarithm and is reported as the -60 dB floor.
    duckGainDb.store (duckGain > 0.0f ? std::max (20.0f * std::log10 (duckGain), -60.0f) : -60.0f);
    detectorDb.store (detectorDbMax);
    detectorDbMax = -100.0f;
}
} // namespace mod_replo_reference
