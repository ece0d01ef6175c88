/*
 * Listens to a mono stream and estimates its key, chords, tempo and tuning. The input is filtered
 * and decimated to roughly 12 kHz, then feeds three analyses that run at their own pace: onset
 * envelopes for the tempo, short windows for a sung or played pitch, and long spectral frames for
 * pitch classes and chords. Each spectral frame ends in updateResult, which ranks the 24 keys,
 * major 0..11 and minor 12..23, and publishes a snapshot. prepare has to run before any audio,
 * since it sizes the buffers. Other threads reach the state through seed and readSnapshot, which
 * use spin locks.
 */
#include "modules/toniq/KeyAnalyzer.h"

#include "dsp/Fft.h"
#include "modules/toniq/KeyNaming.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace mod_toniq
{
namespace
{
// At 12 kHz the ring spans about 0.68 s and gives bins 1.46 Hz apart, fine enough to part
// semitones in the bass. The 1024 onset frames cover about 10 s.
constexpr int ringSize = 8192;
constexpr int onsetSize = 1024;
constexpr int pitchSize = 512;
constexpr int maxPeaks = 160;
constexpr double pi = juce::MathConstants<double>::pi;

// The frame's real transform, shared by every instance and planned by the first prepare (never on
// the audio thread).
const vyr_dsp::Fft<double>& frameFft()
{
    // A function-local static is built once, on the first call, and the language makes that
    // thread-safe. The 13 is the base-2 logarithm of the ring size, which the assertion ties
    // together.
    static const vyr_dsp::Fft<double> fft (13);
    static_assert (ringSize == 1 << 13);
    return fft;
}

// Where the top or bottom of the parabola through three neighbours lies, relative to the middle
// one. The values 1, 3, 2 give 0.5 * (1 - 2) / (1 - 6 + 2), about 0.17 towards the larger
// neighbour. Three values on a line have no vertex and give 0.
double parabolicOffset (double before, double at, double after) noexcept
{
    const double denominator = before - 2.0 * at + after;
    if (std::abs (denominator) <= 1.0e-12)
        return 0.0;
    return juce::jlimit (-0.5, 0.5, 0.5 * (before - after) / denominator);
}

constexpr int pitchLags = 16;

// sums[j] = sum over i < 256 of (w[i] - w[i + first + j])^2 for j < count, each summed in the
// order of i as a plain loop does, so that every kernel gives the same bits.
void sumSquaredDifferencesScalar (const double* w, int first, int count, double* sums) noexcept
{
    // The highest index read is 255 + first + count - 1. runPitchWindow keeps the lag at 255 or
    // less, so that is 510 in a window of 512.
    for (int j = 0; j < count; ++j)
        sums[j] = 0.0;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < count; ++j)
        {
            const double diff = w[i] - w[i + first + j];
            sums[j] += diff * diff;
        }
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
 #define VYR_TONIQ_X86 1

// Sixteen lags in four running sums of two lags each, per pass of eight.
void sumSixteenLagsSse (const double* w, int first, double* sums) noexcept
{
    for (int half = 0; half < 2; ++half)
    {
        __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        // The second pass takes the lags 8 to 15 of the batch.
        const double* lagged = w + first + 8 * half;
        for (int i = 0; i < 256; ++i)
        {
            const __m128d a = _mm_set1_pd (w[i]);
            const double* l = lagged + i;
            // Unaligned loads are required, because the address moves on by a single double with
            // each i.
            const __m128d d0 = _mm_sub_pd (a, _mm_loadu_pd (l)), d1 = _mm_sub_pd (a, _mm_loadu_pd (l + 2));
            const __m128d d2 = _mm_sub_pd (a, _mm_loadu_pd (l + 4)), d3 = _mm_sub_pd (a, _mm_loadu_pd (l + 6));
            s0 = _mm_add_pd (s0, _mm_mul_pd (d0, d0));
            s1 = _mm_add_pd (s1, _mm_mul_pd (d1, d1));
            s2 = _mm_add_pd (s2, _mm_mul_pd (d2, d2));
            s3 = _mm_add_pd (s3, _mm_mul_pd (d3, d3));
        }
        double* out = sums + 8 * half;
        _mm_storeu_pd (out, s0);
        _mm_storeu_pd (out + 2, s1);
        _mm_storeu_pd (out + 4, s2);
        _mm_storeu_pd (out + 6, s3);
    }
}

// Sixteen lags in four running sums of four lags each (AVX without FMA: the same roundings).
__attribute__ ((target ("avx"))) void sumSixteenLagsAvx (const double* w, int first, double* sums) noexcept
{
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    const double* lagged = w + first;
    for (int i = 0; i < 256; ++i)
    {
        const __m256d a = _mm256_set1_pd (w[i]);
        const double* l = lagged + i;
        const __m256d d0 = _mm256_sub_pd (a, _mm256_loadu_pd (l)), d1 = _mm256_sub_pd (a, _mm256_loadu_pd (l + 4));
        const __m256d d2 = _mm256_sub_pd (a, _mm256_loadu_pd (l + 8)), d3 = _mm256_sub_pd (a, _mm256_loadu_pd (l + 12));
        s0 = _mm256_add_pd (s0, _mm256_mul_pd (d0, d0));
        s1 = _mm256_add_pd (s1, _mm256_mul_pd (d1, d1));
        s2 = _mm256_add_pd (s2, _mm256_mul_pd (d2, d2));
        s3 = _mm256_add_pd (s3, _mm256_mul_pd (d3, d3));
    }
    _mm256_storeu_pd (sums, s0);
    _mm256_storeu_pd (sums + 4, s1);
    _mm256_storeu_pd (sums + 8, s2);
    _mm256_storeu_pd (sums + 12, s3);
}
#endif

using SixteenLags = void (*) (const double*, int, double*) noexcept;

// The choice is made at run time, so a build for plain SSE2 still uses AVX where the processor has
// it. The init call is there because this runs during static initialisation.
SixteenLags pickSixteenLags() noexcept
{
#if VYR_TONIQ_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") ? sumSixteenLagsAvx : sumSixteenLagsSse;
#else
    return [] (const double* w, int first, double* sums) noexcept { sumSquaredDifferencesScalar (w, first, pitchLags, sums); };
#endif
}

const SixteenLags sumSixteenLags = pickSixteenLags();

// The fast kernels handle exactly sixteen lags, and a shorter last batch takes the plain loop. At
// 12 kHz the longest lag is 171, so the batch from 161 holds just 11.
void sumSquaredDifferences (const double* w, int first, int count, double* sums) noexcept
{
    if (count == pitchLags)
        sumSixteenLags (w, first, sums);
    else
        sumSquaredDifferencesScalar (w, first, count, sums);
}

// The remainder in C++ keeps the sign of the value: -1 % 12 is -1, which becomes 11 here.
int positiveModulo (int value, int modulus) noexcept
{
    const int m = value % modulus;
    return m < 0 ? m + modulus : m;
}

// Divides a copy of v by its sum when that sum is meaningful.
void normalisedBySum (const double* v, int n, double* out) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += v[i];
    // The sum is complete before the first write, so out may be the same array as v, as
    // analyseFrame does. A sum near zero leaves the values as they are.
    for (int i = 0; i < n; ++i)
        out[i] = sum > 1.0e-12 ? v[i] / sum : v[i];
}

// Chord context: how a chord of index j fits a key of index i (-0.5 for a chord outside the key).
double chordWeight (int key, int chord) noexcept
{
    // The chord's root in semitones above the key's root. For key 0, C major, chord 21 is A minor:
    // 21 % 12 = 9, which as a minor chord in a major key weighs 0.6.
    const int v = positiveModulo (chord % 12 - key % 12, 12);
    const bool minorKey = key >= 12, minorChord = chord >= 12;
    if (! minorKey && ! minorChord)
        return v == 0 ? 1.0 : v == 5 ? 0.7 : v == 7 ? 0.85 : -0.5;
    if (! minorKey)
        return v == 2 ? 0.5 : v == 4 ? 0.35 : v == 9 ? 0.6 : -0.5;
    if (minorChord)
        return v == 0 ? 1.0 : v == 5 ? 0.7 : v == 7 ? 0.45 : -0.5;
    // A major chord on the fifth degree weighs 0.85 in a minor key, well above the 0.45 of the
    // minor chord there.
    return v == 3 ? 0.55 : v == 5 ? 0.3 : v == 7 ? 0.85 : v == 8 ? 0.7 : v == 10 ? 0.6 : -0.5;
}
} // namespace

