/*
 * Computes a gate and a compressor sample by sample, in place, driven by one key shared by both
 * channels. prepare sets the filter, clears the envelopes and puts the gain ramps at their current
 * targets; it must run before process. For each sample, process builds the key, updates gate and
 * compressor in decibels, joins them into one gain, then applies makeup, mix and output. Meter
 * values gather in plain members during the loop and go to atomics once at the end of the call.
 */
#include "tests/modules/denso/DensoReferenceEngine.h"
#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mod_denso_reference
{
namespace
{
    // One-pole coefficient for a time constant in seconds at a (single precision) rate.
    inline float timeCoefficient (float fs, float seconds) noexcept
    {
        // After the given time 1/e, about 37 %, of a step is still to go. Callers move by 1 minus
        // this value per sample; 5 ms at 48000 Hz gives about 0.9958. The lower limit of 10
        // microseconds keeps a time of zero from dividing by zero.
        return std::exp (-1.0f / (fs * std::max (seconds, 0.00001f)));
    }

    inline float dbToGain (float db) noexcept
    {
        // 10^(db / 20)
        return std::exp (db * 0.11512925f);
    }

    // 20 log10 (x) and 10 log10 (x) through the natural logarithm, which is the cheaper one.
    inline float amplitudeDb (float x) noexcept { return 8.6858896f * std::log (x); }
    // Takes a value that is already squared, hence half the factor above: a power of 0.25 and an
    // amplitude of 0.5 both give about -6.02 dB.
    inline float powerDb (float x) noexcept { return 4.3429448f * std::log (x); }

    // The side chain is the host's to read, not ours to mend in place.
    inline float finiteOrSilence (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    inline bool nearlyEqual (float a, float b) noexcept
    {
        // The tolerance scales with the larger value; the second test covers numbers so close to
        // zero that the scaled tolerance vanishes.
        const float diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b))
               || diff < std::numeric_limits<float>::min();
    }

    void raiseAtomicMax (std::atomic<float>& stored, float value) noexcept
    {
        // A failed exchange reloads previous, so the loop ends either with our value stored or
        // with another thread's value that is at least as large.
        float previous = stored.load();
        while (value > previous && ! stored.compare_exchange_weak (previous, value))
        {
        }
    }
} // namespace

namespace
{
    // Returns the reduction as a positive number of decibels. With threshold -18, ratio 4 and knee
    // 6, a level of -6 gives 12 * 0.75 = 9 dB. At the threshold itself the knee gives 3 * 3 * 0.75
    // / 12 = 0.56 dB. The parabola meets the straight line at the upper knee edge: 36 * 0.75 / 12
    // = 2.25 = 3 * 0.75.
    inline float staticReductionDb (float levelDb, float threshold, float ratio, float knee) noexcept
    {
        const float k = std::max (knee, 0.0f);
        const float over = levelDb - threshold;
        // Ratios below 1 count as 1, which makes the slope 0, so the curve never expands.
        const float slope = 1.0f - 1.0f / std::max (ratio, 1.0f);

        // A knee this narrow is treated as hard, which also keeps 2 * k out of the divisor when it
        // is near zero.
        if (k > 0.01f)
        {
            if (over <= -k * 0.5f)
                return 0.0f;
            if (over < k * 0.5f)
            {
                const float x = over + k * 0.5f;
                return x * x * slope / (2.0f * k);
            }
        }

        return over > 0.0f ? over * slope : 0.0f;
    }
} // namespace

float gainReductionDb (float levelDb, float threshold, float ratio, float knee) noexcept
{
    return staticReductionDb (levelDb, threshold, ratio, knee);
}

//==============================================================================
void GainRamp::reset (int rampSamples, float value) noexcept
{
    // With zero steps, later target changes jump at once.
    steps = std::max (rampSamples, 0);
    current = target = value;
    step = multiply ? 1.0f : 0.0f;
    countdown = 0;
}

