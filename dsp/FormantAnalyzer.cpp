#include "dsp/FormantAnalyzer.h"

#include "dsp/Fft.h"
#include "dsp/VectorSums.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define VYR_FORMANT_X86 1
 #include <immintrin.h>
#endif

namespace vyr_dsp
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int gridSize = 1024;
constexpr int gridHalf = gridSize / 2;

int roundHalfAway (double v) { return (int) std::lround (v); }

void zero (std::vector<double>& v) { std::fill (v.begin(), v.end(), 0.0); }

// One transform for every instance, planned by the first prepare (never on the audio thread);
// its transforms may run on many threads at once.
const Fft<double>& gridFft()
{
    static const Fft<double> fft (10);
    static_assert (gridSize == 1 << 10);
    return fft;
}

// The whitening lattice over n samples, one stage at a time across all of them (the stages of one
// sample form a chain, the samples of one stage do not). f holds the stage's forward values and
// b[1 + m] its backward values, b[0] the backward value of the sample before; each coefficient
// moves by its step every sample.
void whitenScalar (double* k, const double* step, double* state, int order, double* f, double* b, double* bNext, int n) noexcept
{
    for (int j = 0; j < order; ++j)
    {
        b[0] = state[j];
        state[j] = b[n];
        const double k0 = k[j], s = step[j];
        for (int m = 0; m < n; ++m)
        {
            const double kk = k0 + (double) (m + 1) * s;
            const double fm = f[m], bm = b[m];
            f[m] = fm + kk * bm;
            bNext[m + 1] = bm + kk * fm;
        }
        k[j] = k0 + (double) n * s;
        std::swap (b, bNext);
    }
    state[order] = b[n];
}

// The synthesis lattice, sample by sample (its feedback allows no other order). Per sample the
// coefficient steps and the products with the old states are whole-vector work; only the running
// sum down the stages is a chain.
void colourScalar (double* k, const double* step, double* state, int order, double* f, double* products, double* forward,
                   int n) noexcept
{
    for (int m = 0; m < n; ++m)
    {
        for (int j = 0; j < order; ++j)
        {
            const double kk = k[j] + step[j];
            k[j] = kk;
            products[j] = kk * state[j];
        }
        double g = f[m];
        for (int j = order - 1; j >= 0; --j)
        {
            g -= products[j];
            forward[j] = g;
        }
        for (int j = order - 1; j >= 0; --j)
            state[j + 1] = forward[j] * k[j] + state[j];
        state[0] = g;
        f[m] = g;
    }
}

#if VYR_FORMANT_X86
// The same arithmetic four at a time, in the same order per value: the same bits as the scalar
// forms (AVX has no fused multiply-add to contract into).
__attribute__ ((target ("avx"))) void whitenAvx (double* k, const double* step, double* state, int order, double* f, double* b,
                                                 double* bNext, int n) noexcept
{
    for (int j = 0; j < order; ++j)
    {
        b[0] = state[j];
        state[j] = b[n];
        const double k0 = k[j], s = step[j];
        const __m256d kv = _mm256_set1_pd (k0), sv = _mm256_set1_pd (s), four = _mm256_set1_pd (4.0);
        const __m256d eight = _mm256_set1_pd (8.0);
        __m256d index = _mm256_setr_pd (1.0, 2.0, 3.0, 4.0);
        int m = 0;
        for (; m + 8 <= n; m += 8)
        {
            const __m256d nextIndex = _mm256_add_pd (index, four);
            const __m256d k0v = _mm256_add_pd (kv, _mm256_mul_pd (index, sv));
            const __m256d k1v = _mm256_add_pd (kv, _mm256_mul_pd (nextIndex, sv));
            const __m256d f0 = _mm256_loadu_pd (f + m), b0 = _mm256_loadu_pd (b + m);
            const __m256d f1 = _mm256_loadu_pd (f + m + 4), b1 = _mm256_loadu_pd (b + m + 4);
            _mm256_storeu_pd (f + m, _mm256_add_pd (f0, _mm256_mul_pd (k0v, b0)));
            _mm256_storeu_pd (f + m + 4, _mm256_add_pd (f1, _mm256_mul_pd (k1v, b1)));
            _mm256_storeu_pd (bNext + m + 1, _mm256_add_pd (b0, _mm256_mul_pd (k0v, f0)));
            _mm256_storeu_pd (bNext + m + 5, _mm256_add_pd (b1, _mm256_mul_pd (k1v, f1)));
            index = _mm256_add_pd (index, eight);
        }
        for (; m + 4 <= n; m += 4)
        {
            const __m256d kk = _mm256_add_pd (kv, _mm256_mul_pd (index, sv));
            const __m256d fm = _mm256_loadu_pd (f + m), bm = _mm256_loadu_pd (b + m);
            _mm256_storeu_pd (f + m, _mm256_add_pd (fm, _mm256_mul_pd (kk, bm)));
            _mm256_storeu_pd (bNext + m + 1, _mm256_add_pd (bm, _mm256_mul_pd (kk, fm)));
            index = _mm256_add_pd (index, four);
        }
        for (; m < n; ++m)
        {
            const double kk = k0 + (double) (m + 1) * s;
            const double fm = f[m], bm = b[m];
            f[m] = fm + kk * bm;
            bNext[m + 1] = bm + kk * fm;
        }
        k[j] = k0 + (double) n * s;
        std::swap (b, bNext);
    }
    state[order] = b[n];
}

