/*
 * Reduces steady noise in a one- or two-channel stream by overlap-add. process() feeds a ring, and
 * once per hop processFrame() turns the latest frame into a power spectrum, a noise estimate, a
 * gain per bin and a resynthesised frame. The noise estimate comes from tracked minima or from a
 * learned print, which also seeds the tracker. prepare() has to run first: it sizes the buffers
 * and measures the two bias factors that setQuality() chooses between. Learn, clear and import
 * requests wait in flags until handleRequests() takes them at the start of a block.
 */
#include "modules/murle/MurleEngine.h"
#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>
#include <complex>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 // SSE2 is part of x86-64, so the vector blocks need no check at run time. The per-bin ones leave
 // their index where the scalar loop goes on; without the macro that loop starts at the beginning
 // and does the whole range.
 #define MURLE_SSE 1
#endif

namespace mod_murle
{
namespace
{
constexpr float twoPi = 6.283185307179586f;

// The display's frequency axis for the 128-point print: 20 Hz to 20 kHz, logarithmic.
float printPointHz (int i) noexcept
{
    // The half puts each point in the middle of its logarithmic step, so with 128 points the first
    // lies near 20.5 Hz and the last near 19.5 kHz. importPrint() inverts this formula and has to
    // change with it.
    return 20.0f * std::pow (1000.0f, ((float) i + 0.5f) / (float) MurleEngine::printPoints);
}

void fill (std::vector<float>& v, float value) noexcept
{
    std::fill (v.begin(), v.end(), value);
}

// The frame's per-bin passes over arrays that never overlap: restrict lets the compiler run them
// several bins at a time, each bin taking the same operations in the same order as one at a time.
void trackMinima (const float* __restrict power, float* __restrict smoothed, float* __restrict runMin, int bins,
                  float a, bool firstFrame) noexcept
{
    // The first frame is copied because smoothing up from zero would leave minima far below the
    // real noise, and they would stay in the search for more than a second.
    if (firstFrame)
        std::copy (power, power + bins, smoothed);
    else
        for (int k = 0; k < bins; ++k)
            smoothed[k] = a * smoothed[k] + (1.0f - a) * power[k];
    // The minimum is taken of the smoothed power, not the raw one: a single frame's power swings
    // so widely that its minimum would say little about the noise.
    for (int k = 0; k < bins; ++k)
        runMin[k] = std::min (runMin[k], smoothed[k]);
}

// The estimate is the lowest of the running minimum and the six stored ones, times bias, because a
// minimum lies below the mean it stands for. With limitRise the estimate still falls at once but
// grows by at most the factor rise per call, so long speech without pauses can't quickly pull it
// up.
void trackNoise (const float* __restrict runMin, const std::array<std::vector<float>, 6>& slots,
                 float* __restrict estimate, int bins, float bias, bool limitRise, float rise) noexcept
{
    const float* __restrict s0 = slots[0].data();
    const float* __restrict s1 = slots[1].data();
    const float* __restrict s2 = slots[2].data();
    const float* __restrict s3 = slots[3].data();
    const float* __restrict s4 = slots[4].data();
    const float* __restrict s5 = slots[5].data();
    int k = 0;
#if MURLE_SSE
    // std::min (a, b) is _mm_min_ps (b, a) and std::max (a, b) is _mm_max_ps (b, a), ties and all.
    const __m128 biasV = _mm_set1_ps (bias), riseV = _mm_set1_ps (rise);
    for (; k + 4 <= bins; k += 4)
    {
        __m128 m = _mm_loadu_ps (runMin + k);
        m = _mm_min_ps (_mm_loadu_ps (s0 + k), m);
        m = _mm_min_ps (_mm_loadu_ps (s1 + k), m);
        m = _mm_min_ps (_mm_loadu_ps (s2 + k), m);
        m = _mm_min_ps (_mm_loadu_ps (s3 + k), m);
        m = _mm_min_ps (_mm_loadu_ps (s4 + k), m);
        m = _mm_min_ps (_mm_loadu_ps (s5 + k), m);
        m = _mm_mul_ps (m, biasV);
        if (limitRise)
        {
            const __m128 e = _mm_loadu_ps (estimate + k);
            const __m128 risen = _mm_min_ps (m, _mm_mul_ps (e, riseV));
            // This is the scalar line's choice without a branch: lanes where the old estimate is
            // above m take m, the others take the limited rise.
            const __m128 above = _mm_cmpgt_ps (e, m);
            m = _mm_or_ps (_mm_and_ps (above, m), _mm_andnot_ps (above, risen));
        }
        _mm_storeu_ps (estimate + k, m);
    }
#endif
    for (; k < bins; ++k)
    {
        float m = runMin[k];
        m = std::min (m, s0[k]);
        m = std::min (m, s1[k]);
        m = std::min (m, s2[k]);
        m = std::min (m, s3[k]);
        m = std::min (m, s4[k]);
        m = std::min (m, s5[k]);
        m *= bias;
        const float e = estimate[k];
        estimate[k] = limitRise ? (e > m ? m : std::min (e * rise, m)) : m;
    }
}

// The gain is xi / (1 + xi), where xi blends the last frame's result with this frame's excess over
// the noise. With beta 0.9, a previous gain of 0.5, a previous gamma of 4 and a gamma of 11 now,
// xi is 0.9 * 0.25 * 4 + 0.1 * 10 = 1.9 and the gain about 0.66. The heavy weight on the past
// keeps single bins from flickering.
void wienerGains (const float* __restrict power, const float* __restrict source, float* __restrict gain,
                  float* __restrict prevGain, float* __restrict prevGamma, int bins, float over, float beta) noexcept
{
    int k = 0;
#if MURLE_SSE
    const __m128 overV = _mm_set1_ps (over), betaV = _mm_set1_ps (beta), restV = _mm_set1_ps (1.0f - beta),
                 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps(), tinyNoise = _mm_set1_ps (1.0e-14f),
                 minXi = _mm_set1_ps (0.003f), maxGamma = _mm_set1_ps (1.0e6f);
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 noise = _mm_max_ps (tinyNoise, _mm_mul_ps (overV, _mm_loadu_ps (source + k)));
        const __m128 gamma = _mm_div_ps (_mm_loadu_ps (power + k), noise);
        const __m128 g0 = _mm_loadu_ps (prevGain + k);
        __m128 xi = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (betaV, g0), g0), _mm_loadu_ps (prevGamma + k)),
                                _mm_mul_ps (restV, _mm_max_ps (zero, _mm_sub_ps (gamma, one))));
        xi = _mm_max_ps (minXi, xi);
        const __m128 g = _mm_div_ps (xi, _mm_add_ps (one, xi));
        _mm_storeu_ps (gain + k, g);
        _mm_storeu_ps (prevGain + k, g);
        _mm_storeu_ps (prevGamma + k, _mm_min_ps (maxGamma, gamma));
    }
#endif
    for (; k < bins; ++k)
    {
        // The lower limit keeps the division finite when the noise estimate is zero.
        const float noise = std::max (over * source[k], 1.0e-14f);
        const float gamma = power[k] / noise;
        const float g0 = prevGain[k];
        float xi = beta * g0 * g0 * prevGamma[k] + (1.0f - beta) * std::max (gamma - 1.0f, 0.0f);
        // With xi held at 0.003 or more, the gain doesn't drop below about 0.003, so the recursion
        // through prevGain can't get stuck at zero.
        xi = std::max (xi, 0.003f);
        const float g = xi / (1.0f + xi);
        gain[k] = g;
        prevGain[k] = g;
        // The cap keeps one very loud frame over almost no noise from feeding a huge value into
        // the next frame's xi.
        prevGamma[k] = std::min (gamma, 1.0e6f);
    }
}