// Glides from wherever the ramp is now and takes the full number of steps again, even in
// mid-glide. An unchanged target returns early, so setting it on every block does not restart the
// countdown.
void GainRamp::setTargetValue (float newTarget) noexcept
{
    if (nearlyEqual (newTarget, target))
        return;

    if (steps <= 0)
    {
        current = target = newTarget;
        countdown = 0;
        return;
    }

    target = newTarget;
    countdown = steps;

    // A multiplying ramp changes by an equal ratio per sample, which is even in decibels: from 1
    // to 4 in two steps the factor is 2. Both ends must be nonzero because of the logarithms.
    if (multiply)
        step = std::exp ((std::log (std::abs (target)) - std::log (std::abs (current))) / (float) countdown);
    else
        step = (target - current) / (float) countdown;
}

float GainRamp::getNextValue() noexcept
{
    if (countdown <= 0)
        return target;

    --countdown;

    // The last step lands on the target itself, so rounding errors from the repeated steps do not
    // remain.
    if (countdown > 0)
        current = multiply ? current * step : current + step;
    else
        current = target;

    return current;
}

//==============================================================================
void DensoEngine::prepare (double newSampleRate, int channels, int maxBlock) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    numPrepared = std::clamp (channels, 1, 2);
    // process handles at most this many samples per call, so a caller with a longer buffer has to
    // split it.
    blockSize = std::max (maxBlock, 16);

    // Second-order Butterworth high-pass at 120 Hz (12 dB per octave) in the key path.
    const double fc = std::min (0.45 * sampleRate, 120.0);
    // The tangent corrects for the frequency warping of the digital filter. The limit of 0.45
    // times the rate keeps its argument below pi / 2, where it would blow up.
    const float g = (float) std::tan (3.14159265358979323846 * fc / sampleRate);
    for (auto& hp : highPass)
    {
        hp.g = g;
        hp.k = 1.41421354f;
        hp.a1 = 1.0f / (1.0f + g * (g + 1.4142271f));
        hp.a2 = g * hp.a1;
        hp.a3 = g * hp.a2;
        hp.s1 = hp.s2 = 0.0f;
    }

    // The gate starts fully closed.
    gateDb = -params.gateRange;
    // Clears every envelope, so that nothing of the audio before prepare shapes the next gain.
    peakEnv = meanSquare = grFast = grSlow = gateMeanSquare = 0.0f;
    gateIsOpen = false;
    holdCounter = 0;

    // 30 ms, or 1440 samples at 48000 Hz. The resets below start each ramp at its parameter's
    // present value, so the first block does not glide in.
    const int ramp = (int) std::floor (sampleRate * 0.03);
    makeupGain.reset (ramp, dbToGain (params.makeup));
    outputGain.reset (ramp, dbToGain (params.output));
    mixAmount.reset (ramp, params.mix);
}

