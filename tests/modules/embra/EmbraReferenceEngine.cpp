/*
 * Compresses one or two channels in place, then tilts, saturates and scales them. setParameters
 * stores the settings and moves the ramp targets, prepare builds the oversampler and work buffer
 * and snaps the ramps to the stored settings, and process does the audio. The samples go through
 * workBuffer at the base rate, then through runWarmth at four times that rate. One envelope and
 * one set of reduction followers serve both channels, so both get the same gain. prepare has to
 * run first: without an oversampler, process returns and leaves the audio untouched.
 */
#include "tests/modules/embra/EmbraReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace mod_embra_reference
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }

    // tanh by one exponential: the library's tanhf goes through expm1f and costs several times more
    // at four times the rate. Saturates to exactly +-1; near 0 its absolute error stays below 1e-7.
    float tanhOf (float u) noexcept { return 1.0f - 2.0f / (std::exp (2.0f * u) + 1.0f); }

    void raise (std::atomic<float>& hold, float value) noexcept
    {
        auto current = hold.load (std::memory_order_relaxed);
        while (value > current && ! hold.compare_exchange_weak (current, value, std::memory_order_relaxed))
        {
        }
    }
} // namespace

void SvfHighPass::setCutoff (double hz, double sampleRate) noexcept
{
    const double gd = std::tan (pi * hz / sampleRate);
    const double a1d = 1.0 / (1.0 + gd * (gd + 1.4142271));
    g = (float) gd;
    k = 1.4142271f;
    a1 = (float) a1d;
    a2 = (float) (gd * a1d);
    a3 = (float) (gd * gd * a1d);
}

void OnePole::setCutoff (double hz, double sampleRate) noexcept
{
    const double g = std::tan (pi * hz / sampleRate);
    G = (float) (g / (1.0 + g));
}

const CharacterConstants& CharacterConstants::of (int character) noexcept
{
    static const CharacterConstants table[3] = {
        { 10.0f, 3.0f, 0.010f, 0.080f, 0.40f, 1.8f, 0.030f, 0.6f, 0.5f },   // SMOOTH
        { 6.0f, 4.0f, 0.014f, 0.050f, 0.60f, 0.9f, 0.025f, 0.4f, 0.35f },   // PUNCH
        { 3.0f, 12.0f, 0.0015f, 0.060f, 0.30f, 1.2f, 0.010f, 0.5f, 1.0f },  // LIMIT
    };
    return table[character == 1 || character == 2 ? character : 0];
}

//==============================================================================
void EmbraEngine::prepare (double newSampleRate, int channels, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    numChannels = std::clamp (channels, 1, 2);
    maxBlockSize = std::max (16, blockSize);

    // Two stages of doubling give the factor of four. The object is made anew on each call, so
    // prepare allocates and does not belong on the audio thread.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, false);
    oversampler->initProcessing ((size_t) maxBlockSize);

    if (workBuffer.getNumChannels() != 2 || workBuffer.getNumSamples() != maxBlockSize)
        workBuffer.setSize (2, maxBlockSize);
    workBuffer.clear();

    const double fs = sampleRate;
    for (int c = 0; c < 2; ++c)
    {
        inputHpf[c].setCutoff (std::min (0.45 * fs, 80.0), fs);
        detectorHpf[c].setCutoff (std::min (0.45 * fs, 60.0), fs);
        tiltLow[c].setCutoff (1400.0, fs);
        tiltHigh[c].setCutoff (1400.0, fs);
        // Runs on the oversampled signal in runWarmth, so its rate is 4 * fs; with fs the corner
        // would move to about 32 Hz.
        dcBlock[c].setCutoff (8.0, 4.0 * fs);
    }

    resetStates();
    oversampler->reset();

    const int steps = (int) std::floor (0.03 * fs);
    makeupGain.reset (steps);
    outputGain.reset (steps);
    mixAmount.reset (steps);
    warmthAmount.reset (steps);
    makeupGain.setCurrentAndTargetValue (dbToGain (makeupDb));
    outputGain.setCurrentAndTargetValue (dbToGain (outputDb));
    mixAmount.setCurrentAndTargetValue (mix);
    warmthAmount.setCurrentAndTargetValue (warmth);
}

void EmbraEngine::resetStates() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        inputHpf[c].reset();
        detectorHpf[c].reset();
        tiltLow[c].s = tiltHigh[c].s = dcBlock[c].s = 0.0f;
    }
    envelope = grFast = grSlow = grPeakFollower = 0.0f;
}