// Triangular weights r - |d| + 1 over bins [from, to), each at least r bins from either edge.
template <int r>
void smoothRun (const float* __restrict wg, float* __restrict smoothed, int from, int to, float blend,
                float release) noexcept
{
    // Neighbours are read from wg and results go to smoothed, so a bin never sees an already
    // smoothed neighbour. The weights add up to (r + 1) squared, hence the factors 1/4, 1/9 and
    // 1/16.
    for (int k = from; k < to; ++k)
    {
        const float* c = wg + k;
        float average;
        if constexpr (r == 1)
            average = (c[-1] + 2.0f * c[0] + c[1]) * 0.25f;
        else if constexpr (r == 2)
            average = (c[-2] + 2.0f * c[-1] + 3.0f * c[0] + 2.0f * c[1] + c[2]) * (1.0f / 9.0f);
        else
            average = (c[-3] + 2.0f * c[-2] + 3.0f * c[-1] + 4.0f * c[0] + 3.0f * c[1] + 2.0f * c[2] + c[3]) * 0.0625f;
        const float g = c[0];
        const float e = g + (average - g) * blend;
        // The gain rises at once and falls by no more than the factor release per frame. For gains
        // 0, 1, 0 with r = 1 and a blend of 0.35, the average is 0.5 and e is 0.825; a previous
        // value of 1 with a release of 0.9 would hold the result at 0.9.
        smoothed[k] = std::max (release * smoothed[k], e);
    }
}

// The largest magnitude of x and peak. Any order gives the same float: a maximum has no rounding.
float peakOf (const float* x, int n, float peak) noexcept
{
    int i = 0;
#if MURLE_SSE
    if (n >= 8)
    {
        // Clearing the sign bit gives the absolute value. All four lanes start from the peak
        // passed in, so the running maximum carries over from run to run.
        const __m128 noSign = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 m = _mm_set1_ps (peak);
        for (; i + 4 <= n; i += 4)
            m = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), noSign), m);
        float v[4];
        _mm_storeu_ps (v, m);
        peak = std::max ({ v[0], v[1], v[2], v[3] });
    }
#endif
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// The smoothed gain is mapped onto the range floorGain to 1, then capped by the gate. With a floor
// of 0.1 and a smoothed gain of 0.5 the mask is 0.55, and a gateGain of 0.3 brings it down to 0.3.
// The gate can lower a bin but not raise it.
void maskFrom (const float* __restrict smoothed, float* __restrict mask, int bins, float gateGain, float floorGain) noexcept
{
    int k = 0;
#if MURLE_SSE
    const __m128 gateV = _mm_set1_ps (gateGain), floorV = _mm_set1_ps (floorGain),
                 spanV = _mm_set1_ps (1.0f - floorGain), one = _mm_set1_ps (1.0f);
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 v = _mm_add_ps (floorV, _mm_mul_ps (spanV, _mm_min_ps (one, _mm_loadu_ps (smoothed + k))));
        _mm_storeu_ps (mask + k, _mm_min_ps (v, gateV));
    }
#endif
    for (; k < bins; ++k)
        mask[k] = std::min (gateGain, floorGain + (1.0f - floorGain) * std::min (smoothed[k], 1.0f));
}
} // namespace

MurleEngine::MurleEngine() = default;
MurleEngine::~MurleEngine() = default;

int MurleEngine::fftOrderFor (double rate) noexcept
{
    // The order doubles the length with the rate, which keeps the frame near 10.7 ms: 512 samples
    // at 48 kHz, 1024 at 96 kHz and 2048 at 192 kHz. prepare() uses one order more for the studio
    // transform.
    return rate <= 50000.0 ? 9 : (rate <= 100000.0 ? 10 : 11);
}

int MurleEngine::subWindowLengthFor (int hopSize, double rate) noexcept
{
    // Single precision on purpose: it decides 76 rather than 75 frames at 48 kHz.
    const float framePeriod = (float) hopSize / (float) rate;
    // Six sub-windows together cover about 1.2 s, whatever the hop. A hop of 256 at 48 kHz gives
    // 37.5 frames, rounded up to 38.
    const float frames = 1.2f / (framePeriod * 6.0f);
    return std::max (2, (int) std::ceil (frames));
}

// Allocates for the larger studio frame, so that setQuality() can later switch modes without
// resizing. It must not overlap with process(), since it replaces the transforms and buffers that
// process() reads.
void MurleEngine::prepare (double newRate, int channels, bool useStudio)
{
    // A rate that is zero, negative, infinite or NaN becomes 48 kHz; NaN already fails the first
    // comparison.
    const double rate = newRate > 0.0 && std::isfinite (newRate) ? newRate : 48000.0;
    // The rate is stored before the rest because the bias measurement, the hum cut design and
    // setQuality() read it back through getSampleRate().
    sampleRate.store (rate, std::memory_order_relaxed);
    numChannels = std::clamp (channels, 1, 2);
    order = fftOrderFor (rate);
    const int n = 1 << (order + 1);
    maxLength = n;
    maxBins = n / 2 + 1;

    fftLive = std::make_unique<vyr_dsp::Fft<float>> (order);
    fftStudio = std::make_unique<vyr_dsp::Fft<float>> (order + 1);

    // Each mode needs its own factor, as frame length and hop change how far the minimum falls
    // below the mean. The extra 1.12 puts the estimate about half a decibel above the measured
    // mean.
    biasLive = measureFloorBias (*fftLive, n / 2, n / 8) * 1.12f;
    biasStudio = measureFloorBias (*fftStudio, n, n / 4) * 1.12f;

    for (int c = 0; c < 2; ++c)
    {
        inputFifo[c].assign ((size_t) n, 0.0f);
        outputFifo[c].assign ((size_t) n, 0.0f);
        // Twice the frame length, because these buffers hold a whole complex spectrum as pairs of
        // floats.
        work[c].assign ((size_t) (2 * n), 0.0f);
    }
    spare.assign ((size_t) (2 * n), 0.0f);
    window.assign ((size_t) n, 0.0f);
    for (auto* v : { &power, &smoothedPower, &runningMin, &trackedNoise, &learnedPrint, &learnSum, &wienerGain,
                     &smoothedGain, &prevGamma, &prevGain, &mask, &source })
        v->assign ((size_t) maxBins, 0.0f);
    for (auto& v : subMin)
        v.assign ((size_t) maxBins, 0.0f);

    {
        const juce::SpinLock::ScopedLockType lock (noiseDisplayLock);
        noiseDisplay.assign ((size_t) maxBins, 0.0f);
        noiseDisplayBins = 0;
        noiseDisplayFresh = false;
    }

    learnFrames = 0;
    displayCounter = 0;
    analyzerFifo.clearPending();
    designHumCut();

    // The per-bin print was zero-filled above; setQuality rebuilds it from its 128 points.
    setQuality (useStudio, true);
}

// Switches frame length, transform, bias and window together, then restarts the stream state.
// Without force, a call with the current mode does nothing, so the audio isn't interrupted;
// prepare() forces it because its buffers are new.
void MurleEngine::setQuality (bool useStudio, bool force) noexcept
{
    if (! force && useStudio == studio)
        return;
    if (fftLive == nullptr)
        return; // not prepared yet

    studio = useStudio;
    const int length = studio ? maxLength : maxLength / 2;
    frameLength.store (length, std::memory_order_relaxed);
    // A hop of a quarter frame means four frames overlap at each sample; the factor 0.5 in the
    // resynthesis depends on this.
    hop = length / 4;
    numBins = length / 2 + 1;
    fft = studio ? fftStudio.get() : fftLive.get();
    bias = studio ? biasStudio : biasLive;
    fillWindow();
    subWindowLength = subWindowLengthFor (hop, getSampleRate());

    // A learn pass in progress was measured at the old bin spacing: start it again.
    if (learning.load (std::memory_order_relaxed))
    {
        learnFrames = 0;
        std::fill (learnSum.begin(), learnSum.end(), 0.0f);
        learnProgress.store (0.0f);
    }

    // The print's bins have a new spacing, so they are interpolated again from the stored points.
    // This has to come before reset(), which seeds the tracker from the result.
    if (printInUse)
        importPrint();
    reset();
}

