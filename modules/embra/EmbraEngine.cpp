#include "modules/embra/EmbraEngine.h"
#include "dsp/NonFinite.h"

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && defined(__GLIBC__)
 #define VYR_EMBRA_AVX2 1
 #include <immintrin.h>
// glibc's eight-lane expf (libmvec, linked for dsp/VectorMath), the one vector_math::exp calls with AVX2.
extern "C" __m256 _ZGVdN8v_expf (__m256) noexcept;
#endif

namespace mod_embra
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }

    // tanh by one exponential: the library's tanhf goes through expm1f and costs several times more
    // at four times the rate. Saturates to exactly +-1; near 0 its absolute error stays below 1e-7.
    float tanhOf (float u) noexcept { return 1.0f - 2.0f / (std::exp (2.0f * u) + 1.0f); }

    // The warmth curve's steps that need no recursion, four samples at a time: the same operations
    // in the same order as one at a time, so the same results.
    typedef float Four __attribute__ ((vector_size (16)));

    Four load (const float* p) noexcept
    {
        Four v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    void store (float* p, Four v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    /** e = 2 (k x + beta), the argument of tanhOf's exponential. */
    void curveArguments (const float* x, float k, float beta, float* e, int count) noexcept
    {
        int m = 0;
        for (; m + 4 <= count; m += 4)
            store (e + m, 2.0f * (k * load (x + m) + beta));
        for (; m < count; ++m)
            e[m] = 2.0f * (k * x[m] + beta);
    }

    typedef int FourInts __attribute__ ((vector_size (16)));

    Four splat (float v) noexcept { return Four { v, v, v, v }; }

    /** The largest magnitude in x, from start (max is exact, so the order does not matter). */
    float peakOf (const float* x, int count, float start) noexcept
    {
        Four peak = splat (start);
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const Four v = (Four) ((FourInts) load (x + i) & 0x7fffffff);
            peak = v > peak ? v : peak;
        }
        float result = std::max (std::max (peak[0], peak[1]), std::max (peak[2], peak[3]));
        for (; i < count; ++i)
            result = std::max (result, std::abs (x[i]));
        return result;
    }

    /** x shifted up by one lane (two for shiftTwo), zeros coming in. */
    Four shiftOne (Four x) noexcept { return __builtin_shuffle (x, splat (0.0f), FourInts { 4, 0, 1, 2 }); }
    Four shiftTwo (Four x) noexcept { return __builtin_shuffle (x, splat (0.0f), FourInts { 4, 5, 0, 1 }); }

    /** The DC blocker (OnePole at cutoff G: s' = s + 2 G (f - s), low = s + G (f - s)) four samples at
        a time. With d_k = f_k - s (s the state before the four) and a = 1 - 2 G, the running sums
        p_k = d_k + a p_(k-1) come from two shifted steps; the state before sample k is then
        s + 2 G p_(k-1), so f_k - low_k = (1 - G) (d_k - 2 G p_(k-1)). Every term that meets s is a
        small fraction of f - s, so the rounding stays at the level of one sample's step. */
    struct DcBlockFour
    {
        float a = 1.0f, aa = 1.0f, b = 0.0f, keep = 1.0f;

        explicit DcBlockFour (float G) noexcept
        {
            const double bd = 2.0 * (double) G, ad = 1.0 - bd;
            a = (float) ad;
            aa = (float) (ad * ad);
            b = (float) bd;
            keep = 1.0f - G;
        }

        /** f - low for f[0..3]; advances the state s by four samples. */
        Four highPass (const Four f, float& s) const noexcept
        {
            const Four d = f - s;
            Four p = d + a * shiftOne (d);
            p += aa * shiftTwo (p);
            s += b * p[3];
            return (d - b * shiftOne (p)) * keep;
        }

        /** x[0..3] += f - low for f[0..3]; advances the state s by four samples. */
        void run (const Four f, float* x, float& s) const noexcept { store (x, load (x) + highPass (f, s)); }
    };

#if VYR_EMBRA_AVX2
    bool hasAvx2() noexcept
    {
        static const bool avx2 = []
        {
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
        }();
        return avx2;
    }

    /** shiftOne and shiftTwo in each half of eight lanes. */
    __attribute__ ((target ("avx2"))) inline __m256 shiftOneInHalves (__m256 v) noexcept
    {
        return _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (v), 4));
    }

    __attribute__ ((target ("avx2"))) inline __m256 shiftTwoInHalves (__m256 v) noexcept
    {
        return _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (v), 8));
    }

    /** The DC blocker's constants for eight samples at a time, linear in the state s before them:
        with pf_k the running sums of f alone (pf_k = f_k + a pf_(k-1) from 0) and c_k = 1 + a + ..
        + a^k, the sums of d = f - s are p_k = pf_k - s c_k, so f_k - low_k = keep (f_k - b pf_(k-1))
        - s e_k with e_k = keep (1 - b c_(k-1)), and the state after the eight is s + b (pf_7 - s c_7).
        The state's step stays a small fraction of pf - s c, and only two operations wait for s. */
    struct DcBlockEight
    {
        float a, aa, b, keep, c3, c7;
        float power[4]; ///< a^1 .. a^4, carrying the first four's sum into the second four
        float eLow[4], eHigh[4];

        explicit DcBlockEight (const DcBlockFour& dc, float G) noexcept
            : a (dc.a), aa (dc.aa), b (dc.b), keep (dc.keep)
        {
            const double bd = 2.0 * (double) G, ad = 1.0 - bd, keepd = 1.0 - (double) G;
            double c[8], ak = 1.0, sum = 0.0;
            for (int k = 0; k < 8; ++k)
            {
                sum += ak;
                c[k] = sum;
                if (k < 4)
                    power[k] = (float) (ak * ad);
                ak *= ad;
            }
            for (int k = 0; k < 8; ++k)
                (k < 4 ? eLow[k] : eHigh[k - 4]) = (float) (keepd * (1.0 - bd * (k > 0 ? c[k - 1] : 0.0)));
            c3 = (float) c[3];
            c7 = (float) c[7];
        }
    };

    __attribute__ ((target ("avx2"))) inline __m256 load2 (const float* p0, const float* p1) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (p0)), _mm_loadu_ps (p1), 1);
    }

    __attribute__ ((target ("avx2"))) inline void store2 (float* p0, float* p1, __m256 v) noexcept
    {
        _mm_storeu_ps (p0, _mm256_castps256_ps128 (v));
        _mm_storeu_ps (p1, _mm256_extractf128_ps (v, 1));
    }

    /** Running sums of f with pole a within each half of eight lanes, from 0 (aa = a a). */
    __attribute__ ((target ("avx2"))) inline __m256 runningSumsInHalves (__m256 f, __m256 a, __m256 aa) noexcept
    {
        const __m256 p = _mm256_add_ps (f, _mm256_mul_ps (a, shiftOneInHalves (f)));
        return _mm256_add_ps (p, _mm256_mul_ps (aa, shiftTwoInHalves (p)));
    }

    /** The curve's offset from x (with saturate; else 0, the blockers only decaying), its exponential
        through the library's eight-lane call, as curveArguments and vector_math::exp take it, for four
        samples of each channel in the halves of eight lanes. */
    __attribute__ ((target ("avx2"))) inline __m256 warmOffsetAvx2 (__m256 x, bool saturate, __m256 kv, __m256 betav, __m256 tbv,
                                                                    __m256 scalev) noexcept
    {
        if (! saturate)
            return _mm256_setzero_ps();
        const __m256 one = _mm256_set1_ps (1.0f), two = _mm256_set1_ps (2.0f);
        const __m256 e = _ZGVdN8v_expf (_mm256_mul_ps (two, _mm256_add_ps (_mm256_mul_ps (kv, x), betav)));
        const __m256 curve = _mm256_sub_ps (_mm256_sub_ps (one, _mm256_div_ps (two, _mm256_add_ps (e, one))), tbv);
        return _mm256_sub_ps (_mm256_mul_ps (curve, scalev), x);
    }

    /** Both channels' warmth in one pass, four samples of each in the halves of eight lanes: the
        curve's offset, then the DC blocker, eight samples of each channel a step by DcBlockEight's
        form (a last four by DcBlockFour's). */
    __attribute__ ((target ("avx2"))) void warmPairAvx2 (float* x0, float* x1, int M, bool saturate, float k, float beta, float tb,
                                                         float scale, const DcBlockFour& dc, float G, float& s0, float& s1) noexcept
    {
        const __m256 kv = _mm256_set1_ps (k), betav = _mm256_set1_ps (beta), tbv = _mm256_set1_ps (tb), scalev = _mm256_set1_ps (scale);
        const __m256 a = _mm256_set1_ps (dc.a), aa = _mm256_set1_ps (dc.aa), b = _mm256_set1_ps (dc.b), keep = _mm256_set1_ps (dc.keep);
        const DcBlockEight eight (dc, G);
        const __m256 power = _mm256_broadcast_ps ((const __m128*) eight.power);
        const __m256 eLow = _mm256_broadcast_ps ((const __m128*) eight.eLow), eHigh = _mm256_broadcast_ps ((const __m128*) eight.eHigh);
        const __m256 c3 = _mm256_set1_ps (eight.c3), c7 = _mm256_set1_ps (eight.c7);
        __m256 s = _mm256_setr_ps (s0, s0, s0, s0, s1, s1, s1, s1);
        int m = 0;
        for (; m + 8 <= M; m += 8)
        {
            const __m256 xa = load2 (x0 + m, x1 + m), xb = load2 (x0 + m + 4, x1 + m + 4);
            const __m256 fa = warmOffsetAvx2 (xa, saturate, kv, betav, tbv, scalev);
            const __m256 fb = warmOffsetAvx2 (xb, saturate, kv, betav, tbv, scalev);
            const __m256 pa = runningSumsInHalves (fa, a, aa);
            const __m256 lastA = _mm256_permute_ps (pa, 0xff);
            const __m256 pb = _mm256_add_ps (runningSumsInHalves (fb, a, aa), _mm256_mul_ps (power, lastA));
            // pf_(k-1) for each lane: the first four's shifted in, the second four's carrying pf_3.
            const __m256 pbBefore = _mm256_blend_ps (shiftOneInHalves (pb), lastA, 0x11);
            const __m256 ua = _mm256_mul_ps (keep, _mm256_sub_ps (fa, _mm256_mul_ps (b, shiftOneInHalves (pa))));
            const __m256 ub = _mm256_mul_ps (keep, _mm256_sub_ps (fb, _mm256_mul_ps (b, pbBefore)));
            store2 (x0 + m, x1 + m, _mm256_add_ps (xa, _mm256_sub_ps (ua, _mm256_mul_ps (s, eLow))));
            store2 (x0 + m + 4, x1 + m + 4, _mm256_add_ps (xb, _mm256_sub_ps (ub, _mm256_mul_ps (s, eHigh))));
            s = _mm256_add_ps (s, _mm256_mul_ps (b, _mm256_sub_ps (_mm256_permute_ps (pb, 0xff), _mm256_mul_ps (s, c7))));
        }
        if (m < M)
        {
            const __m256 xa = load2 (x0 + m, x1 + m);
            const __m256 fa = warmOffsetAvx2 (xa, saturate, kv, betav, tbv, scalev);
            const __m256 pa = runningSumsInHalves (fa, a, aa);
            const __m256 ua = _mm256_mul_ps (keep, _mm256_sub_ps (fa, _mm256_mul_ps (b, shiftOneInHalves (pa))));
            store2 (x0 + m, x1 + m, _mm256_add_ps (xa, _mm256_sub_ps (ua, _mm256_mul_ps (s, eLow))));
            s = _mm256_add_ps (s, _mm256_mul_ps (b, _mm256_sub_ps (_mm256_permute_ps (pa, 0xff), _mm256_mul_ps (s, c3))));
        }
        s0 = _mm256_cvtss_f32 (s);
        s1 = _mm256_cvtss_f32 (_mm256_permute2f128_ps (s, s, 1));
    }
