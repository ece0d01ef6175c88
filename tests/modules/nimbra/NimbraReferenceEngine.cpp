/*
 * Boosts the presence and air bands of one or two channels in place, working on mid and side. For
 * each sample, followDetector updates the envelopes and, on every sixteenth one, controlTick turns
 * them into boosts and writes new target coefficients. The sample loop then glides the current
 * coefficients towards those targets, runs the bell and then the shelf, and blends the result with
 * the dry signal. prepare derives the rate-dependent constants and resets the filters, so it must
 * run again when the rate changes; the constructor calls it once.
 */
#include "tests/modules/nimbra/NimbraReferenceEngine.h"
#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace mod_nimbra_reference
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Flush-to-zero and denormals-are-zero for one block: the filters' decaying states would
// otherwise fall into denormals in silence.
class ScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(_M_X64)
    // In the SSE control register 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero; the
    // other bits keep the caller's values.
    ScopedFlushDenormals() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    // Puts the thread's own mode back on every way out of process, early returns included.
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#else
    // Without SSE the guard does nothing, and denormals keep the platform's usual handling.
    ScopedFlushDenormals() noexcept {}
#endif
};

// Factor c for y += (x - y) * c, which covers about 63 % of a step in the given time. At 48 kHz
// and 2 ms that is 96 samples, so c = 1 - exp (-1 / 96), about 0.0104. The product of rate and
// time must be above zero.
float smoothingCoefficient (double sampleRate, double seconds) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds)));
}

// Prewarped tuning of a stage. At 48 kHz, 9000 Hz gives tan (0.1875 pi), about 0.67; at 16 kHz it
// is first held at 7200 Hz, which gives about 6.3.
float stageTan (double sampleRate, double freqHz) noexcept
{
    return (float) std::tan (pi * stageFrequency (sampleRate, freqHz) / sampleRate);
}

// Here a squared is the linear gain. Far below the corner the low output equals x, so m0 + m2 = 1
// leaves it alone; far above it only m0 x remains. At 12 dB, m0 is about 3.98 and m2 about -2.98;
// at 0 dB, m1 and m2 vanish and the stage passes its input through.
SvfCoefficients shelfFromTan (float tanValue, float q, float gainDb) noexcept
{
    const auto a = std::pow (10.0f, gainDb / 40.0f);
    SvfCoefficients c;
    c.g = tanValue * std::sqrt (a);
    c.k = 1.0f / q;
    c.m0 = a * a;
    c.m1 = c.k * (1.0f - a) * a;
    c.m2 = 1.0f - a * a;
    return c;
}

// At the centre frequency the band output is x / k, so m1 adds (a * a - 1) x and the gain there is
// a squared: 6 dB gives about 2.0. Away from the centre the band output fades and m0 = 1 leaves
// the input.
SvfCoefficients bellFromTan (float tanValue, float q, float gainDb) noexcept
{
    const auto a = std::pow (10.0f, gainDb / 40.0f);
    SvfCoefficients c;
    c.g = tanValue;
    c.k = 1.0f / (q * a);
    c.m0 = 1.0f;
    c.m1 = c.k * (a * a - 1.0f);
    c.m2 = 0.0f;
    return c;
}

// Keeps the default m0 = 1 and m1 = m2 = 0, so the output equals the input while the integrators
// still follow the signal at this tuning.
SvfCoefficients flatStage (float tanValue, float k) noexcept
{
    SvfCoefficients c;
    c.g = tanValue;
    c.k = k;
    return c;
}

// The three per-sample factors of a stage, shared by every path that runs it.
struct StageGains
{
    float a1, a2, a3;

    explicit StageGains (const SvfCoefficients& c) noexcept
    {
        // Solves the stage's implicit loop without iterating. With g and k positive the
        // denominator stays above 1, so the division cannot blow up.
        a1 = 1.0f / (1.0f + c.g * (c.g + c.k));
        a2 = c.g * a1;
        a3 = c.g * a2;
    }
};

// Gets band b and low l from the old state and the new input, then moves each integrator to twice
// its output less its old value. Both outputs must be computed before ic1 is overwritten, because
// l also reads the old ic1.
inline float runStage (const SvfCoefficients& c, const StageGains& s, SvfState& state, float x) noexcept
{
    const auto d = x - state.ic2;
    const auto b = s.a1 * state.ic1 + s.a2 * d;
    const auto l = state.ic2 + s.a2 * state.ic1 + s.a3 * d;
    state.ic1 = 2.0f * b - state.ic1;
    state.ic2 = 2.0f * l - state.ic2;
    return c.m0 * x + c.m1 * b + c.m2 * l;
}

