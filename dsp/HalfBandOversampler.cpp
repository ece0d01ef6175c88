/*
 * Raises a multichannel float block to four times its rate and brings it back, through two
 * cascaded half-band stages that share their buffers. Going up, stage 0 fills its output, stage 1
 * reads that and fills its own, and the caller gets pointers straight into stage 1's output.
 * Coming down, the same buffers are used in reverse: stage 1 reads its output with the caller's
 * edits, writes over stage 0's output, and stage 0 writes to the caller. A second call up
 * overwrites the block, so the call down belongs between them. Before prepare, both calls do
 * nothing.
 */
#include "dsp/HalfBandOversampler.h"

#include <algorithm>
#include <cmath>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 // The vector path relies on the target attribute and __builtin_cpu_supports, which are GCC and
 // Clang extensions, so other compilers and processors take the scalar code.
 #define VYR_HALFBAND_X86 1
 #include <immintrin.h>
#endif

namespace vyr_dsp
{
namespace
{
// Every output lane sums its taps in the framework's order, outermost pair first, from 0, with a
// separate multiply and add (no fused multiply-add: it would round differently), so each output
// sample is computed exactly as the framework computes it. Counts are rounded up to the vector width:
// the buffers carry that much slack, and the extra lanes are never read.
constexpr int slack = 8;

#if ! VYR_HALFBAND_X86
// The filter is symmetric, so the two samples sharing a weight are added first and multiplied
// once. With n = 1, out[i] = (x[i - 3] + x[i]) * taps[0] + (x[i - 2] + x[i - 1]) * taps[1], so the
// caller must keep 2 n + 1 valid samples in front of x.
void outerTapsScalar (const float* x, const float* taps, int n, float* out, int count) noexcept
{
    const float* older = x - (2 * n + 1);
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j <= n; ++j)
        {
            const float pair = older[i + j] + x[i - j];
            sum += pair * taps[j];
        }
        out[i] = sum;
    }
}
#else
// The target attribute lets this one function use AVX whatever the rest is built for, so it may be
// reached only through the check in pickOuterTaps. Each vector lane is one output sample and the
// taps form the inner loop, which keeps the scalar order of additions within a lane.
__attribute__ ((target ("avx"))) void outerTapsAvx (const float* x, const float* taps, int n, float* out, int count) noexcept
{
    const float* older = x - (2 * n + 1);
    int i = 0;
    // Four separate sums let additions overlap in the processor; with a single one, each addition
    // would wait for the one before.
    for (; i + 32 <= count; i += 32)
    {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        const float* o = older + i;
        const float* w = x + i;
        for (int j = 0; j <= n; ++j)
        {
            const __m256 t = _mm256_broadcast_ss (taps + j);
            s0 = _mm256_add_ps (s0, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (o + j), _mm256_loadu_ps (w - j)), t));
            s1 = _mm256_add_ps (s1, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (o + j + 8), _mm256_loadu_ps (w - j + 8)), t));
            s2 = _mm256_add_ps (s2, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (o + j + 16), _mm256_loadu_ps (w - j + 16)), t));
            s3 = _mm256_add_ps (s3, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (o + j + 24), _mm256_loadu_ps (w - j + 24)), t));
        }
        _mm256_storeu_ps (out + i, s0);
        _mm256_storeu_ps (out + i + 8, s1);
        _mm256_storeu_ps (out + i + 16, s2);
        _mm256_storeu_ps (out + i + 24, s3);
    }
    // The rest goes in whole vectors: count = 37 leaves i = 32 and one pass writing out[32] to
    // out[39], three past the end. So out needs its slack, and x needs readable samples behind its
    // block.
    for (; i < count; i += 8)
    {
        __m256 s = _mm256_setzero_ps();
        for (int j = 0; j <= n; ++j)
            s = _mm256_add_ps (s, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (older + i + j), _mm256_loadu_ps (x + i - j)),
                                                 _mm256_broadcast_ss (taps + j)));
        _mm256_storeu_ps (out + i, s);
    }
}