// Only makeup, output, mix and warmth glide, over the 30 ms set in prepare. Press, character, tone
// and the high-pass switch apply as a whole from the next block.
void EmbraEngine::setParameters (float pressPercent, float makeup, float characterValue, float warmthPercent,
                                 float toneValue, float mixPercent, float output, float hpfValue) noexcept
{
    press = pressPercent * 0.01f;
    warmth = warmthPercent * 0.01f;
    mix = mixPercent * 0.01f;
    character = (int) std::lround (characterValue);
    hpfOn = hpfValue > 0.5f;
    makeupDb = makeup;
    outputDb = output;
    tone = toneValue;

    makeupGain.setTargetValue (dbToGain (makeupDb));
    outputGain.setTargetValue (dbToGain (outputDb));
    mixAmount.setTargetValue (mix);
    warmthAmount.setTargetValue (warmth);

    // Tone 5 gives d = 6: the highs get 10^0.15 - 1 = 0.413 and the lows 10^-0.15 - 1 = -0.292,
    // that is +3 dB and -3 dB. Tone 0 makes both zero, so the tilt adds nothing.
    const float d = std::clamp (tone, -5.0f, 5.0f) * 1.2f;
    tiltHighGain = std::pow (10.0f, 0.5f * d * 0.05f) - 1.0f;
    tiltLowGain = std::pow (10.0f, -0.5f * d * 0.05f) - 1.0f;
}

float EmbraEngine::getLatencyInSamples() const noexcept
{
    return oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0f;
}

void EmbraEngine::process (float* const* channels, int channelCount, int numSamples) noexcept
{
    const int n = std::min (channelCount, numChannels);
    // Samples past maxBlockSize are not processed, so a caller with a longer block has to split
    // it.
    const int N = std::min (numSamples, maxBlockSize);
    if (channels == nullptr || n < 1 || N < 1 || oversampler == nullptr)
        return;

    // Base rate: high-pass, gain computer, makeup, mix and tilt into the work buffer.
    const auto& cc = CharacterConstants::of (character);
    const auto fs = (float) sampleRate;
    // Step size of a one-pole follower that covers about 63 percent of a jump in the given time:
    // 0.010 s at 48 kHz gives 1 - exp(-1 / 480) = 0.00208.
    const auto coeff = [fs] (float seconds) { return 1.0f - std::exp (-1.0f / (fs * seconds)); };
    const float fastAttack = coeff (cc.fastAttack), fastRelease = coeff (cc.fastRelease);
    const float slowAttack = coeff (cc.slowAttack), slowRelease = coeff (cc.slowRelease);
    const float detectorRelease = coeff (cc.detectorRelease), peakAttack = coeff (0.0008f);
    // Press of 45 percent puts the threshold at -18.9 dB; at a ratio of 4 the slope is 0.75, so 12
    // dB over it asks for 9 dB of reduction.
    const float threshold = -42.0f * press;
    const float knee = cc.kneeDb, halfKnee = 0.5f * cc.kneeDb, slope = 1.0f - 1.0f / cc.ratio;

    float* const work[2] = { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };
    float inPeak = blockInPeak, reduction = blockReduction;

    for (int i = 0; i < N; ++i)
    {
        float dry[2] = { 0.0f, 0.0f };
        float d = 0.0f;
        for (int c = 0; c < n; ++c)
        {
            float x = channels[c][i];
            inPeak = std::max (inPeak, std::abs (x));
            if (hpfOn)
                x = inputHpf[c].process (x);
            // Taken after the optional high-pass, so mix 0 still returns the filtered signal. The
            // louder channel alone then drives the detector.
            dry[c] = x;
            d = std::max (d, std::abs (detectorHpf[c].process (x)));
        }

        envelope = d > envelope ? d : envelope + (d - envelope) * detectorRelease;
        const float level = envelope > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (envelope)) : -120.0f;
        const float over = level - threshold;

        // Zero below the knee, a parabola inside it and a straight line above, meeting without a
        // step: with a 6 dB knee and slope 0.75, over = 3 gives 6 * 6 * 0.75 / 12 = 2.25 and also
        // 3 * 0.75 = 2.25.
        float gr = 0.0f;
        if (over >= halfKnee)
            gr = over * slope;
        else if (over > -halfKnee)
            gr = (over + halfKnee) * (over + halfKnee) * slope / (2.0f * knee);

        grFast += (gr - grFast) * (gr > grFast ? fastAttack : fastRelease);
        grSlow += (gr - grSlow) * (gr > grSlow ? slowAttack : slowRelease);
        grPeakFollower += (gr - grPeakFollower) * (gr > grPeakFollower ? peakAttack : fastRelease);

        // The largest demand wins rather than the sum: the peak follower catches a sudden rise
        // before grFast has caught up, and grSlow can hold the gain down after it lets go.
        const float total = std::max (grPeakFollower * cc.peakWeight, std::max (grSlow * cc.slowWeight, grFast));
        reduction = std::max (reduction, total);
        const float gain = std::pow (10.0f, -total * 0.05f);

        // Taken once per frame, outside the channel loop, or a second channel would advance the
        // ramps twice as fast.
        const float m = makeupGain.getNextValue();
        const float w = mixAmount.getNextValue();
        for (int c = 0; c < n; ++c)
        {
            const float x = dry[c];
            const float y = x + w * (x * gain * m - x);
            const float lpL = tiltLow[c].process (y);
            const float lpH = tiltHigh[c].process (y);
            work[c][i] = y + tiltLowGain * lpL + tiltHighGain * (y - lpH);
        }
    }

    runWarmth (n, N);

    // Output gain: every channel follows the same ramp.
    float outPeak = blockOutPeak;
    for (int c = 0; c < n; ++c)
    {
        // Each channel runs a copy from the same start; the original is moved on once, after the
        // loop.
        auto ramp = outputGain;
        float* const out = channels[c];
        for (int i = 0; i < N; ++i)
        {
            out[i] = ramp.getNextValue() * work[c][i];
            outPeak = std::max (outPeak, std::abs (out[i]));
        }
    }
    outputGain.skip (N);

    inputPeak.exchange (inPeak);
    outputPeak.exchange (outPeak);
    raise (gainReductionPeak, reduction);
    blockInPeak = blockOutPeak = blockReduction = 0.0f;

    // A non-finite input sample would stay in the filters and followers for good, leaving the
    // output silent or non-finite: start them afresh so the next finite block is processed again.
    float states = envelope + grFast + grSlow + grPeakFollower;
    for (int c = 0; c < 2; ++c)
        states += inputHpf[c].ic1eq + inputHpf[c].ic2eq + detectorHpf[c].ic1eq + detectorHpf[c].ic2eq
                  + tiltLow[c].s + tiltHigh[c].s + dcBlock[c].s;
    if (! std::isfinite (states))
    {
        resetStates();
        oversampler->reset();
    }
}

