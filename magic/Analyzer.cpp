/*
 * Measures one growing stream of samples in two parallel passes: half-overlapping windowed frames
 * give a level and band powers, and 50 ms blocks give a plain level. prepare fixes the geometry
 * for one rate and comes first; push then advances both passes as far as whole frames and blocks
 * allow. The voice and spectrum queries read only those stored results, so they describe completed
 * frames, not the unfinished tail.
 */
#include "magic/Analyzer.h"

#include <cmath>

namespace magic
{
namespace
{
float levelDb (double meanSquare) { return (float) (10.0 * std::log10 (std::max (1.0e-12, meanSquare))); }
} // namespace

float bandHz (int band)
{
    return 50.0f * std::pow (2.0f, (float) band * 0.25f);
}

// The list is taken by value because nth_element reorders it. The index rounds down: with 11
// values, p 0.03 picks the smallest and p 0.97 the second largest.
float percentile (std::vector<float> values, float p)
{
    if (values.empty())
        return -90.0f;
    const int n = (int) values.size();
    const int k = juce::jlimit (0, n - 1, (int) std::floor ((float) (n - 1) * p));
    std::nth_element (values.begin(), values.begin() + k, values.end());
    return values[(size_t) k];
}

std::vector<float> audibleLevels (const std::vector<float>& levels)
{
    std::vector<float> audible;
    for (float l : levels)
        if (l > -85.0f)
            audible.push_back (l);
    return audible.size() < 8 ? levels : audible;
}

void Analyzer::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    // The hop is 1024 samples' worth of 48 kHz time; the transform is the smallest power of two
    // that holds the frame, the rest zero-padded.
    hop = std::max (1, (int) std::lround (1024.0 * sampleRate / 48000.0));
    frameLength = 2 * hop;
    fftOrder = 1;
    while ((1 << fftOrder) < frameLength)
        ++fftOrder;
    fftSize = 1 << fftOrder;
    fft = std::make_unique<juce::dsp::FFT> (fftOrder);
    window.resize ((size_t) frameLength);
    for (int i = 0; i < frameLength; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (6.2831855f * (float) i / (float) frameLength);
    // JUCE's frequency-only transform works in place and needs twice the transform size.
    scratch.assign (2 * (size_t) fftSize, 0.0f);

    samples.clear();
    samples.reserve ((size_t) (sampleRate * 70.0));
    frameLevels.clear();
    frameBands.clear();
    blockLevels.clear();
    nextFrame = nextBlock = 0;
    lastBlockDb = -90.0f;
}

void Analyzer::push (const float* data, int count)
{
    if (data == nullptr || count < 1)
        return;
    samples.insert (samples.end(), data, data + count);
    if (fft == nullptr)
        prepare (sampleRate);

    // Frames start one hop apart, so 3072 samples at 48 kHz complete two; the rest waits for the
    // next push.
    while (samples.size() >= nextFrame + (size_t) frameLength)
    {
        analyseFrame (nextFrame);
        nextFrame += (size_t) hop;
    }

    const auto blockLength = (size_t) (int) (sampleRate * 0.05);
    // At a rate under 20 Hz the length truncates to 0, and the first check keeps the loop from
    // running forever.
    while (blockLength > 0 && samples.size() >= nextBlock + blockLength)
    {
        double sum = 0.0;
        for (size_t i = 0; i < blockLength; ++i)
            sum += (double) samples[nextBlock + i] * samples[nextBlock + i];
        lastBlockDb = levelDb (sum / (double) blockLength);
        blockLevels.push_back (lastBlockDb);
        nextBlock += blockLength;
    }
}

void Analyzer::analyseFrame (size_t start)
{
    const float* x = samples.data() + start;
    double sum = 0.0;
    for (int i = 0; i < frameLength; ++i)
        sum += (double) x[i] * x[i];
    frameLevels.push_back (levelDb (sum / frameLength));

    for (int i = 0; i < frameLength; ++i)
        scratch[(size_t) i] = x[i] * window[(size_t) i];
    // The previous transform left its output here, so the padding must be cleared for each frame.
    std::fill (scratch.begin() + frameLength, scratch.end(), 0.0f);
    fft->performFrequencyOnlyForwardTransform (scratch.data());

    BandPowers powers {};
    const double binHz = sampleRate / fftSize;
    const double r = std::pow (2.0, 1.0 / 8.0);
    for (int band = 0; band < numBands; ++band)
    {
        const double fc = (double) bandHz (band);
        int lo = (int) std::ceil (fc / r / binHz);
        int hi = (int) std::floor (r * fc / binHz);
        // Low bands can be narrower than one bin. At 48 kHz a bin is 23.4 Hz and band 1 (59.5 Hz)
        // gets lo 3 and hi 2, so the nearest bin, 3, stands in.
        if (hi < lo)
            lo = hi = (int) std::round (fc / binHz);
        lo = juce::jlimit (1, fftSize / 2, lo);
        hi = juce::jlimit (1, fftSize / 2, hi);
        double power = 0.0;
        for (int k = lo; k <= hi; ++k)
            power += (double) scratch[(size_t) k] * scratch[(size_t) k];
        powers[(size_t) band] = (float) (power / (hi - lo + 1));
    }
    frameBands.push_back (powers);
}

double Analyzer::getCapturedSeconds() const noexcept
{
    return sampleRate > 0.0 ? (double) samples.size() / sampleRate : 0.0;
}

// A take whose p97 is under -60 dB has no voice at all. Otherwise, extremes of -70 and -20 dB give
// a threshold of -53, while a steady take from -22 to -18 gives -28.
std::vector<bool> Analyzer::voicedFrames() const
{
    std::vector<bool> voiced (frameLevels.size(), false);
    const auto list = audibleLevels (frameLevels);
    const float p3 = percentile (list, 0.03f), p97 = percentile (list, 0.97f);
    if (p97 < -60.0f)
        return voiced;
    // Within 33 dB of the loud end and above the quiet end, but never asking for more than 10 dB
    // below the loud end: a steady or dense take has less than 10 dB between its extremes.
    const float threshold = std::max (p97 - 33.0f, std::min (p3 + 10.0f, p97 - 10.0f));
    for (size_t i = 0; i < frameLevels.size(); ++i)
        voiced[i] = frameLevels[i] > threshold;
    return voiced;
}

double Analyzer::getVoicedSeconds() const
{
    if (frameLevels.size() < 8)
        return 0.0;
    const auto voiced = voicedFrames();
    // Each voiced frame counts for one hop, since neighbours overlap by half.
    return (double) std::count (voiced.begin(), voiced.end(), true) * hop / sampleRate;
}

void Analyzer::getDisplaySpectrum (float* out) const
{
    std::fill (out, out + 96, 0.0f);
    if (frameBands.empty())
        return;
    const int m = std::min (3, (int) frameBands.size());
    float p[numBands] {};
    for (int f = (int) frameBands.size() - m; f < (int) frameBands.size(); ++f)
        for (int b = 0; b < numBands; ++b)
            p[b] += frameBands[(size_t) f][(size_t) b] / (float) m;
    for (int j = 0; j < 96; ++j)
    {
        const float pos = (float) j / 95.0f * 33.0f;
        const int k = (int) pos;
        const float t = pos - (float) k;
        // The last bar lands on band 33 itself, hence the clamp on k + 1.
        const float power = (1.0f - t) * p[k] + t * p[std::min (k + 1, 33)];
        const float db = 10.0f * std::log10 (std::max (1.0e-12f, power));
        const float tilt = 3.0f * std::log2 (bandHz (k) / 500.0f);
        // After the tilt of 3 dB per octave around 500 Hz, -90 dB maps to 0 and -30 dB to 1.
        out[j] = juce::jlimit (0.0f, 1.0f, (tilt + db + 20.0f + 70.0f) / 60.0f);
    }
}
} // namespace magic
