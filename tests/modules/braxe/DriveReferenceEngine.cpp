/*
 * Distorts a mono or stereo signal in place through two switchable waveshaping stages run at four
 * times the sample rate, in series or in parallel. Each block passes through input gain and a
 * level follower, a split that can route highs around the stages, the oversampled stages, then
 * auto gain, cuts, mix and output gain. Dry and bypassed highs wait in ring buffers for the
 * oversampler's latency so all paths line up. prepare must run before process, since it allocates
 * the buffers and derives the coefficients; publishMeters then hands the peaks gathered by process
 * to the atomics.
 */
#include "tests/modules/braxe/DriveReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace mod_braxe_reference
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float halfPi = 1.5707964f;

// At or below -100 dB the result is exactly 0, so the bottom of a range mutes instead of leaving a
// faint signal.
float dbToGain (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// Share of the remaining distance a one-pole smoother covers per sample, reaching about 63 % after
// `seconds`. For 0.02 s at 48 kHz it is about 1/960. Both arguments must be above zero.
float timeCoeff (double seconds, double rate)
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

// Maps drive 0..1 to 0..36 dB: 0.5 gives 18 dB, a factor of about 7.9, and 1 gives about 63.
float stageGainOf (const StageSettings& s) noexcept
{
    return dbToGain (36.0f * std::clamp (s.drive, 0.0f, 1.0f));
}

// Two-pole trapezoidal state-variable filter with damping 1.41; w = tan (pi f / fs).
struct SvfOut
{
    float band, low, high;
};

// Updates the caller's two state values in place, so each channel and each filter needs its own
// pair. The high output is what remains of x after the other two; for a constant input the state
// settles at low = x and high = 0.
SvfOut svf (float (&state)[2], float w, float x) noexcept
{
    constexpr float k = 1.41f;
    const float a1 = 1.0f / (1.0f + w * (w + k));
    const float a2 = w * a1;
    const float a3 = w * a2;
    const float d = x - state[1];
    const float band = a1 * state[0] + a2 * d;
    const float low = state[1] + a2 * state[0] + a3 * d;
    state[0] = 2.0f * band - state[0];
    state[1] = 2.0f * low - state[1];
    return { band, low, x - k * band - low };
}

// Lifts the meter to value unless it is already higher. A failed exchange reloads current, so a
// reader that zeroes the meter in between is noticed and the comparison runs again.
void raise (std::atomic<float>& meter, float value) noexcept
{
    auto current = meter.load (std::memory_order_relaxed);
    while (value > current && ! meter.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// The auto-gain model of one stage: the shaper alone, at the stage's drive, mixed.
float modelStage (const StageSettings& s, float w) noexcept
{
    const float gain = stageGainOf (s);
    const float z = s.type == radio ? std::tanh (w * 0.7f * gain * 1.5f) : shapeSample (s.type, w, gain, s.shape);
    return w + (z - w) * s.mix;
}
} // namespace

float shapeSample (int type, float x, float gain, float shape) noexcept
{
    const float d = x * gain;
    switch (type)
    {
        case tube:
        {
            const float y = std::tanh (d);
            // The squared term has the same sign for both halves and makes the curve lopsided: at
            // shape 0.5, d = 1 gives 0.863 and d = -1 gives -0.660.
            return y + 0.35f * shape * y * y;
        }
        case tape:
            // 0.6366 is 2 / pi, which bounds the arctangent to about ±1.
            return std::atan ((0.8f + 0.4f * shape) * d) * 0.6366f;
        case transistor:
        {
            // The exponent sets the knee: at d = 1 shape 0 gives 1 / sqrt (2) = 0.707, while shape
            // 1 gives 2^(-0.1) = 0.933, closer to a hard clip.
            const float p = 2.0f + 8.0f * shape;
            return d / std::pow (std::pow (std::abs (d), p) + 1.0f, 1.0f / p);
        }
        case fuzz:
        {
            // The 0.25 bias and unequal limits clip the halves differently, giving outputs from
            // -1.15 to 0.55. Silence comes out as about 0.035, an offset the stage's high-pass
            // removes later.
            const float u = 1.6f * d + 0.25f;
            const float e = u / (1.0f + 0.25f * std::abs (u));
            return std::clamp (e, -0.95f, 0.75f) - 0.2f;
        }
        case rectify:
            // Blends the signal with its absolute value before the tanh: for d = -0.4, shape 1
            // gives tanh (0.52) = 0.478 and shape 0 gives -0.380.
            return std::tanh (1.3f * shape * std::abs (d) + (1.0f - shape) * d);
        case fold:
            // The second sine is the curve's value at d = 0; subtracting it keeps silence at zero
            // for every shape.
            return std::sin ((0.6f * shape + d) * halfPi) - std::sin (0.6f * shape * halfPi);
        case crush:
            // Only scales and clips, with gain capped at 4. Rounding and holding need state and
            // happen in DriveStage::process.
            return std::clamp (std::min (gain, 4.0f) * x, -1.0f, 1.0f);
        // Serves radio and also any type number outside the known ones.
        default:
            return std::tanh (1.5f * d);
    }
}

//==============================================================================
void DriveStage::prepare (double oversampledRate) noexcept
{
    sampleRate = oversampledRate;
    dcCoeff = (float) (1.0 - std::exp (-twoPi * 15.0 / sampleRate));
    toneCoeff = (float) (1.0 - std::exp (-twoPi * 1400.0 / sampleRate));
    attackCoeff = timeCoeff (0.002, sampleRate);
    releaseCoeff = timeCoeff (0.06, sampleRate);
    radioG = (float) std::tan (3.141592653589793 * 1300.0 / sampleRate);
    // A shape in 0..1 never equals -1, so the next process call recomputes the constants that
    // depend on the new rate.
    cachedShape = -1.0f;
    reset();
}

void DriveStage::reset() noexcept
{
    dcState = toneState = tapeState = 0.0f;
    fuzzEnvelope = 0.0f;
    gateGain = 1.0f;
    heldSample = 0.0f;
    svfState1 = svfState2 = 0.0f;
    // A negative value marks the share as unset: the first sample then jumps to its target instead
    // of fading in.
    wetSmooth = -1.0f;
    holdCounter = 0;
}

void DriveStage::updateShapeConstants (float shape) noexcept
{
    // These cost an exp or a pow each; the shape moves rarely, so they follow it on change only.
    cachedShape = shape;
    // The low-pass falls from 18 kHz at shape 0 to 5 kHz at shape 1. At shape 0.5 it is 11.5 kHz,
    // the fuzz threshold is -52.5 dB and the hold length is 11 samples.
    tapeCoeff = (float) (1.0 - std::exp (-twoPi * (18000.0 - 13000.0 * shape) / sampleRate));
    const float thresholdDb = 45.0f * shape - 75.0f;
    fuzzThreshold = dbToGain (thresholdDb);
    holdLength = 1 + (int) (40.0f * shape * shape);
}

// Handles one sample of one channel, in the order pre-filter or gate level, curve, type-specific
// step, DC removal, tone, blend. Here gain is the linear factor including any dynamic offset,
// while stage.drive only sets the crush resolution.
float DriveStage::process (float x, const StageSettings& stage, float gain) noexcept
{
    const float target = stage.on ? stage.mix : 0.0f;
    if (wetSmooth < 0.0f)
        wetSmooth = target;
    // The switch and the mix share this smoother, so turning a stage on or off fades it with a
    // time constant of 2000 samples, about 10 ms at 192 kHz.
    wetSmooth += (target - wetSmooth) * 0.0005f;
    // Once faded out, the stage returns x bit for bit and its filter states stand still. They are
    // heard again only through a fresh fade-in. A stage that is on with mix 0 keeps running.
    if (wetSmooth < 0.0001f && ! stage.on)
        return x;

    const float shape = stage.shape;
    if (shape != cachedShape)
        updateShapeConstants (shape);

    float input = x;
    if (stage.type == radio)
    {
        // Damping falls from 1.4 to 0.3 as shape rises, narrowing the band around 1300 Hz.
        // Multiplying band by k below cancels the resonance's peak gain of 1 / k, leaving 1.6 at
        // the centre.
        const float k = 1.4f - 1.1f * shape;
        const float a1 = 1.0f / (1.0f + radioG * (radioG + k));
        const float a2 = radioG * a1;
        const float a3 = radioG * a2;
        const float d = x - svfState2;
        const float band = a1 * svfState1 + a2 * d;
        const float low = svfState2 + a2 * svfState1 + a3 * d;
        svfState1 = 2.0f * band - svfState1;
        svfState2 = 2.0f * low - svfState2;
        input = band * k * 1.6f;
    }
    else if (stage.type == fuzz)
    {
        // The envelope follows the input before gain, so drive does not move the gate's threshold.
        const float level = std::abs (x);
        fuzzEnvelope += (level - fuzzEnvelope) * (level > fuzzEnvelope ? attackCoeff : releaseCoeff);
        const float half = 0.5f * fuzzThreshold;
        // The gate target climbs from 0 at half the threshold to 1 at the threshold. Shapes below
        // 0.01 hold it open.
        const float m = shape >= 0.01f ? std::clamp ((fuzzEnvelope - half) / (half + 1.0e-9f), 0.0f, 1.0f) : 1.0f;
        gateGain += (m - gateGain) * 0.002f;
    }

    float y = shapeSample (stage.type, input, gain, shape);

    if (stage.type == crush)
    {
        // Counts up to holdLength, then takes a new value rounded to a grid of 1 / s. At full
        // drive s is 4, so 0.8 becomes 0.75; at drive 0 the grid is 1 / 32768. Until the first
        // refresh the output is the 0 set by reset.
        if (++holdCounter >= holdLength)
        {
            holdCounter = 0;
            const float s = std::exp2 (15.0f - 13.0f * stage.drive);
            heldSample = std::round (y * s) / s;
        }
        y = heldSample;
    }
    else if (stage.type == tape)
    {
        tapeState += tapeCoeff * (y - tapeState);
        y = tapeState;
    }
    else if (stage.type == fuzz)
    {
        y *= gateGain;
    }

    // Subtracting a 15 Hz average removes the offset that the lopsided curves add.
    dcState += (y - dcState) * dcCoeff;
    const float h = y - dcState;
    toneState += (h - toneState) * toneCoeff;
    const float t = std::clamp (stage.tone, -1.0f, 1.0f);
    const float highGain = std::clamp (1.0f + 0.9f * t, 0.1f, 2.0f);
    // Splits at 1400 Hz and weighs both parts: tone 1 gives 0.5 low and 1.9 high, tone -1 gives 1
    // and 0.1, and at tone 0 the parts add back to h.
    const float out = (1.0f - 0.5f * std::max (t, 0.0f)) * toneState + highGain * (h - toneState);
    return x + (out - x) * wetSmooth;
}

//==============================================================================
DriveEngine::DriveEngine() = default;
DriveEngine::~DriveEngine() = default;

void DriveEngine::prepare (double newSampleRate, int newNumChannels, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (newNumChannels, 1, 2);
    maxBlockSize = std::max (16, newMaxBlockSize);

    // Two channels and two doubling steps, hence 4x. The final argument requests a whole-sample
    // latency, which the ring buffers need because they read without interpolation.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true);
    oversampler->initProcessing ((size_t) maxBlockSize);
    latencySamples = juce::roundToInt (oversampler->getLatencyInSamples());

    // The factor must match the oversampler, or the stages' cutoffs and times would be off.
    for (auto& stage : stages)
        stage.prepare (4.0 * sampleRate);

    driveBuffer.setSize (2, maxBlockSize);
    safeBuffer.setSize (2, maxBlockSize);
    dynamicGain.assign ((size_t) maxBlockSize, 1.0f);

    int length = 1;
    // A power of two lets the index wrap with a mask. A whole block is written before its delayed
    // samples are read, so the ring must hold block plus latency: with 512 and 38 the length is
    // 1024.
    while (length < maxBlockSize + latencySamples + 8)
        length <<= 1;
    for (int c = 0; c < 2; ++c)
    {
        dryDelay[c].assign ((size_t) length, 0.0f);
        safeDelay[c].assign ((size_t) length, 0.0f);
    }
    delayMask = length - 1;

    envAttack = timeCoeff (0.005, sampleRate);
    envRelease = timeCoeff (0.1, sampleRate);
    averageCoeff = timeCoeff (1.5, sampleRate);
    autoGainCoeff = timeCoeff (0.05, sampleRate);
    smoothCoeff = timeCoeff (0.02, sampleRate);

    reset();
}

// Clears the audio state and sets the smoothers straight to the current settings, so playback
// starts without glides. The null check allows a call before prepare.
void DriveEngine::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();
    for (auto& stage : stages)
        stage.reset();
    for (int c = 0; c < 2; ++c)
    {
        for (auto* state : { hp70[c], split[c], lowCut[c], highCut[c] })
            state[0] = state[1] = 0.0f;
        std::fill (dryDelay[c].begin(), dryDelay[c].end(), 0.0f);
        std::fill (safeDelay[c].begin(), safeDelay[c].end(), 0.0f);
    }
    writePos = 0;
    levelEnvelope = 0.0f;
    // Lies under the -49 dB test in process, so the first sample above -50 dB becomes the average
    // at once instead of being approached over seconds.
    averageDb = -50.0f;
    autoGainKnown = false;
    updateAutoGain();
    autoGainSmoothedDb = settings.autoGain ? autoGainTargetDb : 0.0f;
    inputGain = dbToGain (settings.inputDb);
    outputGain = dbToGain (settings.outputDb);
    mix = settings.mix;
    vocalSafeAmount = settings.vocalSafe ? 1.0f : 0.0f;
}

// Lists just the fields the model reads. If the model starts using another one, it must be added
// here, or a change to it would leave an old target in place.
bool DriveEngine::sameAutoGainInputs (const AutoGainInputs& x, const AutoGainInputs& y) noexcept
{
    const auto sameStage = [] (const StageSettings& a, const StageSettings& b)
    { return a.on == b.on && a.type == b.type && a.drive == b.drive && a.shape == b.shape && a.mix == b.mix; };
    return sameStage (x.a, y.a) && sameStage (x.b, y.b) && x.parallel == y.parallel && x.inputDb == y.inputDb;
}

// Runs one cycle of a 256-point sine through the model and sets the gain that restores its level.
// Unchanged inputs return early, which makes it cheap to call on every block.
void DriveEngine::updateAutoGain() noexcept
{
    const AutoGainInputs now { settings.stageA, settings.stageB, settings.parallel, settings.inputDb };
    if (autoGainKnown && sameAutoGainInputs (now, autoGainFor))
        return;
    autoGainFor = now;
    autoGainKnown = true;

    const auto& a = settings.stageA;
    const auto& b = settings.stageB;
    const float inGain = dbToGain (settings.inputDb);
    float out[256];
    double ref = 0.0, mean = 0.0;
    for (int i = 0; i < 256; ++i)
    {
        const float v = 0.178f * (float) std::sin (twoPi * i / 256.0);
        const float w = v * inGain;
        float y = w;
        if (settings.parallel)
        {
            if (a.on && b.on)
                y = 0.5f * (modelStage (a, w) + modelStage (b, w));
            else if (a.on)
                y = modelStage (a, w);
            else if (b.on)
                y = modelStage (b, w);
        }
        else
        {
            if (a.on)
                y = modelStage (a, y);
            if (b.on)
                y = modelStage (b, y);
        }
        out[i] = y;
        // The reference is taken before input gain, so auto gain also offsets the input setting.
        ref += (double) v * v;
        mean += y;
    }
    mean /= 256.0;
    double var = 0.0;
    for (float y : out)
        var += (y - mean) * (y - mean);

    const float g = std::clamp ((float) (10.0 * std::log10 ((ref + 1e-12) / (var + 1e-12))), -42.0f, 12.0f);
    // Cuts get up to 1.5 dB extra, in full from -12 dB down: -6 becomes -6.75 and -42 becomes
    // -43.5. Boosts stay as they are.
    autoGainTargetDb = g - 1.5f * std::clamp (-g / 12.0f, 0.0f, 1.0f);
}

void DriveEngine::process (float* const* channels, int givenChannels, int start, int n) noexcept
{
    if (oversampler == nullptr || n <= 0)
        return;
    // Samples beyond the prepared size are not processed, so a caller must split longer blocks.
    n = std::min (n, maxBlockSize);
    const bool stereo = givenChannels == 2;

    const float inputTarget = dbToGain (settings.inputDb);
    const float outputTarget = dbToGain (settings.outputDb);
    const float mixTarget = settings.mix;
    const float safeTarget = settings.vocalSafe ? 1.0f : 0.0f;
    const auto fs = sampleRate;
    const auto pi = 3.141592653589793;
    const auto wHp70 = (float) std::tan (pi * 70.0 / fs);
    const auto wSplit = (float) std::tan (pi * 5500.0 / fs);
    const auto wLowCut = (float) std::tan (pi * std::clamp ((double) settings.lowCutHz, 20.0, 2000.0) / fs);
    const auto wHighCut = (float) std::tan (pi * std::clamp ((double) settings.highCutHz, 1000.0, 0.45 * fs) / fs);
    updateAutoGain();
    const float gainA = stageGainOf (settings.stageA);
    const float gainB = stageGainOf (settings.stageB);
    const float dynamic = std::clamp (settings.dynamic, 0.0f, 1.0f);

    // In mono both inputs read channel 0; the second pass over the block writes it only after this
    // loop has read all of it.
    float* in[2] = { channels[0] + start, stereo ? channels[1] + start : channels[0] + start };
    float* drive[2] = { driveBuffer.getWritePointer (0), driveBuffer.getWritePointer (1) };
    float* safe[2] = { safeBuffer.getWritePointer (0), safeBuffer.getWritePointer (1) };

    for (int i = 0; i < n; ++i)
    {
        inputGain += (inputTarget - inputGain) * smoothCoeff;
        vocalSafeAmount += (safeTarget - vocalSafeAmount) * smoothCoeff;

        const float L = in[0][i], R = in[1][i];
        blockInputPeak = std::max (blockInputPeak, std::max (std::abs (L), std::abs (R)));
        // The dry signal is stored before input gain, so mix 0 is unaffected by that setting.
        const int w = (writePos + i) & delayMask;
        dryDelay[0][(size_t) w] = L;
        dryDelay[1][(size_t) w] = R;

        // One follower on the mid signal drives both channels alike, so the dynamic does not shift
        // the stereo image.
        const float c = std::abs (0.5f * (L + R));
        levelEnvelope += (c - levelEnvelope) * (c > levelEnvelope ? envAttack : envRelease);
        const float levelDb = levelEnvelope > 0.0f ? std::max (20.0f * std::log10 (levelEnvelope), -100.0f) : -100.0f;
        if (levelDb > -50.0f)
        {
            // Levels of -50 dB or less leave the average frozen, so pauses do not drag it down.
            if (averageDb < -49.0f)
                averageDb = levelDb;
            else
                averageDb += (levelDb - averageDb) * averageCoeff;
        }
        // Saturates at 10 dB from the average: 6 dB above it at full dynamic gives 0.6 x 8 = 4.8
        // dB, a factor of about 1.74.
        dynamicDb = dynamic * 8.0f * std::clamp ((levelDb - averageDb) / 10.0f, -1.0f, 1.0f);
        dynamicGain[(size_t) i] = std::pow (10.0f, dynamicDb / 20.0f);

        const float samples[2] = { L, R };
        for (int ch = 0; ch < 2; ++ch)
        {
            const float s = inputGain * samples[ch];
            const float p = svf (hp70[ch], wHp70, s).high;
            const float band = svf (split[ch], wSplit, p).high * 0.85f * vocalSafeAmount;
            // Dividing by the input gain returns the bypassed highs to their original level, as
            // auto gain is not applied to them later. The floor prevents a division by zero when
            // the input is muted.
            safe[ch][i] = band / std::max (inputGain, 0.0001f);
            drive[ch][i] = p - band;
        }
    }

    juce::dsp::AudioBlock<float> block (driveBuffer.getArrayOfWritePointers(), 2, 0, (size_t) n);
    auto up = oversampler->processSamplesUp (block);
    const int upSamples = (int) up.getNumSamples();
    const auto& a = settings.stageA;
    const auto& b = settings.stageB;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& stageA = stages[(size_t) ch];
        // Entries 0 and 1 are stage A for left and right, 2 and 3 are stage B.
        auto& stageB = stages[(size_t) ch + 2];
        float* x = up.getChannelPointer ((size_t) ch);
        for (int j = 0; j < upSamples; ++j)
        {
            // Four oversampled samples share the gain of one input sample: j = 0..3 use entry 0.
            const float dyn = dynamicGain[(size_t) std::min (j / 4, n - 1)];
            const float v = x[j];
            if (! settings.parallel)
            {
                x[j] = stageB.process (stageA.process (v, a, gainA * dyn), b, gainB * dyn);
            }
            else
            {
                // Both stages run whatever their switches say, so their fades keep advancing; the
                // choice of outputs follows below.
                const float ya = stageA.process (v, a, gainA * dyn);
                const float yb = stageB.process (v, b, gainB * dyn);
                x[j] = a.on ? (b.on ? 0.5f * (ya + yb) : ya) : (b.on ? yb : v);
            }
        }
    }
    oversampler->processSamplesDown (block);

    for (int j = 0; j < n; ++j)
    {
        mix += (mixTarget - mix) * smoothCoeff;
        outputGain += (outputTarget - outputGain) * smoothCoeff;
        autoGainSmoothedDb += (autoGainTargetDb - autoGainSmoothedDb) * autoGainCoeff;
        const int w = (writePos + j) & delayMask;
        safeDelay[0][(size_t) w] = safe[0][j];
        safeDelay[1][(size_t) w] = safe[1][j];
        // The mask also wraps negative positions: at position 0 with latency 38 and mask 1023, the
        // read index is 986.
        const auto r = (size_t) ((writePos + j - latencySamples) & delayMask);
        const float autoGain = settings.autoGain ? std::pow (10.0f, autoGainSmoothedDb / 20.0f) : 1.0f;

        float out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            // Auto gain touches only the distorted part. The highs that went around it join here,
            // delayed to match, before the cuts act on both.
            float wet = autoGain * drive[ch][j] + safeDelay[ch][r];
            wet = svf (lowCut[ch], wLowCut, wet).high;
            wet = svf (highCut[ch], wHighCut, wet).low;
            const float dry = dryDelay[ch][r];
            out[ch] = (dry + (wet - dry) * mix) * outputGain;
        }
        if (stereo)
        {
            in[0][j] = out[0];
            in[1][j] = out[1];
        }
        else
        {
            in[0][j] = 0.5f * (out[0] + out[1]);
        }
        blockOutputPeak = std::max (blockOutputPeak, std::max (std::abs (out[0]), std::abs (out[1])));
    }

    // Advanced only now because both loops index from the same start.
    writePos = (writePos + n) & delayMask;
}

// Peaks gather over all process calls since the last publish and then restart from zero. They are
// plain floats, so this must not run at the same time as process.
void DriveEngine::publishMeters() noexcept
{
    raise (inputPeak, blockInputPeak);
    raise (outputPeak, blockOutputPeak);
    blockInputPeak = blockOutputPeak = 0.0f;
    dynamicOffsetDb.exchange (dynamicDb);
    autoGainDb.exchange (settings.autoGain ? autoGainSmoothedDb : 0.0f);
}
} // namespace mod_braxe_reference