void EmbraEngine::runWarmth (int n, int N) noexcept
{
    juce::dsp::AudioBlock<float> block (workBuffer.getArrayOfWritePointers(), (size_t) n, (size_t) N);
    auto up = oversampler->processSamplesUp (block);

    // Read before and after the skip, then joined by a straight line over M samples: 512 samples
    // in are 2048 here.
    const float a = warmthAmount.getCurrentValue();
    warmthAmount.skip (N);
    const float b = warmthAmount.getCurrentValue();
    const int M = (int) up.getNumSamples();
    const float perSample = (b - a) / (float) M;

    for (int c = 0; c < n; ++c)
    {
        float* const x = up.getChannelPointer ((size_t) c);
        auto& dc = dcBlock[c];

        if (a <= 0.0005f && b <= 0.0005f)
        {
            // No saturation, but the blocker keeps running and its state decays.
            for (int m = 0; m < M; ++m)
                x[m] -= dc.process (0.0f);
        }
        else if (a == b)
        {
            // beta shifts the curve off centre; subtracting tb and scaling by the slope at 0 bring
            // it back through zero with unit slope. Warmth 0.3 gives k = 0.48, beta = 0.075 and
            // scale = 2.095, so x = 0.5 comes out near 0.482 before the DC step.
            const float k = 1.6f * a, beta = 0.25f * a, tb = tanhOf (beta);
            const float scale = 1.0f / (k * (1.0f - tb * tb));
            for (int m = 0; m < M; ++m)
            {
                const float f = (tanhOf (k * x[m] + beta) - tb) * scale - x[m];
                // Only the added difference f goes through the DC blocker, so the original signal
                // is not filtered by it.
                x[m] += f - dc.process (f);
            }
        }
        else
        {
            for (int m = 0; m < M; ++m)
            {
                const float h = a + perSample * (float) m;
                float f = 0.0f;
                if (h > 0.0005f)
                {
                    const float k = 1.6f * h, beta = 0.25f * h, tb = tanhOf (beta);
                    f = (tanhOf (k * x[m] + beta) - tb) / (k * (1.0f - tb * tb)) - x[m];
                }
                x[m] += f - dc.process (f);
            }
        }
    }

    oversampler->processSamplesDown (block);
}
} // namespace mod_embra_reference