void outerTapsSse (const float* x, const float* taps, int n, float* out, int count) noexcept
{
    const float* older = x - (2 * n + 1);
    int i = 0;
    for (; i + 16 <= count; i += 16)
    {
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        const float* o = older + i;
        const float* w = x + i;
        for (int j = 0; j <= n; ++j)
        {
            const __m128 t = _mm_set1_ps (taps[j]);
            s0 = _mm_add_ps (s0, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (o + j), _mm_loadu_ps (w - j)), t));
            s1 = _mm_add_ps (s1, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (o + j + 4), _mm_loadu_ps (w - j + 4)), t));
            s2 = _mm_add_ps (s2, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (o + j + 8), _mm_loadu_ps (w - j + 8)), t));
            s3 = _mm_add_ps (s3, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (o + j + 12), _mm_loadu_ps (w - j + 12)), t));
        }
        _mm_storeu_ps (out + i, s0);
        _mm_storeu_ps (out + i + 4, s1);
        _mm_storeu_ps (out + i + 8, s2);
        _mm_storeu_ps (out + i + 12, s3);
    }
    // The overrun is at most three samples here: count = 17 writes out[16] to out[19].
    for (; i < count; i += 4)
    {
        __m128 s = _mm_setzero_ps();
        for (int j = 0; j <= n; ++j)
            s = _mm_add_ps (s, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (older + i + j), _mm_loadu_ps (x + i - j)), _mm_set1_ps (taps[j])));
        _mm_storeu_ps (out + i, s);
    }
}
#endif

// The moves around the taps, four at a time where SSE is there (the same products and sums as
// one at a time, so still exact).
void doubled (const float* in, float* out, int count) noexcept
{
    int i = 0;
#if VYR_HALFBAND_X86
    const __m128 two = _mm_set1_ps (2.0f);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, _mm_mul_ps (two, _mm_loadu_ps (in + i)));
#endif
    for (; i < count; ++i)
        out[i] = 2.0f * in[i];
}

/** out[2 i] = even[i], out[2 i + 1] = odd[i] * gain. */
void interleave (const float* even, const float* odd, float gain, float* out, int count) noexcept
{
    int i = 0;
#if VYR_HALFBAND_X86
    const __m128 g = _mm_set1_ps (gain);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 e = _mm_loadu_ps (even + i), o = _mm_mul_ps (_mm_loadu_ps (odd + i), g);
        // From e0 e1 e2 e3 and o0 o1 o2 o3 the low unpack gives e0 o0 e1 o1 and the high one e2 o2
        // e3 o3.
        _mm_storeu_ps (out + 2 * i, _mm_unpacklo_ps (e, o));
        _mm_storeu_ps (out + 2 * i + 4, _mm_unpackhi_ps (e, o));
    }
#endif
    // The tail stops exactly at count instead of rounding up, because the stage's output buffer
    // has no slack.
    for (; i < count; ++i)
    {
        out[2 * i] = even[i];
        out[2 * i + 1] = odd[i] * gain;
    }
}

void deinterleave (const float* in, float* even, float* odd, int count) noexcept
{
    int i = 0;
#if VYR_HALFBAND_X86
    for (; i + 4 <= count; i += 4)
    {
        const __m128 a = _mm_loadu_ps (in + 2 * i), b = _mm_loadu_ps (in + 2 * i + 4);
        // With a = s0 s1 s2 s3 and b = s4 s5 s6 s7, the first shuffle picks s0 s2 s4 s6 and the
        // second s1 s3 s5 s7.
        _mm_storeu_ps (even + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (odd + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }
#endif
    for (; i < count; ++i)
    {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }
}

/** out[i] = sum[i] + x[i] * gain. */
void addScaled (const float* sum, const float* x, float gain, float* out, int count) noexcept
{
    int i = 0;
#if VYR_HALFBAND_X86
    const __m128 g = _mm_set1_ps (gain);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (sum + i), _mm_mul_ps (_mm_loadu_ps (x + i), g)));
#endif
    // The exact tail matters here too: when stage 0 comes down, out is the caller's own block, and
    // writing further could pass its end.
    for (; i < count; ++i)
        out[i] = sum[i] + x[i] * gain;
}