void MurleEngine::fillWindow() noexcept
{
    const int length = getFrameLength();
    // This is the square root of a periodic Hann window. It is applied before the analysis and
    // again after the synthesis, so the two together make one Hann window, whose copies a quarter
    // frame apart add up to a constant 2.
    for (int i = 0; i < length; ++i)
        window[(size_t) i] = std::sqrt (std::max (0.0f, 0.5f - 0.5f * std::cos (twoPi * (float) i / (float) length)));
}

// Clears what the stream has built up but keeps the settings, the filter coefficients and the
// print. The buffers keep their size, so process() can call it too.
void MurleEngine::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        fill (inputFifo[c], 0.0f);
        fill (outputFifo[c], 0.0f);
    }
    fifoPos = 0;
    hopCounter = 0;
    fill (smoothedPower, 0.0f);
    // The minima start far above real power, so the first measured frames replace them. Zeros here
    // would hold the noise estimate at zero until all six sub-windows had been overwritten.
    fill (runningMin, 1.0e9f);
    for (auto& v : subMin)
        fill (v, 1.0e9f);
    fill (trackedNoise, 1.0e-9f);
    // Gains start fully open, so that the first frames after a reset fade down to their gain
    // instead of up from silence.
    for (auto* v : { &wienerGain, &smoothedGain, &prevGain, &prevGamma, &mask })
        fill (*v, 1.0f);
    subIndex = 0;
    subCounter = 0;
    frameCounter = 0;
    gateGain = 1.0f;
    gateOpen = true;
    holdFrames = 0;
    level = 0.0f;
    energyAccumulator = 0.0f;
    for (auto& s : hum)
        s.z1 = s.z2 = 0.0f;

    // This comes last because the seeding overwrites the minima, the smoothed power and the frame
    // counter set above.
    if (printInUse)
        seedTrackerFromPrint();
}

// Runs the minimum tracker on six seconds of generated white noise and returns how far its minimum
// lies below the true mean, as a factor from 1 to 6. Smoothing time, sub-window length and number
// of slots must match processFrame(), or the factor corrects a different tracker.
float MurleEngine::measureFloorBias (const vyr_dsp::Fft<float>& transform, int length, int hopSize) const
{
    const double rate = getSampleRate();
    const float framePeriod = (float) hopSize / (float) rate;
    const float a = std::exp (-framePeriod / 0.04f);
    const int subLength = subWindowLengthFor (hopSize, rate);
    const int totalFrames = (int) (6.0f / framePeriod);
    // Counting starts after two seconds, when the six slots, about 1.2 s in all, hold measured
    // minima instead of their start value.
    const int firstCounted = totalFrames / 3;
    // These bins lie between a quarter and half of the Nyquist frequency, away from DC and
    // Nyquist, whose real-valued bins fluctuate differently.
    const int lo = length / 8, hi = length / 4;

    std::vector<float> ring ((size_t) length, 0.0f), buffer ((size_t) length, 0.0f), bins ((size_t) (length + 2), 0.0f), w ((size_t) length);
    for (int i = 0; i < length; ++i)
        w[(size_t) i] = std::sqrt (std::max (0.0f, 0.5f - 0.5f * std::cos (twoPi * (float) i / (float) length)));
    const int tracked = hi - lo;
    std::vector<float> s ((size_t) tracked, 0.0f), runMin ((size_t) tracked, 1.0e9f);
    std::vector<std::array<float, 6>> slots ((size_t) tracked);
    for (auto& slot : slots)
        slot.fill (1.0e9f);

    std::uint64_t x = 1234;
    int ringPos = 0, subCount = 0, slotIndex = 0;
    double sum = 0.0;
    long long count = 0;
    for (int frame = 0; frame < totalFrames; ++frame)
    {
        for (int j = 0; j < hopSize; ++j)
        {
            // A 48-bit linear congruential generator with a fixed seed, so the same rate gives the
            // same bias on each run. The upper 32 bits are used, as the low bits of such a
            // generator repeat quickly.
            x = (x * 25214903917ull + 11ull) & ((1ull << 48) - 1ull);
            const double u = std::min ((double) (x >> 16) / 4294967296.0, 0.9999999);
            ring[(size_t) ringPos] = (float) (2.0 * u - 1.0);
            ringPos = (ringPos + 1) % length;
        }
        // ringPos has moved past the newest sample and so points at the oldest one, which puts the
        // frame in time order.
        for (int j = 0; j < length; ++j)
            buffer[(size_t) j] = ring[(size_t) ((ringPos + j) % length)] * w[(size_t) j];
        transform.forwardReal (buffer.data(), reinterpret_cast<std::complex<float>*> (bins.data()));

        for (int k = lo; k < hi; ++k)
        {
            const auto t = (size_t) (k - lo);
            const float re = bins[(size_t) (2 * k)], im = bins[(size_t) (2 * k + 1)];
            const float p = (re * re + im * im) / (float) length;
            s[t] = frame == 0 ? p : a * s[t] + (1.0f - a) * p;
            runMin[t] = std::min (runMin[t], s[t]);
        }
        if (++subCount >= subLength)
        {
            subCount = 0;
            for (int t = 0; t < tracked; ++t)
            {
                slots[(size_t) t][(size_t) slotIndex] = runMin[(size_t) t];
                // The new sub-window starts from the current smoothed power, as in processFrame().
                runMin[(size_t) t] = s[(size_t) t];
            }
            slotIndex = (slotIndex + 1) % 6;
        }
        if (frame > firstCounted)
        {
            for (int t = 0; t < tracked; ++t)
            {
                float m = runMin[(size_t) t];
                for (float v : slots[(size_t) t])
                    m = std::min (m, v);
                sum += m;
            }
            count += tracked;
        }
    }
    // Uniform noise from -1 to 1 has a variance of 1/3 and the squared window a mean of 1/2, so
    // the true mean power is 1/6. An average minimum of 1/12 gives a ratio of 0.5 and a bias of 2.
    const double ratio = (sum / (double) std::max (1ll, count)) / (1.0 / 6.0);
    return (float) std::clamp (1.0 / std::max (ratio, 0.001), 1.0, 6.0);
}

// Two second-order high-pass stages in a row make a fourth-order Butterworth filter at 75 Hz; the
// two inverse Q values are those of its pole pairs. The tangent shifts the corner to make up for
// the frequency warping of the bilinear transform.
void MurleEngine::designHumCut() noexcept
{
    const double k = std::tan (juce::MathConstants<double>::pi * 75.0 / getSampleRate());
    const double inverseQ[2] = { 1.8477590655217213, 0.7653668441552379 };
    for (int s = 0; s < 2; ++s)
    {
        const double norm = 1.0 / (1.0 + k * inverseQ[s] + k * k);
        HumCutStage stage;
        stage.b0 = (float) norm;
        stage.b1 = (float) (-2.0 * norm);
        stage.b2 = (float) norm;
        stage.a1 = (float) (2.0 * (k * k - 1.0) * norm);
        stage.a2 = (float) ((1.0 - k * inverseQ[s] + k * k) * norm);
        // The stages are stored as 2 * channel + stage, the layout that process() and humCutPair()
        // index by.
        hum[s] = stage;     // channel 0
        hum[2 + s] = stage; // channel 1
    }
}

//==============================================================================
bool MurleEngine::copyExportedPrint (Print& out) const
{
    // This waits for the lock and copies the print as a whole, so a caller can't get half of an
    // old print and half of a new one. When there is no print, out stays as it was.
    const juce::SpinLock::ScopedLockType lock (printLock);
    if (! hasExportedPrint)
        return false;
    out = exportedPrint;
    return true;
}

// Only leaves the values for the next process() call. The flag is raised while the lock is held,
// so handleRequests() finds the complete print behind it.
void MurleEngine::storeImportedPrint (const Print& values)
{
    const juce::SpinLock::ScopedLockType lock (printLock);
    exportedPrint = values;
    hasExportedPrint = true;
    importPending.store (true);
}

