/*
 * Measures a vocal in fixed steps and multiplies it in place by a slowly moving gain. process cuts
 * a block into runs that never cross a step boundary; a run first adds filtered power from the
 * untouched samples to the partial sums, then applies the smoothed gain. When a step is full,
 * runStep turns the sums into power averages, chooses a target and moves gainDb, which the next
 * run follows through targetGain. publish then hands peaks and levels to other threads through
 * atomics. The settings are plain members, so they must be written before process and never while
 * it runs, and a new sample rate needs prepare first.
 */
#include "modules/levra/Rider.h"
#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>

namespace mod_levra
{
namespace
{
    constexpr float levelWindowSeconds[3] { 0.28f, 0.12f, 0.20f }; // SING, RAP, SPEECH
    constexpr float styleSpeedFactor[3] { 1.0f, 0.7f, 1.2f };

    float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
    // The small offset keeps the logarithm finite: a power of 0 reads as -120 dB instead of minus
    // infinity.
    float powerToDb (float power) noexcept { return 10.0f * std::log10 (power + 1.0e-12f); }

    // Lifts a peak hold without a lock. A failed exchange reloads current, so if a reader has just
    // reset the hold to 0, the loop compares again and the new peak is not lost.
    void raise (std::atomic<float>& hold, float value) noexcept
    {
        auto current = hold.load (std::memory_order_relaxed);
        while (value > current && ! hold.compare_exchange_weak (current, value, std::memory_order_relaxed))
        {
        }
    }
} // namespace

void RiderState::prepare (double newSampleRate, int numChannels) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);

    // One-pole coefficients for 100 Hz and 900 Hz, the constants being 2 pi times the frequency.
    // At 48 kHz hpCoeff is about 0.987 and lpCoeff about 0.111.
    hpCoeff = (float) std::exp (-628.3185307179587 / sampleRate);
    lpCoeff = (float) (1.0 - std::exp (-5654.8667764616275 / sampleRate));

    const auto fs = (float) sampleRate;
    // These factors apply once per step, not per sample. For SING at 48 kHz the exponent is 32 /
    // (0.28 * 48000), which gives a factor of about 0.0024.
    const auto stepCoeff = [fs] (float tau) { return 1.0f - std::exp (-(float) stepLength / (tau * fs)); };
    for (int s = 0; s < 3; ++s)
        levelCoeff[s] = stepCoeff (levelWindowSeconds[s]);
    fastCoeff = stepCoeff (0.03f);
    sidechainCoeff = stepCoeff (0.4f);
    averageCoeff = stepCoeff (8.0f);
    stepSeconds = (float) stepLength / fs;

    subBlockCounter = 0;
    hpPrevIn = hpPrevOut = lpState = 0.0f;
    hpSum = bandSum = sidechainSum = 0.0f;
    fastPower = fastBandPower = levelPower = sidechainPower = 0.0f;
    sidechainAverageDb = -30.0f;
    gainDb = 0.0f;
    smoothedGain = 1.0f;
    targetGain = 1.0f;
    // Starts at the set output level, so the first block after prepare does not fade in from
    // another gain.
    outputGain = dbToGain (outputDb);
    blockInPeak = blockOutPeak = 0.0f;
}