__attribute__ ((target ("avx"))) void colourAvx (double* k, const double* step, double* state, int order, double* f,
                                                 double* products, double* forward, int n) noexcept
{
    // k and step hold order + 1 values, the last of them zero, so that the state update of one
    // sample and the coefficient step and products of the next share one pass, in whole vectors.
    const int low = order % 4; // stages below this run one at a time
    int j = 0;
    for (; j + 4 <= order; j += 4)
    {
        const __m256d kk = _mm256_add_pd (_mm256_loadu_pd (k + j), _mm256_loadu_pd (step + j));
        _mm256_storeu_pd (k + j, kk);
        _mm256_storeu_pd (products + j, _mm256_mul_pd (kk, _mm256_loadu_pd (state + j)));
    }
    for (; j < order; ++j)
    {
        const double kk = k[j] + step[j];
        k[j] = kk;
        products[j] = kk * state[j];
    }

    for (int m = 0; m < n; ++m)
    {
        double g = f[m];
        for (j = order - 1; j >= 7; j -= 8)
        {
            g -= products[j];
            forward[j] = g;
            g -= products[j - 1];
            forward[j - 1] = g;
            g -= products[j - 2];
            forward[j - 2] = g;
            g -= products[j - 3];
            forward[j - 3] = g;
            g -= products[j - 4];
            forward[j - 4] = g;
            g -= products[j - 5];
            forward[j - 5] = g;
            g -= products[j - 6];
            forward[j - 6] = g;
            g -= products[j - 7];
            forward[j - 7] = g;
        }
        for (; j >= 0; --j)
        {
            g -= products[j];
            forward[j] = g;
        }
        f[m] = g;

        // Top down in place: each group reads its old states and coefficients before the group
        // below overwrites them.
        const bool next = m + 1 < n;
        for (j = order - 4; j >= low; j -= 4)
        {
            const __m256d updated = _mm256_add_pd (_mm256_mul_pd (_mm256_loadu_pd (forward + j), _mm256_loadu_pd (k + j)),
                                                   _mm256_loadu_pd (state + j));
            _mm256_storeu_pd (state + j + 1, updated);
            if (next)
            {
                const __m256d kk = _mm256_add_pd (_mm256_loadu_pd (k + j + 1), _mm256_loadu_pd (step + j + 1));
                _mm256_storeu_pd (k + j + 1, kk);
                _mm256_storeu_pd (products + j + 1, _mm256_mul_pd (kk, updated));
            }
        }
        for (j = low - 1; j >= 0; --j)
        {
            state[j + 1] = forward[j] * k[j] + state[j];
            if (next)
            {
                const double kk = k[j + 1] + step[j + 1];
                k[j + 1] = kk;
                products[j + 1] = kk * state[j + 1];
            }
        }
        state[0] = g;
        if (next)
        {
            const double kk = k[0] + step[0];
            k[0] = kk;
            products[0] = kk * g;
        }
    }
}
#endif

#if VYR_FORMANT_X86
const bool hasAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
#endif

// The vector forms where the processor has them and no test has lowered the vector sums' limit.
bool useAvx() noexcept
{
#if VYR_FORMANT_X86
    return hasAvx && vectorSumsLimit() >= 1;
#else
    return false;
#endif
}