KeyAnalyzer::KeyAnalyzer()
{
    bpmHistory.fill (0.0);
}

// Sizes all buffers, so the per-sample methods have no need to allocate, and ends in a reset that
// drops earlier results. Not for the audio thread.
void KeyAnalyzer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // The nearest whole factor: 48000 and 44100 Hz both give 4, for analysis rates of 12000 and
    // 11025 Hz. Everything below is therefore derived from analysisRate and not from a fixed 12
    // kHz.
    decimation = std::max (1, (int) std::lround (sampleRate / 12000.0));
    analysisRate = sampleRate / decimation;

    // The two sections together make a fourth-order Butterworth low pass. Its cutoff at 0.42 of
    // the analysis rate lies under the Nyquist limit of 0.5, so little folds back when samples are
    // dropped.
    antiAlias1.setLowPass (sampleRate, 0.42 * analysisRate, 0.54);
    antiAlias2.setLowPass (sampleRate, 0.42 * analysisRate, 1.31);
    dcBlocker.setHighPass (analysisRate, 30.0, 0.7071);

    // Called for its side effect: the transform is planned here and not in the first frame.
    frameFft();
    fftWork.assign (ringSize / 2 + 1, {});
    fftFrame.assign (ringSize, 0.0);
    ring.assign (ringSize, 0.0f);
    magnitudes.assign (ringSize / 2 + 1, 0.0f);
    // One entry more than there are bins, because the running sums start with a zero.
    bandSums.assign (ringSize / 2 + 2, 0.0);
    window.resize (ringSize);
    for (int i = 0; i < ringSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) ringSize);

    buildKeyTemplates();

    lowBand.setLowPass (analysisRate, 180.0, 0.7071);
    // Two equal low passes in series, for a steeper slope above 90 Hz.
    sub1.setLowPass (analysisRate, 90.0, 0.7071);
    sub2.setLowPass (analysisRate, 90.0, 0.7071);
    midHighPass.setHighPass (analysisRate, 200.0, 0.7071);
    midLowPass.setLowPass (analysisRate, 2000.0, 0.7071);
    highBand.setHighPass (analysisRate, 2000.0, 0.7071);

    // About 100 envelope frames a second. The hop is a whole number, so the true rate is computed
    // back from it: 11025 Hz gives a hop of 110 and 100.23 frames.
    envelopeHop = std::max (1, (int) std::lround (analysisRate / 100.0));
    envelopeRate = analysisRate / envelopeHop;

    onsetRing.assign (onsetSize, 0.0f);
    // Twice the window, since each sample is written at two places.
    pitchRing.assign (2 * pitchSize, 0.0f);
    peaks.clear();
    // More than maxPeaks, so push_back in analyseFrame does not allocate on the audio thread.
    peaks.reserve (200);
    tempoWork.assign (onsetSize, 0.0);
    // Holds the lags up to one beat at 60 BPM and the neighbour above it that the refinement
    // reads: with 100 frames a second 103 entries, of which index 101 is the highest used.
    tempoCorrelation.assign ((size_t) std::ceil (60.0 * envelopeRate / 60.0) + 3, 0.0);
    pitchWindow.assign (pitchSize, 0.0);
    pitchDiff.assign (256, 0.0);
    pitchCmnd.assign (256, 0.0);
    reset();
}

// Returns to the state after prepare without giving up buffers or filter coefficients.
void KeyAnalyzer::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (onsetRing.begin(), onsetRing.end(), 0.0f);
    // The pitch ring too: the first window after a reset must not analyse what came before it.
    std::fill (pitchRing.begin(), pitchRing.end(), 0.0f);
    for (auto* b : { &antiAlias1, &antiAlias2, &dcBlocker, &lowBand, &midHighPass, &midLowPass, &highBand, &sub1, &sub2 })
        b->clearState();
    decimationCounter = ringWrite = frameCounter = 0;
    std::fill (std::begin (chromaSlow), std::end (chromaSlow), 0.0);
    std::fill (std::begin (bassSlow), std::end (bassSlow), 0.0);
    std::fill (std::begin (chromaFast), std::end (chromaFast), 0.0);
    std::fill (std::begin (melodySlow), std::end (melodySlow), 0.0);
    std::fill (std::begin (chordSlow), std::end (chordSlow), 0.0);
    std::fill (std::begin (chordFast), std::end (chordFast), 0.0);
    std::fill (std::begin (chordEarly), std::end (chordEarly), 0.0);
    analysedSeconds = tuningCents = 0.0;
    level = 0.0f;
    envelopeCounter = onsetWrite = tempoCounter = 0;
    onsetFrames = 0;
    std::fill (std::begin (bandEnergies), std::end (bandEnergies), 0.0);
    std::fill (std::begin (previousLogEnergies), std::end (previousLogEnergies), 0.0);
    tempoBpm = 0.0;
    bpmHistoryCount = 0;
    pitchWrite = pitchCounter = 0;
    activeWindows = pitchedWindows = 0;
    subEnergy = totalEnergy = 0.0;
    // -1 means that the early chords have not settled on one yet.
    chordKey = -1;
    // A reset forgets a seed, also one still waiting for the audio thread.
    seedPending.store (false);
    resetDecision();
    // Comes after seedPending is cleared, because publish returns early while a seed is waiting
    // and the old result would stay on show.
    publish();
}

