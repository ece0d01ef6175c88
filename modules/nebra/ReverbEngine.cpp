#include "modules/nebra/ReverbEngine.h"
#include "dsp/TargetClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace mod_nebra
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    constexpr float lineBaseSeconds[ReverbEngine::numLines] = { 0.0297f, 0.0371f, 0.0411f, 0.0437f,
                                                                0.0539f, 0.0593f, 0.0671f, 0.0733f };

    // Base length x the longest scale x the largest size factor x 2 % headroom for the modulation.
    constexpr double lineBufferSeconds[ReverbEngine::numLines] = { 0.0949716941, 0.118634664, 0.13142547, 0.139739498,
                                                                   0.172356039,  0.189623624, 0.214565679, 0.234391421 };

    constexpr double lfoRateHz[ReverbEngine::numLines] = { 0.31, 0.47, 0.59, 0.71, 0.83, 0.97, 1.07, 1.19 };
    constexpr double lfoPhaseStep = 0.79;

    constexpr double tapMsLeft[ReverbEngine::numTaps] = { 7.1, 11.9, 17.3, 23.9, 31.1, 41.7, 53.3, 67.9 };
    constexpr double tapMsRight[ReverbEngine::numTaps] = { 8.9, 13.7, 19.1, 26.3, 34.7, 44.9, 58.1, 73.1 };
    constexpr float tapGains[ReverbEngine::numTaps] = { 0.62f, -0.5f, 0.44f, -0.36f, 0.30f, -0.24f, 0.18f, -0.13f };

    constexpr double diffuserSeconds[4] = { 0.00477, 0.00359, 0.01273, 0.0093 };
    constexpr double bloomSeconds[2] = { 0.0471, 0.0713 };
    constexpr float bloomCoefficient = 0.62f;

    constexpr float injectionSigns[ReverbEngine::numLines] = { 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f };

    constexpr float preDivisionBeats[8] = { 1.0f / 16.0f, 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 4.0f,
                                            1.0f / 3.0f,  1.0f / 2.0f, 3.0f / 4.0f, 1.0f };

    constexpr float frozenLoopGain = 0.9997f;
    constexpr float matrixScale = 0.35355338f; // 1 / sqrt (8): the unnormalised transform gains sqrt (8)

    // Hostile input (a runaway plug-in before us, a broken host) must not poison the feedback
    // network: non-finite samples count as silence, and what feeds the reverb and the duck
    // detector is held at 60 dB above full scale so the power detectors cannot overflow.
    constexpr float feedLimit = 1000.0f;

    float smoothingCoefficient (double sampleRate, double seconds)
    {
        return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds)));
    }

    float clampFeed (float x) noexcept
    {
        return std::min (feedLimit, std::max (-feedLimit, x));
    }

    // A run of allpass steps over x in place (inlined, so it is part of the AVX2 clone), eight or four
    // at a time where they do not wrap: with at least that many samples in the ring, those steps read
    // stored samples none of them has written yet.
    __attribute__ ((always_inline)) inline void allpassRun (vyr_dsp::FixedDelay& delay, float* x, int count, float g) noexcept
    {
        using Floats = float __attribute__ ((vector_size (16)));
        using Floats8 = float __attribute__ ((vector_size (32)));
        float* const stored = delay.buffer.data();
        const int length = delay.length;
        int index = delay.index;
        for (int n = 0; n < count;)
        {
            if (length >= 8 && index + 8 <= length && n + 8 <= count)
            {
                Floats8 y, in;
                std::memcpy (&y, stored + index, sizeof (y));
                std::memcpy (&in, x + n, sizeof (in));
                const Floats8 v = in + g * y;
                const Floats8 out = y - g * v;
                std::memcpy (stored + index, &v, sizeof (v));
                std::memcpy (x + n, &out, sizeof (out));
                index += 8;
                n += 8;
            }
            else if (length >= 4 && index + 4 <= length && n + 4 <= count)
            {
                Floats y, in;
                std::memcpy (&y, stored + index, sizeof (y));
                std::memcpy (&in, x + n, sizeof (in));
                const Floats v = in + g * y;
                const Floats out = y - g * v;
                std::memcpy (stored + index, &v, sizeof (v));
                std::memcpy (x + n, &out, sizeof (out));
                index += 4;
                n += 4;
            }
            else
            {
                const float y = stored[index];
                const float v = x[n] + g * y;
                stored[index] = v;
                x[n] = y - g * v;
                ++index;
                ++n;
            }
            if (index == length)
                index = 0;
        }
        delay.index = index;
    }

    // The 400 Hz filter's band taken out of its input: a gentle dip.
    constexpr float dipAmount = 0.4625f;

    // One sample of the feed's filters in double with their float coefficients: s holds each filter's
    // s1 and s2 in turn; out gets the feed (without the EQ) or the 5500 Hz filter's input, low and high.
    void feedFilterStep (const StateVariableFilter* const f[4], bool eq, double* s, double x, double* out) noexcept
    {
        const auto svf = [&] (int i, double in, double& band, double& low)
        {
            const StateVariableFilter& c = *f[i];
            double& s1 = s[2 * i];
            double& s2 = s[2 * i + 1];
            const double t = in - s2;
            band = (double) c.a1 * s1 + (double) c.a2 * t;
            low = s2 + (double) c.a2 * s1 + (double) c.a3 * t;
            s1 = 2.0 * band - s1;
            s2 = 2.0 * low - s2;
            return in - (double) c.k * band - low;
        };
        double band, low;
        svf (1, svf (0, x, band, low), band, low);
        const double damped = low;
        if (! eq)
        {
            out[0] = damped;
            return;
        }
        svf (2, damped, band, low);
        const double dipped = damped - (double) dipAmount * band;
        const double high = svf (3, dipped, band, low);
        out[0] = dipped;
        out[1] = low;
        out[2] = high;
    }

    // The helpers of the AVX2 clone take and give 32-byte vectors by reference (see TargetClones.h).
    using Lines8 = float __attribute__ ((vector_size (32)));

    // Pairwise, so the sum's chain is short; the sum ends in p[0].
    template <int count> __attribute__ ((always_inline)) inline const Lines8& sumOf (Lines8* p) noexcept
    {
#pragma GCC unroll 16
        for (int width = count; width > 1; width = (width + 1) / 2)
        {
#pragma GCC unroll 16
            for (int i = 0; i < width / 2; ++i)
                p[i] = p[2 * i] + p[2 * i + 1];
            if (width % 2 != 0)
                p[width / 2] = p[width - 1];
        }
        return p[0];
    }

    // Rows to columns: out[i][j] = in[j][i].
    __attribute__ ((always_inline)) inline void transpose8 (const Lines8* in, Lines8* out) noexcept
    {
        Lines8 t[8], u[8];
        for (int h = 0; h < 8; h += 4)
        {
            t[h] = __builtin_shufflevector (in[h], in[h + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[h + 1] = __builtin_shufflevector (in[h], in[h + 1], 2, 10, 3, 11, 6, 14, 7, 15);
            t[h + 2] = __builtin_shufflevector (in[h + 2], in[h + 3], 0, 8, 1, 9, 4, 12, 5, 13);
            t[h + 3] = __builtin_shufflevector (in[h + 2], in[h + 3], 2, 10, 3, 11, 6, 14, 7, 15);
            u[h] = __builtin_shufflevector (t[h], t[h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[h + 1] = __builtin_shufflevector (t[h], t[h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[h + 2] = __builtin_shufflevector (t[h + 1], t[h + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[h + 3] = __builtin_shufflevector (t[h + 1], t[h + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (int c = 0; c < 4; ++c)
        {
            out[c] = __builtin_shufflevector (u[c], u[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            out[c + 4] = __builtin_shufflevector (u[c], u[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }

    // The feed's filters over x, eight samples per step (FeedFilterBlock), as far as whole steps go;
    // gives the number of samples done. The states live in the filters f.
    template <int states, int outputs>
    __attribute__ ((always_inline)) inline int feedFilterSteps (const FeedFilterBlock& b, StateVariableFilter* f,
                                                               const float* x, int count, float* const* out) noexcept
    {
        constexpr int L = FeedFilterBlock::length;
        float s[8] = {};
        for (int i = 0; i < states / 2; ++i)
        {
            s[2 * i] = f[i].s1;
            s[2 * i + 1] = f[i].s2;
        }
        int n = 0;
        for (; n + L <= count; n += L)
        {
            Lines8 in[L], state[states];
#pragma GCC unroll 8
            for (int m = 0; m < L; ++m)
                in[m] = Lines8 {} + x[n + m];
#pragma GCC unroll 8
            for (int l = 0; l < states; ++l)
                state[l] = Lines8 {} + s[l];

            const auto combine = [&] (const float (*fromInput)[8], const float (*fromState)[8], Lines8& sum)
            {
                Lines8 p[L + states];
#pragma GCC unroll 8
                for (int m = 0; m < L; ++m)
                {
                    Lines8 c;
                    std::memcpy (&c, fromInput[m], sizeof (c));
                    p[m] = in[m] * c;
                }
#pragma GCC unroll 8
                for (int l = 0; l < states; ++l)
                {
                    Lines8 c;
                    std::memcpy (&c, fromState[l], sizeof (c));
                    p[L + l] = state[l] * c;
                }
                sum = sumOf<L + states> (p);
            };
#pragma GCC unroll 3
            for (int r = 0; r < outputs; ++r)
            {
                Lines8 y;
                combine (b.outFromInput[r], b.outFromState[r], y);
                std::memcpy (out[r] + n, &y, sizeof (y));
            }
            Lines8 next;
            combine (b.stateFromInput, b.stateFromState, next);
            std::memcpy (s, &next, sizeof (next));
        }
        for (int i = 0; i < states / 2; ++i)
        {
            f[i].s1 = s[2 * i];
            f[i].s2 = s[2 * i + 1];
        }
        return n;
    }

    void raiseAtomicMax (std::atomic<float>& target, float value) noexcept
    {
        float current = target.load();
        while (value > current && ! target.compare_exchange_weak (current, value))
        {
        }
    }
} // namespace

const SpaceProfile ReverbEngine::spaces[6] = {
    { 0.38f, 0.85f, 0.62f, 0.35f, 1.0f, 0.0f },  // ROOM
    { 0.62f, 0.10f, 0.78f, 0.55f, 1.25f, 0.0f }, // PLATE
    { 1.0f, 0.45f, 0.70f, 0.70f, 1.0f, 0.0f },   // HALL
    { 0.72f, 0.65f, 0.66f, 0.50f, 0.85f, 0.0f }, // CHAMBER
    { 1.55f, 0.35f, 0.72f, 0.85f, 0.90f, 0.30f }, // CATHEDRAL
    { 1.9f, 0.12f, 0.75f, 1.30f, 0.75f, 1.0f },  // NEBRA
};

const float ReverbEngine::spaceGainDb[6] = { -2.5f, 2.0f, 1.5f, 0.0f, 4.5f, 7.0f };

void StateVariableFilter::setFrequency (double sampleRate, double frequency, float damping) noexcept
{
    const double f = std::min (frequency, 0.45 * sampleRate);
    const float g = (float) std::tan (0.5 * twoPi * f / sampleRate);
    k = damping;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void FeedFilterBlock::update (const StateVariableFilter* const filters[4], bool withEq) noexcept
{
    float key[4][4] {};
    for (int i = 0; i < (withEq ? 4 : 2); ++i)
    {
        key[i][0] = filters[i]->k;
        key[i][1] = filters[i]->a1;
        key[i][2] = filters[i]->a2;
        key[i][3] = filters[i]->a3;
    }
    if (withEq == eq && std::memcmp (key, built, sizeof (key)) == 0)
        return;
    eq = withEq;
    std::memcpy (built, key, sizeof (key));

    // Each state alone, then each input sample alone, through eight single steps in double: the
    // outputs on the way and the states at the end are the step's columns.
    const int states = withEq ? 8 : 4, outputs = withEq ? 3 : 1;
    std::memset (outFromState, 0, sizeof (outFromState));
    std::memset (outFromInput, 0, sizeof (outFromInput));
    std::memset (stateFromState, 0, sizeof (stateFromState));
    std::memset (stateFromInput, 0, sizeof (stateFromInput));
    for (int column = 0; column < states + length; ++column)
    {
        double s[8] = {};
        if (column < states)
            s[column] = 1.0;
        for (int j = 0; j < length; ++j)
        {
            double out[3];
            feedFilterStep (filters, withEq, s, column - states == j ? 1.0 : 0.0, out);
            for (int r = 0; r < outputs; ++r)
                (column < states ? outFromState[r][column][j] : outFromInput[r][column - states][j]) = (float) out[r];
        }
        for (int k = 0; k < states; ++k)
            (column < states ? stateFromState[column][k] : stateFromInput[column - states][k]) = (float) s[k];
    }
}

ReverbEngine::ReverbEngine() = default;

float ReverbEngine::predelaySeconds (const ReverbSettings& s) noexcept
{
    float seconds;
    if (s.sync)
    {
        const double bpm = std::min (400.0, std::max (20.0, s.bpm));
        seconds = (float) (60.0 / bpm) * preDivisionBeats[std::min (7, std::max (0, s.preDiv))];
    }
    else
    {
        seconds = s.predelayMs * 0.001f;
    }

    if (! (seconds > 0.0f)) // also a damaged (NaN) value
        return 0.0f;
    return std::min (seconds, 0.5f);
}

void ReverbEngine::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels = std::min (2, std::max (1, numChannels));

    const double sr = sampleRate;
    preDelay.resize (64 + (int) (0.85 * sr));
    for (int i = 0; i < numLines; ++i)
        lines[(size_t) i].resize (256 + (int) (sr * lineBufferSeconds[i]));
    for (size_t i = 0; i < diffusers.size(); ++i)
        diffusers[i].resize (std::max (1, (int) std::lround (sr * diffuserSeconds[i])));
    for (size_t i = 0; i < bloom.size(); ++i)
        bloom[i].resize (std::max (1, (int) std::lround (sr * bloomSeconds[i])));

    c20 = smoothingCoefficient (sr, 0.02);
    c5 = smoothingCoefficient (sr, 0.005);
    c30 = smoothingCoefficient (sr, 0.03);
    c4 = smoothingCoefficient (sr, 0.004);
    c08 = smoothingCoefficient (sr, 0.0008);

    reset();
}

void ReverbEngine::targetLineLengths (std::array<float, numLines>& len) const noexcept
{
    const auto& profile = spaces[std::min (5, std::max (0, settings.algo))];
    const float sizeFactor = std::min (1.0f, std::max (0.0f, settings.size)) * 1.3f + 0.35f;
    for (int i = 0; i < numLines; ++i)
        len[(size_t) i] = (float) ((double) lineBaseSeconds[i] * profile.scale * sizeFactor * sampleRate);
}

void ReverbEngine::reset() noexcept
{
    preDelay.clear();
    for (auto& line : lines)
        line.clear();
    for (auto& d : diffusers)
        d.clear();
    for (auto& d : bloom)
        d.clear();

    lowCutFilter.clear();
    dampFilter.clear();
    eq400Filter.clear();
    eq5500Filter.clear();

    lineLow.fill (0.0f);
    earlyLow.fill (0.0f);
    targetLineLengths (lineLen);
    preDelaySmooth = (float) (predelaySeconds (settings) * sampleRate);

    for (int i = 0; i < numLines; ++i)
    {
        lfoSin[(size_t) i] = (float) std::sin (lfoPhaseStep * i);
        lfoCos[(size_t) i] = (float) std::cos (lfoPhaseStep * i);
    }

    inGain = settings.freeze ? 0.0f : 1.0f;
    freezeAmt = settings.freeze ? 1.0f : 0.0f;
    wetS = settings.wet;
    dryS = settings.dry;
    widthS = settings.width;
    duckEnv = 0.0f;
    duckGain = 1.0f;
    hfPower = 0.0f;
    fullPower = 0.0f;
    eqGain = 1.0f;

    inPeak = 0.0f;
    revPeak = 0.0f;
    levelMaxDb = -100.0f;
}

// With AVX2 the eight lines' loops run as one vector each.
VYR_AVX2_CLONES void ReverbEngine::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    const int C = std::min (channels, numChannels);
    if (C <= 0 || numSamples <= 0 || channelData == nullptr)
        return;

    float* left = channelData[0];
    float* right = C == 2 ? channelData[1] : channelData[0];

    // Everything that depends only on the settings, once per block.
    const double sr = sampleRate;
    const int a = std::min (5, std::max (0, settings.algo));
    const SpaceProfile& P = spaces[a];
    const float sizeFactor = std::min (1.0f, std::max (0.0f, settings.size)) * 1.3f + 0.35f;

    std::array<float, numLines> len {};
    targetLineLengths (len);
    const float preDelayTarget = (float) (predelaySeconds (settings) * sr);

    const float T = std::min (20.0f, std::max (0.2f, settings.decay));
    std::array<float, numLines> g {};
    for (int i = 0; i < numLines; ++i)
        g[(size_t) i] = (float) std::pow (10.0, -3.0 * len[(size_t) i] / (sr * T));

    const float dampHz = std::min (20000.0f, std::max (800.0f, settings.damp * P.dampScale));
    const float dampCoef = (float) std::exp (-twoPi * std::min (0.45 * sr, (double) dampHz) / sr);
    const float dampAlpha = 1.0f - dampCoef;

    lowCutFilter.setFrequency (sr, std::min (2000.0f, std::max (10.0f, settings.lowCut)), 1.41f);
    dampFilter.setFrequency (sr, std::min (std::max (1.4 * dampHz, 1000.0), 0.45 * sr), 1.41f);
    eq400Filter.setFrequency (sr, 400.0, 1.25f);
    eq5500Filter.setFrequency (sr, 5500.0, 1.41f);
    StateVariableFilter filters[4] = { lowCutFilter, dampFilter, eq400Filter, eq5500Filter };

    const float depth = (float) (std::min (1.0f, std::max (0.0f, settings.mod)) * P.modDepth * 0.0011 * sr);
    const float trim = std::pow (10.0f, spaceGainDb[a] / 20.0f);
    const float earlyLevel = P.early * 0.9f * trim;
    const float lateGain = std::sqrt (1.6f / (0.5f * T + 0.6f)) * 0.42f * trim;

    std::array<int, numTaps> tapsL {}, tapsR {};
    const double tapScale = 0.001 * std::pow ((double) P.scale, 0.7) * sizeFactor * sr;
    for (int t = 0; t < numTaps; ++t)
    {
        tapsL[(size_t) t] = (int) (tapMsLeft[t] * tapScale);
        tapsR[(size_t) t] = (int) (tapMsRight[t] * tapScale);
    }

    const float gd = 0.5f + 0.25f * P.diffusion;

    std::array<float, numLines> cosStep {}, sinStep {};
    for (int i = 0; i < numLines; ++i)
    {
        const double angle = twoPi * lfoRateHz[i] / sr;
        cosStep[(size_t) i] = (float) std::cos (angle);
        sinStep[(size_t) i] = (float) std::sin (angle);
    }

    const bool duckOn = settings.duck;
    const float amount = std::min (40.0f, std::max (0.0f, settings.duckAmount));
    const float cr =
        (float) (1.0 - std::exp (-1.0 / (std::min (3.0f, std::max (0.03f, settings.duckRelease)) * 0.5 * sr)));
    // The reduction is amount x clamp ((levelDb - threshold) / 12, 0, 1): below the threshold and
    // from 12 dB above it the target is constant, so the logarithms run only inside that knee.
    const float threshold = settings.duckThreshold;
    const float kneeLow = std::pow (10.0f, threshold / 20.0f);
    const float kneeHigh = std::pow (10.0f, (threshold + 12.0f) / 20.0f);
    const float fullDuckTarget = std::pow (10.0f, -amount / 20.0f);

    const float inGainTarget = settings.freeze ? 0.0f : 1.0f;
    const float freezeTarget = settings.freeze ? 1.0f : 0.0f;
    const float wetTarget = settings.wet, dryTarget = settings.dry, widthTarget = settings.width;
    const bool eqOn = settings.reverbEq;
    {
        const StateVariableFilter* const inSeries[4] = { &filters[0], &filters[1], &filters[2], &filters[3] };
        feedFilterBlock.update (inSeries, eqOn);
    }
    const bool bloomOn = P.bloom > 0.0f;

    float maxEnv = 0.0f;

    // The network's state in plain local arrays for the block: the per-line loops below then run as
    // vector code (the same arithmetic lane by lane, so the same output), with only the four reads of
    // each line done one by one.
    float sinL[numLines], cosL[numLines], lenL[numLines], lowL[numLines], target[numLines], gain[numLines];
    float cs[numLines], sn[numLines];
    float* lineData[numLines];
    int lineMask[numLines], lineWrite[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        lineData[i] = lines[(size_t) i].buffer.data();
        lineMask[i] = lines[(size_t) i].mask;
        lineWrite[i] = lines[(size_t) i].writeIndex;
        sinL[i] = lfoSin[(size_t) i];
        cosL[i] = lfoCos[(size_t) i];
        lenL[i] = lineLen[(size_t) i];
        lowL[i] = lineLow[(size_t) i];
        target[i] = len[(size_t) i];
        gain[i] = g[(size_t) i];
        cs[i] = cosStep[(size_t) i];
        sn[i] = sinStep[(size_t) i];
    }

    const float* preData = preDelay.buffer.data();
    const int preMask = preDelay.mask;
    int tapMin = tapsL[0], tapMax = tapsL[0];
    for (int t = 0; t < numTaps; ++t)
    {
        tapMin = std::min ({ tapMin, tapsL[(size_t) t], tapsR[(size_t) t] });
        tapMax = std::max ({ tapMax, tapsL[(size_t) t], tapsR[(size_t) t] });
    }

    // The eight lines as the eight lanes of one vector: each line's arithmetic is the scalar one, lane
    // by lane, so the output stays the same; the matrix's sums and differences come from lane shuffles.
    using Lines = float __attribute__ ((vector_size (32)));
    using LineInts = int __attribute__ ((vector_size (32)));
    using Points = float __attribute__ ((vector_size (16)));
    Lines sinV, cosV, lenV, lowV, targetV, gainV, csV, snV, signsV;
    LineInts writeV, maskV;
    std::memcpy (&sinV, sinL, sizeof (sinV));
    std::memcpy (&cosV, cosL, sizeof (cosV));
    std::memcpy (&lenV, lenL, sizeof (lenV));
    std::memcpy (&lowV, lowL, sizeof (lowV));
    std::memcpy (&targetV, target, sizeof (targetV));
    std::memcpy (&gainV, gain, sizeof (gainV));
    std::memcpy (&csV, cs, sizeof (csV));
    std::memcpy (&snV, sn, sizeof (snV));
    std::memcpy (&signsV, injectionSigns, sizeof (signsV));
    std::memcpy (&writeV, lineWrite, sizeof (writeV));
    std::memcpy (&maskV, lineMask, sizeof (maskV));
    const Lines stepLow = Lines {} - 0.05f, stepHigh = Lines {} + 0.05f, minDelay = Lines {} + 4.0f;
    // Each line's loop gain and its step to the frozen one, for the network's work along time.
    Lines lineGain[numLines], frozenGainStep[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        lineGain[i] = Lines {} + gain[i];
        frozenGainStep[i] = Lines {} + (frozenLoopGain - gain[i]);
    }

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkLength)
    {
        const int count = std::min (chunkLength, numSamples - chunkStart);
        float* const chunkLeft = left + chunkStart;
        float* const chunkRight = right + chunkStart;

        // The feed runs ahead through the chunk first: nothing in it depends on the network, and every
        // later read of the pre-delay lies behind the write position it had at its own sample. First
        // what needs no recursion (the non-finite guard, the mono sum, the input peak), eight samples
        // at a time; then the filters; then, in one loop so their chains overlap, every recursion that
        // is left: the smoothing, the duck detector and the EQ's sibilance detector.
        float preDelayAt[chunkLength], duckAt[chunkLength], feed[chunkLength], level[chunkLength];
        int preWriteAt[chunkLength];
        {
            using Ints = int __attribute__ ((vector_size (32)));
            const Lines limit = Lines {} + feedLimit;
            Lines peak = Lines {} + inPeak;
            int n = 0;
            for (; n + 8 <= count; n += 8)
            {
                Lines L, R;
                std::memcpy (&L, chunkLeft + n, sizeof (L));
                std::memcpy (&R, chunkRight + n, sizeof (R));
                // A non-finite sample counts as silence.
                L = ((Ints) L & 0x7f800000) == 0x7f800000 ? Lines {} : L;
                R = ((Ints) R & 0x7f800000) == 0x7f800000 ? Lines {} : R;
                const Lines mono = 0.5f * L + 0.5f * R;
                const Lines raised = -limit < mono ? mono : -limit;
                const Lines fed = raised < limit ? raised : limit; // clampFeed
                const Lines magnitude = (Lines) ((Ints) mono & 0x7fffffff);
                const Lines e = magnitude < limit ? magnitude : limit;
                const Lines magnitudeL = (Lines) ((Ints) L & 0x7fffffff), magnitudeR = (Lines) ((Ints) R & 0x7fffffff);
                const Lines louder = magnitudeL < magnitudeR ? magnitudeR : magnitudeL;
                peak = peak < louder ? louder : peak;
                std::memcpy (feed + n, &fed, sizeof (fed));
                std::memcpy (level + n, &e, sizeof (e));
            }
            for (int l = 0; l < 8; ++l)
                inPeak = std::max (inPeak, peak[l]);
            for (; n < count; ++n)
            {
                float L = chunkLeft[n];
                float R = chunkRight[n];
                if (! std::isfinite (L))
                    L = 0.0f;
                if (! std::isfinite (R))
                    R = 0.0f;
                const float mono = 0.5f * L + 0.5f * R;
                feed[n] = clampFeed (mono);
                level[n] = std::min (feedLimit, std::abs (mono));
                inPeak = std::max (inPeak, std::max (std::abs (L), std::abs (R)));
            }
        }

        // Low cut and input damping, and the reverb EQ: a gentle dip at 400 Hz, and the 5500 Hz band
        // split in two halves. The filters run eight samples per step; what is left of the chunk, one
        // by one.
        float dipped[chunkLength], low5500[chunkLength], high5500[chunkLength];
        if (eqOn)
        {
            float* const outs[3] = { dipped, low5500, high5500 };
            for (int n = feedFilterSteps<8, 3> (feedFilterBlock, filters, feed, count, outs); n < count; ++n)
            {
                float band, low, high;
                filters[0].process (feed[n], band, low, high);
                filters[1].process (high, band, low, high);
                const float damped = low;
                filters[2].process (damped, band, low, high);
                dipped[n] = damped - dipAmount * band;
                filters[3].process (dipped[n], band, low5500[n], high5500[n]);
            }
        }
        else
        {
            float* const outs[1] = { feed };
            for (int n = feedFilterSteps<4, 1> (feedFilterBlock, filters, feed, count, outs); n < count; ++n)
            {
                float band, low, high;
                filters[0].process (feed[n], band, low, high);
                filters[1].process (high, band, low, high);
                feed[n] = low;
            }
        }

        // Smoothing that has reached the point where a step no longer changes it stays there for the
        // chunk, so it is left out of the loops.
        const auto settled = [] (float value, float step) { return value + step == value; };
        const bool inGainSettled = settled (inGain, c20 * (inGainTarget - inGain));
        const bool preDelaySettled =
            settled (preDelaySmooth, std::min (0.5f, std::max (-0.5f, 0.001f * (preDelayTarget - preDelaySmooth))));

        float inGainAt[chunkLength], eqGainAt[chunkLength];
        const auto recursions = [&] (auto withEq) __attribute__ ((always_inline))
        {
            float hf = hfPower, full = fullPower, gainEq = eqGain;
            const float rise = c08, fall = c30;
            for (int n = 0; n < count; ++n)
            {
                if (! inGainSettled)
                    inGain += c20 * (inGainTarget - inGain);
                inGainAt[n] = inGain;
                if (! preDelaySettled)
                    preDelaySmooth += std::min (0.5f, std::max (-0.5f, 0.001f * (preDelayTarget - preDelaySmooth)));
                preDelayAt[n] = preDelaySmooth;

                // 13. Ducking against the dry voice.
                const float e = level[n];
                duckEnv += (e > duckEnv ? c5 : c30) * (e - duckEnv);
                maxEnv = std::max (maxEnv, duckEnv);
                float duckTarget = 1.0f;
                if (duckOn && duckEnv > kneeLow)
                {
                    if (duckEnv >= kneeHigh)
                        duckTarget = fullDuckTarget;
                    else
                    {
                        const float levelDb = 20.0f * std::log10 (duckEnv);
                        duckTarget = std::pow (10.0f, -amount * ((levelDb - threshold) / 12.0f) / 20.0f);
                    }
                }
                duckGain += (duckGain > duckTarget ? c4 : cr) * (duckTarget - duckGain);
                duckAt[n] = duckGain;

                // The gain of the 5500 Hz band's upper half, lowered on strong sibilance. Both powers
                // rise fast and fall slowly, so their ratio is the band's true share: with the whole
                // signal averaged and only the band held near its peaks, a steady tone at the centre
                // read as 3 dB more sibilant than it is.
                if constexpr (decltype (withEq)::value)
                {
                    const float x = dipped[n], h = high5500[n];
                    const float h2 = h * h, x2 = x * x;
                    hf += (h2 > hf ? rise : fall) * (h2 - hf);
                    full += (x2 > full ? rise : fall) * (x2 - full);
                    const float r = std::sqrt (hf / (full + 1.0e-9f));
                    const float eqTarget = r > 0.45f ? std::max (0.45f / r, 0.25f) : 1.0f;
                    gainEq += (eqTarget < gainEq ? 0.2f : 0.002f) * (eqTarget - gainEq);
                    eqGainAt[n] = gainEq;
                }
            }
            hfPower = hf;
            fullPower = full;
            eqGain = gainEq;
        };
        if (eqOn)
            recursions (std::true_type {});
        else
            recursions (std::false_type {});

        // The feed into the pre-delay (with the EQ, the 5500 Hz band rebuilt from its halves), eight
        // samples at a time where the ring does not wrap.
        {
            float* const ring = preDelay.buffer.data();
            int w = preDelay.writeIndex;
            const LineInts steps = { 1, 2, 3, 4, 5, 6, 7, 8 };
            int n = 0;
            for (; n + 8 <= count; n += 8)
            {
                if (w + 8 > preMask + 1)
                    break;
                Lines x, fedGain;
                std::memcpy (&fedGain, inGainAt + n, sizeof (fedGain));
                if (eqOn)
                {
                    Lines l, h, gEq;
                    std::memcpy (&l, low5500 + n, sizeof (l));
                    std::memcpy (&h, high5500 + n, sizeof (h));
                    std::memcpy (&gEq, eqGainAt + n, sizeof (gEq));
                    x = l + gEq * h;
                }
                else
                {
                    std::memcpy (&x, feed + n, sizeof (x));
                }
                const Lines written = x * fedGain;
                const LineInts after = (w + steps) & preMask;
                std::memcpy (ring + w, &written, sizeof (written));
                std::memcpy (preWriteAt + n, &after, sizeof (after));
                w = (w + 8) & preMask;
            }
            for (; n < count; ++n)
            {
                const float x = eqOn ? low5500[n] + eqGainAt[n] * high5500[n] : feed[n];
                ring[w] = x * inGainAt[n];
                w = (w + 1) & preMask;
                preWriteAt[n] = w;
            }
            preDelay.writeIndex = w;
        }

        // Early reflections: sixteen taps of the pre-delay. Where the pre-delay time holds still and
        // the taps' stretch does not wrap, they are a short filter over contiguous samples, run eight
        // samples at a time (each sum added tap by tap in the same order as one by one).
        float earlySumL[chunkLength + 7], earlySumR[chunkLength + 7];
        const int pd0 = (int) preDelayAt[0];
        bool steady = true; // a settled pre-delay time holds through the chunk
        for (int n = 1; n < count && ! preDelaySettled; ++n)
            steady &= (int) preDelayAt[n] == pd0;
        const int countUp = (count + 7) & ~7;
        const int base0 = preWriteAt[0] - pd0 - 1;
        const int lowest = (base0 - tapMax) & preMask;
        if (steady && lowest + (countUp - 1) + (tapMax - tapMin) <= preMask)
        {
            using Floats = float __attribute__ ((vector_size (32)));
            for (int n = 0; n < countUp; n += 8)
            {
                Floats accL {}, accR {};
                for (int t = 0; t < numTaps; ++t)
                {
                    Floats tapL, tapR;
                    std::memcpy (&tapL, preData + lowest + (tapMax - tapsL[(size_t) t]) + n, sizeof (tapL));
                    std::memcpy (&tapR, preData + lowest + (tapMax - tapsR[(size_t) t]) + n, sizeof (tapR));
                    accL += tapGains[t] * tapL;
                    accR += tapGains[t] * tapR;
                }
                std::memcpy (earlySumL + n, &accL, sizeof (accL));
                std::memcpy (earlySumR + n, &accR, sizeof (accR));
            }
        }
        else
        {
            for (int n = 0; n < count; ++n)
            {
                const int w = preWriteAt[n];
                const int pd = (int) preDelayAt[n];
                float sumL = 0.0f, sumR = 0.0f;
                for (int t = 0; t < numTaps; ++t)
                {
                    sumL += tapGains[t] * preDelay.at (w - tapsL[(size_t) t] - pd - 1);
                    sumR += tapGains[t] * preDelay.at (w - tapsR[(size_t) t] - pd - 1);
                }
                earlySumL[n] = sumL;
                earlySumR[n] = sumR;
            }
        }

        // The pre-delay's output through the diffusers (and bloom), also a chunk ahead: none of it
        // depends on the network either.
        // The four-point Catmull-Rom read, as vyr_dsp::RingDelay::cubic, lane by lane.
        const auto cubic = [] (const Lines& y0, const Lines& y1, const Lines& y2, const Lines& y3, const Lines& t,
                               Lines& y) __attribute__ ((always_inline))
        {
            y = ((((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + (1.5f * (y1 - y2) + 0.5f * (y3 - y0)) * t) * t
                  + 0.5f * (y2 - y0))
                 * t)
                + y1;
        };
        const auto anyLane = [] (const LineInts& m) __attribute__ ((always_inline))
        {
            LineInts x = m;
            x |= __builtin_shufflevector (x, x, 4, 5, 6, 7, 0, 1, 2, 3);
            x |= __builtin_shufflevector (x, x, 2, 3, 0, 1, 6, 7, 4, 5);
            x |= __builtin_shufflevector (x, x, 1, 0, 3, 2, 5, 4, 7, 6);
            return x[0] != 0;
        };
        float diffused[chunkLength];
        const auto preDelayRead = [&] (int n) __attribute__ ((always_inline))
        {
            // preDelay.readCubic, its four points in one go where they do not wrap.
            const float position = (float) preWriteAt[n] - std::max (preDelayAt[n], 3.0f);
            const int k = vyr_dsp::RingDelay::floorToInt (position);
            const int first = (k - 1) & preMask;
            const float t = position - (float) k;
            if (first <= preMask - 3)
                diffused[n] = vyr_dsp::RingDelay::cubic (preData[first], preData[first + 1], preData[first + 2],
                                                         preData[first + 3], t);
            else
                diffused[n] = vyr_dsp::RingDelay::cubic (preDelay.at (k - 1), preDelay.at (k), preDelay.at (k + 1),
                                                         preDelay.at (k + 2), t);
        };
        int n8 = 0;
        for (; n8 + 8 <= count; n8 += 8)
        {
            // Eight samples at once: where their first points are consecutive and do not wrap, the four
            // points of all eight are four contiguous loads.
            Lines delay;
            LineInts writeIndex;
            std::memcpy (&delay, preDelayAt + n8, sizeof (delay));
            std::memcpy (&writeIndex, preWriteAt + n8, sizeof (writeIndex));
            const Lines position = __builtin_convertvector (writeIndex, Lines) - (delay < 3.0f ? Lines {} + 3.0f : delay);
            LineInts k = __builtin_convertvector (position, LineInts);
            k += (LineInts) (__builtin_convertvector (k, Lines) > position);
            const Lines t = position - __builtin_convertvector (k, Lines);
            const LineInts first = (k - 1) & preMask;
            const int first0 = first[0];
            if (first0 > preMask - 10 || anyLane (first - first0 != LineInts { 0, 1, 2, 3, 4, 5, 6, 7 }))
            {
                for (int n = n8; n < n8 + 8; ++n)
                    preDelayRead (n);
                continue;
            }
            Lines y0, y1, y2, y3;
            std::memcpy (&y0, preData + first0, sizeof (y0));
            std::memcpy (&y1, preData + first0 + 1, sizeof (y1));
            std::memcpy (&y2, preData + first0 + 2, sizeof (y2));
            std::memcpy (&y3, preData + first0 + 3, sizeof (y3));
            Lines y;
            cubic (y0, y1, y2, y3, t, y);
            std::memcpy (diffused + n8, &y, sizeof (y));
        }
        for (int n = n8; n < count; ++n)
            preDelayRead (n);
        for (auto& diffuser : diffusers)
            allpassRun (diffuser, diffused, count, gd);
        if (bloomOn)
        {
            float bloomed[chunkLength];
            std::copy (diffused, diffused + count, bloomed);
            allpassRun (bloom[0], bloomed, count, bloomCoefficient);
            allpassRun (bloom[1], bloomed, count, bloomCoefficient);
            for (int n = 0; n < count; ++n)
                diffused[n] += (bloomed[n] - diffused[n]) * P.bloom;
        }

        const bool freezeSettled = settled (freezeAmt, c20 * (freezeTarget - freezeAmt));
        const bool mixSettled = settled (wetS, c20 * (wetTarget - wetS)) && settled (dryS, c20 * (dryTarget - dryS))
                                && settled (widthS, c20 * (widthTarget - widthS));
        bool linesSettled = true;
        for (int i = 0; i < numLines; ++i)
            linesSettled = linesSettled && settled (lenV[i], std::min (0.05f, std::max (-0.05f, 0.0005f * (targetV[i] - lenV[i]))));


        // What follows a sample's reads y: the damping, the loop gains, the late outputs, the matrix and
        // the injection; what the lines take goes to written.
        float wideL[chunkLength], wideR[chunkLength];
        const auto afterReads = [&] (int n, float freeze, const Lines& y, Lines& written) __attribute__ ((always_inline))
        {
            // 6. Early reflections.
            earlyLow[0] += (earlySumL[n] - earlyLow[0]) * dampAlpha;
            earlyLow[1] += (earlySumR[n] - earlyLow[1]) * dampAlpha;
            const float eL = earlyLow[0] * earlyLevel;
            const float eR = earlyLow[1] * earlyLevel;

            const float lineAlpha = dampCoef * freeze + dampAlpha;
            lowV += (y - lowV) * lineAlpha;
            Lines dV = ((frozenLoopGain - gainV) * freeze + gainV) * lowV;

            // 10. Late outputs.
            // (d0 - d2 + d4 - d6, d1 - d3 + d5 - d7), added in that order, in the two lowest lanes.
            const Points lower = __builtin_shufflevector (dV, dV, 0, 1, 2, 3);
            const Points upper = __builtin_shufflevector (dV, dV, 4, 5, 6, 7);
            const Points late = ((lower - __builtin_shufflevector (lower, lower, 2, 3, 0, 1)) + upper
                                 - __builtin_shufflevector (upper, upper, 2, 3, 0, 1))
                                * lateGain;

            // 11. Feedback matrix (unnormalised fast Walsh-Hadamard transform, strides 1, 2, 4: the sum
            // in the lower lane of each pair, the lower minus the upper in the upper one).
            Lines other = __builtin_shufflevector (dV, dV, 1, 0, 3, 2, 5, 4, 7, 6);
            dV = __builtin_shufflevector (dV + other, other - dV, 0, 9, 2, 11, 4, 13, 6, 15);
            other = __builtin_shufflevector (dV, dV, 2, 3, 0, 1, 6, 7, 4, 5);
            dV = __builtin_shufflevector (dV + other, other - dV, 0, 1, 10, 11, 4, 5, 14, 15);
            other = __builtin_shufflevector (dV, dV, 4, 5, 6, 7, 0, 1, 2, 3);
            dV = __builtin_shufflevector (dV + other, other - dV, 0, 1, 2, 3, 12, 13, 14, 15);

            // 5. Pre-delay, 7. diffusion and 8. bloom, from the chunk's pass above, injected.
            const float injection = 0.5f * diffused[n];

            // 12. The reverb's two sides, before the stereo width.
            wideL[n] = late[0] + eL;
            wideR[n] = late[1] + eR;
            written = signsV * injection + matrixScale * dV;
        };

        // The network in groups of eight samples. The modulation runs through a group first (smoothing,
        // rotation, read positions), then the reads: every line is far longer than a group, so where
        // each line's read position steps by one sample per sample inside the group, does not wrap and
        // stays behind the group's first write, a line's reads for the eight samples are four
        // contiguous loads along time, and the group's writes to it one contiguous store. Elsewhere
        // (a floor step inside the group, a wrap, a short last group) each sample reads and writes in
        // turn. Either way every sample's arithmetic is the same.
        for (int n0 = 0; n0 < count; n0 += 8)
        {
            const int m = std::min (8, count - n0);
            float freezeAt[8];
            LineInts kAt[8];
            Lines tAt[8];
            LineInts writeAt = writeV;
            for (int j = 0; j < m; ++j)
            {
                // 1. Smoothing.
                if (! freezeSettled)
                    freezeAmt += c20 * (freezeTarget - freezeAmt);
                freezeAt[j] = freezeAmt;
                if (! linesSettled)
                {
                    // std::min (0.05, std::max (-0.05, step)) lane by lane.
                    Lines step = 0.0005f * (targetV - lenV);
                    step = -0.05f < step ? step : stepLow;
                    step = step < 0.05f ? step : stepHigh;
                    lenV += step;
                }

                // 9. Network read positions.
                const Lines sPrev = sinV, cPrev = cosV;
                sinV = csV * sPrev + snV * cPrev;
                cosV = csV * cPrev - snV * sPrev;
                Lines delay = lenV + sinV * depth;
                delay = delay < 4.0f ? minDelay : delay;
                const Lines position = __builtin_convertvector (writeAt, Lines) - delay;
                // floor: truncation, one down where that rounded up.
                LineInts k = __builtin_convertvector (position, LineInts);
                k += (LineInts) (__builtin_convertvector (k, Lines) > position);
                kAt[j] = k;
                tAt[j] = position - __builtin_convertvector (k, Lines);
                writeAt = (writeAt + 1) & maskV;
            }

            bool alongTime = m == 8;
            if (alongTime)
            {
                // Sample j reads the points k0 + j - 1 .. k0 + j + 2 (k0 is negative where the read lies
                // before the ring's start); the group writes writeV .. writeV + 7.
                const LineInts k0 = kAt[0];
                LineInts off = (((k0 - 1) & maskV) > maskV - 10) | (k0 + 9 >= writeV) | (k0 + maskV <= writeV + 7)
                               | (writeV > maskV - 7);
#pragma GCC unroll 8
                for (int j = 1; j < 8; ++j)
                    off |= kAt[j] != k0 + j;
                alongTime = ! anyLane (off);
            }

            if (alongTime)
            {
                Lines tLine[numLines], yLine[numLines], y[8], low[8], lowLine[numLines];
                transpose8 (tAt, tLine);
#pragma GCC unroll 8
                for (int i = 0; i < numLines; ++i)
                {
                    const float* from = lineData[i] + ((kAt[0][i] - 1) & lineMask[i]);
                    Lines y0, y1, y2, y3;
                    std::memcpy (&y0, from, sizeof (y0));
                    std::memcpy (&y1, from + 1, sizeof (y1));
                    std::memcpy (&y2, from + 2, sizeof (y2));
                    std::memcpy (&y3, from + 3, sizeof (y3));
                    cubic (y0, y1, y2, y3, tLine[i], yLine[i]);
                }
                transpose8 (yLine, y);

                // The recursions sample by sample: the lines' damping and the early reflections' one.
                float eL[8], eR[8];
                for (int j = 0; j < 8; ++j)
                {
                    earlyLow[0] += (earlySumL[n0 + j] - earlyLow[0]) * dampAlpha;
                    earlyLow[1] += (earlySumR[n0 + j] - earlyLow[1]) * dampAlpha;
                    eL[j] = earlyLow[0] * earlyLevel;
                    eR[j] = earlyLow[1] * earlyLevel;
                    const float lineAlpha = dampCoef * freezeAt[j] + dampAlpha;
                    lowV += (y[j] - lowV) * lineAlpha;
                    low[j] = lowV;
                }

                // The rest along time, line by line: the loop gains, the late outputs, the matrix (as in
                // afterReads, with the lines' vectors in place of lanes) and the injection.
                transpose8 (low, lowLine);
                Lines freeze, injection, earlyL, earlyR;
                std::memcpy (&freeze, freezeAt, sizeof (freeze));
                std::memcpy (&injection, diffused + n0, sizeof (injection));
                std::memcpy (&earlyL, eL, sizeof (earlyL));
                std::memcpy (&earlyR, eR, sizeof (earlyR));
                injection = 0.5f * injection;
                Lines d[numLines];
#pragma GCC unroll 8
                for (int i = 0; i < numLines; ++i)
                    d[i] = (frozenGainStep[i] * freeze + lineGain[i]) * lowLine[i];
                const Lines sideL = (((d[0] - d[2]) + d[4]) - d[6]) * lateGain + earlyL;
                const Lines sideR = (((d[1] - d[3]) + d[5]) - d[7]) * lateGain + earlyR;
                std::memcpy (wideL + n0, &sideL, sizeof (sideL));
                std::memcpy (wideR + n0, &sideR, sizeof (sideR));
                const auto butterfly = [] (Lines& p, Lines& q) __attribute__ ((always_inline))
                {
                    const Lines sum = p + q;
                    q = p - q;
                    p = sum;
                };
                butterfly (d[0], d[1]);
                butterfly (d[2], d[3]);
                butterfly (d[4], d[5]);
                butterfly (d[6], d[7]);
                butterfly (d[0], d[2]);
                butterfly (d[1], d[3]);
                butterfly (d[4], d[6]);
                butterfly (d[5], d[7]);
                butterfly (d[0], d[4]);
                butterfly (d[1], d[5]);
                butterfly (d[2], d[6]);
                butterfly (d[3], d[7]);
#pragma GCC unroll 8
                for (int i = 0; i < numLines; ++i)
                {
                    const Lines out = injectionSigns[i] * injection + matrixScale * d[i];
                    std::memcpy (lineData[i] + writeV[i], &out, sizeof (out));
                }
                writeV = (writeV + 8) & maskV;
                continue;
            }

            for (int j = 0; j < m; ++j)
            {
                const LineInts first = (kAt[j] - 1) & maskV;
                const LineInts wrapping = first > maskV - 3;

                // Each line's four points in one load where none of them wraps (nearly always), turned
                // into four vectors of the lines' first, second, third and fourth points.
                Points row[numLines];
                if (! anyLane (wrapping))
                {
#pragma GCC unroll 8
                    for (int i = 0; i < numLines; ++i)
                        std::memcpy (&row[i], lineData[i] + first[i], sizeof (Points));
                }
                else
                {
                    for (int i = 0; i < numLines; ++i)
                    {
                        const float* data = lineData[i];
                        const int mask = lineMask[i], f = first[i];
                        row[i] = Points { data[f], data[(f + 1) & mask], data[(f + 2) & mask], data[(f + 3) & mask] };
                    }
                }
                const Lines r0 = __builtin_shufflevector (row[0], row[4], 0, 1, 2, 3, 4, 5, 6, 7);
                const Lines r1 = __builtin_shufflevector (row[1], row[5], 0, 1, 2, 3, 4, 5, 6, 7);
                const Lines r2 = __builtin_shufflevector (row[2], row[6], 0, 1, 2, 3, 4, 5, 6, 7);
                const Lines r3 = __builtin_shufflevector (row[3], row[7], 0, 1, 2, 3, 4, 5, 6, 7);
                const Lines lo01 = __builtin_shufflevector (r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
                const Lines hi01 = __builtin_shufflevector (r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
                const Lines lo23 = __builtin_shufflevector (r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
                const Lines hi23 = __builtin_shufflevector (r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
                const Lines y0 = __builtin_shufflevector (lo01, lo23, 0, 1, 8, 9, 4, 5, 12, 13);
                const Lines y1 = __builtin_shufflevector (lo01, lo23, 2, 3, 10, 11, 6, 7, 14, 15);
                const Lines y2 = __builtin_shufflevector (hi01, hi23, 0, 1, 8, 9, 4, 5, 12, 13);
                const Lines y3 = __builtin_shufflevector (hi01, hi23, 2, 3, 10, 11, 6, 7, 14, 15);

                Lines y, dV;
                cubic (y0, y1, y2, y3, tAt[j], y);
                afterReads (n0 + j, freezeAt[j], y, dV);
#pragma GCC unroll 8
                for (int i = 0; i < numLines; ++i)
                    lineData[i][writeV[i]] = dV[i];
                writeV = (writeV + 1) & maskV;
            }
        }

        // 12. Stereo width and 14. the mix, after the network's pass through the chunk.
        int n = 0;
        if (mixSettled)
        {
            // The same arithmetic four samples at a time.
            using Floats = float __attribute__ ((vector_size (16)));
            using Ints = int __attribute__ ((vector_size (16)));
            const auto magnitude = [] (Floats x) noexcept { return (Floats) ((Ints) x & 0x7fffffff); };
            const auto larger = [] (Floats p, Floats q) noexcept { return p < q ? q : p; };
            const auto finiteOrZero = [] (Floats x) noexcept
            { return ((Ints) x & 0x7f800000) == 0x7f800000 ? Floats {} : x; };
            Floats peak = { revPeak, revPeak, revPeak, revPeak };
            for (; n + 4 <= count; n += 4)
            {
                Floats L, R, wL, wR, duck;
                std::memcpy (&L, chunkLeft + n, sizeof (L));
                std::memcpy (&R, chunkRight + n, sizeof (R));
                std::memcpy (&wL, wideL + n, sizeof (wL));
                std::memcpy (&wR, wideR + n, sizeof (wR));
                std::memcpy (&duck, duckAt + n, sizeof (duck));
                L = finiteOrZero (L);
                R = finiteOrZero (R);
                const Floats mid = 0.5f * (wL + wR);
                const Floats side = 0.5f * (wL - wR) * widthS;
                const Floats outL = mid + side, outR = mid - side;
                peak = larger (peak, larger (magnitude (outL), magnitude (outR)) * wetS);
                const Floats yL = dryS * L + wetS * duck * outL;
                const Floats yR = dryS * R + wetS * duck * outR;
                if (C == 2)
                {
                    std::memcpy (chunkLeft + n, &yL, sizeof (yL));
                    std::memcpy (chunkRight + n, &yR, sizeof (yR));
                }
                else
                {
                    const Floats y = 0.5f * (yL + yR);
                    std::memcpy (chunkLeft + n, &y, sizeof (y));
                }
            }
            for (int l = 0; l < 4; ++l)
                revPeak = std::max (revPeak, peak[l]);
        }
        for (; n < count; ++n)
        {
            if (! mixSettled)
            {
                wetS += c20 * (wetTarget - wetS);
                dryS += c20 * (dryTarget - dryS);
                widthS += c20 * (widthTarget - widthS);
            }
            float L = chunkLeft[n];
            float R = chunkRight[n];
            if (! std::isfinite (L))
                L = 0.0f;
            if (! std::isfinite (R))
                R = 0.0f;

            const float mid = 0.5f * (wideL[n] + wideR[n]);
            const float side = 0.5f * (wideL[n] - wideR[n]) * widthS;
            const float outL = mid + side, outR = mid - side;

            revPeak = std::max (revPeak, std::max (std::abs (outL), std::abs (outR)) * wetS);
            const float yL = dryS * L + wetS * duckAt[n] * outL;
            const float yR = dryS * R + wetS * duckAt[n] * outR;
            if (C == 2)
            {
                chunkLeft[n] = yL;
                chunkRight[n] = yR;
            }
            else
            {
                chunkLeft[n] = 0.5f * (yL + yR);
            }
        }
    }

    StateVariableFilter* const owners[4] = { &lowCutFilter, &dampFilter, &eq400Filter, &eq5500Filter };
    for (int i = 0; i < 4; ++i)
    {
        owners[i]->s1 = filters[i].s1;
        owners[i]->s2 = filters[i].s2;
    }

    for (int i = 0; i < numLines; ++i)
    {
        sinL[i] = sinV[i];
        cosL[i] = cosV[i];
        lenL[i] = lenV[i];
        lowL[i] = lowV[i];
        lineWrite[i] = writeV[i];
    }

    for (int i = 0; i < numLines; ++i)
    {
        const auto k = (size_t) i;
        const float f = 1.5f - 0.5f * (sinL[i] * sinL[i] + cosL[i] * cosL[i]);
        lfoSin[k] = sinL[i] * f;
        lfoCos[k] = cosL[i] * f;
        lineLen[k] = lenL[i];
        lineLow[k] = lowL[i];
        lines[k].writeIndex = lineWrite[i];
    }

    // The detector's level is monotonic in the envelope, so the block's loudest level is that of its peak.
    levelMaxDb = std::max (levelMaxDb, maxEnv > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (maxEnv)) : -100.0f);

    raiseAtomicMax (inputPeakHold, inPeak);
    raiseAtomicMax (reverbPeakHold, revPeak);
    duckGainDb.store (duckGain > 0.0f ? std::max (-60.0f, 20.0f * std::log10 (duckGain)) : -60.0f);
    inputLevelDb.store (levelMaxDb);
    inPeak = 0.0f;
    revPeak = 0.0f;
    levelMaxDb = -100.0f;
}
} // namespace mod_nebra
