/*
 * Runs audio through two waveshaping stages at an oversampled rate, in series or in parallel,
 * between input gain and a dry/wet mix. DriveEngine::process filters the input, holds part of the
 * highs aside, turns the level into a per-sample gain, upsamples, runs the stages, downsamples,
 * then joins highs and dry signal from delay lines that match the latency. A DriveStage fills
 * scratch arrays in shapeBlock and changes the audio in finishBlock or finishBlocks, which rely on
 * those arrays. prepare must come before process, since it sizes the buffers and delays; settings
 * are read at the start of each block.
 */
#include "modules/braxe/DriveEngine.h"
#include "dsp/NonFinite.h"
#include "dsp/TargetClones.h"

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace mod_braxe
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float halfPi = 1.5707964f;

// Levels of -100 dB and below become exactly 0 rather than 0.00001, so the lowest setting is true
// silence. Above that, 20 dB gives 10 and -6 dB about 0.5.
float dbToGain (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// Coefficient of a one-pole smoother that covers about 63 percent of a step in the given time. For
// 0.02 s at 48000 Hz it is 1 - exp (-1 / 960), about 0.00104 per sample.
float timeCoeff (double seconds, double rate)
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

// Maps drive 0..1 linearly in decibels onto 0..36 dB: 0.5 gives 18 dB, a factor of about 7.9, and
// 1 gives about 63. Values outside the range are clamped.
float stageGainOf (const StageSettings& s) noexcept
{
    return dbToGain (36.0f * std::clamp (s.drive, 0.0f, 1.0f));
}

// Two-pole trapezoidal state-variable filter with damping 1.41, w = tan (pi f / fs): the
// coefficients of one cutoff, taken once per block.
struct SvfCoefficients
{
    static constexpr float k = 1.41f;
    // The initialisers use each other, and members are initialised in the order declared here, so
    // a1 has to stay before a2 and a2 before a3.
    float a1, a2, a3;

    explicit SvfCoefficients (float w) noexcept : a1 (1.0f / (1.0f + w * (w + k))), a2 (w * a1), a3 (w * a2) {}
};

// Left and right in the lanes of one small vector: each lane does what svf does.
typedef float Pair __attribute__ ((vector_size (8)));

// Works on a local copy of both channels' filter state for the length of a loop. The state goes
// back to the engine's arrays when storeTo is called; without that call the next block would start
// from old values.
struct PairSvf
{
    Pair s1, s2;

    // The engine stores state by channel and then by integrator, while the vectors hold one
    // integrator for both channels, so the indices swap here and again in storeTo.
    explicit PairSvf (const float (&state)[2][2]) noexcept : s1 { state[0][0], state[1][0] }, s2 { state[0][1], state[1][1] } {}

    void storeTo (float (&state)[2][2]) const noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            state[c][0] = s1[c];
            state[c][1] = s2[c];
        }
    }

    /** svf on both lanes: sets band and low, returns high. */
    Pair process (const SvfCoefficients& c, Pair x, Pair& band, Pair& low) noexcept
    {
        const Pair d = x - s2;
        band = c.a1 * s1 + c.a2 * d;
        low = s2 + c.a2 * s1 + c.a3 * d;
        // The trapezoidal update mirrors each state around the new output. It needs the old s1 and
        // s2 in the three lines above, so it has to come after them.
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        return x - SvfCoefficients::k * band - low;
    }
};

// Lifts the meter to the value unless it is already as high. A failed exchange reloads current, so
// the loop ends as soon as another thread has stored something larger, and a higher peak is not
// overwritten.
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
    // The tape filter, the fuzz gate, the crush hold and the tone filters are left out, as the
    // model is a static curve. For radio, a fixed factor of 0.7 stands in for the band-pass ahead
    // of the shaper.
    const float gain = stageGainOf (s);
    const float z = s.type == radio ? std::tanh (w * 0.7f * gain * 1.5f) : shapeSample (s.type, w, gain, s.shape);
    return w + (z - w) * s.mix;
}
} // namespace

// The static curve of each type, without memory. shapeBlock repeats most of these expressions in
// block form and updateAutoGain models levels with them, so a change to a curve has to be made in
// both functions.
float shapeSample (int type, float x, float gain, float shape) noexcept
{
    const float d = x * gain;
    switch (type)
    {
        case tube:
        {
            const float y = std::tanh (d);
            // The squared term is even, so it lifts both half waves the same way and makes the
            // curve asymmetric: at shape 1 the limits are 1.35 and -0.65. The constant part this
            // adds is taken out by the DC filter after the shaper.
            return y + 0.35f * shape * y * y;
        }
        case tape:
            // 0.6366 is about 2 / pi, which scales the arctangent's range to about -1..1.
            return std::atan ((0.8f + 0.4f * shape) * d) * 0.6366f;
        case transistor:
        {
            // The exponent sets the knee: 2 at shape 0 bends early and softly, 10 at shape 1 stays
            // nearly straight until close to the limit of 1.
            const float p = 2.0f + 8.0f * shape;
            return d / std::pow (std::pow (std::abs (d), p) + 1.0f, 1.0f / p);
        }
        case fuzz:
        {
            // The bias of 0.25 and the unequal clamp limits make the curve asymmetric. Silence
            // does not map to 0: x = 0 gives 0.25 / 1.0625 - 0.2, about 0.035, which the DC filter
            // removes later.
            const float u = 1.6f * d + 0.25f;
            const float e = u / (1.0f + 0.25f * std::abs (u));
            return std::clamp (e, -0.95f, 0.75f) - 0.2f;
        }
        case rectify:
            // Shape blends from the plain signal at 0 to its absolute value at 1, where both half
            // waves come out positive.
            return std::tanh (1.3f * shape * std::abs (d) + (1.0f - shape) * d);
        case fold:
            // Subtracting the sine of the offset alone makes an input of 0 give exactly 0 for
            // every shape.
            return std::sin ((0.6f * shape + d) * halfPi) - std::sin (0.6f * shape * halfPi);
        case crush:
            // This is the clipping part alone, with the gain capped at 4. The sample hold and the
            // rounding to steps need memory and sit in beforeTone.
            return std::clamp (std::min (gain, 4.0f) * x, -1.0f, 1.0f);
        default:
            return std::tanh (1.5f * d);
    }
}