void whiten (double* k, const double* step, double* state, int order, double* f, double* b, double* bNext, int n) noexcept
{
#if VYR_FORMANT_X86
    if (useAvx())
        return whitenAvx (k, step, state, order, f, b, bNext, n);
#endif
    whitenScalar (k, step, state, order, f, b, bNext, n);
}

void colour (double* k, const double* step, double* state, int order, double* f, double* products, double* forward, int n) noexcept
{
#if VYR_FORMANT_X86
    if (useAvx())
        return colourAvx (k, step, state, order, f, products, forward, n);
#endif
    colourScalar (k, step, state, order, f, products, forward, n);
}
} // namespace

void FormantAnalyzer::prepare (double fs, bool lowOrder)
{
    sampleRate = fs;
    gridFft();
    order = std::clamp (roundHalfAway (lowOrder ? fs / 1500.0 : fs / 1100.0), 12, 56);
    hop = std::max (32, roundHalfAway (0.005 * fs));
    window = std::max (256, roundHalfAway (0.032 * fs));

    // The ring must hold a whole analysis window plus the hop that fills it, at any rate.
    int64_t ringSize = 8192;
    while (ringSize < (int64_t) window + hop)
        ringSize <<= 1;
    inputRing.assign ((size_t) ringSize, 0.0f);
    inputMask = ringSize - 1;

    hann.resize ((size_t) window);
    for (int i = 0; i < window; ++i)
        hann[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / window);

    lagWindow.resize ((size_t) order + 1);
    for (int i = 0; i <= order; ++i)
    {
        const double a = twoPi * lagBandwidth * i / fs;
        lagWindow[(size_t) i] = std::exp (-0.5 * a * a);
    }

    const auto o = (size_t) order;
    for (auto* v : { &analysisK, &analysisTarget, &synthesisTarget, &analysisStep })
        v->assign (o, 0.0);
    // One more, always zero: the vector kernels of the synthesis lattice read one past the last stage.
    synthesisK.assign (o + 1, 0.0);
    synthesisStep.assign (o + 1, 0.0);
    for (auto* v : { &analysisState, &synthesisState, &autocorr, &predictor, &reversedAutocorr })
        v->assign (o + 1, 0.0);
    analysisHistory.assign ((size_t) order + 1, 0.0);
    synthesisHistory.assign ((size_t) order + 1, 0.0);
    frame.assign ((size_t) window, 0.0);
    frameInput.assign ((size_t) window + 1, 0.0);
    for (auto* v : { &stretchInput, &stretchOutput, &lattice })
        v->assign ((size_t) hop, 0.0);
    backward.assign ((size_t) hop + 1, 0.0);
    backwardNext.assign ((size_t) hop + 1, 0.0);
    synthesisProducts.assign (o + 1, 0.0);
    synthesisForward.assign (o, 0.0);
    envelope.assign (gridHalf + 1, 0.0);
    spectrum.assign (gridHalf + 1, {});
    gridSignal.assign (gridSize, 0.0);
    gridAutocorr.assign (gridSize, 0.0);
    preEmphasis.resize (gridHalf + 1);
    for (int i = 0; i <= gridHalf; ++i)
        preEmphasis[(size_t) i] = 1.0 - 1.94 * std::cos (twoPi * i / gridSize) + 0.9409;

    powerCoeff = 1.0 - std::exp (-1.0 / (0.08 * fs));
    peakDecay = std::exp (-1.0 / (0.03 * fs));
    guardCoeff = 1.0 - std::exp (-1.0 / (0.04 * fs));
    gainCoeff = 1.0 - std::exp (-1.0 / (0.004 * fs));

    reset();
}

void FormantAnalyzer::reset() noexcept
{
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    inputCount = 0;
    hopCounter = 0;
    amount = 0.0;
    peakEnv = 0.0;
    restart();
}

void FormantAnalyzer::restart() noexcept
{
    for (auto* v : { &analysisK, &synthesisK, &analysisTarget, &synthesisTarget, &analysisStep, &synthesisStep,
                     &analysisState, &synthesisState })
        zero (*v);
    inputPower = outputPower = 0.0;
    levelComp = guardGain = smoothedGain = synthGain = 1.0;
    prevInput = prevOutput = 0.0;
    std::fill (analysisHistory.begin(), analysisHistory.end(), 0.0);
    std::fill (synthesisHistory.begin(), synthesisHistory.end(), 0.0);
    idlePosition = 0;
    latticeIdle = true;
    statesInHistory = false;
}