// Forgets the key decision, the sections and the seed but keeps the gathered spectra, chords and
// tempo. The next frame can therefore decide anew from what was already heard.
void KeyAnalyzer::resetDecision() noexcept
{
    lastTopKey = -1;
    stableSeconds = 0.0;
    seedKey = -1;
    seedScore = seedBpm = 0.0f;
    sectionCount = 0;
    candidateKey = -1;
    candidateSeconds = 0.0;
    for (auto& s : sections)
        s = {};
    working = {};
}

void KeyAnalyzer::processBlock (const float* samples, int numSamples) noexcept
{
    // The anti-alias filters over a stretch at a time with their state held in registers, then
    // the analysis of the samples the decimation keeps: the same arithmetic as sample by sample.
    constexpr int stretch = 256;
    double kept[stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int count = std::min (stretch, numSamples - start);
        // Copies are worked on and written back after the stretch, so the members are stale inside
        // the loop.
        auto first = antiAlias1, second = antiAlias2;
        int counter = decimationCounter, numKept = 0;
        for (int i = 0; i < count; ++i)
        {
            float x = samples[start + i];
            // One NaN or infinity would stay in the recursive filters for good and spoil what
            // follows, so it becomes silence.
            if (! std::isfinite (x))
                x = 0.0f;
            const double v = second.process (first.process ((double) x));
            if (++counter >= decimation)
            {
                counter = 0;
                kept[numKept++] = v;
            }
        }
        antiAlias1 = first;
        antiAlias2 = second;
        // Carried over to the next stretch and call, so the samples kept do not depend on how the
        // stream is cut into blocks.
        decimationCounter = counter;
        for (int k = 0; k < numKept; ++k)
            processDecimated (kept[k]);
    }
}

// The one-sample form of processBlock. Both share the filters and the counter, so calls can be
// mixed, and a change to one has to be made in the other.
void KeyAnalyzer::processSample (float x) noexcept
{
    if (! std::isfinite (x))
        x = 0.0f;
    const double v = antiAlias2.process (antiAlias1.process ((double) x));
    if (++decimationCounter < decimation)
        return;
    decimationCounter = 0;
    processDecimated (v);
}

// Each kept sample goes to the three analyses, which have separate counters. At 12 kHz an envelope
// frame falls due after 120 samples, a pitch window after 256 and a spectral frame after 1024, or
// about 10, 21 and 85 ms.
void KeyAnalyzer::processDecimated (double v) noexcept
{
    const float l = (float) dcBlocker.process (v);
    // A peak meter that rises at once and falls by half in about 1390 samples, or 0.12 s at 12
    // kHz.
    level = std::max (std::abs (l), level * 0.9995f);
    ring[(size_t) ringWrite] = l;
    ringWrite = (ringWrite + 1) % ringSize;

    const double low = lowBand.process (l), mid = midLowPass.process (midHighPass.process (l)), high = highBand.process (l);
    // The band sums grow until makeEnvelopeFrame takes them and sets them back to zero.
    bandEnergies[0] += low * low;
    bandEnergies[1] += mid * mid;
    bandEnergies[2] += high * high;
    const double sub = sub2.process (sub1.process (l));
    // These two sums run on from the reset without decay, so their ratio describes the whole
    // stretch heard.
    subEnergy += sub * sub;
    totalEnergy += (double) l * l;

    if (++envelopeCounter >= envelopeHop)
    {
        envelopeCounter = 0;
        makeEnvelopeFrame();
    }

    pitchRing[(size_t) pitchWrite] = l;
    // The second copy lets runPitchWindow read the last 512 samples in one piece from pitchWrite
    // on, without wrapping.
    pitchRing[(size_t) (pitchWrite + pitchSize)] = l;
    pitchWrite = (pitchWrite + 1) % pitchSize;
    if (++pitchCounter >= 256)
    {
        pitchCounter = 0;
        runPitchWindow();
    }

    // Each frame looks at the whole ring, so neighbouring frames share seven eighths of their
    // samples. Until the ring has filled once, the rest is the silence left by reset.
    if (++frameCounter >= 1024)
    {
        frameCounter = 0;
        analyseFrame();
    }
}

// Measures how much each band got louder since the last frame, on a logarithmic scale, so that an
// onset counts in quiet passages as well. The one added under the logarithm makes silence exactly
// 0.
void KeyAnalyzer::makeEnvelopeFrame() noexcept
{
    double flux[3];
    for (int b = 0; b < 3; ++b)
    {
        const double e = std::log (1.0 + 1000.0 * bandEnergies[b] / envelopeHop);
        flux[b] = e - previousLogEnergies[b];
        previousLogEnergies[b] = e;
        bandEnergies[b] = 0.0;
    }
    // Falling energy is cut to zero, since a note's end is no beat. The low band, where kicks sit,
    // weighs the most.
    onsetRing[(size_t) onsetWrite] = (float) (1.2 * std::max (0.0, flux[0]) + std::max (0.0, flux[1]) + 0.8 * std::max (0.0, flux[2]));
    onsetWrite = (onsetWrite + 1) % onsetSize;
    ++onsetFrames;
    // A new estimate about once a second, and none before 400 frames, or 4 s, have come in.
    if (++tempoCounter >= 100)
    {
        tempoCounter = 0;
        if (onsetFrames >= 400)
            estimateTempo();
    }
}