//==============================================================================
void DriveStage::prepare (double oversampledRate) noexcept
{
    sampleRate = oversampledRate;
    // Coefficient of a 15 Hz low-pass whose output is subtracted from the signal, which makes it a
    // DC blocker. The 1400 Hz one below splits the rest into the low and high parts that the tone
    // control weighs.
    dcCoeff = (float) (1.0 - std::exp (-twoPi * 15.0 / sampleRate));
    toneCoeff = (float) (1.0 - std::exp (-twoPi * 1400.0 / sampleRate));
    attackCoeff = timeCoeff (0.002, sampleRate);
    releaseCoeff = timeCoeff (0.06, sampleRate);
    radioG = (float) std::tan (3.141592653589793 * 1300.0 / sampleRate);
    {
        // Each state alone, then each input sample alone, through eight steps of the DC and tone
        // filters in double with their float coefficients: the values on the way are the columns.
        auto& b = toneBlock;
        // Both filters are linear, so eight outputs are a weighted sum of the two starting states
        // and the eight inputs. Columns 0 and 1 record the response to a DC or tone state of 1,
        // columns 2 to 9 the response to a single input of 1.
        constexpr int L = ToneBlock::length;
        for (int column = 0; column < 2 + L; ++column)
        {
            double dc = column == 0 ? 1.0 : 0.0, tone = column == 1 ? 1.0 : 0.0;
            for (int j = 0; j < L; ++j)
            {
                const double v = column - 2 == j ? 1.0 : 0.0;
                // The order has to match finishSample and the remainder loop of toneBlocks: DC
                // state first, then the tone filter on the sample minus the new DC state.
                // Otherwise the blocks and the single samples would follow different filters.
                dc += (v - dc) * (double) dcCoeff;
                tone += ((v - dc) - tone) * (double) toneCoeff;
                (column < 2 ? b.dcFromState[column] : b.dcFromInput[column - 2])[j] = (float) dc;
                (column < 2 ? b.toneFromState[column] : b.toneFromInput[column - 2])[j] = (float) tone;
            }
        }
    }
    // No shape in 0..1 equals -1, so the next shapeBlock recomputes the constants that depend on
    // the sample rate as well as on the shape.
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
    // A negative value marks the fade as not started. The next shapeBlock then jumps straight to
    // its target instead of fading in from 0.
    wetSmooth = -1.0f;
    holdCounter = 0;
}

void DriveStage::updateShapeConstants (float shape) noexcept
{
    // These cost an exp or a pow each; the shape moves rarely, so they follow it on change only.
    cachedShape = shape;
    // The tape low-pass falls from 18000 Hz at shape 0 to 5000 Hz at shape 1.
    tapeCoeff = (float) (1.0 - std::exp (-twoPi * (18000.0 - 13000.0 * shape) / sampleRate));
    // Column 0 is the response to the old state, columns 1 to 8 the response to one input each.
    // With coefficient c, the first input's row runs c, c (1 - c), c (1 - c)^2 and so on, while an
    // input contributes 0 to outputs before it.
    for (int column = 0; column < 9; ++column)
    {
        double state = column == 0 ? 1.0 : 0.0;
        for (int j = 0; j < 8; ++j)
        {
            state += (double) tapeCoeff * ((column - 1 == j ? 1.0 : 0.0) - state);
            (column == 0 ? tapeFromState : tapeFromInput[column - 1])[j] = (float) state;
        }
    }
    // The gate threshold runs from -75 dB at shape 0 to -30 dB at shape 1.
    const float thresholdDb = 45.0f * shape - 75.0f;
    fuzzThreshold = dbToGain (thresholdDb);
    // The number of oversampled samples that crush holds one value: 1 at shape 0, 11 at 0.5 and 41
    // at 1.
    holdLength = 1 + (int) (40.0f * shape * shape);
}

