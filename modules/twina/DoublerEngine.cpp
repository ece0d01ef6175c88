#include "modules/twina/DoublerEngine.h"
#include "dsp/NonFinite.h"
#include "dsp/TargetClones.h"

#include <algorithm>
#include <type_traits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mod_twina
{
namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float ln10Over20 = 0.11512925464970229f;

float onePole (double seconds, double rate)
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
}

// x - floor (x) without the library call (phases stay within a few units of 0).
float fractionOf (float x) noexcept
{
    const auto whole = (float) (int) x;
    return x < whole ? x - whole + 1.0f : x - whole;
}

void raiseAtomic (std::atomic<float>& hold, float value) noexcept
{
    auto current = hold.load (std::memory_order_relaxed);
    while (value > current && ! hold.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// xorshift32, then uniform in -1..1.
float draw (std::uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (float) (s & 0xFFFFFFu) / 8388607.5f - 1.0f;
}
// The sin² grain window at p in 0..1, linear between table entries.
inline float windowAt (const float* table, float p) noexcept
{
    const float x = p * 1024.0f;
    const int i = std::clamp ((int) x, 0, 1023);
    const float t = x - (float) i;
    return table[i] + (table[i + 1] - table[i]) * t;
}
// Four clones side by side, one in each lane: the vector operations below do per lane exactly what
// the scalar code did per clone, so the clones' drift, delay and phase come out bit for bit the same.
using Floats = float __attribute__ ((vector_size (16)));
using Ints = int __attribute__ ((vector_size (16)));

inline Floats splat (float x) noexcept { return Floats { x, x, x, x }; }

inline Floats toFloats (Ints x) noexcept { return __builtin_convertvector (x, Floats); }

inline Ints toInts (Floats x) noexcept { return __builtin_convertvector (x, Ints); }

inline bool anyLane (Ints m) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_ps (_mm_castsi128_ps ((__m128i) m)) != 0;
#else
    return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// The root without the library's errno branch (x is never negative here).
inline float squareRoot (float x) noexcept
{
#if defined(__SSE2__)
    return _mm_cvtss_f32 (_mm_sqrt_ss (_mm_set_ss (x)));
#else
    return std::sqrt (x);
#endif
}

// The largest q whose root is no more than 0.42: sqrt (q) > 0.42 exactly where q > this (the root
// is correctly rounded, so it rises with q).
const float sibilantRatio = []
{
    float q = 0.42f * 0.42f;
    while (squareRoot (q) > 0.42f)
        q = std::nextafter (q, 0.0f);
    while (squareRoot (std::nextafter (q, 1.0f)) <= 0.42f)
        q = std::nextafter (q, 1.0f);
    return q;
}();

// e^x in place for the level drift's |x| <= 0.18 (at most 1.5 dB): a series good to 1e-6 relative.
// (The helpers below that the clones call take and give 32-byte vectors by reference: see TargetClones.h.)
template <typename Vector> inline void toLevel (Vector& x) noexcept
{
    x = 1.0f + x * (1.0f + x * (0.5f + x * (1.0f / 6.0f + x * (1.0f / 24.0f))));
}

// Four lanes by value: a 16-byte vector travels the same way in both builds.
inline Floats levelOf (Floats x) noexcept
{
    toLevel (x);
    return x;
}

// x within -limit..limit, as x < -limit ? -limit : (x > limit ? limit : x) for any x but a NaN, in
// one instruction a side (the delay glide's recursion waits on it).
inline Floats clamped (Floats x, float limit) noexcept
{
#if defined(__SSE2__)
    return (Floats) _mm_min_ps (_mm_max_ps ((__m128) x, (__m128) splat (-limit)), (__m128) splat (limit));
#else
    x = x < -limit ? splat (-limit) : x;
    return x > limit ? splat (limit) : x;
#endif
}

// x - floor (x) for x in -1..2 (a phase plus a step far below 1), exactly as x - (float) (int) x
// corrected below 0 gives it, without the round trip through integers the phase's recursion would
// wait on.
inline Floats wrapped (Floats x) noexcept
{
    const Floats down = x >= 1.0f ? x - 1.0f : x;
    return x < 0.0f ? x + 1.0f : down;
}

// Eight samples of one clone, along time.
using Floats8 = float __attribute__ ((vector_size (32)));
using Ints8 = int __attribute__ ((vector_size (32)));
// Eight floats where they lie, at any alignment.
using Floats8Unaligned = float __attribute__ ((vector_size (32), aligned (4), may_alias));

// a's lanes, then b's.
inline void join (Floats a, Floats b, Floats8& ab) noexcept { ab = __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7); }

inline bool allLanes (const Ints8& m) noexcept
{
    const Ints both = __builtin_shufflevector (m, m, 0, 1, 2, 3) & __builtin_shufflevector (m, m, 4, 5, 6, 7);
#if defined(__SSE2__)
    return _mm_movemask_ps (_mm_castsi128_ps ((__m128i) both)) == 15;
#else
    return (both[0] & both[1] & both[2] & both[3]) != 0;
#endif
}

// out[l][k] = in[k][l]: four samples of four lanes into four lanes of four samples.
inline void transpose (const Floats* in, Floats* out) noexcept
{
    const Floats lo01 = __builtin_shufflevector (in[0], in[1], 0, 4, 1, 5);
    const Floats hi01 = __builtin_shufflevector (in[0], in[1], 2, 6, 3, 7);
    const Floats lo23 = __builtin_shufflevector (in[2], in[3], 0, 4, 1, 5);
    const Floats hi23 = __builtin_shufflevector (in[2], in[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector (lo01, lo23, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector (lo01, lo23, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector (hi01, hi23, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector (hi01, hi23, 2, 3, 6, 7);
}

const Ints8 iota8 = { 0, 1, 2, 3, 4, 5, 6, 7 };

// The grain window at eight phases of one clone: the phase moves slowly, so the eight mostly share
// one table entry.
inline void windowsAlong (const float* pairs, const Floats8& p, Floats8& windows) noexcept
{
    const Floats8 x = p * 1024.0f;
    Ints8 i = __builtin_convertvector (x, Ints8);
    i = i < 0 ? Ints8 {} : i;
    i = i > 1023 ? (Ints8 {} + 1023) : i;
    const Floats8 t = x - __builtin_convertvector (i, Floats8);
    Floats8 value, step;
    if (allLanes (i == i[0]))
    {
        value = Floats8 {} + pairs[2 * i[0]];
        step = Floats8 {} + pairs[2 * i[0] + 1];
    }
    else
        for (int k = 0; k < 8; ++k)
        {
            value[k] = pairs[2 * i[k]];
            step[k] = pairs[2 * i[k] + 1];
        }
    windows = value + step * t;
}

// One head's eight samples of the line at delays d (at least 2), linear between samples;
// behindWrite holds each sample's write position less 1. A head moves by about one sample per
// sample, so its pairs are mostly two contiguous runs. The line holds a copy of its first sample
// past its end, so a pair at the mask's edge reads right.
inline void readAlong (const float* line, int mask, const Ints8& behindWrite, const Floats8& delay, Floats8& samples) noexcept
{
    const Floats8 d = delay < 2.0f ? (Floats8 {} + 2.0f) : delay;
    const Ints8 whole = __builtin_convertvector (d, Ints8);
    const Floats8 fraction = d - __builtin_convertvector (whole, Floats8);
    const Ints8 index = (behindWrite - whole) & mask;
    Floats8 older, newer;
    if (allLanes (index == index[0] + iota8))
    {
        std::memcpy (&older, line + index[0], sizeof (older));
        std::memcpy (&newer, line + index[0] + 1, sizeof (newer));
    }
    else
        for (int k = 0; k < 8; ++k)
        {
            older[k] = line[index[k]];
            newer[k] = line[index[k] + 1];
        }
    samples = newer + (older - newer) * fraction;
}
} // namespace

DoublerEngine::DoublerEngine()
{
    for (auto& c : voiceCents)
        c.store (0.0f);
    for (auto& d : voiceDelayMs)
        d.store (0.0f);
}

float DoublerEngine::baseDelayOf (int i) const noexcept
{
    return (float) sampleRate * std::clamp (settings.timing * 0.001f * delayFactor[i], 0.001f, 0.12f);
}

bool DoublerEngine::cloneTarget (int i) const noexcept
{
    return i < settings.voices && ! settings.mute[(size_t) i];
}

void DoublerEngine::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (newNumChannels, 1, 2);

    int size = 1;
    while (size < 64 + (int) (0.25 * sampleRate))
        size <<= 1;
    delayLine.assign ((size_t) size + 1, 0.0f);
    mask = size - 1;
    writeIndex = 0;

    grainLength = (float) (0.016 * sampleRate);
    octaveGrainLength = (float) (0.05 * sampleRate);
    smooth20 = onePole (0.02, sampleRate);
    drift450 = onePole (0.45, sampleRate);
    sAttack = onePole (0.0008, sampleRate);
    sRelease = onePole (0.03, sampleRate);
    levelSmooth = onePole (0.03, sampleRate);
    lowPass1500 = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * 1500.0 / sampleRate));
    svfG = (float) std::tan (3.14159265358979323846 * 5500.0 / sampleRate);
    {
        // Each state alone, then each input sample alone, through eight steps of the high pass in
        // double with its float coefficients: the outputs on the way and the states at the end are
        // the block's columns.
        const float k = 1.41f;
        const float a1 = 1.0f / (1.0f + svfG * (svfG + k));
        const float a2 = svfG * a1;
        const float a3 = svfG * a2;
        auto& b = highPassBlock;
        b = {};
        constexpr int L = HighPassBlock::length;
        for (int column = 0; column < 2 + L; ++column)
        {
            double s1 = column == 0 ? 1.0 : 0.0, s2 = column == 1 ? 1.0 : 0.0;
            for (int j = 0; j < L; ++j)
            {
                const double in = column - 2 == j ? 1.0 : 0.0;
                const double m3 = in - s2;
                const double m1 = (double) a1 * s1 + (double) a2 * m3;
                const double m2 = s2 + (double) a2 * s1 + (double) a3 * m3;
                s1 = 2.0 * m1 - s1;
                s2 = 2.0 * m2 - s2;
                const double hp = in - (double) k * m1 - m2;
                (column < 2 ? b.outFromState[column][j] : b.outFromInput[column - 2][j]) = (float) hp;
            }
            float* next = column < 2 ? b.stateFromState[column] : b.stateFromInput[column - 2];
            next[0] = (float) s1;
            next[1] = (float) s2;
        }
    }

    for (size_t i = 0; i < window.size(); ++i)
    {
        const auto s = std::sin (pi * (float) i / 1024.0f);
        window[i] = s * s;
    }
    for (size_t i = 0; i + 1 < window.size(); ++i)
    {
        windowPairs[2 * i] = window[i];
        windowPairs[2 * i + 1] = window[i + 1] - window[i];
    }

    for (int i = 0; i < numClones; ++i)
    {
        auto& c = clones[(size_t) i];
        c.phase = 0.5f;
        c.rngState = (std::uint32_t) (i + 1) * 0x9E3779B9u;
        std::fill (std::begin (c.drift), std::end (c.drift), 0.0f);
        std::fill (std::begin (c.driftTarget), std::end (c.driftTarget), 0.0f);
        c.countdown = (int) ((0.2 + 0.15 * i) * sampleRate);
        c.delay = baseDelayOf (i);
        c.gain = cloneTarget (i) ? 1.0f : 0.0f;
        c.toneState = 0.0f;
        c.cents = 0.0f;
        c.ratio = 1.0f;
    }

    octavePhase = 0.0f;
    octaveToneState = 0.0f;
    octaveGain = settings.octave ? 1.0f : 0.0f;
    wetSmooth = settings.wet;
    drySmooth = settings.muteOriginal ? 0.0f : settings.dry;
    keepCenterSmooth = settings.keepCenter ? 1.0f : 0.0f;
    highEnvelope = fullEnvelope = svfState1 = svfState2 = 0.0f;
    sGain = 1.0f;
}

template <bool everyLaneOn, int used>
VYR_AVX2_CLONES void DoublerEngine::renderClones (int first, int firstWrite, int count, const float* target,
                                                  const float* baseDelay, const float* gainL, const float* gainR,
                                                  float highGain, float lowGain, float norm, float pitchDepth,
                                                  float delayDepth, float levelDepth) noexcept
{
    // A silent clone costs nothing until it is switched on again; lanes past the last clone never run.
    Ints runs {};
    Floats gain {}, targetGain {}, phase {}, delay {}, toneState {}, drift0 {}, drift1 {}, drift2 {};
    Floats driftTarget0 {}, driftTarget1 {}, driftTarget2 {}, base {}, panL {}, panR {}, step {};
    Ints countdown {};
    float cents[lanes] {}, ratio[lanes] {};
    const float inverseGrain = 1.0f / grainLength;
    bool anyRuns = false;
    for (int l = 0; l < used; ++l)
    {
        const int i = first + l;
        const auto& c = clones[(size_t) i];
        runs[l] = (c.gain < 0.0005f && target[i] < 0.5f) ? 0 : -1;
        anyRuns = anyRuns || runs[l] != 0;
        gain[l] = c.gain;
        targetGain[l] = target[i];
        phase[l] = c.phase;
        delay[l] = c.delay;
        toneState[l] = c.toneState;
        drift0[l] = c.drift[0];
        drift1[l] = c.drift[1];
        drift2[l] = c.drift[2];
        driftTarget0[l] = c.driftTarget[0];
        driftTarget1[l] = c.driftTarget[1];
        driftTarget2[l] = c.driftTarget[2];
        countdown[l] = c.countdown;
        base[l] = baseDelay[i];
        panL[l] = gainL[i];
        panR[l] = gainR[i];
        cents[l] = c.cents;
        ratio[l] = c.ratio;
        step[l] = (1.0f - c.ratio) * inverseGrain;
    }
    if (! anyRuns)
        return;
    if (everyLaneOn)
        for (int l = used; l < lanes; ++l)
            countdown[l] = 1 << 30; // a lane past the last clone never draws

    const auto fs = (float) sampleRate;
    const float* line = delayLine.data();
    const Ints laneIds = { 0, 1, 2, 3 };

    // With every clone of the group on, every lane runs every sample and the masks fall away.
    const auto select = [] (Ints m, Floats a, Floats b) noexcept
    {
        if constexpr (everyLaneOn)
            return a;
        else
            return m != 0 ? a : b;
    };

    // The chunk pass by pass: the gain and the drifts (stored per sample; the first two drifts glide
    // side by side), the pitches as the clones come due (no vector state is live across the exp2
    // calls), the delay glide and the grain phase, the amplitudes, then the reads, the tone filter
    // and the sums. Each pass's recursion runs with fewer values to hold than one loop would have.
    Floats8 drift01, driftTarget01;
    join (drift0, drift1, drift01);
    join (driftTarget0, driftTarget1, driftTarget01);
    Floats8 drift01At[chunkLength];
    Floats phaseAt[chunkLength], delayAt[chunkLength], amplitudeAt[chunkLength], gainAt[chunkLength];
    Ints activeAt[chunkLength];

    // Work that cannot change anything in this chunk is left out: the gain glide once one more step
    // leaves every lane where it is, and with every lane on (each counting down one per sample) the
    // drift draws when no countdown runs out before the chunk ends.
    const bool gainSettled = ! anyLane (gain + (targetGain - gain) * smooth20 != gain);
    int soonest = countdown[0];
    for (int l = 1; l < lanes; ++l)
        soonest = std::min (soonest, countdown[l]);
    const bool drawsDue = ! everyLaneOn || soonest <= count;

    // The loop built for each case, so the cases are not tested per sample.
    const auto glides = [&] (auto gainMoves, auto draws) noexcept
    {
        for (int n = 0; n < count; ++n)
        {
            if constexpr (decltype (gainMoves)::value)
            {
                gain = select (runs, gain + (targetGain - gain) * smooth20, gain);
                gainAt[n] = gain;
            }
            const Ints active = everyLaneOn ? Ints { -1, -1, -1, -1 } : runs & ~((gain < 0.0005f) & (targetGain < 0.5f));
            if constexpr (! everyLaneOn)
            {
                activeAt[n] = active;
                if (! anyLane (active))
                {
                    drift01At[n] = drift01;
                    amplitudeAt[n] = Floats {};
                    continue;
                }
            }

            if constexpr (decltype (draws)::value)
            {
                countdown = countdown + active; // active lanes are -1
                if (anyLane (active & (countdown <= 0)))
                {
                    for (int l = 0; l < used; ++l)
                    {
                        if ((! everyLaneOn && active[l] == 0) || countdown[l] > 0)
                            continue;
                        auto& c = clones[(size_t) (first + l)];
                        for (auto& d : c.driftTarget)
                            d = draw (c.rngState);
                        const float u = draw (c.rngState);
                        countdown[l] = (int) (((u * 0.5f + 0.5f) * 0.5f + 0.6f) * fs);
                        driftTarget01[l] = c.driftTarget[0];
                        driftTarget01[lanes + l] = c.driftTarget[1];
                        driftTarget2[l] = c.driftTarget[2];
                    }
                }
            }

            const Floats8 glided01 = drift01 + (driftTarget01 - drift01) * drift450;
            if constexpr (everyLaneOn)
                drift01 = glided01;
            else
                drift01 = __builtin_shufflevector (active, active, 0, 1, 2, 3, 0, 1, 2, 3) != 0 ? glided01 : drift01;
            drift2 = select (active, drift2 + (driftTarget2 - drift2) * drift450, drift2);
            drift01At[n] = drift01;
            if constexpr (everyLaneOn)
                amplitudeAt[n] = drift2; // made into the amplitude below, two samples at a time
            else
                amplitudeAt[n] = norm * gain * levelOf (levelDepth * drift2 * ln10Over20);
        }
    };
    const std::true_type yes;
    const std::false_type no;
    if (gainSettled)
        drawsDue ? glides (no, yes) : glides (no, no);
    else
        drawsDue ? glides (yes, yes) : glides (yes, no);
    if (! drawsDue)
        countdown = countdown - count;

    // Each clone takes up its pitch every 16 samples, at most one of them per sample: clone first + l
    // where (-w) & 15 == first + l (w the write position; the line's length is a multiple of 16).
    // So the lanes come due one after another, highest first, then none for the rest of the 16.
    int dueAt[chunkLength / 16 * lanes + lanes + 1], dueLane[chunkLength / 16 * lanes + lanes];
    float dueStep[chunkLength / 16 * lanes + lanes];
    int dues = 0;
    {
        int n = 0, l = 0;
        for (; n < std::min (count, 16); ++n)
        {
            l = ((-(firstWrite + n)) & 15) - first;
            if (l >= 0 && l < used)
                break;
        }
        for (; n < count; n = l > 0 ? n + 1 : n + 17 - used, l = l > 0 ? l - 1 : used - 1)
        {
            if (! everyLaneOn && activeAt[n][l] == 0)
                continue;
            cents[l] = detuneFactor[first + l] * settings.detune + drift01At[n][l] * pitchDepth;
            ratio[l] = std::exp2 (cents[l] / 1200.0f);
            dueAt[dues] = n;
            dueLane[dues] = l;
            dueStep[dues] = (1.0f - ratio[l]) * inverseGrain;
            ++dues;
        }
        dueAt[dues] = count;
    }

    for (int n = 0, due = 0; n < count; ++n)
    {
        const Ints active = everyLaneOn ? Ints { -1, -1, -1, -1 } : activeAt[n];
        if (n == dueAt[due])
        {
            // Set in the register (a store to one lane then a load of the vector would stall the phase).
            step = laneIds == dueLane[due] ? splat (dueStep[due]) : step;
            ++due;
        }
        const Floats drift1Now = __builtin_shufflevector (drift01At[n], drift01At[n], 4, 5, 6, 7);
        const Floats change = ((drift1Now * delayDepth + 1.0f) * base - delay) * 0.0005f;
        delay = select (active, delay + clamped (change, 0.02f), delay);
        phase = select (active, wrapped (phase + step), phase);
        phaseAt[n] = phase;
        delayAt[n] = delay;
    }

    if constexpr (everyLaneOn)
    {
        int n = 0;
        if (gainSettled)
        {
            Floats8 g;
            join (gain, gain, g);
            for (; n + 2 <= count; n += 2)
            {
                Floats8 x;
                std::memcpy (&x, amplitudeAt + n, sizeof (x));
                Floats8 a = levelDepth * x * ln10Over20;
                toLevel (a);
                a = norm * g * a;
                std::memcpy (amplitudeAt + n, &a, sizeof (a));
            }
        }
        else
            for (; n + 2 <= count; n += 2)
            {
                Floats8 x, g;
                std::memcpy (&x, amplitudeAt + n, sizeof (x));
                std::memcpy (&g, gainAt + n, sizeof (g));
                Floats8 a = levelDepth * x * ln10Over20;
                toLevel (a);
                a = norm * g * a;
                std::memcpy (amplitudeAt + n, &a, sizeof (a));
            }
        if (n < count)
            amplitudeAt[n] = norm * (gainSettled ? gain : gainAt[n]) * levelOf (levelDepth * amplitudeAt[n] * ln10Over20);
    }

    // The reads run along time, eight samples of one clone at a time, and come back into the lanes
    // for the tone filter. The stretch past the chunk's end repeats its last sample (never used).
    const int blocksEnd = (count + 7) / 8 * 8;
    for (int n = count; n < blocksEnd; ++n)
    {
        phaseAt[n] = phaseAt[count - 1];
        delayAt[n] = delayAt[count - 1];
    }
    Floats accAt[chunkLength];
    for (int n0 = 0; n0 < count; n0 += 8)
    {
        Floats phaseOf[2][lanes], delayOf[2][lanes], accOf[2][lanes];
        for (int l = used; l < lanes; ++l)
            accOf[0][l] = accOf[1][l] = Floats {};
        for (int half = 0; half < 2; ++half)
        {
            transpose (phaseAt + n0 + 4 * half, phaseOf[half]);
            transpose (delayAt + n0 + 4 * half, delayOf[half]);
        }
        const Ints8 behindWrite = (firstWrite + n0 - 1) + iota8;
        for (int l = 0; l < used; ++l)
        {
            Floats8 headPhase, headDelay, w0, head0, head1;
            join (phaseOf[0][l], phaseOf[1][l], headPhase);
            join (delayOf[0][l], delayOf[1][l], headDelay);
            // The second head is half a grain on, where the sin² window is 1 less the first's.
            windowsAlong (windowPairs.data(), headPhase, w0);
            const Floats8 p1 = headPhase < 0.5f ? headPhase + 0.5f : headPhase - 0.5f;
            readAlong (line, mask, behindWrite, (headPhase - 0.5f) * grainLength + headDelay, head0);
            readAlong (line, mask, behindWrite, (p1 - 0.5f) * grainLength + headDelay, head1);
            const Floats8 acc = w0 * head0 + (1.0f - w0) * head1;
            accOf[0][l] = __builtin_shufflevector (acc, acc, 0, 1, 2, 3);
            accOf[1][l] = __builtin_shufflevector (acc, acc, 4, 5, 6, 7);
        }
        transpose (accOf[0], accAt + n0);
        transpose (accOf[1], accAt + n0 + 4);
    }

    // The tone filter in the lanes, four samples at a time, then those samples into the sums clone by
    // clone in the order the clones come (each lane turned into a vector of the four samples).
    Floats panLOf[used], panROf[used];
    for (int l = 0; l < used; ++l)
    {
        panLOf[l] = splat (panL[l]);
        panROf[l] = splat (panR[l]);
    }
    const auto tone = [&] (int n) noexcept
    {
        const Ints active = everyLaneOn ? Ints { -1, -1, -1, -1 } : activeAt[n];
        const Floats acc = accAt[n];
        toneState = select (active, toneState + (acc - toneState) * lowPass1500, toneState);
        const Floats y = (acc - toneState) * highGain + toneState * lowGain;
        return select (active, amplitudeAt[n] * y, Floats {});
    };
    int n0 = 0;
    for (; n0 + 4 <= count; n0 += 4)
    {
        Floats u[4];
        for (int k = 0; k < 4; ++k)
            u[k] = tone (n0 + k);
        Floats clone[lanes];
        transpose (u, clone);
        Floats totalL, totalR;
        std::memcpy (&totalL, sumL.data() + n0, sizeof (totalL));
        std::memcpy (&totalR, sumR.data() + n0, sizeof (totalR));
        for (int l = 0; l < used; ++l)
        {
            totalL += clone[l] * panLOf[l];
            totalR += clone[l] * panROf[l];
        }
        std::memcpy (sumL.data() + n0, &totalL, sizeof (totalL));
        std::memcpy (sumR.data() + n0, &totalR, sizeof (totalR));
    }
    for (; n0 < count; ++n0)
    {
        const Floats u = tone (n0);
        for (int l = 0; l < used; ++l)
        {
            sumL[(size_t) n0] += u[l] * panL[l];
            sumR[(size_t) n0] += u[l] * panR[l];
        }
    }

    for (int l = 0; l < used; ++l)
    {
        auto& c = clones[(size_t) (first + l)];
        if (runs[l] == 0)
            continue;
        c.phase = phase[l];
        c.delay = delay[l];
        c.gain = gain[l];
        c.toneState = toneState[l];
        c.drift[0] = drift01[l];
        c.drift[1] = drift01[lanes + l];
        c.drift[2] = drift2[l];
        c.countdown = countdown[l];
        c.cents = cents[l];
        c.ratio = ratio[l];
    }
}

namespace
{
__attribute__ ((always_inline)) inline const Floats8Unaligned& columnAt (const float* c) noexcept
{
    return *reinterpret_cast<const Floats8Unaligned*> (c);
}

// Eight samples in and two states through one of the high pass's block maps (pairwise, so the
// states' chain is short).
__attribute__ ((always_inline)) inline void highPassThrough (const Floats8* in, const float (*fromInput)[8],
                                                            const float (*fromState)[8], const Floats8& state1,
                                                            const Floats8& state2, Floats8& out) noexcept
{
    Floats8 p[8];
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m)
        p[m] = in[m] * columnAt (fromInput[m]);
    const Floats8 fromInputs = ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]));
    out = fromInputs + (state1 * columnAt (fromState[0]) + state2 * columnAt (fromState[1]));
}
} // namespace