// Correlates the onset curve with itself at each beat length between 200 and 60 BPM and takes the
// best one. The result then passes through a median of recent estimates, so a single bad one does
// not show.
void KeyAnalyzer::estimateTempo() noexcept
{
    const int n = (int) std::min<juce::int64> (onsetFrames, onsetSize);
    double* x = tempoWork.data();
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // Lays the ring out from oldest to newest. The index can fall below zero before it is
        // wrapped.
        x[i] = onsetRing[(size_t) positiveModulo (onsetWrite - n + i, onsetSize)];
        mean += x[i];
    }
    mean /= n;
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        x[i] -= mean;
        energy += x[i] * x[i];
    }
    // A flat curve, as in silence, has nothing to correlate. The last tempo stays, and the history
    // is not touched.
    if (energy < 1.0e-9)
        return;

    // Lags in envelope frames. At 100 frames a second they run from 30 to 100.
    const int kMin = (int) std::floor (60.0 * envelopeRate / 200.0);
    const int kMax = (int) std::ceil (60.0 * envelopeRate / 60.0);
    double* r = tempoCorrelation.data();
    std::fill (tempoCorrelation.begin(), tempoCorrelation.end(), 0.0);
    // One lag more at each end, because the refinement reads both neighbours of the best one.
    for (int lag = std::max (0, kMin - 1); lag <= kMax + 1 && lag < n - 1 && lag < (int) tempoCorrelation.size(); ++lag)
    {
        double sum = 0.0;
        for (int i = lag; i < n; ++i)
            sum += x[i - lag] * x[i];
        r[lag] = sum / energy;
    }

    int best = kMin;
    double bestValue = -1.0e9;
    for (int k = kMin; k <= kMax; ++k)
    {
        double s = r[k];
        // A true beat also repeats after two and four beats, so those lags add support where they
        // were computed. Lag 50, which is 120 BPM, gains half of r[100], while lag 200 is out of
        // reach.
        if (2 * k <= kMax + 1)
            s += 0.5 * r[2 * k];
        if (4 * k <= kMax + 1)
            s += 0.25 * r[4 * k];
        const double bpm = 60.0 * envelopeRate / k;
        const double octaves = std::log2 (bpm / 110.0) / 0.55;
        // Favours tempos near 110 BPM, to settle between a tempo and its half or double. The
        // factor is 1 at 110 and falls towards 0.55 far away.
        const double prior = 0.55 + 0.45 * std::exp (-0.5 * octaves * octaves);
        if (s * prior > bestValue)
        {
            bestValue = s * prior;
            best = k;
        }
    }
    const double delta = parabolicOffset (r[best - 1], r[best], r[best + 1]);
    // A weak correlation is entered as -1. It yields no tempo but still counts as a vote in the
    // history below. Lag 50 with no offset gives 120.
    const double single = r[best] >= 0.3 ? 60.0 * envelopeRate / (best + delta) : -1.0;

    // When the history is full, the oldest entry moves out to make room.
    if (bpmHistoryCount == (int) bpmHistory.size() - 1)
    {
        std::move (bpmHistory.begin() + 1, bpmHistory.begin() + bpmHistoryCount, bpmHistory.begin());
        --bpmHistoryCount;
    }
    bpmHistory[(size_t) bpmHistoryCount++] = single;

    std::array<double, 10> valid {};
    int count = 0;
    for (int i = 0; i < bpmHistoryCount; ++i)
        if (bpmHistory[(size_t) i] > 0.0)
            valid[(size_t) count++] = bpmHistory[(size_t) i];
    // At least half of the recent estimates have to be usable, otherwise the tempo is withdrawn.
    // With 3 of 7, 6 is below 7 and the result is 0.
    if (count == 0 || 2 * count < bpmHistoryCount)
    {
        tempoBpm = 0.0;
        return;
    }
    std::sort (valid.begin(), valid.begin() + count);
    // The median, and for an even count the upper of the two middle values, rounded to whole BPM.
    tempoBpm = std::round (valid[(size_t) (count / 2)]);
}

// Looks for the lag at which the window best matches itself, which is the period of a single
// pitch. The note found feeds melodySlow, and the share of windows with a pitch feeds isVoiceLike.
void KeyAnalyzer::runPitchWindow() noexcept
{
    const float* x = pitchRing.data() + pitchWrite;
    double ms = 0.0;
    for (int i = 0; i < pitchSize; ++i)
        ms += (double) x[i] * x[i];
    ms /= pitchSize;
    // Below about -60 dB the window counts as silence and does not enter the voice statistics.
    if (ms < 1.0e-6)
        return;
    ++activeWindows;

    // Periods for 1500 down to 70 Hz, which are lags 8 to 171 at 12 kHz. The limit of 255 keeps
    // the reads inside the window and the work arrays.
    const int tauMin = std::max (2, (int) (analysisRate / 1500.0));
    const int tauMax = std::min (255, (int) (analysisRate / 70.0));
    double* d = pitchDiff.data();
    double* cmnd = pitchCmnd.data();
    double* w = pitchWindow.data();
    for (int i = 0; i < pitchSize; ++i)
        w[i] = x[i];
    // The lags are made only as far as the search reads them: up to the first dip below 0.15 and
    // down to its bottom, plus one more for the refinement. They are summed eight at a time, each
    // in the order of its own samples, so that the sums are independent of one another.
    double running = 0.0;
    // -1 until a dip is found.
    int tau = -1;
    bool searched = false;
    for (int first = 1; first <= tauMax && ! searched; first += pitchLags)
    {
        // A batch of up to sixteen lags; the search may end in the middle of one.
        const int count = std::min (pitchLags, tauMax - first + 1);
        double sums[pitchLags];
        sumSquaredDifferences (w, first, count, sums);
        for (int j = 0; j < count; ++j)
        {
            const int t = first + j;
            const double sum = sums[j];
            d[t] = sum;
            running += sum;
            // The difference divided by its mean over the lags so far, which starts at 1 for lag
            // 1. Without this the small differences at very short lags would pass for a match.
            cmnd[t] = running > 0.0 ? sum * t / running : 1.0;
            if (tau < 0)
            {
                // The first dip wins over a deeper one later, which would often be a multiple of
                // the period and so an octave too low.
                if (t >= tauMin && cmnd[t] < 0.15)
                    tau = t;
            }
            else if (cmnd[t] < cmnd[tau])
                tau = t;
            else
            {
                // The curve rises again, so tau is the bottom of the dip, and its right neighbour
                // has just been computed for the refinement.
                searched = true;
                break;
            }
        }
    }
    if (tau < 0)
        return;

    ++pitchedWindows;
    // At either end of the range a neighbour may be missing or out of bounds, so the whole lag is
    // used as it is.
    const double delta = tau > tauMin && tau < tauMax ? parabolicOffset (cmnd[tau - 1], cmnd[tau], cmnd[tau + 1]) : 0.0;
    const double f0 = analysisRate / (tau + delta);
    // 440 Hz is note 69. Taking off the measured tuning first lets a source that is 40 cents sharp
    // still round to the note it means.
    const int note = (int) std::lround (12.0 * std::log2 (f0 / 440.0) + 69.0 - tuningCents / 100.0);
    const int pc = positiveModulo (note, 12);
    // Louder and clearer windows count for more, with the loudness part held between 0.2 and 3.
    const double weight = juce::jlimit (0.2, 3.0, 40.0 * std::sqrt (ms)) * (1.0 - cmnd[tau]);
    // A time constant of 120 s, applied just when a pitch is added. Pauses therefore do not wear
    // the melody down.
    const double decay = std::exp (-256.0 / analysisRate / 120.0);
    for (auto& m : melodySlow)
        m *= decay;
    melodySlow[pc] += weight;
}