// Fills the scratch arrays and leaves x as it is; finishBlock or finishBlocks then writes the
// result. Returning false means that there is nothing to finish and the scratch must not be used.
bool DriveStage::shapeBlock (const float* x, int count, const StageSettings& stage, const float* gains, const Scratch& scratch) noexcept
{
    // Switching off is a fade to a mix of 0, not a cut. A stage that is on with a mix of 0 still
    // runs, so its filter states keep following the signal.
    const float target = stage.on ? stage.mix : 0.0f;
    if (wetSmooth < 0.0f)
        wetSmooth = target;

    const float shape = stage.shape;
    if (shape != cachedShape)
        updateShapeConstants (shape);

    // Switched off and faded out already: the fade only falls further, so every sample passes
    // untouched and only the fade itself moves on (not at all once it has reached 0).
    if (! stage.on && wetSmooth < 0.0001f)
    {
        if (wetSmooth != 0.0f)
            for (int m = 0; m < count; ++m)
                wetSmooth += (target - wetSmooth) * 0.0005f;
        return false;
    }

    // First the recursions ahead of the shaper, sample by sample; a sample of a stage switched off
    // whose mix has faded out passes untouched (its wet value reads -1) and moves no state.
    float* const wet = scratch.wet;
    float* const input = scratch.input;
    float* const gate = scratch.gate;

    // A stage on whose fade has settled (one more step leaves it where it is) with no recursion
    // ahead of its shaper: the same fade and the same input for every sample.
    if (stage.on && stage.type != radio && stage.type != fuzz && wetSmooth + (target - wetSmooth) * 0.0005f == wetSmooth)
    {
        std::fill (wet, wet + count, wetSmooth);
        std::copy (x, x + count, input);
    }
    else
    {
        bool active = false;
        for (int m = 0; m < count; ++m)
        {
            // The fade covers about 63 percent in 2000 oversampled samples. Switched off from a
            // mix of 1, a stage needs about 18400 samples to fall below 0.0001.
            wetSmooth += (target - wetSmooth) * 0.0005f;
            if (wetSmooth < 0.0001f && ! stage.on)
            {
                // The -1 tells finishBlocks to skip this sample and leave the states alone. The
                // input is set to 0 because the shaper still runs over the whole block.
                wet[m] = -1.0f;
                input[m] = 0.0f;
                continue;
            }
            wet[m] = wetSmooth;

            float in = x[m];
            if (stage.type == radio)
            {
                // Less damping at higher shape makes the band around 1300 Hz narrower: k is 1.4 at
                // shape 0 and 0.3 at shape 1. The band output peaks at 1 / k, so the factor k
                // below keeps the centre level the same for every shape.
                const float k = 1.4f - 1.1f * shape;
                const float a1 = 1.0f / (1.0f + radioG * (radioG + k));
                const float a2 = radioG * a1;
                const float a3 = radioG * a2;
                const float d = in - svfState2;
                const float band = a1 * svfState1 + a2 * d;
                const float low = svfState2 + a2 * svfState1 + a3 * d;
                svfState1 = 2.0f * band - svfState1;
                svfState2 = 2.0f * low - svfState2;
                in = band * k * 1.6f;
            }
            else if (stage.type == fuzz)
            {
                const float level = std::abs (in);
                // The envelope rises with a 2 ms time constant and falls with 60 ms, so the gate
                // opens quickly on a note and does not chatter between its cycles.
                fuzzEnvelope += (level - fuzzEnvelope) * (level > fuzzEnvelope ? attackCoeff : releaseCoeff);
                const float half = 0.5f * fuzzThreshold;
                // The gate opens linearly between half the threshold and the threshold. At shape 1
                // the threshold is about 0.0316, so an envelope of 0.0237 gives about 0.5. Below a
                // shape of 0.01 the gate stays open.
                const float g = shape >= 0.01f ? std::clamp ((fuzzEnvelope - half) / (half + 1.0e-9f), 0.0f, 1.0f) : 1.0f;
                // The smoothed gate is stored per sample and applied after the shaper in
                // beforeTone. There it also fades the constant offset that the fuzz curve gives
                // for silence.
                gateGain += (g - gateGain) * 0.002f;
                gate[m] = gateGain;
            }
            input[m] = in;
            active = true;
        }
        // Reached when the fade drops below its limit at the first sample of the block, so that
        // every sample is marked with -1.
        if (! active)
            return false;
    }

    // The shaper: the curves with a transcendental function run it over the block at once, the same
    // expressions as shapeSample around it.
    float* const y = scratch.shaped;
    switch (stage.type)
    {
        case tube:
            for (int m = 0; m < count; ++m)
                y[m] = input[m] * gains[m];
            vyr_dsp::vector_math::tanh (y, count);
            for (int m = 0; m < count; ++m)
                y[m] = y[m] + 0.35f * shape * y[m] * y[m];
            break;
        case tape:
            for (int m = 0; m < count; ++m)
                y[m] = (0.8f + 0.4f * shape) * (input[m] * gains[m]);
            vyr_dsp::vector_math::atan (y, count);
            for (int m = 0; m < count; ++m)
                y[m] *= 0.6366f;
            break;
        case rectify:
            for (int m = 0; m < count; ++m)
            {
                const float d = input[m] * gains[m];
                y[m] = 1.3f * shape * std::abs (d) + (1.0f - shape) * d;
            }
            vyr_dsp::vector_math::tanh (y, count);
            break;
        case fold:
        {
            // The offset depends on the shape alone, so one sine serves the whole block.
            const float offset = std::sin (0.6f * shape * halfPi);
            for (int m = 0; m < count; ++m)
                y[m] = (0.6f * shape + input[m] * gains[m]) * halfPi;
            vyr_dsp::vector_math::sin (y, count);
            for (int m = 0; m < count; ++m)
                y[m] -= offset;
            break;
        }
        // The input is already band-passed here by the loop above.
        case radio:
            for (int m = 0; m < count; ++m)
                y[m] = 1.5f * (input[m] * gains[m]);
            vyr_dsp::vector_math::tanh (y, count);
            break;
        // Transistor, fuzz and crush have no block version and go through shapeSample one sample
        // at a time.
        default:
            for (int m = 0; m < count; ++m)
                y[m] = shapeSample (stage.type, input[m], gains[m], shape);
            break;
    }

    return true;
}

// The step between shaper and DC filter for the types that have one. It moves the hold counter or
// the tape state, so it must run exactly once per sample and in time order; other types pass
// through unchanged.
template <int type>
inline float DriveStage::beforeTone (float y, float gate, float drive) noexcept
{
    float v = y;
    if constexpr (type == crush)
    {
        // The comparison is >= because a lower shape can shrink holdLength below a counter that is
        // already running. After a reset, the held value stays 0 until the counter first reaches
        // holdLength.
        if (++holdCounter >= holdLength)
        {
            holdCounter = 0;
            // The steps per unit fall from 32768 at drive 0 to 4 at drive 1. At drive 1 a value of
            // 0.6 becomes round (2.4) / 4 = 0.5.
            const float s = std::exp2 (15.0f - 13.0f * drive);
            heldSample = std::round (v * s) / s;
        }
        v = heldSample;
    }
    else if constexpr (type == tape)
    {
        tapeState += tapeCoeff * (v - tapeState);
        v = tapeState;
    }
    else if constexpr (type == fuzz)
    {
        v *= gate;
    }
    return v;
}