void RiderState::process (float* const* audio, int numChannels, int numSamples,
                          const float* const* sidechain, int sidechainChannels) noexcept
{
    // Channels beyond the prepared count are left untouched.
    const int n = std::min (numChannels, channels);
    if (audio == nullptr || n < 1 || numSamples < 1)
        return;
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (audio, n, numSamples);

    const auto fs = (float) sampleRate;
    const float outputTarget = dbToGain (outputDb);
    const float outputCoeff = 1.0f - std::exp (-1.0f / (0.03f * fs));

    const bool withSidechain = sidechain != nullptr && sidechainChannels > 0 && sidechain[0] != nullptr;
    const float* sc0 = withSidechain ? sidechain[0] : nullptr;
    const float* sc1 = withSidechain && sidechainChannels > 1 ? sidechain[1] : nullptr;

    float* const left = audio[0];
    float* const right = n > 1 ? audio[1] : nullptr;

    // The gains of one run are computed once and shared by both channels, so the stereo balance is
    // kept. A run has at most stepLength samples, so the array cannot overflow.
    float gains[stepLength];
    float inPeak = blockInPeak, outPeak = blockOutPeak;

    for (int k = 0; k < numSamples;)
    {
        // A run ends where the block ends or where the current step has its 32 samples.
        const int run = std::min (stepLength - subBlockCounter, numSamples - k);

        // Detector: the signal before the gain, high-passed at 100 Hz, then low-passed at 900 Hz.
        {
            // left and right point into the buffer that is scaled further down, so this loop has
            // to come first to measure the signal before the gain.
            float prevIn = hpPrevIn, prevOut = hpPrevOut, lp = lpState, hs = hpSum, bs = bandSum;
            for (int i = 0; i < run; ++i)
            {
                const float x = right != nullptr ? 0.5f * (left[k + i] + right[k + i]) : left[k + i];
                const float y = hpCoeff * (prevOut + x - prevIn);
                prevIn = x;
                prevOut = y;
                hs += y * y;
                lp += (y - lp) * lpCoeff;
                bs += lp * lp;
            }
            hpPrevIn = prevIn;
            hpPrevOut = prevOut;
            lpState = lp;
            hpSum = hs;
            bandSum = bs;
        }

        if (withSidechain)
        {
            float ss = sidechainSum;
            for (int i = 0; i < run; ++i)
            {
                const float s = sc1 != nullptr ? 0.5f * (sc0[k + i] + sc1[k + i]) : sc0[k + i];
                ss += s * s;
            }
            sidechainSum = ss;
        }

        // Per-sample smoothing of the rider's gain and of the output gain.
        {
            float smoothed = smoothedGain, out = outputGain;
            const float target = targetGain;
            for (int i = 0; i < run; ++i)
            {
                // Covers 1/32 of the remaining distance per sample, about 64 % within one step,
                // which turns the stepwise targetGain into a click-free curve.
                smoothed += (target - smoothed) * 0.03125f;
                out += (outputTarget - out) * outputCoeff;
                gains[i] = smoothed * out;
            }
            smoothedGain = smoothed;
            outputGain = out;
        }

        for (int c = 0; c < n; ++c)
        {
            float* const x = audio[c] + k;
            for (int i = 0; i < run; ++i)
            {
                inPeak = std::max (inPeak, std::abs (x[i]));
                x[i] *= gains[i];
                outPeak = std::max (outPeak, std::abs (x[i]));
            }
        }

        k += run;
        subBlockCounter += run;
        if (subBlockCounter == stepLength)
        {
            runStep (withSidechain);
            subBlockCounter = 0;
        }
    }

    blockInPeak = inPeak;
    blockOutPeak = outPeak;
    publish();
}