// Blends the five numbers separately, so a stage on its way is a mix of two designs. With c
// between 0 and 1, g and k stay between their positive end points, which keeps the divisor in
// StageGains above 1.
inline void glide (SvfCoefficients& current, const SvfCoefficients& target, float c) noexcept
{
    current.g += (target.g - current.g) * c;
    current.k += (target.k - current.k) * c;
    current.m0 += (target.m0 - current.m0) * c;
    current.m1 += (target.m1 - current.m1) * c;
    current.m2 += (target.m2 - current.m2) * c;
}

// Takes a squared signal, hence 10 and not 20. The small offset holds silence at -120 dB instead
// of minus infinity.
float toDb (float power) noexcept
{
    return 10.0f * std::log10 (power + 1.0e-12f);
}
} // namespace

double stageFrequency (double sampleRate, double freqHz) noexcept
{
    return std::min (freqHz, maxStageFraction * sampleRate);
}

// Computes the tangent on each call. controlTick goes straight to shelfFromTan with the tangent
// cached by prepare.
SvfCoefficients highShelfCoefficients (double sampleRate, float freqHz, float q, float gainDb) noexcept
{
    return shelfFromTan (stageTan (sampleRate, freqHz), q, gainDb);
}

SvfCoefficients bellCoefficients (double sampleRate, float freqHz, float q, float gainDb) noexcept
{
    return bellFromTan (stageTan (sampleRate, freqHz), q, gainDb);
}

NimbraEngine::NimbraEngine() noexcept
{
    prepare (48000.0, 2);
}

// Also called by process after an overflow. It keeps the last parameter snapshot, so the wet, trim
// and mix gains restart at the settings in force.
void NimbraEngine::prepare (double newSampleRate, int numChannels) noexcept
{
    // A zero, negative, NaN or infinite rate falls back to 48 kHz, since every constant below
    // divides by the rate.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    readout.sampleRate.store (sampleRate);

    c2ms = smoothingCoefficient (sampleRate, 0.002);
    c1ms = smoothingCoefficient (sampleRate, 0.001);
    c40ms = smoothingCoefficient (sampleRate, 0.040);
    c300ms = smoothingCoefficient (sampleRate, 0.300);
    c1s = smoothingCoefficient (sampleRate, 1.0);
    c5ms = smoothingCoefficient (sampleRate, 0.005);
    c120ms = smoothingCoefficient (sampleRate, 0.120);
    c20ms = smoothingCoefficient (sampleRate, 0.020);
    detectorG = stageTan (sampleRate, detectorHz);
    bellTan = stageTan (sampleRate, presenceHz);
    airTan = stageTan (sampleRate, airHz);
    wideAirTan = stageTan (sampleRate, wideAirHz);

    bellMid = bellSide = shelfMid = shelfSide = detector = {};
    fastHiss = slowHiss = levelEnv = 0.0f;

    // Targets and current coefficients start flat and equal, so the first samples pass unboosted.
    // The boosts arrive with the first control tick and glide in from there.
    coeffs[bellTarget] = flatStage (bellTan, 1.0f / presenceQ);
    coeffs[midTarget] = flatStage (airTan, 1.0f / airQ);
    coeffs[sideTarget] = coeffs[midTarget];
    coeffs[bellCurrent] = coeffs[bellTarget];
    coeffs[midCurrent] = coeffs[midTarget];
    coeffs[sideCurrent] = coeffs[sideTarget];

    // The minima start at 0 dB, the highest value a window can record, so an empty slot cannot
    // pull the noise floor down.
    floorDb = -90.0f;
    minRing.fill (0.0f);
    windowMin = windowTime = 0.0f;
    ringIndex = 0;
    guard = 1.0f;
    harshness = 0.0f;
    controlCounter = 0;

    // These start at their final values, so a bypassed engine is dry from the first sample after a
    // reset instead of fading there.
    wet = snapshot.bypass ? 0.0f : 1.0f;
    trimGain = std::pow (10.0f, snapshot.trimDb / 20.0f);
    mixGain = snapshot.mix;
}

// Percentages become fractions from 0 to 1: 40 gives 0.4 and 150 gives 1.
void NimbraEngine::takeSnapshot (const NimbraParameters& p) noexcept
{
    // Host values arrive in range; a damaged one must still not reach the filters.
    auto fraction = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 100.0f) * 0.01f : 0.0f; };
    snapshot.presence = fraction (p.presence);
    snapshot.air = fraction (p.air);
    snapshot.silk = fraction (p.silk);
    snapshot.mix = fraction (p.mix);
    snapshot.trimDb = std::isfinite (p.trim) ? std::clamp (p.trim, -12.0f, 12.0f) : 0.0f;
    // A NaN fails the comparison, so a damaged switch reads as off.
    snapshot.clean = p.clean > 0.5f;
    snapshot.stereo = p.stereo > 0.5f;
    snapshot.bypass = p.bypass > 0.5f;
}