// Runs at the start of each block that process() accepts. exchange() takes a request and clears
// its flag in one step, so a request arriving at the same moment isn't lost.
void MurleEngine::handleRequests() noexcept
{
    if (learnRequested.exchange (false))
    {
        learning.store (true);
        learnFrames = 0;
        learnProgress.store (0.0f);
        std::fill (learnSum.begin(), learnSum.begin() + numBins, 0.0f);
    }

    if (clearRequested.exchange (false))
    {
        // The engine stops using the print at once, but the exported copy can only be dropped
        // under the lock, which may be busy. clearPending remembers that part for a later block.
        printInUse = false;
        pointsValid = false;
        printLearned.store (false);
        exportPending = false;
        clearPending = true; // until the exported print is gone too, or a reload brings it back
    }

    // The lock is only tried. If it is taken, the flags stay set and the next block tries again,
    // so audio processing doesn't wait here.
    if (clearPending || importPending.load() || exportPending)
    {
        const juce::SpinLock::ScopedTryLockType lock (printLock);
        if (lock.isLocked())
        {
            // A state loaded after the clear was asked for replaces the cleared print.
            if (clearPending && ! importPending.load())
                hasExportedPrint = false;
            clearPending = false;

            if (importPending.load())
            {
                if (hasExportedPrint)
                {
                    // The order matters: importPrint() interpolates from points and needs
                    // pointsValid, and the seeding reads the bins it has written.
                    points = exportedPrint;
                    pointsValid = true;
                    importPrint();
                    printInUse = true;
                    printLearned.store (true);
                    seedTrackerFromPrint();
                }
                importPending.store (false);
            }
            else if (exportPending)
            {
                exportedPrint = points;
                hasExportedPrint = true;
            }
            // An import also cancels an export that was still waiting, since points now holds the
            // imported values.
            exportPending = false;
        }
    }
}

#if MURLE_SSE
void MurleEngine::humCutPair (const float* x0, const float* x1, float* y0, float* y1, int n) noexcept
{
    // Both channels' hum cuts side by side, HumCutStage::process step for step (a result at or
    // under 1e-8 in magnitude becomes 0). Lanes 0 and 1 run the first stage of the left and
    // right channel on sample i while lanes 2 and 3 run the second stage on sample i - 1, which
    // the first stage has just handed over; the first and last steps keep only their half.
    const auto lanes = [this] (float HumCutStage::*field)
    { return _mm_set_ps (hum[3].*field, hum[1].*field, hum[2].*field, hum[0].*field); };
    // From the lowest lane up the order is hum[0], hum[2], hum[1], hum[3]: first stage left and
    // right, then second stage left and right. The write-back at the end has to undo the same
    // order.
    const __m128 b0 = lanes (&HumCutStage::b0), b1 = lanes (&HumCutStage::b1), b2 = lanes (&HumCutStage::b2),
                 a1 = lanes (&HumCutStage::a1), a2 = lanes (&HumCutStage::a2);
    __m128 z1 = lanes (&HumCutStage::z1), z2 = lanes (&HumCutStage::z2);
    const __m128 noSign = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)), tiny = _mm_set1_ps (1.0e-8f);
    const auto step = [&] (__m128 x)
    {
        __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), z1);
        // The comparison is "not less or equal", which is also true for NaN, so NaN passes through
        // here instead of turning into 0.
        y = _mm_and_ps (y, _mm_cmpnle_ps (_mm_and_ps (y, noSign), tiny));
        z1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), z2);
        z2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        return y;
    };
    const auto keep = [] (__m128 mask, __m128 updated, __m128 old)
    { return _mm_or_ps (_mm_and_ps (mask, updated), _mm_andnot_ps (mask, old)); };
    const __m128 firstHalf = _mm_castsi128_ps (_mm_set_epi32 (0, 0, -1, -1));

    // The first stage alone on sample 0.
    __m128 oldZ1 = z1, oldZ2 = z2;
    // The upper lanes get zeros because the second stage has no input yet. step() still changes
    // their state, so the old values are put back below.
    __m128 y = step (_mm_unpacklo_ps (_mm_set_ss (x0[0]), _mm_set_ss (x1[0])));
    z1 = keep (firstHalf, z1, oldZ1);
    z2 = keep (firstHalf, z2, oldZ2);
    // With n = 3, the pass for i = 1 writes output 0 and the pass for i = 2 writes output 1,
    // leaving output 2 to the last step. With n = 1 the loop is skipped and the two half steps do
    // the work; n must be at least 1.
    for (int i = 1; i < n; ++i)
    {
        // [x0[i], x1[i], first stage's y0[i - 1], y1[i - 1]]
        const __m128 x = _mm_movelh_ps (_mm_unpacklo_ps (_mm_set_ss (x0[i]), _mm_set_ss (x1[i])), y);
        y = step (x);
        y0[i - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 2, 2, 2)));
        y1[i - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));
    }
    // The second stage alone on the last sample.
    oldZ1 = z1;
    oldZ2 = z2;
    y = step (_mm_movelh_ps (_mm_setzero_ps(), y));
    // Here the halves swap roles: the first stage was fed zeros only to fill its lanes, so it gets
    // its old state back and the second stage keeps the new one.
    z1 = keep (firstHalf, oldZ1, z1);
    z2 = keep (firstHalf, oldZ2, z2);
    y0[n - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 2, 2, 2)));
    y1[n - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));

    float v[4];
    _mm_storeu_ps (v, z1);
    hum[0].z1 = v[0];
    hum[2].z1 = v[1];
    hum[1].z1 = v[2];
    hum[3].z1 = v[3];
    _mm_storeu_ps (v, z2);
    hum[0].z2 = v[0];
    hum[2].z2 = v[1];
    hum[1].z2 = v[2];
    hum[3].z2 = v[3];
}
#endif