void FormantAnalyzer::clearModel() noexcept
{
    for (auto* v : { &analysisK, &synthesisK, &analysisTarget, &synthesisTarget, &analysisStep, &synthesisStep })
        zero (*v);
    updateIdleFlag();
}

void FormantAnalyzer::updateIdleFlag() noexcept
{
    bool zero = true;
    for (int j = 0; j < order && zero; ++j)
        zero = analysisK[(size_t) j] == 0.0 && synthesisK[(size_t) j] == 0.0 && analysisStep[(size_t) j] == 0.0
               && synthesisStep[(size_t) j] == 0.0;
    if (! zero && latticeIdle)
        restoreStatesFromHistory();
    else if (zero && ! latticeIdle)
        moveStatesToHistory();
    latticeIdle = zero;
}

// With zero coefficients both lattices only shift their states by one place per sample, so a
// state vector is a window on a ring: state j = ring[newest - j].
void FormantAnalyzer::moveStatesToHistory() noexcept
{
    const int size = order + 1;
    idlePosition = 0;
    for (int j = 0; j <= order; ++j)
    {
        const auto slot = (size_t) ((size - 1 - j + size) % size);
        analysisHistory[slot] = analysisState[(size_t) j];
        synthesisHistory[slot] = synthesisState[(size_t) j];
    }
    statesInHistory = true;
}

void FormantAnalyzer::restoreStatesFromHistory() noexcept
{
    if (! statesInHistory)
        return;
    const int size = order + 1;
    for (int j = 0; j <= order; ++j)
    {
        const auto slot = (size_t) ((idlePosition - 1 - j + 2 * size) % size);
        analysisState[(size_t) j] = analysisHistory[slot];
        synthesisState[(size_t) j] = synthesisHistory[slot];
    }
    statesInHistory = false;
}

void FormantAnalyzer::solveLevinson (std::vector<double>& out, double bound) noexcept
{
    const auto& r = autocorr;
    zero (predictor);
    predictor[0] = 1.0;
    double e = r[0];
    if (order <= 0)
        return;

    // r reversed, so that the sum over r[i - j] * a[j] is a straight dot product.
    double* reversed = reversedAutocorr.data();
    for (int i = 0; i <= order; ++i)
        reversed[order - i] = r[(size_t) i];

    double* a = predictor.data();
    for (int i = 1; i <= order; ++i)
    {
        const double acc = r[(size_t) i] + dotProduct (reversed + order - i + 1, a + 1, i - 1);
        const double k = std::clamp (-acc / e, -bound, bound);
        out[(size_t) i - 1] = k;
        // a[j] and a[i - j] update each other: in place, pair by pair.
        int j = 1, l = i - 1;
        for (; j < l; ++j, --l)
        {
            const double low = a[j], high = a[l];
            a[j] = low + k * high;
            a[l] = high + k * low;
        }
        if (j == l)
            a[j] = a[j] + k * a[j];
        a[i] = k;
        e *= (1.0 - k * k);
        predictionError = e;
        if (e <= 1e-12)
        {
            std::fill (out.begin() + i, out.end(), 0.0);
            break;
        }
    }
}