void NimbraEngine::followDetector (float x) noexcept
{
    const auto magnitude = std::abs (x);
    // Rises in 5 ms and falls in 120 ms, so the level holds through the gaps between peaks.
    levelEnv += (magnitude - levelEnv) * (magnitude > levelEnv ? c5ms : c120ms);

    // High-pass output of the detector stage: x - k b - l.
    const auto g = detectorG, k = 1.4142f;
    const auto a1 = 1.0f / (1.0f + g * (g + k));
    const auto a2 = g * a1, a3 = g * a2;
    const auto d = x - detector.ic2;
    const auto b = a1 * detector.ic1 + a2 * d;
    const auto l = detector.ic2 + a2 * detector.ic1 + a3 * d;
    detector.ic1 = 2.0f * b - detector.ic1;
    detector.ic2 = 2.0f * l - detector.ic2;
    const auto h = x - k * b - l;

    const auto p = h * h;
    // The fast envelope catches a burst of hiss while the slow one follows the usual brightness.
    // controlTick reads the distance between them, so a steadily bright sound does not count as
    // harsh.
    fastHiss += (p - fastHiss) * (p > fastHiss ? c1ms : c40ms);
    slowHiss += (p - slowHiss) * (p > slowHiss ? c300ms : c1s);
}

// The steps build on each other: level, noise floor, guard, harshness, boosts, then coefficients.
// Only targets are written here; process moves the running coefficients.
void NimbraEngine::controlTick() noexcept
{
    const auto dt = (float) (controlPeriod / sampleRate);
    const auto level = levelEnv > 0.0f ? std::max (20.0f * std::log10 (levelEnv), -100.0f) : -100.0f;

    // Minima of the last eight half-second windows: about four seconds of noise floor.
    windowMin = std::min (windowMin, level);
    windowTime += dt;
    if (windowTime >= 0.5f)
    {
        minRing[(size_t) ringIndex] = windowMin;
        ringIndex = (ringIndex + 1) % (int) minRing.size();
        windowMin = 0.0f;
        windowTime = 0.0f;
    }

    // The unfinished window counts too, so a quieter moment lowers the floor target at once. A
    // rise has to wait until the old minima have left the ring.
    auto candidate = windowMin;
    for (auto m : minRing)
        candidate = std::min (candidate, m);
    // The cap keeps a long loud passage from being taken for noise: the floor never goes above -38
    // dB.
    const auto floorTarget = candidate < -100.0f ? -100.0f : std::min (candidate, -38.0f);
    // The floor falls with a 50 ms time constant and rises with 600 ms. Limiting the step to 1
    // prevents overshoot at very low rates, where a tick can outlast tau.
    const auto tau = floorDb > floorTarget ? 0.05f : 0.6f;
    floorDb += (floorTarget - floorDb) * std::min (dt / tau, 1.0f);

    // Closed up to 9 dB above the floor and fully open 8 dB higher. With the floor at -60 dB, a
    // level of -51 gives 0, -47 gives 0.5 and -43 gives 1. With clean off the target is 1.
    const auto guardTarget = snapshot.clean ? std::clamp ((level - (floorDb + 9.0f)) * 0.125f, 0.0f, 1.0f) : 1.0f;
    // Opens faster than it closes, so word onsets keep their air. The shares are per tick, so the
    // timing depends on controlPeriod and the rate.
    guard += (guardTarget - guard) * (guardTarget > guard ? 0.35f : 0.06f);
    levelDb = level;

    // Hiss 3 dB above its slow average gives 0, 6 dB gives 0.5 and 9 dB or more gives 1.
    const auto harshTarget = std::clamp ((toDb (fastHiss) - toDb (slowHiss) - 3.0f) / 6.0f, 0.0f, 1.0f);
    harshness += (harshTarget - harshness) * (harshTarget > harshness ? 0.5f : 0.08f);

    // The level, floor, guard and harshness above keep running in bypass, so they are current when
    // it ends.
    if (snapshot.bypass)
    {
        airDb = 0.0f;
        presenceDb = 0.0f;
    }
    else
    {
        // Full silk on full harshness leaves 15 % of the air boost but 60 % of the presence boost.
        // Air at 0.5, silk at 0.4 and harshness at 0.5 with an open guard give 0.83 * 6, about 5
        // dB.
        airDb = guard * (1.0f - 0.85f * snapshot.silk * harshness) * 12.0f * snapshot.air;
        presenceDb = guard * (1.0f - 0.4f * snapshot.silk * harshness) * 6.0f * snapshot.presence;
    }

    coeffs[bellTarget] = bellFromTan (bellTan, presenceQ, presenceDb);
    coeffs[midTarget] = shelfFromTan (airTan, airQ, airDb);
    if (snapshot.stereo)
    {
        // Air at 0.5 with an open guard and no silk gives 1.5 * 6 + 1 = 10 dB on the side. Full
        // air would reach 20 dB and is held at 16.
        sideAirDb = std::min (1.5f * airDb + 2.0f * snapshot.air * guard, 16.0f);
        coeffs[sideTarget] = shelfFromTan (wideAirTan, airQ, sideAirDb);
    }
    else
    {
        sideAirDb = airDb;
        coeffs[sideTarget] = coeffs[midTarget];
    }
}