// Works in place. The output lags the input by one frame length, because a sample written at a
// ring position comes back out when the ring reaches that position again.
void MurleEngine::process (float* const* channels, int channelsToProcess, int numSamples) noexcept
{
    if (fft == nullptr || channels == nullptr || numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    // This comes before the local values are read, so a new print or learn pass holds for the
    // whole block.
    handleRequests();

    const int nc = std::clamp (channelsToProcess, 1, numChannels);
    // A non-finite sample (a broken plug-in before us) counts as silence, else it stays in the state and the output.
    vyr_dsp::replaceNonFinite (channels, nc, numSamples);
    const int length = getFrameLength();
    const bool humCut = settings.humCut;
    float inPeak = 0.0f, outPeak = 0.0f;

    // A block of any size is cut where a hop is full. With a hop of 128, a hopCounter of 100 and
    // 64 samples, the first run takes 28 samples, a frame is processed, and the second run takes
    // the other 36.
    for (int j = 0; j < numSamples;)
    {
        // A run up to the next frame or the end of the ring, whichever comes first, channel by
        // channel: each sample takes the steps it took one at a time, in the same order.
        const int n = std::max (1, std::min ({ numSamples - j, hop - hopCounter, length - fifoPos }));
        for (int c = 0; c < nc; ++c)
            inPeak = peakOf (channels[c] + j, n, inPeak);
#if MURLE_SSE
        // This must read the channels before the loop below overwrites them with output. The
        // filtered input goes straight into the ring.
        if (humCut && nc == 2)
            humCutPair (channels[0] + j, channels[1] + j, inputFifo[0].data() + fifoPos, inputFifo[1].data() + fifoPos, n);
#endif
        for (int c = 0; c < nc; ++c)
        {
            float* x = channels[c] + j;
            float* in = inputFifo[c].data() + fifoPos;
            float* out = outputFifo[c].data() + fifoPos;
            if (humCut)
            {
#if MURLE_SSE
                if (nc == 1)
#endif
                {
                    auto& first = hum[2 * c];
                    auto& second = hum[2 * c + 1];
                    for (int i = 0; i < n; ++i)
                        in[i] = second.process (first.process (x[i]));
                }
            }
            else
                std::copy (x, x + n, in);
            std::copy (out, out + n, x);
            // The positions just played are cleared, because later frames add into them. What is
            // left here would sound again one frame length later.
            std::fill (out, out + n, 0.0f);
            outPeak = peakOf (x, n, outPeak);
        }
        // The level is measured in the ring, after the hum cut, so low-frequency hum doesn't hold
        // the gate open. The input peak above is taken before it.
        const float* in0 = inputFifo[0].data() + fifoPos;
        const float* in1 = nc > 1 ? inputFifo[1].data() + fifoPos : nullptr;
        int first = 0;
#if MURLE_SSE
        if (in1 != nullptr)
        {
            // Each sample's (l^2 + r^2) / 2 four at a time (0 + l^2 is l^2), summed in order.
            const __m128 two = _mm_set1_ps (2.0f);
            for (; first + 4 <= n; first += 4)
            {
                const __m128 l = _mm_loadu_ps (in0 + first), r = _mm_loadu_ps (in1 + first);
                float e[4];
                _mm_storeu_ps (e, _mm_div_ps (_mm_add_ps (_mm_mul_ps (l, l), _mm_mul_ps (r, r)), two));
                energyAccumulator += e[0];
                energyAccumulator += e[1];
                energyAccumulator += e[2];
                energyAccumulator += e[3];
            }
        }
#endif
        for (int i = first; i < n; ++i)
        {
            float sum = 0.0f;
            sum += in0[i] * in0[i];
            if (in1 != nullptr)
                sum += in1[i] * in1[i];
            energyAccumulator += sum / (float) nc;
        }
        analyzerFifo.push (in0, channels[0] + j, n);

        // The frame length is a power of two, so the mask wraps the position. It moves on before
        // processFrame() runs, which counts on fifoPos pointing at the oldest sample.
        fifoPos = (fifoPos + n) & (length - 1);
        j += n;
        hopCounter += n;
        if (hopCounter >= hop)
        {
            hopCounter = 0;
            processFrame (nc);
        }
    }
    // A sample near the top of the float range can overflow the state even so: start it afresh.
    if (! vyr_dsp::allFinite (channels, nc, numSamples))
    {
        // Once inside the delay lines or smoothed spectra, an infinity or NaN would feed back on
        // itself, so the whole stream state is dropped along with the bad output.
        reset();
        vyr_dsp::replaceNonFinite (channels, nc, numSamples);
    }

    inputPeak.store (inPeak);
    outputPeak.store (outPeak);
}

// Handles one full frame whose oldest sample is at fifoPos, and adds the result into the output
// ring. The steps depend on their order: each reads arrays written by the one before, and the
// noise tracking uses the snrDb left by the previous frame.
void MurleEngine::processFrame (int nc) noexcept
{
    const int length = getFrameLength();
    const int bins = numBins;
    const double rate = getSampleRate();
    const float framePeriod = (float) hop / (float) rate;
    const float binHz = (float) (rate / length);

    // 1. One power spectrum for both channels, so both get the same gains. Two channels share
    //    one complex transform (left real, right imaginary) and are separated by symmetry.
    if (nc == 2)
    {
        auto* z = reinterpret_cast<std::complex<float>*> (spare.data());
        // The ring from fifoPos on, then from its start: two straight runs.
        const float* in0 = inputFifo[0].data();
        const float* in1 = inputFifo[1].data();
        const float* w = window.data();
        // With a length of 512 and fifoPos at 128, the first run covers frame samples 0 to 383
        // from ring positions 128 to 511, and the second covers 384 to 511 from positions 0 to
        // 127.
        const int firstRun = length - fifoPos;
        const auto windowRun = [&] (int from, int to, int offset)
        {
            int j = from;
#if MURLE_SSE
            float* zf = reinterpret_cast<float*> (z);
            for (; j + 4 <= to; j += 4)
            {
                const __m128 wj = _mm_loadu_ps (w + j);
                const __m128 l = _mm_mul_ps (_mm_loadu_ps (in0 + j + offset), wj);
                const __m128 r = _mm_mul_ps (_mm_loadu_ps (in1 + j + offset), wj);
                _mm_storeu_ps (zf + 2 * j, _mm_unpacklo_ps (l, r));
                _mm_storeu_ps (zf + 2 * j + 4, _mm_unpackhi_ps (l, r));
            }
#endif
            for (; j < to; ++j)
                z[j] = { in0[j + offset] * w[j], in1[j + offset] * w[j] };
        };
        windowRun (0, firstRun, fifoPos);
        windowRun (firstRun, length, -firstRun);
        auto* spectrum = reinterpret_cast<std::complex<float>*> (work[1].data());
        fft->forward (z, spectrum);
        auto* left = reinterpret_cast<std::complex<float>*> (work[0].data());
        int k = 0;
#if MURLE_SSE
        // Bins k, k + 1 against N - k, N - k - 1 from one load; a + (-b) is a - b to the bit.
        if (bins > 2)
        {
            // Bin 0 is its own mirror, which only the masked index finds. The paired load below
            // would reach past the end of the spectrum for it.
            const auto split = [&] (int bin)
            {
                const auto a = spectrum[bin], b = std::conj (spectrum[(length - bin) & (length - 1)]);
                left[bin] = 0.5f * (a + b);
                const auto d = a - b;
                spectrum[bin] = { 0.5f * d.imag(), -0.5f * d.real() };
            };
            split (0);
            float* sp = reinterpret_cast<float*> (spectrum);
            float* lp = reinterpret_cast<float*> (left);
            const __m128 conjSign = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, 0, (int) 0x80000000, 0));
            const __m128 half = _mm_set1_ps (0.5f), halfTurn = _mm_set_ps (-0.5f, 0.5f, -0.5f, 0.5f);
            for (k = 1; k + 2 <= bins; k += 2)
            {
                const __m128 a = _mm_loadu_ps (sp + 2 * k);
                // The mirrored pair is loaded before anything is stored, which matters at the last
                // pair: its load includes bin length / 2, which the same pass overwrites.
                const __m128 mirrored = _mm_loadu_ps (sp + 2 * (length - k - 1));
                const __m128 b = _mm_xor_ps (_mm_shuffle_ps (mirrored, mirrored, _MM_SHUFFLE (1, 0, 3, 2)), conjSign);
                _mm_storeu_ps (lp + 2 * k, _mm_mul_ps (half, _mm_add_ps (a, b)));
                const __m128 d = _mm_sub_ps (a, b);
                _mm_storeu_ps (sp + 2 * k, _mm_mul_ps (halfTurn, _mm_shuffle_ps (d, d, _MM_SHUFFLE (2, 3, 0, 1))));
            }
        }
#endif
        for (; k < bins; ++k)
        {
            // If a bin is 1 on the left and 2 on the right, the joint spectrum holds 1 + 2i there
            // and at its mirror. Then a + b is 2, giving 1 for the left, and a - b is 4i, giving 2
            // for the right.
            const auto a = spectrum[k], b = std::conj (spectrum[(length - k) & (length - 1)]);
            left[k] = 0.5f * (a + b);
            // -i/2 (a - b), written out: a complex product would check every bin for infinities.
            const auto d = a - b;
            spectrum[k] = { 0.5f * d.imag(), -0.5f * d.real() }; // only reads bins above the half
        }
    }
    else
    {
        for (int j = 0; j < length; ++j)
            spare[(size_t) j] = inputFifo[0][(size_t) ((fifoPos + j) & (length - 1))] * window[(size_t) j];
        auto& buffer = work[0];
        std::fill (buffer.begin() + length, buffer.begin() + 2 * length, 0.0f);
        fft->forwardReal (spare.data(), reinterpret_cast<std::complex<float>*> (buffer.data()));
    }
    // Dividing by the length matches the scale of measureFloorBias(); dividing by the channel
    // count makes this the mean of the channels.
    const float powerScale = 1.0f / (float) length / (float) nc;
    int firstScalarBin = 0;