// The sample-by-sample form of the whole path after the shaper. toneBlocks computes the same
// filters and mix, so a change to the order or the arithmetic has to be made in both.
template <int type>
inline void DriveStage::finishSample (float& x, float y, float wet, float gate, float lowGain, float highGain, float drive) noexcept
{
    const float v = beforeTone<type> (y, gate, drive);
    dcState += (v - dcState) * dcCoeff;
    const float h = v - dcState;
    toneState += (h - toneState) * toneCoeff;
    // toneState is the part below the split and h - toneState the rest. With both gains at 1 they
    // add up to h again, so a neutral tone leaves the sound unchanged.
    const float out = lowGain * toneState + highGain * (h - toneState);
    x = x + (out - x) * wet;
}

namespace
{
// The clones' helpers take and give 32-byte vectors by reference (see TargetClones.h).
using Floats8 = float __attribute__ ((vector_size (32)));
using Floats8Unaligned = float __attribute__ ((vector_size (32), aligned (4), may_alias));

// Eight floats where they lie, at any alignment.
__attribute__ ((always_inline)) inline const Floats8Unaligned& load8 (const float* p) noexcept
{
    // The vector type is declared with 4-byte alignment and may_alias. Both are needed for this
    // cast, as the arrays hold plain floats and are read at offsets such as n.
    return *reinterpret_cast<const Floats8Unaligned*> (p);
}

// Eight samples in and the two states through one of the block maps (pairwise, so the chain from
// the states is short).
__attribute__ ((always_inline)) inline void blockThrough (const float* in, const float (*fromInput)[8],
                                                         const float (*fromState)[8], float dc, float tone, Floats8& out) noexcept
{
    Floats8 p[8];
#pragma GCC unroll 8
    // Each input scales its row, the response of all eight outputs to that one sample. No output
    // has to wait for the one before it, as it would in the plain recursion.
    for (int m = 0; m < 8; ++m)
        p[m] = in[m] * load8 (fromInput[m]);
    const Floats8 fromInputs = ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]));
    out = fromInputs + (dc * load8 (fromState[0]) + tone * load8 (fromState[1]));
}
} // namespace

// Runs the tape low-pass over the shaped values in place, eight at a time, for one or two
// channels. The block has to start from the state that the previous samples left, so the calls
// must follow time order.
VYR_AVX2_CLONES void DriveStage::tapeBlocks (DriveStage* const* stages, const Scratch* scratch, int numStages, int count) noexcept
{
    const int blocked = count - count % 8;
    const auto step = [] (DriveStage& s, float* v) __attribute__ ((always_inline))
    {
        Floats8 p[8];
#pragma GCC unroll 8
        for (int m = 0; m < 8; ++m)
            p[m] = v[m] * load8 (s.tapeFromInput[m]);
        const Floats8 y = (((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]))) + s.tapeState * load8 (s.tapeFromState);
        // A one-pole low-pass has its last output as its state, so lane 7 carries over to the next
        // eight samples.
        s.tapeState = y[7];
        std::memcpy (v, &y, sizeof (y));
    };
    // Left and right in one loop, so that their chains overlap.
    if (numStages == 2)
        for (int n = 0; n < blocked; n += 8)
        {
            step (*stages[0], scratch[0].shaped + n);
            step (*stages[1], scratch[1].shaped + n);
        }
    else
        for (int n = 0; n < blocked; n += 8)
            step (*stages[0], scratch[0].shaped + n);
    // The samples left over continue from the same state: with a count of 20, 16 go through blocks
    // and 4 through here. The two zeros are the gate and the drive, which the tape step does not
    // read.
    for (int k = 0; k < numStages; ++k)
        for (int m = blocked; m < count; ++m)
            scratch[k].shaped[m] = stages[k]->beforeTone<tape> (scratch[k].shaped[m], 0.0f, 0.0f);
}

// DC filter, tone split and wet mix in blocks, with scratch.shaped as input and x as both the dry
// signal and the output. Any step in beforeTone has to be done already, and no wet value may be
// negative.
VYR_AVX2_CLONES void DriveStage::toneBlocks (DriveStage* const* stages, float* const* x, const Scratch* scratch, int numStages,
                                             int count, float lowGain, float highGain) noexcept
{
    constexpr int L = ToneBlock::length;
    const int blocked = count - count % L;
    const auto step = [lowGain, highGain] (DriveStage& s, float* xs, const Scratch& sc, int n) __attribute__ ((always_inline))
    {
        const float* const v = sc.shaped + n;
        Floats8 dc, tone;
        // Both calls need the states from before the block, so dcState and toneState are
        // overwritten after the second one. Storing dc earlier would feed the tone filter a state
        // from eight samples ahead.
        blockThrough (v, s.toneBlock.dcFromInput, s.toneBlock.dcFromState, s.dcState, s.toneState, dc);
        blockThrough (v, s.toneBlock.toneFromInput, s.toneBlock.toneFromState, s.dcState, s.toneState, tone);
        s.dcState = dc[L - 1];
        s.toneState = tone[L - 1];
        const Floats8 h = load8 (v) - dc;
        const Floats8 out = lowGain * tone + highGain * (h - tone);
        Floats8 y = load8 (xs + n);
        y = y + (out - y) * load8 (sc.wet + n);
        std::memcpy (xs + n, &y, sizeof (y));
    };
    // Left and right in one loop, so that their chains overlap.
    if (numStages == 2)
        for (int n = 0; n < blocked; n += L)
        {
            step (*stages[0], x[0], scratch[0], n);
            step (*stages[1], x[1], scratch[1], n);
        }
    else
        for (int n = 0; n < blocked; n += L)
            step (*stages[0], x[0], scratch[0], n);

    for (int k = 0; k < numStages; ++k)
    {
        DriveStage& s = *stages[k];
        const Scratch& sc = scratch[k];
        // The same recursion as finishSample without beforeTone, which the caller has already run
        // over all the samples, these included.
        for (int m = blocked; m < count; ++m)
        {
            const float v = sc.shaped[m];
            s.dcState += (v - s.dcState) * s.dcCoeff;
            const float h = v - s.dcState;
            s.toneState += (h - s.toneState) * s.toneCoeff;
            const float out = lowGain * s.toneState + highGain * (h - s.toneState);
            x[k][m] = x[k][m] + (out - x[k][m]) * sc.wet[m];
        }
    }
}