void FormantAnalyzer::analyse() noexcept
{
    // frameInput[0] is the zero before the window; the pre-emphasis then runs as whole vectors.
    double* input = frameInput.data();
    copyFromRing (inputRing.data(), inputMask, inputCount - window, window, input + 1);
    int n = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128d emphasis = _mm_set1_pd (0.97);
    for (; n + 2 <= window; n += 2)
    {
        const __m128d s = _mm_loadu_pd (input + n + 1), previous = _mm_loadu_pd (input + n);
        _mm_storeu_pd (frame.data() + n, _mm_mul_pd (_mm_sub_pd (s, _mm_mul_pd (emphasis, previous)), _mm_loadu_pd (hann.data() + n)));
    }
#endif
    for (; n < window; ++n)
        frame[(size_t) n] = (input[n + 1] - 0.97 * input[n]) * hann[(size_t) n];

    lagProducts (frame.data(), window, 0, order + 1, autocorr.data());
    for (int k = 0; k <= order; ++k)
        autocorr[(size_t) k] *= lagWindow[(size_t) k];

    auto glideToIdentity = [this]
    {
        for (int j = 0; j < order; ++j)
        {
            analysisStep[(size_t) j] = -analysisK[(size_t) j] / hop;
            synthesisStep[(size_t) j] = -synthesisK[(size_t) j] / hop;
        }
    };

    if (autocorr[0] < 1e-9)
    {
        glideToIdentity();
        updateIdleFlag();
        return;
    }

    autocorr[0] *= 1.0001;
    solveLevinson (analysisTarget, 0.995);

    // The grid beyond the predictor stays zero: only its first order + 1 points are ever written.
    double* grid = gridSignal.data();
    grid[0] = 1.0;
    for (int k = 1; k <= order; ++k)
        grid[k] = predictor[(size_t) k];
    gridFft().forwardReal (grid, spectrum.data());

    for (int k = 0; k <= gridHalf; ++k)
        envelope[(size_t) k] = (1.0 / std::max (std::norm (spectrum[(size_t) k]), 1e-12)) / preEmphasis[(size_t) k];

    // The warped power spectrum is real and even: its autocorrelation is the real inverse transform.
    for (int k = 0; k <= gridHalf; ++k)
    {
        const double p = std::min (k / warp, (double) gridHalf);
        const int i = (int) p;
        const double t = p - i;
        const int i1 = std::min (i + 1, gridHalf);
        spectrum[(size_t) k] = ((1.0 - t) * envelope[(size_t) i] + t * envelope[(size_t) i1]) * preEmphasis[(size_t) k];
    }

    gridFft().inverseReal (spectrum.data(), gridAutocorr.data());
    for (int k = 0; k <= order; ++k)
        autocorr[(size_t) k] = lagWindow[(size_t) k] * (gridAutocorr[(size_t) k] / gridSize);
    autocorr[0] *= 1.0001;
    predictionError = 1.0;
    solveLevinson (synthesisTarget, 0.995);

    synthGain = std::clamp (std::sqrt (std::max (predictionError, 1e-9)), 0.2, 5.0);

    bool finite = std::isfinite (synthGain);
    for (int j = 0; j < order && finite; ++j)
        finite = std::isfinite (analysisTarget[(size_t) j]) && std::isfinite (synthesisTarget[(size_t) j]);

    if (! finite)
    {
        synthGain = 1.0;
        glideToIdentity();
        updateIdleFlag();
        return;
    }

    for (int j = 0; j < order; ++j)
    {
        analysisStep[(size_t) j] = (analysisTarget[(size_t) j] - analysisK[(size_t) j]) / hop;
        synthesisStep[(size_t) j] = (synthesisTarget[(size_t) j] - synthesisK[(size_t) j]) / hop;
    }
    updateIdleFlag();
}

void FormantAnalyzer::runLattices (double* f, int n) noexcept
{
    if (latticeIdle)
    {
        // Zero coefficients: the whitening output is its input and both states just shift.
        if (! statesInHistory)
            moveStatesToHistory();
        for (int m = 0; m < n; ++m)
        {
            analysisHistory[(size_t) idlePosition] = f[m];
            synthesisHistory[(size_t) idlePosition] = f[m];
            if (++idlePosition > order)
                idlePosition = 0;
        }
        return;
    }

    double* b = backward.data();
    std::copy (f, f + n, b + 1);
    whiten (analysisK.data(), analysisStep.data(), analysisState.data(), order, f, b, backwardNext.data(), n);
    colour (synthesisK.data(), synthesisStep.data(), synthesisState.data(), order, f, synthesisProducts.data(),
            synthesisForward.data(), n);
}

double FormantAnalyzer::processSample (double x) noexcept
{
    double y = x;
    processStretch (&x, &y, 1);
    return y;
}

void FormantAnalyzer::process (const float* in, float* out, int n) noexcept
{
    const int most = (int) stretchInput.size();
    if (most == 0) // not prepared: nothing to work with
    {
        std::copy (in, in + n, out);
        return;
    }
    for (int start = 0; start < n; start += most)
    {
        const int count = std::min (most, n - start);
        std::copy (in + start, in + start + count, stretchInput.begin());
        processStretch (stretchInput.data(), stretchOutput.data(), count);
        for (int i = 0; i < count; ++i)
            out[start + i] = (float) stretchOutput[(size_t) i];
    }
}