// Shares a peak between its nearest pitch class and the next one on the side it leans to. A
// quarter of a semitone off, the nearest gets cos² of 22.5°, or 0.85, and the neighbour 0.15.
// analyseFrame uses it for each peak too, so it is not for tests alone.
void KeyAnalyzer::foldPeakForTest (double frequencyHz, double weight, double* chroma, double* bass) const noexcept
{
    const double midi = 12.0 * std::log2 (frequencyHz / 440.0) + 69.0 - tuningCents / 100.0;
    const int n = (int) std::lround (midi);
    const double frac = midi - n;
    const double share = std::pow (std::cos (pi * frac / 2.0), 2.0);
    const int pc = positiveModulo (n, 12);
    const int neighbour = positiveModulo (frac > 0.0 ? pc + 1 : pc - 1, 12);
    // Higher peaks are more often overtones than played notes, so they count for less.
    const double g = frequencyHz < 1200.0 ? 1.0 : 0.55;
    chroma[pc] += g * weight * share;
    chroma[neighbour] += g * weight * (1.0 - share);
    if (frequencyHz < 220.0)
    {
        bass[pc] += weight * share;
        bass[neighbour] += weight * (1.0 - share);
    }
}

// Turns the last 8192 samples into spectral peaks, thins out overtones, folds the rest onto the
// twelve pitch classes and updates chords, long-term sums and the result. It has to run after the
// ring was written, as processDecimated does.
void KeyAnalyzer::analyseFrame() noexcept
{
    const double hop = 1024.0 / analysisRate;
    double energy = 0.0;
    // The ring from its oldest sample: the part from the write position to the end, then the start.
    for (int part = 0, i = 0; part < 2; ++part)
    {
        const float* from = ring.data() + (part == 0 ? ringWrite : 0);
        const int count = part == 0 ? ringSize - ringWrite : ringWrite;
        for (int n = 0; n < count; ++n, ++i)
        {
            const float s = from[n];
            fftFrame[(size_t) i] = (double) (s * window[(size_t) i]);
            // The energy is taken before the window, so the level test does not depend on the
            // window's shape.
            energy += (double) s * s;
        }
    }
    const double rms = std::sqrt (energy / ringSize);
    // Below about -52 dB the frame adds no evidence and no analysed time. The result is still
    // refreshed, with the section tracking left out.
    if (rms <= 0.0025)
    {
        updateResult (hop, false);
        return;
    }

    analysedSeconds += hop;
    // Magnitudes of the non-negative frequencies of the real frame.
    frameFft().forwardReal (fftFrame.data(), fftWork.data());
    int bin = 0;
#if VYR_TONIQ_X86
    // Two bins at a time: the same products, sum and correctly rounded root as one by one.
    const auto* bins = reinterpret_cast<const double*> (fftWork.data());
    for (; bin + 1 <= ringSize / 2; bin += 2)
    {
        const __m128d a = _mm_loadu_pd (bins + 2 * bin), b = _mm_loadu_pd (bins + 2 * bin + 2);
        const __m128d aa = _mm_mul_pd (a, a), bb = _mm_mul_pd (b, b);
        const __m128d power = _mm_add_pd (_mm_unpacklo_pd (aa, bb), _mm_unpackhi_pd (aa, bb));
        const __m128 root = _mm_cvtpd_ps (_mm_sqrt_pd (power));
        _mm_storel_pi (reinterpret_cast<__m64*> (magnitudes.data() + bin), root);
    }
#endif
    // Takes the last of the 4097 bins, which has no partner in the pairs above, or all of them
    // without the vector code.
    for (; bin <= ringSize / 2; ++bin)
    {
        const auto value = fftWork[(size_t) bin];
        magnitudes[(size_t) bin] = (float) std::sqrt (value.real() * value.real() + value.imag() * value.imag());
    }
    float* m = magnitudes.data();
    const float binHz = (float) (analysisRate / ringSize);
    const int lo = (int) (40.0f / binHz);
    // At 12 kHz the band from 40 to 3500 Hz covers the bins 27 to 2389. The limit of 4094 keeps it
    // inside the magnitudes at very low rates.
    const int hi = std::min ((int) (3500.0f / binHz), 4094);
    // The logarithm flattens the range, so that one loud note does not hide the quieter notes of a
    // chord.
    for (int j = lo; j <= hi; ++j)
        m[j] = std::log (1.0f + 0.5f * m[j]);

    // Running sums of the band in double: a window's mean from them settles every candidate that
    // is plainly below its threshold (they differ from the float sum below by far less than the
    // margin: at most 1.3e-5 of it, all values being >= 0). The float sum, which the decision and
    // the weight are defined by, is made only for the others.
    double* running = bandSums.data();
    running[0] = 0.0;
    for (int j = lo; j <= hi; ++j)
        running[j - lo + 1] = running[j - lo] + (double) m[j];

    peaks.clear();
    for (int j = lo + 2; j <= hi - 2 && (int) peaks.size() < maxPeaks; ++j)
    {
        // Strict towards lower bins and loose towards higher ones, so two equal bins side by side
        // give one peak and not two or none.
        if (! (m[j] > m[j - 1] && m[j] >= m[j + 1] && m[j] > m[j - 2] && m[j] >= m[j + 2]))
            continue;
        // The neighbourhood widens with frequency, as the distance between notes does: 4 bins to
        // each side at first, 10 at bin 240.
        const int w = std::max (4, j / 24);
        const int from = std::max (lo, j - w), to = std::min (hi, j + w);
        const double roughMean = (running[to - lo + 1] - running[from - lo]) / (to - from + 1);
        const double roughThreshold = 1.35f * roughMean + 0.02f;
        if (m[j] < roughThreshold - (1.0e-4 * roughThreshold + 1.0e-6))
            continue;
        float sum = 0.0f;
        for (int k = from; k <= to; ++k)
            sum += m[k];
        const float mean = sum / (float) (to - from + 1);
        // A peak has to stand 35 % above the mean around it, plus a small floor that keeps ripples
        // in near silence out.
        if (m[j] < 1.35f * mean + 0.02f)
            continue;
        const double f = (j + parabolicOffset (m[j - 1], m[j], m[j + 1])) * binHz;
        if (f < 40.0 || f > 3500.0)
            continue;
        // The weight is the height above the surroundings, not the height itself, so broadband
        // noise lends little to a peak.
        peaks.push_back ({ f, (double) (m[j] - mean) });
    }

    // The peaks rise in frequency, so the ratio to a lower peak only grows with p: the lower
    // peaks that are more than 6.5 times below one p (which round to no harmonic from 2 to 6) are
    // below every later one too, and the search starts past them.
    size_t firstBelow = 0;
    // Works in rising order and changes the weights in place, so the lower peaks compared with
    // have already been reduced themselves.
    for (auto& p : peaks)
    {
        while (firstBelow < peaks.size() && p.frequencyHz / peaks[firstBelow].frequencyHz >= 6.5)
            ++firstBelow;
        for (size_t qi = firstBelow; qi < peaks.size(); ++qi)
        {
            const auto& q = peaks[qi];
            if (! (q.frequencyHz < 0.9 * p.frequencyHz))
                break;
            const double ratio = p.frequencyHz / q.frequencyHz;
            if (ratio < 1.5)
                continue; // rounds to no harmonic from 2 to 6
            const int h = (int) std::lround (ratio);
            // Counts as an overtone when the ratio is within 1.8 % of a whole number from 2 to 6
            // and the lower peak is strong enough to have caused it. For 100 and 301 Hz the ratio
            // 3.01 is well inside 0.054.
            if (h >= 2 && h <= 6 && std::abs (ratio - h) < 0.018 * h && q.weight > 0.35 * p.weight)
            {
                // The second and fourth harmonics fall on the same pitch class as their root and
                // do less harm, so they keep more. The others would point to foreign notes. One
                // matching root is enough.
                p.weight *= (h == 2 || h == 4) ? 0.6 : 0.25;
                break;
            }
        }
    }

    double chroma[12] {}, bass[12] {};
    double fracSum = 0.0, weightSum = 0.0;
    for (const auto& p : peaks)
    {
        foldPeakForTest (p.frequencyHz, p.weight, chroma, bass);
        const double midi = 12.0 * std::log2 (p.frequencyHz / 440.0) + 69.0 - tuningCents / 100.0;
        // The distance to the nearest semitone in cents, weighted by the peak's strength.
        fracSum += p.weight * (midi - std::round (midi)) * 100.0;
        weightSum += p.weight;
    }
    // The tuning follows slowly: a mean deviation of 20 cents moves it by 1, no frame moves it by
    // more than 2, and it stays within half a semitone.
    if (weightSum > 1.0e-9)
        tuningCents = juce::jlimit (-50.0, 50.0, tuningCents + juce::jlimit (-2.0, 2.0, 0.05 * fracSum / weightSum));

    // Each frame is scaled to a sum of 1, so its influence comes from the weight below alone. That
    // weight is 1 at an RMS of 0.025 and stops at 3.
    normalisedBySum (chroma, 12, chroma);
    normalisedBySum (bass, 12, bass);
    const double weight = juce::jlimit (0.2, 3.0, 40.0 * rms);
    detectChord (chroma, bass, weight, hop);

    // Time constants of 120 s for the overall key and 5 s for noticing a change of key. The decay
    // sits in this voiced path, so silence does not fade the memory.
    const double slow = std::exp (-hop / 120.0), fast = std::exp (-hop / 5.0);
    for (int k = 0; k < 12; ++k)
    {
        chromaSlow[k] = slow * chromaSlow[k] + weight * chroma[k];
        bassSlow[k] = slow * bassSlow[k] + weight * bass[k];
        chromaFast[k] = fast * chromaFast[k] + weight * (chroma[k] + 0.6 * bass[k]);
    }
    updateResult (hop, true);
}