#if MURLE_SSE
    if (nc == 2)
    {
        // Four bins a step: the squares, then each bin's re + im (0 + x is x for the first channel).
        const float* w0 = work[0].data();
        const float* w1 = work[1].data();
        float* pw = power.data();
        const __m128 scale = _mm_set1_ps (powerScale);
        const auto binPower = [] (const float* w)
        {
            const __m128 lo = _mm_loadu_ps (w), hi = _mm_loadu_ps (w + 4);
            const __m128 lo2 = _mm_mul_ps (lo, lo), hi2 = _mm_mul_ps (hi, hi);
            // The two shuffles gather the real squares and the imaginary squares of four bins, so
            // one addition gives four powers.
            return _mm_add_ps (_mm_shuffle_ps (lo2, hi2, _MM_SHUFFLE (2, 0, 2, 0)),
                               _mm_shuffle_ps (lo2, hi2, _MM_SHUFFLE (3, 1, 3, 1)));
        };
        for (; firstScalarBin + 4 <= bins; firstScalarBin += 4)
        {
            const int k = firstScalarBin;
            _mm_storeu_ps (pw + k, _mm_mul_ps (_mm_add_ps (binPower (w0 + 2 * k), binPower (w1 + 2 * k)), scale));
        }
    }
#endif
    for (int k = firstScalarBin; k < bins; ++k)
    {
        float p = 0.0f;
        for (int c = 0; c < nc; ++c)
        {
            const float re = work[c][(size_t) (2 * k)], im = work[c][(size_t) (2 * k + 1)];
            p += re * re + im * im;
        }
        power[(size_t) k] = p * powerScale;
    }

    // 2. Minimum statistics over six sub-windows of about 0.2 s.
    const float a = std::exp (-framePeriod / 0.04f);
    trackMinima (power.data(), smoothedPower.data(), runningMin.data(), bins, a, frameCounter == 0);
    // A finished sub-window replaces the oldest of the six slots, so a low minimum leaves the
    // search after a bit more than 1.2 s. The new one starts from the current smoothed power,
    // which belongs to the present.
    if (++subCounter >= subWindowLength)
    {
        subCounter = 0;
        auto& slot = subMin[(size_t) subIndex];
        for (int k = 0; k < bins; ++k)
        {
            slot[(size_t) k] = runningMin[(size_t) k];
            runningMin[(size_t) k] = smoothedPower[(size_t) k];
        }
        subIndex = (subIndex + 1) % 6;
    }
    // Counted only after trackMinima(), which recognises the first frame by a count of 0.
    ++frameCounter;

    // With a print in use and tracking off, the estimate stands still, but the minima above go on,
    // so tracking can take over later with recent values.
    if (settings.autoTrack || ! printInUse)
    {
        // The rise is limited only when the six sub-windows have been filled and the previous
        // frame was clearly above the noise. Before that, the estimate may jump to its level
        // freely.
        const bool limitRise = frameCounter > 6 * subWindowLength && snrDb > 8.0f;
        // As a power factor this is 1 dB per second: framePeriod seconds allow framePeriod
        // decibels.
        const float rise = std::pow (10.0f, framePeriod / 10.0f);
        trackNoise (runningMin.data(), subMin, trackedNoise.data(), bins, bias, limitRise, rise);
    }

    // 3. Learning: two seconds of average power.
    if (learning.load (std::memory_order_relaxed))
    {
        for (int k = 0; k < bins; ++k)
            learnSum[(size_t) k] += power[(size_t) k];
        ++learnFrames;
        // At 48 kHz with a hop of 128 this is 750 frames. The lower limit of 8 keeps the average
        // from resting on just a few frames.
        const int target = std::max (8, (int) (2.0 * rate / hop));
        learnProgress.store ((float) learnFrames / (float) target);
        if (learnFrames >= target)
        {
            for (int k = 0; k < bins; ++k)
                learnedPrint[(size_t) k] = std::max (learnSum[(size_t) k] / (float) learnFrames, 1.0e-12f);
            printInUse = true;
            printLearned.store (true);
            // A print learned after a clear replaces it. A clear still waiting for the lock would
            // otherwise delete the new print's export.
            clearPending = false;
            seedTrackerFromPrint();
            exportPrint();
            learning.store (false);
            learnProgress.store (1.0f);
        }
    }

    // Decided again after the learning step, so a print finished in this frame is used at once.
    const bool useTracked = settings.autoTrack || ! printInUse;
    const float* noiseSource = useTracked ? trackedNoise.data() : learnedPrint.data();
    for (int k = 0; k < bins; ++k)
        source[(size_t) k] = noiseSource[(size_t) k];

    // 4. Decision-directed Wiener gain.
    const float reduction = std::clamp (settings.reductionDb, 0.0f, 60.0f);
    // A reduction of 20 dB gives a floor of 0.1, the lowest gain the mask can have while the gate
    // is open.
    const float floorGain = std::pow (10.0f, -reduction / 20.0f);
    // The noise is scaled by -3 dB at a sensitivity of 0 and by +6 dB, about four times, at 1.
    const float over = std::pow (10.0f, (9.0f * settings.sensitivity - 3.0f) / 10.0f);
    const float smooth = settings.smooth;
    const float beta = 0.9f + 0.08f * smooth;
    wienerGains (power.data(), source.data(), wienerGain.data(), prevGain.data(), prevGamma.data(), bins, over, beta);

    // 5. Smoothing across frequency (wider at the top) and a release in time.
    const float blend = 0.35f + 0.5f * smooth;
    // The time constant goes from 8 ms at smooth = 0 to 53 ms at 1. Using the frame period keeps
    // the decay the same for all hops and rates.
    const float release = std::exp (-framePeriod / (0.008f + 0.045f * smooth));
    const float* wg = wienerGain.data();
    float* sg = smoothedGain.data();
    const auto radius = [binHz] (int k)
    {
        const float f = (float) k * binHz;
        return f < 1500.0f ? 1 : (f < 5000.0f ? 2 : 3);
    };
    // Same formula as smoothRun(), but neighbours outside the spectrum are replaced by the edge
    // bin. At bin 0 with radius 1, bin 0 counts three times and bin 1 once.
    const auto smoothEdge = [&] (int k)
    {
        const int r = radius (k);
        float weighted = 0.0f, weights = 0.0f;
        for (int dk = -r; dk <= r; ++dk)
        {
            const float wgt = (float) (r - std::abs (dk) + 1);
            weighted += wgt * wg[std::clamp (k + dk, 0, bins - 1)];
            weights += wgt;
        }
        const float average = weighted / weights;
        const float g = wg[k];
        const float e = g + (average - g) * blend;
        sg[k] = std::max (release * sg[k], e);
    };
    {
        // Away from the edges in three runs of one radius each (it only grows with frequency);
        // where they start depends on the bin spacing alone.
        if (radiusBins != bins || radiusBinHz != binHz)
        {
            // The two borders are kept until bin count or spacing changes. At 93.75 Hz per bin,
            // radius 2 starts at bin 16, exactly 1500 Hz, and radius 3 at bin 54.
            radiusBins = bins;
            radiusBinHz = binHz;
            firstWide2 = 0;
            while (firstWide2 < bins && radius (firstWide2) < 2)
                ++firstWide2;
            firstWide3 = firstWide2;
            while (firstWide3 < bins && radius (firstWide3) < 3)
                ++firstWide3;
        }
        int wide2 = firstWide2, wide3 = firstWide3;
        // Three bins are left out at each end because the widest run reads three neighbours on
        // both sides. The clamps keep the runs in order and within these limits, even if a border
        // falls outside.
        const int lo = std::min (3, bins), hi = std::max (lo, bins - 3);
        wide2 = std::clamp (wide2, lo, hi);
        wide3 = std::clamp (wide3, lo, hi);
        for (int k = 0; k < lo; ++k)
            smoothEdge (k);
        smoothRun<1> (wg, sg, lo, wide2, blend, release);
        smoothRun<2> (wg, sg, wide2, wide3, blend, release);
        smoothRun<3> (wg, sg, wide3, hi, blend, release);
        for (int k = hi; k < bins; ++k)
            smoothEdge (k);
    }

    // 6. Level and the voice-to-noise ratio of the frame.
    const float d = std::exp (-framePeriod / 0.012f);
    // The accumulator holds exactly one hop of samples, so the division gives their mean power; it
    // is then smoothed with a time constant of 12 ms.
    level = (energyAccumulator / (float) hop) * (1.0f - d) + d * level;
    energyAccumulator = 0.0f;
    const float levelDb = 10.0f * std::log10 (std::max (level, 1.0e-12f));
    {
        double sumP = 0.0, sumN = 0.0;
        // The sums cover about 100 Hz to 8 kHz, bins 2 to 85 at 93.75 Hz per bin. The result
        // serves the gate below and the rise limit in the next frame.
        const int lo = std::min (bins, (int) std::ceil (100.0f / binHz));
        const int hi = std::min (bins - 1, (int) std::floor (8000.0f / binHz));
#if MURLE_SSE
        // The two sums side by side in double lanes, each in its order.
        __m128d sums = _mm_setzero_pd();
        for (int k = lo; k <= hi; ++k)
            sums = _mm_add_pd (sums, _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (&power[(size_t) k]), _mm_load_ss (&source[(size_t) k]))));
        sumP = _mm_cvtsd_f64 (sums);
        sumN = _mm_cvtsd_f64 (_mm_unpackhi_pd (sums, sums));