using OuterTaps = void (*) (const float*, const float*, int, float*, int) noexcept;

OuterTaps pickOuterTaps() noexcept
{
#if VYR_HALFBAND_X86
    // This runs during static initialisation, possibly before the runtime has detected the
    // processor, so detection is started by hand before the query.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") ? outerTapsAvx : outerTapsSse;
#else
    return outerTapsScalar;
#endif
}

// Chosen once at load time, which leaves the audio thread only an indirect call. No oversampler
// may process from another static initialiser, where this pointer can still be null.
const OuterTaps outerTaps = pickOuterTaps();

/** The framework's stage filter for these arguments, reduced to its nonzero taps. */
HalfBandOversampler::HalfBand designHalfBand (float transitionWidth, float stopbandDb)
{
    const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto* c = design->getRawCoefficients();
    const int length = (int) design->getFilterOrder() + 1;
    // The half-band equiripple design has 4 n + 3 taps: every other one zero, the centre one 1/2.
    jassert (length % 4 == 3);
    HalfBandOversampler::HalfBand band;
    band.order = length - 1;
    // A length of 11 gives n = 2: the taps kept are c[0], c[2] and c[4], their mirrors c[10], c[8]
    // and c[6] are covered by the pairing, and the centre is c[5].
    const int n = (length - 3) / 4;
    for (int j = 0; j <= n; ++j)
        band.taps.push_back (c[2 * j]);
    band.centre = c[length / 2];
    return band;
}
} // namespace

//==============================================================================
void HalfBandOversampler::Stage::prepare (int channels, int maxInputSamples, const HalfBand& upFilter, const HalfBand& downFilter)
{
    up = upFilter;
    down = downFilter;
    maxInput = maxInputSamples;
    upHistory.assign ((size_t) channels, std::vector<float> ((size_t) (up.span() + maxInput + slack), 0.0f));
    downEven.assign ((size_t) channels, std::vector<float> ((size_t) (down.span() + maxInput + slack), 0.0f));
    // The odd phase meets only the centre tap, n + 1 samples back, and addScaled never overruns,
    // so this buffer needs neither the full span nor slack.
    downOdd.assign ((size_t) channels, std::vector<float> ((size_t) (down.n() + 1 + maxInput), 0.0f));
    output.assign ((size_t) channels, std::vector<float> ((size_t) (2 * maxInput), 0.0f));
    scratch.assign ((size_t) (maxInput + slack), 0.0f);
}

void HalfBandOversampler::Stage::reset() noexcept
{
    // The outputs are cleared as well because processSamplesUp feeds stage 1 from stage 0's output
    // even for channels the block lacks. The scratch buffer can stay, being written before each
    // read.
    for (auto* lists : { &upHistory, &downEven, &downOdd, &output })
        for (auto& v : *lists)
            std::fill (v.begin(), v.end(), 0.0f);
}

void HalfBandOversampler::Stage::processUp (int channel, const float* input, int count) noexcept
{
    auto& history = upHistory[(size_t) channel];
    const int span = up.span(), n = up.n();
    float* const x = history.data() + span;
    // Putting a zero between neighbouring samples halves the level, so doubling the input restores
    // unity gain.
    doubled (input, x, count);

    // The centre tap has index 2 n + 1 in the full filter, so odd output 2 i + 1 reaches back to
    // input i - n; that is why the odd phase below starts at x - n.
    outerTaps (x, up.taps.data(), n, scratch.data(), count);

    // Even outputs from the outer taps; odd ones are the centre tap alone.
    interleave (scratch.data(), x - n, up.centre, output[(size_t) channel].data(), count);
    // The newest span samples become the next block's history. The ranges overlap when count <
    // span, which a forward copy to a lower address allows; count must be above 0, as both public
    // calls ensure.
    std::copy (history.begin() + count, history.begin() + count + span, history.begin());
}