// Compares the pitch classes with the 24 major and minor triads and credits the best one. Major
// triads have the indices 0 to 11 and minor ones 12 to 23, as the keys do.
void KeyAnalyzer::detectChord (const double* chroma, const double* bass, double weight, double hop) noexcept
{
    double c[12], norm = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        c[k] = chroma[k] + 0.6 * bass[k];
        norm += c[k] * c[k];
    }
    norm = std::sqrt (norm);
    if (norm < 1.0e-12)
        return;

    int best = 0;
    double bestScore = -1.0e300;
    for (int t = 0; t < 24; ++t)
    {
        const int r = t % 12;
        const int third = (r + (t < 12 ? 4 : 3)) % 12, fifth = (r + 7) % 12;
        // A cosine similarity: 2.45 is 1 + 0.81 + 0.64, the squared length of the triad's weights.
        // The bass term helps the chord whose root is played lowest when two share notes. Chord
        // 21, A minor, reads the classes 9, 0 and 4.
        const double s = (c[r] + 0.9 * c[third] + 0.8 * c[fifth]) / (norm * std::sqrt (2.45)) + 0.3 * bass[r];
        if (s > bestScore)
        {
            bestScore = s;
            best = t;
        }
    }
    // No triad fits well, so the chord memory stays as it is, without decay.
    if (bestScore < 0.55)
        return;

    const double v = (bestScore - 0.4) * weight;
    const double slow = std::exp (-hop / 120.0), fast = std::exp (-hop / 5.0);
    for (int t = 0; t < 24; ++t)
    {
        chordSlow[t] *= slow;
        chordFast[t] *= fast;
    }
    chordSlow[best] += v;
    chordFast[best] += v;

    // Until 2.5 s have been analysed the chords are gathered, then the strongest is fixed as
    // chordKey until the next reset. If no chord was clear by then, the next clear one settles it.
    if (chordKey == -1)
    {
        chordEarly[best] += v;
        if (analysedSeconds >= 2.5)
        {
            const auto* largest = std::max_element (std::begin (chordEarly), std::end (chordEarly));
            if (*largest > 0.0)
                chordKey = (int) (largest - std::begin (chordEarly));
        }
    }
}

// Asks for more than 200 audible windows, about 4.3 s at 12 kHz, of which over half have a clear
// pitch, and for little energy in the sub bass, which an accompaniment would bring.
bool KeyAnalyzer::isVoiceLike() const noexcept
{
    return activeWindows > 200 && (double) pitchedWindows > 0.5 * (double) activeWindows && totalEnergy > 1.0e-9
           && subEnergy / totalEnergy < 0.12;
}

// The stricter test, for a voice without accompaniment: nine in ten windows pitched and hardly any
// sub bass.
bool KeyAnalyzer::isLoneVoice() const noexcept
{
    return isVoiceLike() && (double) pitchedWindows > 0.9 * (double) activeWindows && subEnergy < 0.02 * totalEnergy;
}