void DensoEngine::process (float* const* channels, int numChannels, const float* const* sidechain,
                           int numSidechainChannels, int numSamples) noexcept
{
    // Samples beyond the prepared block size are left untouched.
    const int n = std::max (0, std::min (blockSize, numSamples));
    // With no channels the loop still runs on a key of zero, so envelopes, hold and ramps move on
    // in time.
    const int count = channels != nullptr ? std::clamp (std::min (numPrepared, numChannels), 0, 2) : 0;
    const bool useExternal = params.externalSidechain && sidechain != nullptr && numSidechainChannels > 0;
    const int lastSc = useExternal ? numSidechainChannels - 1 : 0;
    const int mode = params.mode;
    const int style = params.style;
    const bool runGate = mode != comp;
    const bool runComp = mode != gate;
    // The OPTO style uses the slow release whatever the switch says.
    const bool autoRel = params.autoRelease || style == opto;
    const bool hpf = params.sidechainHpf;

    const float fs = (float) sampleRate;
    // PUNCH lengthens the attack, so a setting of 5 ms acts as 9 ms and more of each transient
    // passes.
    const float attackCoef = timeCoefficient (fs, std::max (params.attack, 0.05f) * (style == punch ? 1.8f : 1.0f) * 0.001f);
    const float releaseCoef = timeCoefficient (fs, std::max (params.release, 5.0f) * 0.001f);
    const float slowAttackCoef = timeCoefficient (fs, 0.25f);
    // Milliseconds to seconds times six: a release of 80 ms gives a slow release of 480 ms.
    const float slowReleaseCoef = timeCoefficient (fs, std::max (params.release, 5.0f) * 0.006f);
    const float peakReleaseCoef = timeCoefficient (fs, 0.01f);
    const float meanSquareCoef = timeCoefficient (fs, style == opto ? 0.008f : 0.003f);
    const float gateOpenCoef = timeCoefficient (fs, 0.0005f);
    const float gateCloseCoef = timeCoefficient (fs, 0.035f);
    const float gateDetectCoef = timeCoefficient (fs, 0.008f);

    const float closedDb = -std::clamp (params.gateRange, 0.0f, 90.0f);
    const int holdSamples = (int) (std::max (params.gateHold, 0.0f) * 0.001f * fs);
    const float thr = params.threshold, ratio = params.ratio, knee = params.knee;

    // The gate compares its mean square with the thresholds in the power domain, which needs no
    // logarithm per sample: level > thr  <=>  max (ms, 1e-12) > 10^(thr / 10).
    const float gateOpenPower = std::pow (10.0f, params.gateThreshold * 0.1f);
    // The gate closes 3 dB lower than it opens. With a threshold of -52 dB it opens above -52 and
    // starts its hold below -55, so a level hovering near the threshold does not make it chatter.
    const float gateLowPower = std::pow (10.0f, (params.gateThreshold - 3.0f) * 0.1f);

    // Below the start of the knee the static curve gives 0, so the detector's logarithm is only
    // needed above it. Detector levels at or under these linear bounds reduce nothing.
    const bool canReduce = ratio > 1.0f;
    const float quietDb = thr - (std::max (knee, 0.0f) > 0.01f ? std::max (knee, 0.0f) * 0.5f : 0.0f);
    // Close to the detector's floor of -120 dB the shortcut is switched off and the curve is
    // evaluated in full.
    const bool quietTestValid = quietDb > -119.0f;
    const float quietPeak = quietTestValid ? std::pow (10.0f, quietDb / 20.0f) : 0.0f;
    // The 3 dB undo the offset that the mean square detector adds below. With threshold -18 and
    // knee 6 the knee starts at -21 dB, so the bound is -24 dB, a mean square of about 0.004.
    const float quietMeanSquare = quietTestValid ? std::pow (10.0f, (quietDb - 3.0f) * 0.1f) : 0.0f;

    float* x0 = count > 0 ? channels[0] : nullptr;
    float* x1 = count > 1 ? channels[1] : nullptr;
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channels, count, n);
    const float* sc0 = useExternal ? sidechain[0] : nullptr;
    // A mono sidechain feeds both detector channels.
    const float* sc1 = useExternal ? sidechain[std::min (1, lastSc)] : nullptr;

    // Targets change only between calls: smoothers at rest stay at rest through this one.
    const bool ramping = makeupGain.isSmoothing() || mixAmount.isSmoothing() || outputGain.isSmoothing();
    const float steadyMakeup = makeupGain.getTargetValue(), steadyMix = mixAmount.getTargetValue(),
                steadyOutput = outputGain.getTargetValue();

    // The detector level of the last sample, published at the end of the call.
    float lastKey = 0.0f;
    // The two start values belong together, 0 dB and a gain of 1, as the cache is trusted from the
    // first sample.
    float gainCacheDb = 0.0f, gainCacheGain = 1.0f;
    enum { detectorPeak, detectorMeanSquare, detectorKey } detectorKind = detectorKey;
    // An empty call runs no detector, so the previous reading is kept and published again.
    bool haveDetectorDb = n == 0;

    for (int i = 0; i < n; ++i)
    {
        // Key: the largest magnitude over the channels of the (filtered) detector input.
        float key = 0.0f;
        if (count > 0)
        {
            const float in0 = x0[i];
            inPeakAcc = std::max (inPeakAcc, std::abs (in0));
            float s = useExternal ? finiteOrSilence (sc0[i]) : in0;
            if (hpf)
                s = highPass[0].step (s);
            key = std::abs (s);

            if (count > 1)
            {
                const float in1 = x1[i];
                inPeakAcc = std::max (inPeakAcc, std::abs (in1));
                float s1 = useExternal ? finiteOrSilence (sc1[i]) : in1;
                if (hpf)
                    s1 = highPass[1].step (s1);
                // One key for both channels means one gain for both, so the stereo image does not
                // shift.
                key = std::max (key, std::abs (s1));
            }
        }

        // Gate with hysteresis and hold.
        if (runGate)
        {
            gateMeanSquare += (key * key - gateMeanSquare) * (1.0f - gateDetectCoef);
            const float gatePower = std::max (gateMeanSquare, 1e-12f);

            if (! gateIsOpen)
            {
                if (gatePower > gateOpenPower)
                {
                    gateIsOpen = true;
                    holdCounter = holdSamples;
                }
            }
            else if (gatePower < gateLowPower)
            {
                // The hold counts only samples below the lower threshold. With a hold of zero the
                // counter goes to -1 and the gate closes on the first such sample.
                if (--holdCounter <= 0)
                    gateIsOpen = false;
            }
            else
            {
                // Any level at or above the lower threshold, even one too weak to open the gate,
                // refills the hold.
                holdCounter = holdSamples;
            }

            const float target = gateIsOpen ? 0.0f : closedDb;
            // Moves in decibels, quickly towards open (0.5 ms) and slowly towards closed (35 ms).
            gateDb += (target - gateDb) * (1.0f - (target > gateDb ? gateOpenCoef : gateCloseCoef));
        }
        else
        {
            // Returning to a gated mode therefore starts from unity gain, while gateMeanSquare and
            // gateIsOpen still hold what they had when the gate last ran.
            gateDb = 0.0f;
        }

        // Compressor.
        float applied = 0.0f;
        if (runComp)
        {
            float gr = 0.0f;
            if (style == clean)
            {
                // Rises at once to a new peak and falls with 10 ms, so the zero crossings of a
                // waveform do not pull the level down.
                peakEnv = key > peakEnv ? key : peakEnv + (key - peakEnv) * (1.0f - peakReleaseCoef);
                detectorKind = detectorPeak;
                haveDetectorDb = false;
                if (canReduce && ! (quietTestValid && peakEnv <= quietPeak))
                {
                    detectorWorkDb = peakEnv > 0.0f ? std::max (amplitudeDb (peakEnv), -120.0f) : -120.0f;
                    haveDetectorDb = true;
                    gr = staticReductionDb (detectorWorkDb, thr, ratio, knee);
                }
            }
            else
            {
                meanSquare += (key * key - meanSquare) * (1.0f - meanSquareCoef);
                detectorKind = detectorMeanSquare;
                haveDetectorDb = false;
                if (canReduce && ! (quietTestValid && std::max (meanSquare, 1e-12f) <= quietMeanSquare))
                {
                    // A sine's mean square lies 3 dB under its squared peak, so the offset makes
                    // it read like the peak detector: amplitude 0.5 gives -9 + 3 = -6 dB.
                    detectorWorkDb = powerDb (std::max (meanSquare, 1e-12f)) + 3.0f;
                    haveDetectorDb = true;
                    gr = staticReductionDb (detectorWorkDb, thr, ratio, knee);
                }
            }

            grFast += (gr - grFast) * (1.0f - (gr > grFast ? attackCoef : releaseCoef));
            applied = grFast;

            if (autoRel)
            {
                grSlow += (gr - grSlow) * (1.0f - (gr > grSlow ? slowAttackCoef : slowReleaseCoef));
                // The slow envelope needs about 250 ms to charge, so short peaks recover at the
                // normal release. After a long passage with 10 dB of reduction, the gain recovers
                // quickly to about 6 dB and then follows the slow release.
                applied = std::max (grFast, 0.6f * grSlow);
            }
        }
        else
        {
            lastKey = key;
            detectorKind = detectorKey;
            haveDetectorDb = false;
            // Without this, switching the compressor back on would start from an old reduction.
            grFast = grSlow = 0.0f;
        }

        grMaxAcc = std::max (grMaxAcc, applied);

        float makeup = steadyMakeup, mix = steadyMix, output = steadyOutput;
        // If one ramp moves, all three are stepped on each sample; those at rest simply return
        // their target.
        if (ramping)
        {
            makeup = makeupGain.getNextValue();
            mix = mixAmount.getNextValue();
            output = outputGain.getNextValue();
        }
        // Gate and compressor gain in one power of ten; unchanged dB, unchanged gain.
        const float wetDb = gateDb - applied;
        // An exact comparison is enough, since a changed value only costs one more exponential.
        if (wetDb != gainCacheDb)
        {
            gainCacheDb = wetDb;
            gainCacheGain = wetDb > -4.0e-7f ? 1.0f : dbToGain (wetDb);   // rounds to 1 anyway
        }
        const float wetGain = gainCacheGain * makeup;

        if (count > 0)
        {
            const float in0 = x0[i];
            // Written as the dry signal plus a scaled difference. At a wet gain of 1 the bracket
            // is exactly 0, so the mix setting cannot alter the sample. With input 1, wet gain 0.5
            // and mix 0.5 the result is 0.75 before the output gain.
            const float y0 = ((in0 * wetGain - in0) * mix + in0) * output;
            x0[i] = y0;
            outPeakAcc = std::max (outPeakAcc, std::abs (y0));

            if (count > 1)
            {
                const float in1 = x1[i];
                const float y1 = ((in1 * wetGain - in1) * mix + in1) * output;
                x1[i] = y1;
                outPeakAcc = std::max (outPeakAcc, std::abs (y1));
            }
        }

        lastApplied = applied;
    }

    // The loop skips the logarithm whenever the level is too low to reduce anything. If that was
    // so on the last sample, it is worked out once here for the meter.
    if (! haveDetectorDb)
    {
        if (detectorKind == detectorPeak)
            detectorWorkDb = peakEnv > 0.0f ? std::max (amplitudeDb (peakEnv), -120.0f) : -120.0f;
        else if (detectorKind == detectorMeanSquare)
            detectorWorkDb = powerDb (std::max (meanSquare, 1e-12f)) + 3.0f;
        else
            detectorWorkDb = lastKey > 0.0f ? std::max (amplitudeDb (lastKey), -120.0f) : -120.0f;
    }

    // These peaks cover this call alone and replace the previous ones.
    inPeak.store (inPeakAcc);
    outPeak.store (outPeakAcc);
    inPeakAcc = outPeakAcc = 0.0f;
    detectorDb.store (detectorWorkDb);

    // With the gate out of use the meter shows it open at 0 dB, whatever state gateIsOpen was left
    // in.
    if (mode == comp)
    {
        gateGainDb.store (0.0f);
        gateOpen.store (true);
    }
    else
    {
        gateGainDb.store (gateDb);
        gateOpen.store (gateIsOpen);
    }

    // Unlike the input and output peaks, this one is only ever raised here, so a maximum from an
    // earlier call is not overwritten by a quieter one.
    raiseAtomicMax (grMaxDb, grMaxAcc);
    grMaxAcc = 0.0f;
}
} // namespace mod_denso_reference