template <int type>
void DriveStage::finishBlocks (DriveStage* const* stages, float* const* x, const Scratch* scratch, int numStages, int count,
                               const StageSettings& stage) noexcept
{
    // The recursions after the shaper, sample by sample, one loop per kind of stage.
    const float t = std::clamp (stage.tone, -1.0f, 1.0f);
    // Tone 0 gives 1 for both gains. At 0.5 the highs get 1.45 and the lows 0.75; at -1 the highs
    // fall to 0.1 while the lows stay at 1.
    const float highGain = std::clamp (1.0f + 0.9f * t, 0.1f, 2.0f);
    const float lowGain = 1.0f - 0.5f * std::max (t, 0.0f);
    const float drive = stage.drive;

    // Every sample moves the state (no wet value below 0, which only a stage switched off and faded
    // out writes): the steps ahead of the filters over the block, then the filters as block maps.
    bool allMove = true;
    // shapeBlock writes -1 for a stage that is off, so the scan is skipped for a stage that is on.
    for (int k = 0; k < numStages && allMove; ++k)
        if (! stage.on)
            allMove = std::all_of (scratch[k].wet, scratch[k].wet + count, [] (float w) { return w >= 0.0f; });
    if (allMove)
    {
        if constexpr (type == tape)
            tapeBlocks (stages, scratch, numStages, count);
        else if constexpr (type != tube)
        {
            // Both channels advance in one loop, each with its own state and scratch, so the
            // result equals two separate runs.
            if (numStages == 2)
                for (int m = 0; m < count; ++m)
                {
                    scratch[0].shaped[m] = stages[0]->beforeTone<type> (scratch[0].shaped[m], scratch[0].gate[m], drive);
                    scratch[1].shaped[m] = stages[1]->beforeTone<type> (scratch[1].shaped[m], scratch[1].gate[m], drive);
                }
            else
                for (int m = 0; m < count; ++m)
                    scratch[0].shaped[m] = stages[0]->beforeTone<type> (scratch[0].shaped[m], scratch[0].gate[m], drive);
        }
        toneBlocks (stages, x, scratch, numStages, count, lowGain, highGain);
        return;
    }

    // Taken when a fade ends inside the block. Samples marked -1 are skipped, which leaves both x
    // and the filter states as they were.
    if (numStages == 2)
    {
        const Scratch &l = scratch[0], &r = scratch[1];
        for (int m = 0; m < count; ++m)
        {
            if (l.wet[m] >= 0.0f)
                stages[0]->finishSample<type> (x[0][m], l.shaped[m], l.wet[m], l.gate[m], lowGain, highGain, drive);
            if (r.wet[m] >= 0.0f)
                stages[1]->finishSample<type> (x[1][m], r.shaped[m], r.wet[m], r.gate[m], lowGain, highGain, drive);
        }
    }
    else
    {
        const Scratch& l = scratch[0];
        for (int m = 0; m < count; ++m)
            if (l.wet[m] >= 0.0f)
                stages[0]->finishSample<type> (x[0][m], l.shaped[m], l.wet[m], l.gate[m], lowGain, highGain, drive);
    }
}

void DriveStage::processBlock (float* x, int count, const StageSettings& stage, const float* gains, const Scratch& scratch) noexcept
{
    if (shapeBlock (x, count, stage, gains, scratch))
        finishBlock (x, count, stage, scratch);
}

void DriveStage::finishBlock (float* x, int count, const StageSettings& stage, const Scratch& scratch) noexcept
{
    DriveStage* stages[] = { this };
    float* xs[] = { x };
    // Crush, tape and fuzz have a step of their own before the tone filters. All other types share
    // the tube instance, which goes straight to them.
    switch (stage.type)
    {
        case crush: finishBlocks<crush> (stages, xs, &scratch, 1, count, stage); break;
        case tape: finishBlocks<tape> (stages, xs, &scratch, 1, count, stage); break;
        case fuzz: finishBlocks<fuzz> (stages, xs, &scratch, 1, count, stage); break;
        default: finishBlocks<tube> (stages, xs, &scratch, 1, count, stage); break;
    }
}