void RiderState::runStep (bool withSidechain) noexcept
{
    const int styleIndex = std::clamp (style, 0, 2);
    const float m = (float) stepLength;

    // hpSum / m is the mean power of the step. levelPower follows it slowly as the level to be
    // corrected; fastPower and fastBandPower follow within about 30 ms and only serve the voice
    // decisions.
    levelPower += (hpSum / m - levelPower) * levelCoeff[styleIndex];
    fastPower += (hpSum / m - fastPower) * fastCoeff;
    fastBandPower += (bandSum / m - fastBandPower) * fastCoeff;
    hpSum = bandSum = 0.0f;

    // A non-finite input sample would stay in the filters for good and stop the riding: start the
    // detectors afresh instead.
    if (! std::isfinite (levelPower) || ! std::isfinite (fastPower) || ! std::isfinite (fastBandPower))
    {
        hpPrevIn = hpPrevOut = lpState = 0.0f;
        levelPower = fastPower = fastBandPower = 0.0f;
    }

    const float fastDb = powerToDb (fastPower);
    // Voiced sound has much of its energy below 900 Hz, while an "s" or a breath lies mostly
    // above. Less than 30 % of the power in the low band counts as unvoiced.
    const bool voiced = fastBandPower > 0.3f * fastPower;
    levelDb = powerToDb (levelPower);
    targetNowDb = targetDb;

    if (sidechainOn && withSidechain)
    {
        sidechainPower += (sidechainSum / m - sidechainPower) * sidechainCoeff;
        // process cleans only the vocal, so a non-finite sidechain sample is caught here, before
        // it can reach sidechainAverageDb, which has no check of its own.
        if (! std::isfinite (sidechainPower))
            sidechainPower = 0.0f;

        const float scDb = powerToDb (sidechainPower);
        // Below -60 dB the average stands still, so a pause in the music does not drag it down.
        // With the music at -20 dB, an average of -26 dB and music at 0.5, the target rises by 3
        // dB.
        if (scDb > -60.0f)
        {
            sidechainAverageDb += (scDb - sidechainAverageDb) * averageCoeff;
            targetNowDb = targetDb + std::clamp (scDb - sidechainAverageDb, -9.0f, 9.0f) * music;
        }
    }
    sidechainSum = 0.0f;

    // Gain computer.
    const float dt = stepSeconds;
    // Uses the set target, not the one moved by the music, so the sidechain cannot shift the voice
    // threshold. A target of -18 dB and a range of 6 dB give a floor of -38 dB.
    const float floorDb = targetDb - rangeDb - 14.0f;
    // Time constant in seconds: 0.6 at speed 0 and 0.06 at speed 1, times the style factor. With
    // speed in 0..1 it stays above zero, which the division below relies on.
    const float tau = styleSpeedFactor[styleIndex] * (0.6f - 0.54f * speed);
    const bool voicePresent = fastDb > floorDb && fastDb > levelDb - 12.0f;

    if (voicePresent && (voiced || ! breathGuard))
    {
        // With a target of -18 dB, a level of -22 dB asks for +4 dB; a level of -30 dB asks for
        // +12 dB and is cut to the range of 6 dB. rangeDb must not be negative, or the clamp
        // limits would cross.
        const float desired = std::clamp (targetNowDb - levelDb, -rangeDb, rangeDb);
        gainDb += std::min (1.0f, dt / tau) * (desired - gainDb);
        silenceTime = 0.0f;
    }
    else if (voicePresent)
    {
        // A breath or another unvoiced sound: let a boost go quickly, hold a cut.
        if (gainDb > 0.0f)
            gainDb -= std::min (1.0f, dt / 0.03f) * gainDb;
        else
            silenceTime = 0.0f;
    }
    else
    {
        silenceTime += dt;
        if (silenceTime > 1.5f)
        {
            // Drifts by 2 dB per second, so a boost of 6 dB needs 3 s to vanish. The max and min
            // stop it at 0 dB instead of overshooting.
            const float drift = 2.0f * dt;
            gainDb = gainDb > 0.0f ? std::max (0.0f, gainDb - drift) : std::min (0.0f, gainDb + drift);
        }
    }

    // Needed although desired is already limited: a gain held from before must shrink at once when
    // the range is turned down.
    gainDb = std::clamp (gainDb, -rangeDb, rangeDb);
    targetGain = dbToGain (gainDb);
}

void RiderState::publish() noexcept
{
    inputPeak.store (blockInPeak, std::memory_order_relaxed);
    outputPeak.store (blockOutPeak, std::memory_order_relaxed);
    raise (inputPeakHold, blockInPeak);
    raise (outputPeakHold, blockOutPeak);
    // Peaks start again from 0 for the next block. process returns early on an empty block without
    // coming here, so the last published values then stay.
    blockInPeak = blockOutPeak = 0.0f;
    riderGainDb.store (gainDb, std::memory_order_relaxed);
    effectiveTargetDb.store (targetNowDb, std::memory_order_relaxed);
    vocalLevelDb.store (levelDb, std::memory_order_relaxed);
}
} // namespace mod_levra