// The mono sum through the 5.5 kHz high pass and Soft S into the line.
VYR_AVX2_CLONES void DoublerEngine::writeInput (const float* left, const float* right, int firstWrite,
                                                int count) noexcept
{
    const float k = 1.41f;
    const float a1 = 1.0f / (1.0f + svfG * (svfG + k));
    const float a2 = svfG * a1;
    const float a3 = svfG * a2;

    // State in locals: the line writes could otherwise alias the members.
    float peak = inputPeak, s1 = svfState1, s2 = svfState2, high = highEnvelope, full = fullEnvelope;
    const bool softS = settings.softS;
    const float attack = sAttack, release = sRelease, smoothLevel = levelSmooth;
    float x[chunkLength];
    // The mono sum and the input peak first, eight samples at a time (the samples are finite here,
    // so the peak does not depend on the order).
    {
        int n = 0;
        Floats8 peaks = Floats8 {} + peak;
        for (; n + 8 <= count; n += 8)
        {
            Floats8 L, R;
            std::memcpy (&L, left + n, sizeof (L));
            std::memcpy (&R, right + n, sizeof (R));
            const Floats8 magnitudeL = (Floats8) ((Ints8) L & 0x7fffffff), magnitudeR = (Floats8) ((Ints8) R & 0x7fffffff);
            const Floats8 louder = magnitudeL < magnitudeR ? magnitudeR : magnitudeL;
            peaks = peaks < louder ? louder : peaks;
            const Floats8 in = 0.5f * (L + R);
            std::memcpy (x + n, &in, sizeof (in));
        }
        for (int lane = 0; lane < 8; ++lane)
            peak = std::max (peak, peaks[lane]);
        for (; n < count; ++n)
        {
            peak = std::max (peak, std::max (std::abs (left[n]), std::abs (right[n])));
            x[n] = 0.5f * (left[n] + right[n]);
        }
    }

    // The high pass eight samples per step as one linear map, so its chain is one step per eight
    // samples; what is left of the chunk, one by one.
    float hpAt[chunkLength];
    {
        constexpr int L = HighPassBlock::length;
        const auto& b = highPassBlock;
        int n = 0;
        for (; n + L <= count; n += L)
        {
            Floats8 in[L];
#pragma GCC unroll 8
            for (int m = 0; m < L; ++m)
                in[m] = Floats8 {} + x[n + m];
            const Floats8 state1 = Floats8 {} + s1, state2 = Floats8 {} + s2;
            Floats8 y, next;
            highPassThrough (in, b.outFromInput, b.outFromState, state1, state2, y);
            std::memcpy (hpAt + n, &y, sizeof (y));
            highPassThrough (in, b.stateFromInput, b.stateFromState, state1, state2, next);
            s1 = next[0];
            s2 = next[1];
        }
        for (; n < count; ++n)
        {
            const float in = x[n];
            const float m3 = in - s2;
            const float m1 = a1 * s1 + a2 * m3;
            const float m2 = s2 + a2 * s1 + a3 * m3;
            s1 = 2.0f * m1 - s1;
            s2 = 2.0f * m2 - s2;
            hpAt[n] = in - k * m1 - m2;
        }
    }

    // The other recursions one sample at a time, in one loop so the envelopes' and the gain's chains
    // overlap; the line's stretch in at most two runs (it may wrap at the end).
    float gainS = sGain;
    for (int n = 0; n < count;)
    {
        const int position = (firstWrite + n) & mask;
        float* const out = delayLine.data() + position - n;
        for (const int end = n + std::min (count - n, mask + 1 - position); n < end; ++n)
        {
            const float in = x[n], hp = hpAt[n];
            if (softS)
            {
                const float hp2 = hp * hp;
                high += (hp2 - high) * (hp2 > high ? attack : release);
                full += (in * in - full) * smoothLevel;
                // The root and its division only where the ratio is past the threshold (rarely).
                const float q = high / (full + 1.0e-9f);
                float wanted = 1.0f;
                if (q > sibilantRatio)
                    wanted = std::max (0.42f / squareRoot (q), 0.2f);
                gainS += (wanted - gainS) * (gainS > wanted ? 0.2f : 0.002f);
            }
            else
            {
                gainS += (1.0f - gainS) * 0.002f;
            }
            out[n] = in - (1.0f - gainS) * hp;
        }
    }
    inputPeak = peak;
    svfState1 = s1;
    svfState2 = s2;
    highEnvelope = high;
    fullEnvelope = full;
    sGain = gainS;
}