void DriveStage::processPair (DriveStage& left, DriveStage& right, float* xLeft, float* xRight, int count,
                              const StageSettings& stage, const float* gains, const Scratch& scratchLeft,
                              const Scratch& scratchRight) noexcept
{
    // Both calls are made before anything is decided, because each one moves its own channel's
    // fade and filter states. Joining them with a short-circuiting operator would leave one side
    // behind.
    const bool l = left.shapeBlock (xLeft, count, stage, gains, scratchLeft);
    const bool r = right.shapeBlock (xRight, count, stage, gains, scratchRight);
    if (l != r)
    {
        // Only one side has work left (a fade that ends on one side first): each on its own.
        if (l)
            left.finishBlock (xLeft, count, stage, scratchLeft);
        else
            right.finishBlock (xRight, count, stage, scratchRight);
        return;
    }
    if (! l)
        return;
    DriveStage* stages[] = { &left, &right };
    float* xs[] = { xLeft, xRight };
    const Scratch scratch[] = { scratchLeft, scratchRight };
    switch (stage.type)
    {
        case crush: finishBlocks<crush> (stages, xs, scratch, 2, count, stage); break;
        case tape: finishBlocks<tape> (stages, xs, scratch, 2, count, stage); break;
        case fuzz: finishBlocks<fuzz> (stages, xs, scratch, 2, count, stage); break;
        default: finishBlocks<tube> (stages, xs, scratch, 2, count, stage); break;
    }
}

// A block of one sample. The vector loops run zero times and the remainder loops do the work, so
// this follows the same recursions as processBlock.
float DriveStage::process (float x, const StageSettings& stage, float gain) noexcept
{
    float wet, input, shaped, gate;
    processBlock (&x, 1, stage, &gain, { &wet, &input, &shaped, &gate });
    return x;
}

//==============================================================================
DriveEngine::DriveEngine() = default;
DriveEngine::~DriveEngine() = default;

// Allocates everything that process uses, so process itself needs no memory. It has to run again
// when the sample rate or the largest block size changes.
void DriveEngine::prepare (double newSampleRate, int newNumChannels, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (newNumChannels, 1, 2);
    maxBlockSize = std::max (16, newMaxBlockSize);

    oversampler = std::make_unique<vyr_dsp::HalfBandOversampler>();
    oversampler->prepare (2, maxBlockSize);
    latencySamples = juce::roundToInt (oversampler->getLatencyInSamples());

    // The stages see the upsampled signal. The four here and the j / 4 in process both have to
    // agree with the oversampler's factor.
    for (auto& stage : stages)
        stage.prepare (4.0 * sampleRate);

    driveBuffer.setSize (2, maxBlockSize);
    safeBuffer.setSize (2, maxBlockSize);
    dynamicGain.assign ((size_t) maxBlockSize, 1.0f);
    const auto upLength = (size_t) (vyr_dsp::HalfBandOversampler::factor * maxBlockSize);
    for (auto& v : stageGains)
        v.assign (upLength, 0.0f);
    // Eight arrays, four for the left and four for the right channel. The two stages run one after
    // the other and reuse them.
    for (auto& v : stageScratch)
        v.assign (upLength, 0.0f);
    for (auto& v : parallelInput)
        v.assign (2 * upLength, 0.0f); // stage B's copy, then the dry input

    // A power of two lets a bit mask wrap the positions. process writes a whole block before it
    // reads the first delayed sample, so the line must hold block and latency together: 512 and 30
    // need 550 with the margin, which gives 1024.
    int length = 1;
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

    // Comes last because it clears the delays sized above and sets the smoothed values from the
    // current settings.
    reset();
}

void DriveEngine::reset() noexcept
{
    // The null check allows a reset before prepare.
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
    // A value below -49 counts as no average yet; process then takes over the first level above
    // -50 dB directly.
    averageDb = -50.0f;
    autoGainKnown = false;
    updateAutoGain();
    // From here on, the smoothed values jump to their targets, so playback after a reset starts at
    // the set levels without a ramp.
    autoGainSmoothedDb = settings.autoGain ? autoGainTargetDb : 0.0f;
    inputGain = dbToGain (settings.inputDb);
    outputGain = dbToGain (settings.outputDb);
    mix = settings.mix;
    vocalSafeAmount = settings.vocalSafe ? 1.0f : 0.0f;
}

// Lists what the model reads. The tone is missing because modelStage ignores it; a setting added
// to the model has to be added here too, or the old result would be kept.
bool DriveEngine::sameAutoGainInputs (const AutoGainInputs& x, const AutoGainInputs& y) noexcept
{
    const auto sameStage = [] (const StageSettings& a, const StageSettings& b)
    { return a.on == b.on && a.type == b.type && a.drive == b.drive && a.shape == b.shape && a.mix == b.mix; };
    return sameStage (x.a, y.a) && sameStage (x.b, y.b) && x.parallel == y.parallel && x.inputDb == y.inputDb;
}

// Sends one sine cycle through the static curves and compares its power with that of the result.
// It does the work when a relevant setting has changed and otherwise returns after the comparison.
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
        // Mirrors the routing in process: two active parallel stages are averaged, one passes
        // alone, and with none the signal stays w.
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
        // The reference is taken before the input gain, so the result makes up for that gain as
        // well as for the shaping.
        ref += (double) v * v;
        mean += y;
    }
    // The mean is removed because the DC filters take out a constant offset, which must not count
    // as loudness. It needs a second pass, hence the stored outputs.
    mean /= 256.0;
    double var = 0.0;
    for (float y : out)
        var += (y - mean) * (y - mean);

    // Both sums run over 256 values, so their ratio is the power ratio. The tiny constants avoid a
    // division by 0 and a logarithm of 0 when the output is silent; the result then ends at the
    // limit of 12 dB.
    const float g = std::clamp ((float) (10.0 * std::log10 ((ref + 1e-12) / (var + 1e-12))), -42.0f, 12.0f);
    // Takes up to 1.5 dB more away the more the gain is lowered. With both stages off and 6 dB of
    // input gain, g is -6 and the target -6 - 1.5 * 0.5 = -6.75 dB.
    autoGainTargetDb = g - 1.5f * std::clamp (-g / 12.0f, 0.0f, 1.0f);
}