#endif

    // Two channels in the lanes of one small vector: each lane does what the scalar code does.
    typedef float Pair __attribute__ ((vector_size (8)));

    /** SvfHighPass::process on both lanes, the states in s1 and s2. */
    Pair highPassPair (const SvfHighPass& f, Pair& s1, Pair& s2, Pair x) noexcept
    {
        const Pair t = x - s2;
        const Pair band = f.a1 * s1 + f.a2 * t;
        const Pair low = s2 + f.a2 * s1 + f.a3 * t;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        return x - f.k * band - low;
    }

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

void HighPassCascadeEight::build (const SvfHighPass& input, const SvfHighPass& detectorFilter) noexcept
{
    const auto step = [] (const SvfHighPass& f, double& s1, double& s2, double x)
    {
        const double t = x - s2;
        const double band = (double) f.a1 * s1 + (double) f.a2 * t;
        const double low = s2 + (double) f.a2 * s1 + (double) f.a3 * t;
        s1 = 2.0 * band - s1;
        s2 = 2.0 * low - s2;
        return x - (double) f.k * band - low;
    };
    for (int j = 0; j < 12; ++j)
    {
        double x[8] = {}, s[4] = {};
        if (j < 8)
            x[j] = 1.0;
        else
            s[j - 8] = 1.0;
        for (int i = 0; i < 8; ++i)
        {
            const double y = step (input, s[0], s[1], x[i]);
            if (j < 10)
                high[j][i] = (float) y;
            detector[j][i] = (float) step (detectorFilter, s[2], s[3], y);
        }
        for (int k = 0; k < 4; ++k)
            next[j][k] = (float) s[k];
    }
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

    oversampler = std::make_unique<vyr_dsp::HalfBandOversampler>();
    oversampler->prepare (numChannels, maxBlockSize);

    if (workBuffer.getNumChannels() != 2 || workBuffer.getNumSamples() != maxBlockSize)
        workBuffer.setSize (2, maxBlockSize);
    workBuffer.clear();
    levelBuffer.assign ((size_t) maxBlockSize, 0.0f);
    curveBuffer.assign ((size_t) (2 * vyr_dsp::HalfBandOversampler::factor * maxBlockSize), 0.0f);

    const double fs = sampleRate;
    for (int c = 0; c < 2; ++c)
    {
        inputHpf[c].setCutoff (std::min (0.45 * fs, 80.0), fs);
        detectorHpf[c].setCutoff (std::min (0.45 * fs, 60.0), fs);
        tiltLow[c].setCutoff (1400.0, fs);
        tiltHigh[c].setCutoff (1400.0, fs);
        dcBlock[c].setCutoff (8.0, 4.0 * fs);
    }
    cascade.build (inputHpf[0], detectorHpf[0]);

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
    const int N = std::min (numSamples, maxBlockSize);
    if (channels == nullptr || n < 1 || N < 1 || oversampler == nullptr)
        return;
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channels, n, N);

    // Base rate: high-pass, gain computer, makeup, mix and tilt into the work buffer.
    const auto& cc = CharacterConstants::of (character);
    const auto fs = (float) sampleRate;
    const auto coeff = [fs] (float seconds) { return 1.0f - std::exp (-1.0f / (fs * seconds)); };
    const float fastAttack = coeff (cc.fastAttack), fastRelease = coeff (cc.fastRelease);
    const float slowAttack = coeff (cc.slowAttack), slowRelease = coeff (cc.slowRelease);
    const float detectorRelease = coeff (cc.detectorRelease), peakAttack = coeff (0.0008f);
    const float threshold = -42.0f * press;
    const float knee = cc.kneeDb, halfKnee = 0.5f * cc.kneeDb, slope = 1.0f - 1.0f / cc.ratio;

    float* const work[2] = { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };
    float* const levels = levelBuffer.data();
    float inPeak = blockInPeak, reduction = blockReduction;

    // The recursions run sample by sample; the logarithm and the power between them run over the
    // whole block at once. Below 1e-30 (and for 0) the level is the floor of -120 dB either way.
    // The envelope in a local, so that it stays in a register between the stores to levels.
    float env = envelope;
    const auto follow = [&env, detectorRelease, levels] (int i, float d)
    {
        // d where it is above the envelope, else the release step, which then lies between d and
        // the envelope: so the larger of the two, without a branch.
        env = std::max (d, env + (d - env) * detectorRelease);
        levels[i] = std::max (1.0e-30f, env);
    };
    if (n == 2 && hpfOn)
    {
        // Both filters of each channel eight samples a step by the cascade's map (the leftover
        // samples one at a time), the detector's input into levels; then the envelope over them.
        inPeak = peakOf (channels[0], N, inPeak);
        inPeak = peakOf (channels[1], N, inPeak);
        const int blocked = N - N % 8;
        const auto& map = cascade;
        for (int c = 0; c < 2; ++c)
        {
            const float* const in = channels[c];
            float* const out = work[c];
            Four states = { inputHpf[c].ic1eq, inputHpf[c].ic2eq, detectorHpf[c].ic1eq, detectorHpf[c].ic2eq };
            for (int b = 0; b < blocked; b += 8)
            {
                Four highLow = splat (0.0f), highHigh = highLow, detLow = highLow, detHigh = highLow, next = highLow;
                // Unrolled, so that the skipped terms (no effect before the input) cost nothing.
#pragma GCC unroll 12
                for (int j = 0; j < 12; ++j)
                {
                    const float u = j < 8 ? in[b + j] : states[j - 8];
                    if (j < 4 || j >= 8)
                        detLow += u * load (map.detector[j]);
                    detHigh += u * load (map.detector[j] + 4);
                    next += u * load (map.next[j]);
                    if (j < 10)
                    {
                        if (j < 4 || j >= 8)
                            highLow += u * load (map.high[j]);
                        highHigh += u * load (map.high[j] + 4);
                    }
                }
                states = next;
                store (out + b, highLow);
                store (out + b + 4, highHigh);
                const Four magLow = (Four) ((FourInts) detLow & 0x7fffffff), magHigh = (Four) ((FourInts) detHigh & 0x7fffffff);
                if (c == 0)
                {
                    store (levels + b, magLow);
                    store (levels + b + 4, magHigh);
                }
                else
                {
                    const Four l0 = load (levels + b), l1 = load (levels + b + 4);
                    store (levels + b, magLow > l0 ? magLow : l0);
                    store (levels + b + 4, magHigh > l1 ? magHigh : l1);
                }
            }
            inputHpf[c].ic1eq = states[0];
            inputHpf[c].ic2eq = states[1];
            detectorHpf[c].ic1eq = states[2];
            detectorHpf[c].ic2eq = states[3];
            for (int i = blocked; i < N; ++i)
            {
                out[i] = inputHpf[c].process (in[i]);
                const float d = std::abs (detectorHpf[c].process (out[i]));
                levels[i] = c == 0 ? d : std::max (levels[i], d);
            }
        }
        for (int i = 0; i < N; ++i)
            follow (i, std::max (0.0f, levels[i]));
    }
    else if (n == 2)
    {
        // Without the high-pass, both detector filters side by side in one pair of lanes.
        inPeak = peakOf (channels[0], N, inPeak);
        inPeak = peakOf (channels[1], N, inPeak);
        Pair detector1 = { detectorHpf[0].ic1eq, detectorHpf[1].ic1eq }, detector2 = { detectorHpf[0].ic2eq, detectorHpf[1].ic2eq };
        const auto& dp = detectorHpf[0];
        for (int i = 0; i < N; ++i)
        {
            const Pair x = { channels[0][i], channels[1][i] };
            work[0][i] = x[0];
            work[1][i] = x[1];
            const Pair y = highPassPair (dp, detector1, detector2, x);
            follow (i, std::max (std::max (0.0f, std::abs (y[0])), std::abs (y[1])));
        }
        for (int c = 0; c < 2; ++c)
        {
            detectorHpf[c].ic1eq = detector1[c];
            detectorHpf[c].ic2eq = detector2[c];
        }
    }
    else
    {
        inPeak = peakOf (channels[0], N, inPeak);
        for (int i = 0; i < N; ++i)
        {
            float x = channels[0][i];
            if (hpfOn)
                x = inputHpf[0].process (x);
            work[0][i] = x;
            follow (i, std::max (0.0f, std::abs (detectorHpf[0].process (x))));
        }
    }
    envelope = env;
    vyr_dsp::vector_math::log10 (levels, N);

    // The curve over the block, four at a time (both branches, then the one that applies).
    const Four lowest = splat (-120.0f);
    const auto reductionOf = [&] (Four l)
    {
        const Four level = 20.0f * l > lowest ? 20.0f * l : lowest;
        const Four over = level - threshold;
        const Four soft = (over + halfKnee) * (over + halfKnee) * slope / (2.0f * knee);
        return over >= halfKnee ? over * slope : (over > -halfKnee ? soft : splat (0.0f));
    };
    int i = 0;
    for (; i + 4 <= N; i += 4)
        store (levels + i, reductionOf (load (levels + i)));
    if (i < N)
    {
        float tail[4] = {};
        std::copy (levels + i, levels + N, tail);
        store (tail, reductionOf (load (tail)));
        std::copy (tail, tail + (N - i), levels + i);
    }

    // The three followers in the lanes of one vector (the fourth lane idles at 0).
    Four followers = { grFast, grSlow, grPeakFollower, 0.0f };
    const Four attack = { fastAttack, slowAttack, peakAttack, 0.0f };
    const Four release = { fastRelease, slowRelease, fastRelease, 0.0f };
    const Four weights = { 1.0f, cc.slowWeight, cc.peakWeight, 0.0f };
    for (i = 0; i < N; ++i)
    {
        const Four gr = splat (levels[i]);
        followers += (gr - followers) * (gr > followers ? attack : release);
        const Four weighted = followers * weights;
        const float total = std::max (weighted[2], std::max (weighted[1], weighted[0]));
        reduction = std::max (reduction, total);
        levels[i] = -total * 0.05f;
    }
    grFast = followers[0];
    grSlow = followers[1];
    grPeakFollower = followers[2];
    vyr_dsp::vector_math::exp10 (levels, N);

    // Makeup and mix, y = x + w (x gain m - x): four at a time where their smoothing has settled
    // (where it returns its target), else sample by sample along the ramps.
    if (! makeupGain.isSmoothing() && ! mixAmount.isSmoothing())
    {
        const float m = makeupGain.getTargetValue(), w = mixAmount.getTargetValue();
        for (int c = 0; c < n; ++c)
        {
            float* const x = work[c];
            for (i = 0; i + 4 <= N; i += 4)
            {
                const Four v = load (x + i);
                store (x + i, v + w * (v * load (levels + i) * m - v));
            }
            for (; i < N; ++i)
                x[i] = x[i] + w * (x[i] * levels[i] * m - x[i]);
        }
    }
    else
        for (i = 0; i < N; ++i)
        {
            const float gain = levels[i];
            const float m = makeupGain.getNextValue();
            const float w = mixAmount.getNextValue();
            for (int c = 0; c < n; ++c)
                work[c][i] = work[c][i] + w * (work[c][i] * gain * m - work[c][i]);
        }

    // The tilt, y + low gain lp + high gain (y - lp), its one-pole four samples at a time by the DC
    // blocker's closed form (the same recursion at the tilt's cutoff), both channels in one loop.
    // Its two one-poles share cutoff, input and start, so they stay equal: one runs, and the other
    // takes its state at the end.
    {
        const DcBlockFour tilt (tiltLow[0].G);
        float states[2] = { tiltLow[0].s, tiltLow[1].s };
        const auto tilted = [this] (float y, float high) { return y + tiltLowGain * (y - high) + tiltHighGain * high; };
        for (i = 0; i + 4 <= N; i += 4)
            for (int c = 0; c < n; ++c)
            {
                const Four y = load (work[c] + i);
                const Four high = tilt.highPass (y, states[c]);
                store (work[c] + i, y + tiltLowGain * (y - high) + tiltHighGain * high);
            }
        for (; i < N; ++i)
            for (int c = 0; c < n; ++c)
            {
                OnePole one { tiltLow[0].G, states[c] };
                const float y = work[c][i];
                work[c][i] = tilted (y, y - one.process (y));
                states[c] = one.s;
            }
        for (int c = 0; c < n; ++c)
            tiltLow[c].s = states[c];
    }
    for (int c = 0; c < n; ++c)
        tiltHigh[c].s = tiltLow[c].s;

    runWarmth (n, N);

    // Output gain: every channel follows the same ramp.
    float outPeak = blockOutPeak;
    for (int c = 0; c < n; ++c)
    {
        float* const out = channels[c];
        if (outputGain.isSmoothing())
        {
            auto ramp = outputGain;
            for (i = 0; i < N; ++i)
                out[i] = ramp.getNextValue() * work[c][i];
        }
        else
        {
            const float gain = outputGain.getTargetValue();
            for (i = 0; i + 4 <= N; i += 4)
                store (out + i, gain * load (work[c] + i));
            for (; i < N; ++i)
                out[i] = gain * work[c][i];
        }
        outPeak = peakOf (out, N, outPeak);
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

    const float a = warmthAmount.getCurrentValue();
    warmthAmount.skip (N);
    const float b = warmthAmount.getCurrentValue();
    const int M = (int) up.getNumSamples();
    const float perSample = (b - a) / (float) M;

    // Where the warmth holds still, the blockers run four samples at a time (M is a multiple of four),
    // both channels in one loop: their recursions are independent, so each one's steps fill the
    // other's waits.
    float* const x0 = up.getChannelPointer (0);
    float* const x1 = n > 1 ? up.getChannelPointer (1) : nullptr;
    const DcBlockFour blocker (dcBlock[0].G);
    // The states in locals, so that they stay in registers between the stores to x.
    float s0 = dcBlock[0].s, s1 = dcBlock[1].s;
#if VYR_EMBRA_AVX2
    if (n > 1 && (a == b || (a <= 0.0005f && b <= 0.0005f)) && hasAvx2())
    {
        const bool saturate = ! (a <= 0.0005f && b <= 0.0005f);
        const float k = 1.6f * a, beta = 0.25f * a, tb = tanhOf (beta);
        warmPairAvx2 (x0, x1, M, saturate, k, beta, tb, 1.0f / (k * (1.0f - tb * tb)), blocker, dcBlock[0].G, s0, s1);
    }
    else
#endif
    if (a <= 0.0005f && b <= 0.0005f)
    {
        // No saturation, but the blockers keep running and their states decay.
        const Four zero = splat (0.0f);
        for (int m = 0; m < M; m += 4)
        {
            blocker.run (zero, x0 + m, s0);
            if (n > 1)
                blocker.run (zero, x1 + m, s1);
        }
    }
    else if (a == b)
    {
        // tanhOf, its exponentials over the whole block at once; then the curve's offset from x,
        // (tanhOf (k x + beta) - tb) scale - x, goes through the blocker into x.
        const float k = 1.6f * a, beta = 0.25f * a, tb = tanhOf (beta);
        const float scale = 1.0f / (k * (1.0f - tb * tb));
        float* const f0 = curveBuffer.data();
        float* const f1 = f0 + M;
        for (int c = 0; c < n; ++c)
        {
            float* const x = c == 0 ? x0 : x1;
            float* const e = c == 0 ? f0 : f1;
            curveArguments (x, k, beta, e, M);
            vyr_dsp::vector_math::exp (e, M);
        }
        const auto offset = [tb, scale] (const float* e, const float* x)
        { return (1.0f - 2.0f / (load (e) + 1.0f) - tb) * scale - load (x); };
        for (int m = 0; m < M; m += 4)
        {
            blocker.run (offset (f0 + m, x0 + m), x0 + m, s0);
            if (n > 1)
                blocker.run (offset (f1 + m, x1 + m), x1 + m, s1);
        }
    }
    else
        for (int c = 0; c < n; ++c)
        {
            float* const x = up.getChannelPointer ((size_t) c);
            float& state = c == 0 ? s0 : s1;
            OnePole dc { dcBlock[c].G, state };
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
            state = dc.s;
        }
    dcBlock[0].s = s0;
    dcBlock[1].s = s1;

    oversampler->processSamplesDown (block);
}
} // namespace mod_embra