VYR_AVX2_CLONES void DoublerEngine::process (float* const* channels, int givenChannels, int numSamples) noexcept
{
    if (delayLine.empty() || channels == nullptr)
        return;

    const int ch = std::min (numChannels, givenChannels);
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channels, ch, numSamples);
    const auto fs = (float) sampleRate;
    const int voices = settings.voices;

    const float v = std::clamp (settings.variation, 0.0f, 1.0f);
    const float t = std::clamp (settings.tone, -1.0f, 1.0f);
    const float highGain = std::clamp (1.0f + 0.9f * t, 0.15f, 2.0f);
    const float lowGain = 1.0f - 0.45f * std::max (t, 0.0f);
    const float norm = 1.65f / std::sqrt ((float) std::max (voices, 1));

    float baseDelay[numClones], target[numClones], gainL[numClones], gainR[numClones];
    for (int i = 0; i < numClones; ++i)
    {
        baseDelay[i] = baseDelayOf (i);
        target[i] = cloneTarget (i) ? 1.0f : 0.0f;
        const float p = settings.mode == 0 ? 0.0f : basePan[i] * std::clamp (settings.spread, 0.0f, 1.0f);
        const float angle = (p + 1.0f) * pi / 4.0f;
        gainL[i] = 1.4142f * std::cos (angle);
        gainR[i] = 1.4142f * std::sin (angle);
    }

    const float octaveTarget = settings.octave ? 1.0f : 0.0f;
    const float keepCenterTarget = settings.keepCenter && settings.mode != 0 ? 1.0f : 0.0f;
    const float dryTarget = settings.muteOriginal ? 0.0f : settings.dry;
    const float wetTarget = settings.wet;
    const float pitchDepth = 6.0f * v, delayDepth = 0.25f * v, levelDepth = 1.5f * v;

    float* left = channels[0];
    float* right = ch == 2 ? channels[1] : nullptr;

    // Each chunk is written into the line first, then every clone reads its whole stretch with its
    // state in registers: the heads stay at least 2 samples behind the write position, and a chunk
    // is far shorter than the line less the longest delay, so this reads exactly what the
    // sample-by-sample order would.
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int count = std::min (chunkLength, numSamples - start);
        const int firstWrite = writeIndex;

        writeInput (left + start, (right != nullptr ? right : left) + start, firstWrite, count);
        std::fill (sumL.begin(), sumL.begin() + count, 0.0f);
        std::fill (sumR.begin(), sumR.begin() + count, 0.0f);

        delayLine[(size_t) mask + 1] = delayLine[0];
        for (int group = 0; group < numClones; group += lanes)
        {
            bool everyLaneOn = true;
            for (int i = group; i < std::min (numClones, group + lanes); ++i)
                everyLaneOn = everyLaneOn && target[i] >= 0.5f;
            const auto render = [&] (auto groupSize)
            {
                if (everyLaneOn)
                    renderClones<true, decltype (groupSize)::value> (group, firstWrite, count, target, baseDelay, gainL, gainR, highGain,
                                                  lowGain, norm, pitchDepth, delayDepth, levelDepth);
                else
                    renderClones<false, decltype (groupSize)::value> (group, firstWrite, count, target, baseDelay, gainL, gainR, highGain,
                                                   lowGain, norm, pitchDepth, delayDepth, levelDepth);
            };
            static_assert (numClones == lanes + 2, "a group of four clones, then one of two");
            if (group == 0)
                render (std::integral_constant<int, lanes>());
            else
                render (std::integral_constant<int, 2>());
        }

        const float* line = delayLine.data();
        // Switched off and faded out, the octave clone stays silent for the chunk.
        const bool octaveSilent = octaveGain <= 0.0005f && octaveGain + (octaveTarget - octaveGain) * smooth20 == octaveGain;
        const int octaveCount = octaveSilent ? 0 : count;
        for (int n = 0; n < octaveCount; ++n)
        {
            octaveGain += (octaveTarget - octaveGain) * smooth20;
            if (octaveGain <= 0.0005f)
                continue;
            const int w = (firstWrite + n) & mask;
            octavePhase = fractionOf (octavePhase + 0.5f / octaveGrainLength);
            float acc = 0.0f;
            for (int h = 0; h < 2; ++h)
            {
                const float p = fractionOf (octavePhase + 0.5f * (float) h);
                const float d = std::max (p * octaveGrainLength + 0.006f * fs, 2.0f);
                const auto whole = (int) d;
                const float fraction = d - (float) whole;
                const int newer = w - whole;
                const float sa = line[newer & mask];
                const float sb = line[(newer - 1) & mask];
                acc += windowAt (window.data(), p) * (sa + (sb - sa) * fraction);
            }
            octaveToneState += (acc - octaveToneState) * lowPass1500;
            const float o = octaveToneState * 0.55f * octaveGain;
            sumL[(size_t) n] += o;
            sumR[(size_t) n] += o;
        }

        // Smoothing that has reached the point where a step no longer changes it stays there for
        // the chunk, so it is left out of the loop.
        const bool mixSettled = wetSmooth + (wetTarget - wetSmooth) * smooth20 == wetSmooth
                                && drySmooth + (dryTarget - drySmooth) * smooth20 == drySmooth
                                && keepCenterSmooth + (keepCenterTarget - keepCenterSmooth) * smooth20 == keepCenterSmooth;
        int n = 0;
        if (mixSettled)
        {
            // The same arithmetic eight samples at a time.
            const float kc = keepCenterSmooth;
            const float midScale = (1.0f - 0.45f * kc) * 0.5f, sideScale = 1.0f + 0.15f * kc;
            Floats8 peak = Floats8 {} + wetPeak;
            for (; n + 8 <= count; n += 8)
            {
                Floats8 L, R, sl, sr;
                std::memcpy (&L, left + start + n, sizeof (L));
                std::memcpy (&R, (right != nullptr ? right : left) + start + n, sizeof (R));
                std::memcpy (&sl, sumL.data() + n, sizeof (sl));
                std::memcpy (&sr, sumR.data() + n, sizeof (sr));
                const Floats8 M = midScale * (sl + sr);
                const Floats8 S = 0.5f * (sl - sr) * sideScale;
                const Floats8 magnitudeL = (Floats8) ((Ints8) (M + S) & 0x7fffffff);
                const Floats8 magnitudeR = (Floats8) ((Ints8) (M - S) & 0x7fffffff);
                const Floats8 louder = wetSmooth * (magnitudeL < magnitudeR ? magnitudeR : magnitudeL);
                peak = peak < louder ? louder : peak;
                const Floats8 outL = drySmooth * L + wetSmooth * (M + S);
                const Floats8 outR = drySmooth * R + wetSmooth * (M - S);
                if (right != nullptr)
                {
                    std::memcpy (left + start + n, &outL, sizeof (outL));
                    std::memcpy (right + start + n, &outR, sizeof (outR));
                }
                else
                {
                    const Floats8 mono = 0.5f * (outL + outR);
                    std::memcpy (left + start + n, &mono, sizeof (mono));
                }
            }
            for (int k = 0; k < 8; ++k)
                wetPeak = std::max (wetPeak, peak[k]);
        }
        for (; n < count; ++n)
        {
            if (! mixSettled)
            {
                wetSmooth += (wetTarget - wetSmooth) * smooth20;
                drySmooth += (dryTarget - drySmooth) * smooth20;
                keepCenterSmooth += (keepCenterTarget - keepCenterSmooth) * smooth20;
            }

            const float L = left[start + n];
            const float R = right != nullptr ? right[start + n] : L;
            const float kc = keepCenterSmooth;
            const float M = (1.0f - 0.45f * kc) * 0.5f * (sumL[(size_t) n] + sumR[(size_t) n]);
            const float S = 0.5f * (sumL[(size_t) n] - sumR[(size_t) n]) * (1.0f + 0.15f * kc);
            wetPeak = std::max (wetPeak, wetSmooth * std::max (std::abs (M + S), std::abs (M - S)));

            const float outL = drySmooth * L + wetSmooth * (M + S);
            const float outR = drySmooth * R + wetSmooth * (M - S);
            if (right != nullptr)
            {
                left[start + n] = outL;
                right[start + n] = outR;
            }
            else
            {
                left[start + n] = 0.5f * (outL + outR);
            }
        }

        writeIndex = (firstWrite + count) & mask;
    }

    raiseAtomic (inputPeakHold, inputPeak);
    raiseAtomic (wetPeakHold, wetPeak);
    inputPeak = wetPeak = 0.0f;
    for (int i = 0; i < numClones; ++i)
    {
        // A skipped clone's delay stands still, so this is its value at its last computed sample.
        auto& c = clones[(size_t) i];
        c.delayMs = c.delay / fs * 1000.0f;
        voiceCents[(size_t) i].store (clones[(size_t) i].cents, std::memory_order_relaxed);
        voiceDelayMs[(size_t) i].store (clones[(size_t) i].delayMs, std::memory_order_relaxed);
    }
    // A sample near the top of the float range can overflow the state even so: start it afresh.
    if (! vyr_dsp::allFinite (channels, ch, numSamples))
    {
        std::fill (delayLine.begin(), delayLine.end(), 0.0f);
        for (auto& c : clones)
            c.toneState = 0.0f;
        octaveToneState = highEnvelope = fullEnvelope = svfState1 = svfState2 = 0.0f;
        sGain = 1.0f;
        vyr_dsp::replaceNonFinite (channels, ch, numSamples);
    }
}
} // namespace mod_twina