// Adds two profiles per mode, each divided by its own largest value so that neither outweighs the
// other. Removing the mean and scaling to unit length makes the plain product in scoreKeys a
// correlation. Each profile is then rotated to the twelve roots.
void KeyAnalyzer::buildKeyTemplates() noexcept
{
    static constexpr double kkMajor[12] { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    static constexpr double kkMinor[12] { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
    static constexpr double tMajor[12] { 5.0, 2.0, 3.5, 2.0, 4.5, 4.0, 2.0, 4.5, 2.0, 3.5, 1.5, 4.0 };
    static constexpr double tMinor[12] { 5.0, 2.0, 3.5, 4.5, 2.0, 4.0, 2.0, 4.5, 3.5, 2.0, 1.5, 4.0 };
    double major[12], minor[12];
    for (int j = 0; j < 12; ++j)
    {
        major[j] = tMajor[j] / 5.0 + kkMajor[j] / 6.35;
        minor[j] = kkMinor[j] / 6.33 + tMinor[j] / 5.0;
    }
    for (double* p : { major, minor })
    {
        double mean = 0.0, norm = 0.0;
        for (int j = 0; j < 12; ++j)
            mean += p[j] / 12.0;
        for (int j = 0; j < 12; ++j)
        {
            p[j] -= mean;
            norm += p[j] * p[j];
        }
        norm = std::sqrt (norm);
        for (int j = 0; j < 12; ++j)
            p[j] /= norm;
    }
    for (int k = 0; k < 12; ++k)
        for (int j = 0; j < 12; ++j)
        {
            templates[k][(k + j) % 12] = major[j];
            templates[12 + k][(k + j) % 12] = minor[j];
        }
}

// Gives the twelve pitch classes that the key is judged by. Each part is scaled to a sum of 1
// first, so the blend does not depend on how long each was gathered.
void KeyAnalyzer::buildProfile (double* profile) const noexcept
{
    double chroma[12], bass[12], melody[12];
    normalisedBySum (chromaSlow, 12, chroma);
    normalisedBySum (bassSlow, 12, bass);
    normalisedBySum (melodySlow, 12, melody);
    // A voice on its own brings nothing to the spectrum but its overtones, which fold onto the
    // pitch classes of neighbouring keys (the third harmonic of every note on its fifth, the
    // seventh on its flat seventh): its melody alone names the key, as for VOZ. Over an
    // accompaniment the spectrum carries the harmony, and the two are blended.
    const bool melodyOnly = source == 2 || (source == 0 && isLoneVoice());
    // Blending happens just with source 0. With other values, apart from 2, the spectrum stands
    // alone.
    const bool withMelody = source == 0 && isVoiceLike();
    for (int k = 0; k < 12; ++k)
    {
        if (melodyOnly)
            profile[k] = melody[k];
        else if (withMelody)
            profile[k] = 0.5 * (chroma[k] + 0.6 * bass[k]) + 0.5 * melody[k];
        else
            profile[k] = chroma[k] + 0.6 * bass[k];
    }
}

// Combines several hints for each key: how the pitch classes correlate with its template, whether
// its root is strong in the bass, how the chords heard fit it, and whether it matches the early
// chord.
void KeyAnalyzer::scoreKeys (const double* profile, const double* chords, double* scores) const noexcept
{
    double bass[12];
    normalisedBySum (bassSlow, 12, bass);
    const double bmax = *std::max_element (bass, bass + 12);
    double total = 0.0;
    for (int j = 0; j < 24; ++j)
        total += chords[j];

    double mean = 0.0;
    for (int k = 0; k < 12; ++k)
        mean += profile[k] / 12.0;
    double dev[12], devEnergy = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        dev[k] = profile[k] - mean;
        devEnergy += dev[k] * dev[k];
    }

    for (int i = 0; i < 24; ++i)
    {
        double r = 0.0;
        // A flat or empty profile has no shape to compare, and the division below would fail, so
        // the correlation stays 0.
        if (devEnergy > 1.0e-18)
        {
            for (int k = 0; k < 12; ++k)
                r += dev[k] * templates[i][k];
            r /= std::sqrt (devEnergy);
        }
        if (bmax > 0.0)
            r += 0.06 * bass[i % 12] / bmax;
        if (total > 1.0e-9)
        {
            double c = 0.0;
            for (int j = 0; j < 24; ++j)
                c += chordWeight (i, j) * chords[j];
            // The mean fit of the chords, weighted by how much each was heard. If just the key's
            // own chord sounded, 1.25 is cut to 1.
            const double context = juce::jlimit (-1.0, 1.0, 1.25 * c / total);
            // With chords known they get slightly more say than the pitch classes; without them
            // the correlation stands alone.
            r = 0.55 * context + 0.45 * r;
        }
        if (chordKey == i)
            r += 0.16;
        // A slight lean towards minor, enough to decide a near tie with a major key.
        if (i >= 12)
            r += 0.02;
        scores[i] = r;
    }
}

// Keeps the four best keys by inserting each score into a sorted list. The start value of -2 lies
// below any score possible here, so all four places get filled, and on a tie the lower index stays
// ahead. The fast flag picks the chord memory that goes with the short-term profile.
void KeyAnalyzer::rankKeys (const double* profile, bool fast, int keys[4], double scores[4]) const noexcept
{
    double all[24];
    scoreKeys (profile, fast ? chordFast : chordSlow, all);
    for (int p = 0; p < 4; ++p)
    {
        keys[p] = -1;
        scores[p] = -2.0;
    }
    for (int i = 0; i < 24; ++i)
        for (int p = 0; p < 4; ++p)
            if (all[i] > scores[p])
            {
                for (int q = 3; q > p; --q)
                {
                    keys[q] = keys[q - 1];
                    scores[q] = scores[q - 1];
                }
                keys[p] = i;
                scores[p] = all[i];
                break;
            }
    // Relative-key hold: a close relative that the early chords point at takes the lead.
    if (keys[0] >= 0 && keys[1] >= 0 && keys[1] == relativeKey (keys[0]) && scores[0] - scores[1] < 0.06 && chordKey == keys[1])
        std::swap (keys[0], keys[1]);
}

// slowChords has to hold 24 values, one for each triad.
void KeyAnalyzer::setChordStateForTest (int newChordKey, const double* slowChords) noexcept
{
    chordKey = newChordKey;
    std::copy (slowChords, slowChords + 24, chordSlow);
}

// Turns the gathered evidence into the result: fills the working snapshot, follows how long the
// leading key has held, tracks key changes as sections and publishes. hop is the time since the
// last call, and voiced is false for a frame too quiet to analyse.
void KeyAnalyzer::updateResult (double hop, bool voiced) noexcept
{
    double profile[12];
    buildProfile (profile);
    // Zero as long as no pitch class has been gathered. In that case a seeded key is shown instead
    // of a ranking.
    double s = 0.0;
    for (double v : profile)
        s += v;

    working.analysedSeconds = (float) analysedSeconds;
    working.level = juce::jlimit (0.0f, 1.0f, 2.0f * level);
    working.voiceLike = isVoiceLike();
    working.lowEnergyRatio = totalEnergy > 1.0e-9 ? (float) (subEnergy / totalEnergy) : 0.0f;
    working.chordKey = chordKey;
    double chordSum = 0.0;
    for (double v : chordSlow)
        chordSum += v;
    for (int t = 0; t < 24; ++t)
        working.chordShares[t] = chordSum > 0.0 ? (float) (chordSlow[t] / chordSum) : 0.0f;
    // A seeded tempo is shown until one has been measured, and again when the measured one is
    // withdrawn.
    working.bpm = tempoBpm > 0.0 ? (float) tempoBpm : seedBpm;

    int top = working.key;
    if (s > 1.0e-9)
    {
        const double largest = *std::max_element (profile, profile + 12);
        for (int k = 0; k < 12; ++k)
            working.chroma[k] = largest > 0.0 ? (float) (profile[k] / largest) : 0.0f;
        int keys[4];
        double scores[4];
        rankKeys (profile, false, keys, scores);
        top = keys[0];
        if (top == lastTopKey)
            stableSeconds += hop;
        else
        {
            lastTopKey = top;
            stableSeconds = 0.0;
        }
        working.key = top;
        working.score = (float) juce::jlimit (0.0, 1.0, scores[0]);
        // Grows with the time heard, up to 8 s, and with how long the key has held. After 4 s with
        // a score of 0.8 and 1.5 s of stability it is 0.5 * 0.8 * 0.85 = 0.34.
        working.confidence = (float) juce::jlimit (0.0, 0.99, juce::jlimit (0.0, 1.0, analysedSeconds / 8.0) * working.score
                                                                  * juce::jlimit (0.0, 1.0, stableSeconds / 3.0 + 0.35));
        // Evaluated anew on each call, so the lock is lost when the leading key changes.
        working.locked = analysedSeconds >= 5.0 && stableSeconds >= 2.0 && working.score >= 0.55f;
        for (int a = 0; a < 3; ++a)
        {
            working.altKeys[a] = keys[a + 1];
            working.altScores[a] = (float) juce::jlimit (0.0, 1.0, scores[a + 1]);
        }
    }
    else if (seedKey >= 0)
    {
        working.key = seedKey;
        working.score = working.confidence = seedScore;
        working.locked = true;
    }

    if (voiced && analysedSeconds > 0.0)
    {
        double fastProfile[12];
        normalisedBySum (chromaFast, 12, fastProfile);
        int keys[4];
        double scores[4];
        rankKeys (fastProfile, true, keys, scores);
        int shortTerm = keys[0];
        const double shortScore = scores[0];
        // A short turn to the relative key uses the same notes and is not taken for a change of
        // key.
        if (top >= 0 && shortTerm == relativeKey (top))
            shortTerm = top;

        // The first section opens when the key locks, but is dated back to the start.
        if (sectionCount == 0)
        {
            if (working.locked)
            {
                sections[0] = { 0.0f, top };
                sectionCount = 1;
            }
        }
        else if (shortTerm == sections[sectionCount - 1].key || shortScore <= 0.6)
        {
            // The music is in the section's key, or too unclear to tell, so a change in the making
            // is dropped.
            candidateKey = -1;
            candidateSeconds = 0.0;
        }
        else if (shortTerm == candidateKey)
        {
            candidateSeconds += hop;
            // The new key has to hold for 3 s in a row, so a passing chord opens no section. The
            // list stops growing at 48.
            if (candidateSeconds >= 3.0 && sectionCount < 48)
            {
                // Dated back by the waiting time and another 3.5 s, because the short-term sums
                // need a while to turn. A change confirmed at 40 s after 3 s is entered at 33.5 s.
                sections[sectionCount++] = { (float) std::max (0.0, analysedSeconds - candidateSeconds - 3.5), shortTerm };
                candidateKey = -1;
                candidateSeconds = 0.0;
            }
        }
        else
        {
            candidateKey = shortTerm;
            candidateSeconds = 0.0;
        }
        // While there is one section, it follows the overall key as that estimate improves.
        if (sectionCount == 1)
            sections[0].key = top;
    }

    working.sectionCount = sectionCount;
    std::copy (sections, sections + sectionCount, working.sections);
    publish();
}

void KeyAnalyzer::publish() noexcept
{
    // A seed waiting for the audio thread is already on show: keep it there until taken over.
    if (seedPending.load())
        return;
    // The audio thread must not wait for a reader, so a taken lock skips this update. The working
    // copy is kept, and the next frame publishes again.
    const juce::SpinLock::ScopedTryLockType lock (snapshotLock);
    if (lock.isLocked())
        published = working;
}

KeySnapshot KeyAnalyzer::readSnapshot() const noexcept
{
    // Waits for the lock and returns a copy, so the caller holds no reference to shared state.
    const juce::SpinLock::ScopedLockType lock (snapshotLock);
    return published;
}

// Writes the audio thread's own state, which is why seed does not call it directly. A negative key
// means that none is known and leaves the result unlocked without confidence.
void KeyAnalyzer::applySeed (int key, float score, float bpm) noexcept
{
    working.score = score;
    working.key = key;
    working.confidence = key >= 0 ? score : 0.0f;
    working.bpm = bpm;
    working.locked = key >= 0;
    seedScore = score;
    seedBpm = bpm;
    seedKey = key;
}

// Leaves the values for the audio thread and updates the published snapshot itself. The first lock
// is released before the second is taken, so the two are not held together here.
void KeyAnalyzer::seed (int key, float score, float bpm) noexcept
{
    {
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        pending = { key, score, bpm };
        // Set inside the lock, so that whoever sees the flag and gets the lock finds all three
        // values written.
        seedPending.store (true);
    }
    // Shown at once, with no audio running too; the audio thread's own copy follows in takePendingSeed.
    const juce::SpinLock::ScopedLockType lock (snapshotLock);
    published.score = score;
    published.key = key;
    published.confidence = key >= 0 ? score : 0.0f;
    published.bpm = bpm;
    published.locked = key >= 0;
}

void KeyAnalyzer::takePendingSeed() noexcept
{
    // A cheap test first, since in most calls no seed is waiting. It is repeated under the lock,
    // as the flag may have changed in between.
    if (! seedPending.load())
        return;
    const juce::SpinLock::ScopedTryLockType lock (pendingLock);
    if (! lock.isLocked() || ! seedPending.load())
        return;
    const auto taken = pending;
    // Has to be cleared before publish, which does nothing while a seed is pending.
    seedPending.store (false);
    applySeed (taken.key, taken.score, taken.bpm);
    publish();
}
} // namespace mod_toniq