void NimbraEngine::process (float* const* channelData, int numChannels, int numSamples,
                            int numInputChannels, int numOutputChannels, const NimbraParameters& params) noexcept
{
    const ScopedFlushDenormals noDenormals;

    for (int ch = std::max (numInputChannels, 0); ch < numChannels; ++ch)
        std::fill (channelData[ch], channelData[ch] + std::max (numSamples, 0), 0.0f);

    auto n = std::min (numOutputChannels, numChannels);
    if (n < 1 || numSamples < 1 || channelData == nullptr)
        return;

    // Read once, so every control tick inside the block sees the same settings.
    takeSnapshot (params);
    n = std::min (n, channels);
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channelData, n, numSamples);
    const auto twoChannels = n == 2;
    const auto wetTarget = snapshot.bypass ? 0.0f : 1.0f;
    const auto trimTarget = std::pow (10.0f, snapshot.trimDb / 20.0f);
    const auto mixTarget = snapshot.mix;

    auto* left = channelData[0];
    auto* right = twoChannels ? channelData[1] : nullptr;

    for (int j = 0; j < numSamples; ++j)
    {
        const auto l = left[j];
        const auto r = twoChannels ? right[j] : l;

        // The detector hears every input sample, whatever the host's block size; the boosts
        // follow it every 16 samples.
        followDetector (twoChannels ? 0.5f * (l + r) : l);
        // The counter carries over between blocks, so ticks stay 16 samples apart even with
        // one-sample blocks.
        if (++controlCounter == controlPeriod)
        {
            controlCounter = 0;
            controlTick();
        }

        // Runs after the tick, so new targets take effect from this very sample.
        glide (coeffs[bellCurrent], coeffs[bellTarget], c2ms);
        glide (coeffs[midCurrent], coeffs[midTarget], c2ms);
        glide (coeffs[sideCurrent], coeffs[sideTarget], c2ms);
        wet += (wetTarget - wet) * c20ms;
        trimGain += (trimTarget - trimGain) * c20ms;
        // The mix glides like the trim, so a moved or automated MIX knob does not step per block.
        mixGain += (mixTarget - mixGain) * c20ms;

        // Mid and side share the bell's coefficients and factors but keep separate states.
        const auto& bell = coeffs[bellCurrent];
        const StageGains bellGains (bell);
        const auto& midShelf = coeffs[midCurrent];
        const StageGains midGains (midShelf);

        // Halving here makes the plain sum and difference below restore the channels: 0.8 and 0.2
        // give mid 0.5 and side 0.3, then 0.5 + 0.3 and 0.5 - 0.3.
        const auto mid = twoChannels ? 0.5f * (l + r) : l;
        const auto side = twoChannels ? 0.5f * (l - r) : 0.0f;
        // The filters run even when fully bypassed, so their states are already settled when the
        // wet share fades back in.
        const auto midWet = runStage (midShelf, midGains, shelfMid, runStage (bell, bellGains, bellMid, mid));

        auto sideWet = 0.0f;
        if (twoChannels)
        {
            const auto& sideShelf = coeffs[sideCurrent];
            const StageGains sideGains (sideShelf);
            sideWet = runStage (sideShelf, sideGains, shelfSide, runStage (bell, bellGains, bellSide, side));
        }

        // With wet at 0, e is 0 and the gain below is 1, so bypass fades both the filters and the
        // trim out to the dry input.
        const auto e = wet * mixGain;
        const auto midOut = mid + (midWet - mid) * e;
        const auto sideOut = side + (sideWet - side) * e;
        const auto gain = 1.0f + (trimGain - 1.0f) * wet;

        left[j] = (midOut + sideOut) * gain;
        if (twoChannels)
            right[j] = (midOut - sideOut) * gain;
    }

    readout.airDb.store (airDb);
    readout.levelDb.store (levelDb);
    // The level at which the guard's target reaches 0, using the same 9 dB as controlTick.
    readout.hissLimitDb.store (floorDb + 9.0f);
    // A sample near the top of the float range can overflow the state even so: start it afresh.
    if (! vyr_dsp::allFinite (channelData, n, numSamples))
    {
        // Clears the states that overflowed, and the second pass removes the bad samples from this
        // block. This runs on the audio thread; nothing in prepare allocates.
        prepare (sampleRate, channels);
        vyr_dsp::replaceNonFinite (channelData, n, numSamples);
    }
}
} // namespace mod_nimbra_reference