void HalfBandOversampler::Stage::processDown (int channel, float* result, int count) noexcept
{
    auto& evenHistory = downEven[(size_t) channel];
    auto& oddHistory = downOdd[(size_t) channel];
    const int span = down.span(), oddDelay = down.n() + 1;
    float* const even = evenHistory.data() + span;
    float* const odd = oddHistory.data() + oddDelay;
    deinterleave (output[(size_t) channel].data(), even, odd, count);

    outerTaps (even, down.taps.data(), down.n(), scratch.data(), count);

    // Output i stands at higher-rate index 2 i, and the centre tap reaches 2 i - (2 n + 1) = 2 (i
    // - n - 1) + 1, which is odd sample i - (n + 1).
    addScaled (scratch.data(), odd - oddDelay, down.centre, result, count);

    std::copy (evenHistory.begin() + count, evenHistory.begin() + count + span, evenHistory.begin());
    std::copy (oddHistory.begin() + count, oddHistory.begin() + count + oddDelay, oddHistory.begin());
}

//==============================================================================
void HalfBandOversampler::prepare (int channels, int blockSize)
{
    numChannels = std::max (1, channels);
    maxBlockSize = std::max (1, blockSize);

    // The framework's normal-quality arguments: the first stage's transition bands half as wide.
    float sum = 0.0f;
    int order = 1;
    for (int s = 0; s < 2; ++s)
    {
        const float widthScale = s == 0 ? 0.5f : 1.0f;
        const auto up = designHalfBand (0.12f * widthScale, -70.0f + 8.0f * (float) s);
        const auto down = designHalfBand (0.15f * widthScale, -60.0f + 8.0f * (float) s);
        // Stage 1 is fed at twice the base rate, so its largest input is twice as long.
        stages[s].prepare (numChannels, maxBlockSize << s, up, down);
        order *= 2;
        // A symmetric filter delays by half its order at the higher rate; dividing by 2 for stage
        // 0 and 4 for stage 1 converts that to base-rate samples. Second-stage orders of 30 and 34
        // would add 64 * 0.5 / 4 = 8.
        sum += (float) (up.order + down.order) * 0.5f / (float) order;
    }
    latency = sum;
    // The framework adds a fractional delay only when the latency is not whole; here it always is.
    jassert (latency == std::floor (latency));

    // Taken after both stages are sized, since another assign could move the buffers. reset only
    // overwrites their contents, so the pointers survive it.
    upPointers.assign ((size_t) numChannels, nullptr);
    for (int c = 0; c < numChannels; ++c)
        upPointers[(size_t) c] = stages[1].output[(size_t) c].data();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int channels = std::min ((int) input.getNumChannels(), numChannels);
    // A longer block is cut, not split: samples past maxBlockSize are ignored and the returned
    // block covers only n inputs.
    const int n = std::min ((int) input.getNumSamples(), maxBlockSize);
    if (upPointers.empty() || n < 1)
        return {};

    for (int c = 0; c < channels; ++c)
        stages[0].processUp (c, input.getChannelPointer ((size_t) c), n);
    // As in the framework, the second stage runs every prepared channel, so that a block with fewer
    // channels leaves the others' histories as the framework leaves them.
    for (int c = 0; c < numChannels; ++c)
        stages[1].processUp (c, stages[0].output[(size_t) c].data(), 2 * n);
    return juce::dsp::AudioBlock<float> (upPointers.data(), (size_t) numChannels, (size_t) (factor * n));
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int channels = std::min ((int) output.getNumChannels(), numChannels);
    const int n = std::min ((int) output.getNumSamples(), maxBlockSize);
    if (upPointers.empty() || n < 1)
        return;

    // Stage 0's output has served its purpose on the way up, so it takes the half-filtered result
    // without a further buffer.
    for (int c = 0; c < numChannels; ++c)
        stages[1].processDown (c, stages[0].output[(size_t) c].data(), 2 * n);
    for (int c = 0; c < channels; ++c)
        stages[0].processDown (c, output.getChannelPointer ((size_t) c), n);
}
} // namespace vyr_dsp