#else
        for (int k = lo; k <= hi; ++k)
        {
            sumP += power[(size_t) k];
            sumN += source[(size_t) k];
        }
#endif
        snrDb = (float) (10.0 * std::log10 (std::max (sumP, 1.0e-12) / std::max (sumN, 1.0e-12)));
    }

    // 7. Gate with hold, sparing breaths.
    float target = 1.0f;
    // A threshold of -79.5 dB or lower turns the gate off, and the target stays at 1.
    if (settings.thresholdDb > -79.5f)
    {
        // At 48 kHz with a hop of 128 this is 23 frames, about 61 ms.
        const int hold = 1 + (int) std::floor (0.06 * rate / hop);
        if (gateOpen)
        {
            // The gate closes 3 dB below the level that opens it, so a signal hovering near the
            // threshold doesn't make it chatter. At -40 dB it closes after the hold time spent
            // below -43 dB and opens again above -40 dB.
            if (levelDb < settings.thresholdDb - 3.0f)
            {
                if (--holdFrames < 1)
                    gateOpen = false;
            }
            else
            {
                holdFrames = hold;
            }
        }
        else if (levelDb > settings.thresholdDb)
        {
            gateOpen = true;
            holdFrames = hold;
        }

        // A closed gate normally goes down to the floor. If breaths are kept and the frame stands
        // more than 6 dB above the noise, only part of the reduction applies: 20 dB with breath at
        // 0.5 gives 10 dB, a gain of about 0.32.
        if (! gateOpen)
            target = settings.keepBreaths && snrDb > 6.0f
                         ? std::pow (10.0f, -(1.0f - settings.breath) * settings.reductionDb / 20.0f)
                         : floorGain;
    }
    // Opening is immediate, so the start of a word isn't cut. Closing fades with a time constant
    // between 50 and 250 ms.
    if (target >= gateGain)
        gateGain = target;
    else
    {
        const float c = std::exp (-framePeriod / (0.05f + 0.2f * smooth));
        gateGain = c * (gateGain - target) + target;
    }

    // 8. Mask and meters over 60 Hz .. 16 kHz.
    const bool active = settings.reductionDb > 0.05f;
    // With practically no reduction the mask is exactly 1, so neither the gate nor the smoothing
    // colours the signal.
    if (active)
        maskFrom (smoothedGain.data(), mask.data(), bins, gateGain, floorGain);
    else
        std::fill (mask.begin(), mask.begin() + bins, 1.0f);
    {
        double sa = 0.0, sb = 0.0, sc = 0.0, sd = 0.0;
        const int lo = std::min (bins, (int) std::ceil (60.0f / binHz));
        const int hi = std::min (bins - 1, (int) std::floor (16000.0f / binHz));
#if MURLE_SSE
        // sa, sc and sb, sd side by side in double lanes, each in its order.
        __m128d plain = _mm_setzero_pd(), kept = _mm_setzero_pd();
        for (int k = lo; k <= hi; ++k)
        {
            const double m = mask[(size_t) k];
            const __m128d v = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (&power[(size_t) k]), _mm_load_ss (&source[(size_t) k])));
            plain = _mm_add_pd (plain, v);
            kept = _mm_add_pd (kept, _mm_mul_pd (_mm_set1_pd (m * m), v));
        }
        sa = _mm_cvtsd_f64 (plain);
        sc = _mm_cvtsd_f64 (_mm_unpackhi_pd (plain, plain));
        sb = _mm_cvtsd_f64 (kept);
        sd = _mm_cvtsd_f64 (_mm_unpackhi_pd (kept, kept));
#else
        for (int k = lo; k <= hi; ++k)
        {
            const double m2 = (double) mask[(size_t) k] * mask[(size_t) k];
            sa += power[(size_t) k];
            sb += m2 * power[(size_t) k];
            sc += source[(size_t) k];
            sd += m2 * source[(size_t) k];
        }
#endif
        // This compares the power before and after the mask, which is squared because it is a gain
        // on amplitudes. The lower limits avoid the logarithm of zero, so silence reads 0 dB.
        const auto removed = (float) std::clamp (10.0 * std::log10 (std::max (sa, 1.0e-12) / std::max (sb, 1.0e-12)), 0.0, 60.0);
        const auto attenuation = (float) std::clamp (10.0 * std::log10 (std::max (sd, 1.0e-14) / std::max (sc, 1.0e-14)), -60.0, 0.0);
        // The meter moves 30 percent of the way per frame: a jump from 0 to 10 dB shows 3 dB, then
        // 5.1 dB.
        reductionDb.store (0.7f * reductionDb.load (std::memory_order_relaxed) + 0.3f * removed);
        noiseAttenuationDb.store (0.85f * noiseAttenuationDb.load (std::memory_order_relaxed) + 0.15f * attenuation);
    }

    // 9. Resynthesis: the kept part, or with LISTEN what is taken away.
    const bool complement = settings.listen && active;
    if (nc == 2)
    {
        // Both halves back through one inverse: z = left + i right over the whole circle, each
        // bin taken times its gain on the way (the same products the two spectra held before).
        const float* left = work[0].data();
        const float* right = work[1].data();
        const float* mk = mask.data();
        float* z = spare.data();
        // 1 - m is exactly the part the mask removes, so the normal output and the LISTEN output
        // add up to the unmasked signal.
        const auto gainAt = [&] (int k) { return complement ? 1.0f - mk[k] : mk[k]; };
        const auto joinBin = [&] (int k)
        {
            const float m = gainAt (k);
            const float lr = left[2 * k] * m, li = left[2 * k + 1] * m, rr = right[2 * k] * m, ri = right[2 * k + 1] * m;
            z[2 * k] = lr - ri; // left + i right
            z[2 * k + 1] = li + rr;
            // Bins 0 and length / 2 are their own mirrors. Writing a mirror for bin 0 would land
            // past the end of the frame, and for the middle bin it would overwrite the value just
            // stored.
            if (k > 0 && k < length / 2)
            {
                z[2 * (length - k)] = lr + ri; // conj (left) + i conj (right)
                z[2 * (length - k) + 1] = rr - li;
            }
        };
        int k = 0;
#if MURLE_SSE
        if (bins > 2)
        {
            joinBin (k++);
            const __m128 one = _mm_set1_ps (1.0f);
            const __m128 signReal = _mm_castsi128_ps (_mm_set_epi32 (0, (int) 0x80000000, 0, (int) 0x80000000));
            const __m128 signImag = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, 0, (int) 0x80000000, 0));
            // The pairs stop before bin length / 2, which has no separate mirror. With a length of
            // 512 the last pair is 253 and 254, and the scalar loop does 255 and 256.
            for (; k + 2 <= length / 2; k += 2)
            {
                __m128 m = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (mk + k)); // mk[k], mk[k + 1]
                if (complement)
                    m = _mm_sub_ps (one, m);
                m = _mm_unpacklo_ps (m, m);
                const __m128 l = _mm_mul_ps (_mm_loadu_ps (left + 2 * k), m);
                const __m128 r = _mm_mul_ps (_mm_loadu_ps (right + 2 * k), m);
                const __m128 rSwapped = _mm_shuffle_ps (r, r, _MM_SHUFFLE (2, 3, 0, 1)); // ri rr
                _mm_storeu_ps (z + 2 * k, _mm_add_ps (l, _mm_xor_ps (rSwapped, signReal)));
                const __m128 mirrored = _mm_add_ps (_mm_xor_ps (l, signImag), rSwapped);
                _mm_storeu_ps (z + 2 * (length - k - 1), _mm_shuffle_ps (mirrored, mirrored, _MM_SHUFFLE (1, 0, 3, 2)));
            }
        }