void FormantAnalyzer::processStretch (const double* x, double* y, int n) noexcept
{
    const bool changed = std::abs (warp - 1.0) > 0.004;
    int i = 0;
    while (i < n)
    {
        // The sample that completes a hop analyses the newest window (itself included) before the
        // lattices see it; the rest of the hop is one stretch with no analysis in it.
        inputRing[(size_t) (inputCount & inputMask)] = (float) x[i];
        ++inputCount;
        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            if (changed || amount > 0.0)
                analyse();
        }
        const int length = std::min (n - i, hop - hopCounter);
        for (int m = 1; m < length; ++m)
        {
            inputRing[(size_t) (inputCount & inputMask)] = (float) x[i + m];
            ++inputCount;
        }
        hopCounter += length - 1;

        for (int done = 0; done < length;)
            done += processPiece (x + i + done, y + i + done, length - done, changed);
        i += length;
    }
}

int FormantAnalyzer::processPiece (const double* x, double* y, int n, bool changed) noexcept
{
    double* f = lattice.data();

    if (! changed && amount == 0.0 && latticeIdle)
    {
        // Faded out: the input passes, and the lattices only keep their delay lines (runLattices'
        // idle form, in the same pass as the emphasis filters).
        if (! statesInHistory)
            moveStatesToHistory();
        double* analysed = analysisHistory.data();
        double* synthesised = synthesisHistory.data();
        for (int m = 0; m < n; ++m)
        {
            const double e = x[m] - 0.97 * prevInput;
            prevInput = x[m];
            analysed[idlePosition] = e;
            synthesised[idlePosition] = e;
            if (++idlePosition > order)
                idlePosition = 0;
            prevOutput = e + 0.97 * prevOutput;
            y[m] = x[m];
        }
        return n;
    }

    // While the effect fades out, the sample that finds it gone clears the model: the lattices run
    // up to that sample, and the next piece starts from the cleared model.
    int count = n;
    if (! changed)
    {
        double a = amount;
        for (int m = 0; m < n; ++m)
        {
            a += (0.0 - a) * 0.002;
            if (a < 0.0001)
            {
                count = m + 1;
                break;
            }
        }
    }

    double previous = prevInput;
    for (int m = 0; m < count; ++m)
    {
        f[m] = x[m] - 0.97 * previous;
        previous = x[m];
    }
    runLattices (f, count);

    const double target = changed ? 1.0 : 0.0;
    for (int m = 0; m < count; ++m)
    {
        const double xm = x[m];
        prevInput = xm;
        double out = f[m] + 0.97 * prevOutput;
        prevOutput = out;

        amount += (target - amount) * 0.002;
        if (amount < 0.0001 && ! changed)
        {
            amount = 0.0;
            // Analyses stop now, and the coefficients would keep adding their last step without end
            // (past +-1: an unstable lattice). Idle means identity: the next use starts from there.
            if (! latticeIdle)
                clearModel();
            y[m] = xm;
            continue;
        }

        // A restart clears the lattices: the samples after this one run again from there.
        bool restarted = false;
        if (! (std::abs (out) < 1000.0))
        {
            restart();
            restarted = true;
            out = xm;
        }
        out = finish (xm, out);
        if (! std::isfinite (out) || ! std::isfinite (levelComp) || ! std::isfinite (smoothedGain)
            || ! std::isfinite (guardGain) || ! std::isfinite (outputPower))
        {
            restart();
            restarted = true;
            out = xm;
        }
        y[m] = out;
        if (restarted)
            return m + 1;
    }
    return count;
}

double FormantAnalyzer::finish (double x, double y) noexcept
{
    inputPower += (x * x - inputPower) * powerCoeff;
    outputPower += (y * y - outputPower) * powerCoeff;
    smoothedGain += (synthGain - smoothedGain) * gainCoeff;

    const double c = std::clamp (std::sqrt ((inputPower + 1e-10) / (smoothedGain * smoothedGain * outputPower + 1e-10)), 0.5, 2.0);
    levelComp += (c - levelComp) * powerCoeff;

    const double z = smoothedGain * y * levelComp;
    peakEnv = std::abs (x) > peakEnv ? std::abs (x) : peakEnv * peakDecay;

    const double ceiling = 2.2 * peakEnv + 1e-5;
    if (std::abs (z) * guardGain > ceiling)
        guardGain = ceiling / (std::abs (z) + 1e-12);
    else
        guardGain += (1.0 - guardGain) * guardCoeff;

    return (1.0 - amount) * x + z * guardGain * amount;
}
} // namespace vyr_dsp