// Works in place on n samples from start. The first loop prepares the drive signal and fills the
// dry delay, the stages run on the upsampled block, and the last loop mixes and writes back.
void DriveEngine::process (float* const* channels, int givenChannels, int start, int n) noexcept
{
    if (oversampler == nullptr || n <= 0)
        return;
    // The buffers hold maxBlockSize samples, so a call handles no more than that and a longer
    // block has to be split by the caller.
    n = std::min (n, maxBlockSize);
    const bool stereo = givenChannels == 2;
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
        vyr_dsp::replaceNonFinite (channels[c] + start, n);

    const float inputTarget = dbToGain (settings.inputDb);
    const float outputTarget = dbToGain (settings.outputDb);
    const float mixTarget = settings.mix;
    const float safeTarget = settings.vocalSafe ? 1.0f : 0.0f;
    const auto fs = sampleRate;
    const auto pi = 3.141592653589793;
    const SvfCoefficients wHp70 ((float) std::tan (pi * 70.0 / fs));
    const SvfCoefficients wSplit ((float) std::tan (pi * 5500.0 / fs));
    const SvfCoefficients wLowCut ((float) std::tan (pi * std::clamp ((double) settings.lowCutHz, 20.0, 2000.0) / fs));
    // The upper limit of 0.45 times the sample rate, 19845 Hz at 44100, keeps the tangent away
    // from its pole at half the rate.
    const SvfCoefficients wHighCut ((float) std::tan (pi * std::clamp ((double) settings.highCutHz, 1000.0, 0.45 * fs) / fs));
    updateAutoGain();
    const float gainA = stageGainOf (settings.stageA);
    const float gainB = stageGainOf (settings.stageB);
    const float dynamic = std::clamp (settings.dynamic, 0.0f, 1.0f);

    // With one channel both pointers lead to the same samples, so the two lanes carry the same
    // signal and are averaged again at the end.
    float* in[2] = { channels[0] + start, stereo ? channels[1] + start : channels[0] + start };
    float* drive[2] = { driveBuffer.getWritePointer (0), driveBuffer.getWritePointer (1) };
    float* safe[2] = { safeBuffer.getWritePointer (0), safeBuffer.getWritePointer (1) };

    // Both channels' filters side by side in one pair of lanes.
    PairSvf hp70Pair (hp70), splitPair (split);
    for (int i = 0; i < n; ++i)
    {
        inputGain += (inputTarget - inputGain) * smoothCoeff;
        vocalSafeAmount += (safeTarget - vocalSafeAmount) * smoothCoeff;

        const float L = in[0][i], R = in[1][i];
        blockInputPeak = std::max (blockInputPeak, std::max (std::abs (L), std::abs (R)));
        const int w = (writePos + i) & delayMask;
        // The dry signal is stored before the input gain, and before the last loop overwrites the
        // channel.
        dryDelay[0][(size_t) w] = L;
        dryDelay[1][(size_t) w] = R;

        // The level follows the middle of both channels, so one gain serves left and right.
        // Opposite signals cancel here and count as silence.
        const float c = std::abs (0.5f * (L + R));
        levelEnvelope += (c - levelEnvelope) * (c > levelEnvelope ? envAttack : envRelease);
        // Below 1e-30 (and for 0) the level is the floor of -100 dB either way.
        dynamicGain[(size_t) i] = levelEnvelope > 1.0e-30f ? levelEnvelope : 1.0e-30f;

        const Pair samples = { L, R };
        const Pair s = inputGain * samples;
        Pair band, low;
        const Pair p = hp70Pair.process (wHp70, s, band, low);
        // The share of the highs that stays out of the shapers. It is subtracted from the drive
        // signal below, so at an amount of 0 everything is driven.
        const Pair high = splitPair.process (wSplit, p, band, low) * 0.85f * vocalSafeAmount;
        // These highs rejoin after the stages at their level from before the input gain, so that
        // gain is divided out. The floor keeps the divisor from reaching 0.
        const Pair safeValue = high / std::max (inputGain, 0.0001f);
        const Pair driveValue = p - high;
        for (int ch = 0; ch < 2; ++ch)
        {
            safe[ch][i] = safeValue[ch];
            drive[ch][i] = driveValue[ch];
        }
    }
    hp70Pair.storeTo (hp70);
    splitPair.storeTo (split);

    // The dynamic drive's logarithm and power run over the whole block at once, the averaging
    // between them sample by sample.
    float* const dynamicValues = dynamicGain.data();
    vyr_dsp::vector_math::log10 (dynamicValues, n);
    for (int i = 0; i < n; ++i)
    {
        const float levelDb = std::max (20.0f * dynamicValues[i], -100.0f);
        // Quiet passages do not move the average, so after a pause the level is still compared
        // with the loudness before it.
        if (levelDb > -50.0f)
        {
            if (averageDb < -49.0f)
                averageDb = levelDb;
            else
                averageDb += (levelDb - averageDb) * averageCoeff;
        }
        // A distance of 10 dB from the average gives the full 8 dB. With dynamic at 0.5 and a
        // level 5 dB above the average, this is 2 dB, a gain of about 1.26. The last sample's
        // value stays for the meter.
        dynamicDb = dynamic * 8.0f * std::clamp ((levelDb - averageDb) / 10.0f, -1.0f, 1.0f);
        dynamicValues[i] = dynamicDb / 20.0f;
    }
    vyr_dsp::vector_math::exp10 (dynamicValues, n);

    juce::dsp::AudioBlock<float> block (driveBuffer.getArrayOfWritePointers(), 2, 0, (size_t) n);
    auto up = oversampler->processSamplesUp (block);
    const int upSamples = (int) up.getNumSamples();
    const auto& a = settings.stageA;
    const auto& b = settings.stageB;
    float* const gainsA = stageGains[0].data();
    float* const gainsB = stageGains[1].data();
    for (int j = 0; j < upSamples; ++j)
    {
        // Each gain is held for four oversampled samples. The minimum keeps the index inside the
        // block.
        const float dyn = dynamicGain[(size_t) std::min (j / 4, n - 1)];
        gainsA[j] = gainA * dyn;
        gainsB[j] = gainB * dyn;
    }
    const DriveStage::Scratch scratchL { stageScratch[0].data(), stageScratch[1].data(), stageScratch[2].data(), stageScratch[3].data() };
    const DriveStage::Scratch scratchR { stageScratch[4].data(), stageScratch[5].data(), stageScratch[6].data(), stageScratch[7].data() };
    float* const xL = up.getChannelPointer (0);
    float* const xR = up.getChannelPointer (1);
    // Each stage runs left and right together (a stage's channels are independent).
    if (! settings.parallel)
    {
        // In series, the second stage works on what the first left in xL and xR.
        DriveStage::processPair (stages[0], stages[1], xL, xR, upSamples, a, gainsA, scratchL, scratchR);
        DriveStage::processPair (stages[2], stages[3], xL, xR, upSamples, b, gainsB, scratchL, scratchR);
    }
    else
    {
        // Both stages run whether on or not, so a stage switched off fades out; the sum takes the ones on.
        float* const x[2] = { xL, xR };
        float* xb[2];
        float* dry[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            xb[ch] = parallelInput[(size_t) ch].data();
            // The second half of the array holds the input from before the stages, for the case
            // that both are off.
            dry[ch] = xb[ch] + upSamples;
            std::copy (x[ch], x[ch] + upSamples, xb[ch]);
            std::copy (x[ch], x[ch] + upSamples, dry[ch]);
        }
        DriveStage::processPair (stages[0], stages[1], xL, xR, upSamples, a, gainsA, scratchL, scratchR);
        DriveStage::processPair (stages[2], stages[3], xb[0], xb[1], upSamples, b, gainsB, scratchL, scratchR);
        for (int ch = 0; ch < 2; ++ch)
        {
            // With A off, the result is B's output or, with both off, the untouched input. With A
            // alone on, x already holds it; with both on, the two are averaged.
            if (! a.on)
                std::copy (b.on ? xb[ch] : dry[ch], (b.on ? xb[ch] : dry[ch]) + upSamples, x[ch]);
            else if (b.on)
                for (int j = 0; j < upSamples; ++j)
                    x[ch][j] = 0.5f * (x[ch][j] + xb[ch][j]);
        }
    }
    // Writes the result back into driveBuffer, where the drive pointers of the last loop read it.
    oversampler->processSamplesDown (block);

    PairSvf lowCutPair (lowCut), highCutPair (highCut);
    for (int j = 0; j < n; ++j)
    {
        mix += (mixTarget - mix) * smoothCoeff;
        outputGain += (outputTarget - outputGain) * smoothCoeff;
        autoGainSmoothedDb += (autoGainTargetDb - autoGainSmoothedDb) * autoGainCoeff;
        const int w = (writePos + j) & delayMask;
        safeDelay[0][(size_t) w] = safe[0][j];
        safeDelay[1][(size_t) w] = safe[1][j];
        // Dry signal and held highs are read late by the oversampler's latency, so that they line
        // up with the driven signal. A negative position wraps too: -30 with a mask of 1023 gives
        // 994.
        const auto r = (size_t) ((writePos + j - latencySamples) & delayMask);
        // The smoothed value settles on a fixed point: its power is taken again only when it moves.
        if (autoGainSmoothedDb != autoGainPowerOf)
        {
            autoGainPowerOf = autoGainSmoothedDb;
            autoGainPower = std::pow (10.0f, autoGainSmoothedDb / 20.0f);
        }
        const float autoGain = settings.autoGain ? autoGainPower : 1.0f;

        const Pair driven = { drive[0][j], drive[1][j] }, delayedSafe = { safeDelay[0][r], safeDelay[1][r] };
        // The auto gain applies to the driven part alone, as the held highs were never made
        // louder.
        Pair wet = autoGain * driven + delayedSafe;
        Pair band, low;
        wet = lowCutPair.process (wLowCut, wet, band, low);
        // The returned high part is dropped; the low output set by the call is the result.
        highCutPair.process (wHighCut, wet, band, low);
        wet = low;
        const Pair dry = { dryDelay[0][r], dryDelay[1][r] };
        // The output gain comes after the mix and so scales the dry signal as well.
        const Pair mixed = (dry + (wet - dry) * mix) * outputGain;
        const float out[2] = { mixed[0], mixed[1] };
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

    lowCutPair.storeTo (lowCut);
    highCutPair.storeTo (highCut);
    // Moves on once both loops are done, since they address the delay lines from the same starting
    // position.
    writePos = (writePos + n) & delayMask;
    // A sample near the top of the float range can overflow the state even so: start it afresh.
    float* const written[2] = { channels[0] + start, stereo ? channels[1] + start : nullptr };
    if (! vyr_dsp::allFinite (written, stereo ? 2 : 1, n))
    {
        reset();
        vyr_dsp::replaceNonFinite (written, stereo ? 2 : 1, n);
    }
}

// Hands over the peaks gathered since the last call, however many times process ran in between,
// and starts new ones. The peaks are raised rather than stored, so an earlier higher value
// survives until it is taken.
void DriveEngine::publishMeters() noexcept
{
    raise (inputPeak, blockInputPeak);
    raise (outputPeak, blockOutputPeak);
    blockInputPeak = blockOutputPeak = 0.0f;
    dynamicOffsetDb.exchange (dynamicDb);
    autoGainDb.exchange (settings.autoGain ? autoGainSmoothedDb : 0.0f);
}
} // namespace mod_braxe