#endif
        for (; k < bins; ++k)
            joinBin (k);
        // The left spectrum has been used up by now, so its buffer takes the time signal: left in
        // the real parts, right in the imaginary parts.
        auto* y = work[0].data();
        fft->inverse (reinterpret_cast<const std::complex<float>*> (z), reinterpret_cast<std::complex<float>*> (y));
        // The inverse transform doesn't divide by the length, so it is done here.
        const float scale = 1.0f / (float) length;
        float* out0 = outputFifo[0].data();
        float* out1 = outputFifo[1].data();
        const float* w = window.data();
        const int firstRun = length - fifoPos;
        const auto addRun = [&] (int from, int to, int offset)
        {
            int j = from;
#if MURLE_SSE
            const __m128 scaleV = _mm_set1_ps (scale), halfV = _mm_set1_ps (0.5f);
            for (; j + 4 <= to; j += 4)
            {
                const __m128 lo = _mm_mul_ps (_mm_loadu_ps (y + 2 * j), scaleV);
                const __m128 hi = _mm_mul_ps (_mm_loadu_ps (y + 2 * j + 4), scaleV);
                // The half cancels the sum of 2 that four overlapping window pairs make. With a
                // mask of 1 the frames then add up to the input again.
                const __m128 g = _mm_mul_ps (_mm_loadu_ps (w + j), halfV);
                float* o0 = out0 + j + offset;
                float* o1 = out1 + j + offset;
                _mm_storeu_ps (o0, _mm_add_ps (_mm_loadu_ps (o0), _mm_mul_ps (_mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)), g)));
                _mm_storeu_ps (o1, _mm_add_ps (_mm_loadu_ps (o1), _mm_mul_ps (_mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)), g)));
            }
#endif
            for (; j < to; ++j)
            {
                const float g = w[j] * 0.5f;
                out0[j + offset] += (y[2 * j] * scale) * g;
                out1[j + offset] += (y[2 * j + 1] * scale) * g;
            }
        };
        addRun (0, firstRun, fifoPos);
        addRun (firstRun, length, -firstRun);
    }
    else
    {
        // One channel goes through the real transform and needs only bins 0 to length / 2; the
        // result is scaled and added like the stereo one.
        auto& spectrum = work[0];
        for (int k = 0; k < bins; ++k)
        {
            const float m = complement ? 1.0f - mask[(size_t) k] : mask[(size_t) k];
            spectrum[(size_t) (2 * k)] *= m;
            spectrum[(size_t) (2 * k + 1)] *= m;
        }
        fft->inverseReal (reinterpret_cast<std::complex<float>*> (work[0].data()), spare.data());
        juce::FloatVectorOperations::multiply (spare.data(), 1.0f / (float) length, length);
        const auto& buffer = spare;
        auto& out = outputFifo[0];
        for (int j = 0; j < length; ++j)
            out[(size_t) ((fifoPos + j) & (length - 1))] += buffer[(size_t) j] * window[(size_t) j] * 0.5f;
    }

    // 10. The noise estimate for the editor, every second frame.
    if ((++displayCounter & 1) == 0)
    {
        // If the reader holds the lock, this update is skipped. The next one comes two frames
        // later, so the display loses nothing that lasts.
        const juce::SpinLock::ScopedTryLockType lock (noiseDisplayLock);
        if (lock.isLocked())
        {
            noiseDisplayBinHz = binHz;
            if (noiseDisplayBins != bins)
                std::fill (noiseDisplay.begin(), noiseDisplay.end(), 0.0f); // another bin spacing
            noiseDisplayBins = bins;
            for (int k = 0; k < bins; ++k)
                noiseDisplay[(size_t) k] = 0.8f * noiseDisplay[(size_t) k] + 0.2f * source[(size_t) k];
            noiseDisplayFresh = true;
        }
    }
}

//==============================================================================
void MurleEngine::exportPrint() noexcept
{
    // Reduces the learned bins to points at fixed frequencies, which don't depend on rate or frame
    // length, so a print can be used in another mode. Each point is interpolated between the two
    // nearest bins.
    const float binHz = (float) (getSampleRate() / getFrameLength());
    for (int i = 0; i < printPoints; ++i)
    {
        // Point 0 at 20.5 Hz falls at 0.22 with 93.75 Hz per bin: 78 percent of bin 0 and 22
        // percent of bin 1. Points above the Nyquist frequency take the last bin.
        const float p = std::clamp (printPointHz (i) / binHz, 0.0f, (float) (numBins - 1));
        const int lo = (int) p;
        const int hi = std::min (lo + 1, numBins - 1);
        const float t = p - (float) lo;
        points[(size_t) i] = (1.0f - t) * learnedPrint[(size_t) lo] + t * learnedPrint[(size_t) hi];
    }
    pointsValid = true;
    publishExport();
}

void MurleEngine::publishExport() noexcept
{
    // The state writer may hold the lock: hand the print over on a later block instead of waiting.
    const juce::SpinLock::ScopedTryLockType lock (printLock);
    if (lock.isLocked())
    {
        exportedPrint = points;
        hasExportedPrint = true;
        exportPending = false;
    }
    else
    {
        // points keeps the values, so handleRequests() can copy them once the lock is free.
        exportPending = true;
    }
}

void MurleEngine::importPrint() noexcept
{
    // Without valid points there is nothing to interpolate from, so the engine goes back to the
    // tracked noise.
    if (! pointsValid)
    {
        printInUse = false;
        return;
    }
    const float binHz = (float) (getSampleRate() / getFrameLength());
    for (int k = 0; k < numBins; ++k)
    {
        const float f = (float) k * binHz;
        // Finds the position of the bin's frequency among the points. 937.5 Hz gives 70.8, so 20
        // percent of point 70 and 80 percent of point 71. Bins below the first point, DC included,
        // take point 0, and those above the last take the last.
        const float x = std::clamp (std::log10 (std::max (f, 1.0f) / 20.0f) / 3.0f * (float) printPoints - 0.5f, 0.0f,
                                    (float) (printPoints - 1));
        const int i = (int) x;
        const float t = x - (float) i;
        learnedPrint[(size_t) k] = (1.0f - t) * points[(size_t) i] + t * points[(size_t) std::min (i + 1, printPoints - 1)];
    }
}

// Makes the tracker look as if it had already measured the print, so automatic tracking starts
// from it instead of from nothing. It needs learnedPrint and bias to belong to the current mode.
void MurleEngine::seedTrackerFromPrint() noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        // trackNoise() multiplies the minimum by bias, so the division here makes it return the
        // print itself.
        const float v = learnedPrint[(size_t) k] / bias;
        for (auto& slot : subMin)
            slot[(size_t) k] = v;
        runningMin[(size_t) k] = v;
        smoothedPower[(size_t) k] = v;
        trackedNoise[(size_t) k] = learnedPrint[(size_t) k];
    }
    // This count marks the six sub-windows as filled. The next frame then smooths on from the
    // seeded power instead of copying over it, and the rise limit can apply right away.
    frameCounter = 6 * subWindowLength;
}
} // namespace mod_murle
