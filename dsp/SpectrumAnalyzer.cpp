/*
 * Turns two-channel sample pairs into two dB spectra and the curves drawn from them. pull() writes
 * new pairs into two rings that share ringIndex; analyse() then windows and transforms each ring,
 * moves the stored spectrum toward the result with follow() and, while learning, adds the raw
 * power to an accumulator. Drawing reads the stored spectra: columnSpan() gives a point's
 * frequencies, columnValue() its level, and smoothCurve() softens the finished curve.
 */
#include "dsp/SpectrumAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace vyr_dsp
{
struct SpectrumAnalyzer::Transform
{
    explicit Transform (int order) : fft (order) {}
    juce::dsp::FFT fft;
};

void smoothCurve (std::vector<float>& curve)
{
    if (curve.size() < 3)
        return;
    // previous keeps the old value of the point just overwritten, so the filter does not feed on
    // its own output: 0, 0, 4, 0, 0 becomes 0, 1, 2, 1, 0.
    float previous = curve[0];
    for (size_t i = 1; i + 1 < curve.size(); ++i)
    {
        const float current = curve[i];
        curve[i] = 0.25f * previous + 0.5f * current + 0.25f * curve[i + 1];
        previous = current;
    }
}

SpectrumAnalyzer::SpectrumAnalyzer (Settings s)
    : settings { s.fftOrder, std::max (s.maxRead, 1), s.startDb, s.analyseWhenIdle, s.doubleLevels },
      fftSize (1 << s.fftOrder),
      numBins (fftSize / 2 + 1),
      spectrumA ((size_t) numBins, s.startDb),
      spectrumB ((size_t) numBins, s.startDb),
      ringA ((size_t) fftSize, 0.0f),
      ringB ((size_t) fftSize, 0.0f),
      transform (std::make_unique<Transform> (s.fftOrder)),
      window ((size_t) fftSize),
      fftBuffer ((size_t) (2 * fftSize), 0.0f),
      readA ((size_t) settings.maxRead, 0.0f),
      readB ((size_t) settings.maxRead, 0.0f),
      accumulatorA ((size_t) numBins, 0.0),
      accumulatorB ((size_t) numBins, 0.0)
{
    // Dividing by fftSize, not fftSize - 1, makes the window periodic: 0 at the first sample, 1 at
    // fftSize / 2, just above 0 at the last.
    constexpr double pi = 3.141592653589793238;
    for (int n = 0; n < fftSize; ++n)
        window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * n / fftSize));
}

// Defaulted here, where Transform is complete, because unique_ptr needs the full type to delete
// it.
SpectrumAnalyzer::~SpectrumAnalyzer() = default;

bool SpectrumAnalyzer::pull (AnalyzerFifo& fifo)
{
    const int n = fifo.read (readA.data(), readB.data(), settings.maxRead);
    for (int i = 0; i < n; ++i)
    {
        ringA[(size_t) ringIndex] = readA[(size_t) i];
        ringB[(size_t) ringIndex] = readB[(size_t) i];
        ringIndex = (ringIndex + 1) & (fftSize - 1);
    }

    if (n > 0 || (hasData && settings.analyseWhenIdle))
    {
        // A frozen pull has still filled the rings, so analysis resumes on current samples.
        if (! frozen)
            analyse();
        hasData = true;
    }
    return hasData;
}

void SpectrumAnalyzer::analyse()
{
    analyse (ringA, spectrumA, accumulatorA);
    analyse (ringB, spectrumB, accumulatorB);
    if (learning)
        ++learnedFrames;
}

void SpectrumAnalyzer::analyse (const std::vector<float>& ring, std::vector<float>& spectrum, std::vector<double>& accumulator)
{
    // ringIndex is the next slot to be overwritten, hence the oldest sample; starting there puts
    // the frame in time order under the window.
    for (int n = 0; n < fftSize; ++n)
        fftBuffer[(size_t) n] = ring[(size_t) ((ringIndex + n) & (fftSize - 1))] * window[(size_t) n];
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
    transform->fft.performRealOnlyForwardTransform (fftBuffer.data(), true);

    // Scaled so that a full-scale sine reads about 0 dB: a Hann-windowed bin of it is N / 4.
    const double scale = 16.0 / ((double) fftSize * fftSize);
    // Dividing by N and then by N / 16 equals the scale above: at N = 4096 a bin of magnitude 1024
    // gives 1048576 / 4096 / 256 = 1, or 0 dB.
    const auto size = (float) fftSize, sixteenth = (float) (fftSize / 16);
    for (int k = 0; k < numBins; ++k)
    {
        const float re = fftBuffer[(size_t) (2 * k)], im = fftBuffer[(size_t) (2 * k + 1)];
        double p;
        float db;
        if (settings.doubleLevels)
        {
            p = ((double) re * re + (double) im * im) * scale;
            db = (float) (10.0 * std::log10 (p + 1.0e-14));
        }
        else
        {
            const float power = (re * re + im * im) / size / sixteenth;
            p = power;
            db = 10.0f * std::log10 (power + 1.0e-14f);
        }
        spectrum[(size_t) k] = follow (spectrum[(size_t) k], db);
        // Learning takes the frame's own power, not the level smoothed by the ballistics.
        if (learning)
            accumulator[(size_t) k] += p;
    }
}

void SpectrumAnalyzer::startLearning()
{
    // Sums and frame count restart together, since averageOf() divides one by the other.
    std::fill (accumulatorA.begin(), accumulatorA.end(), 0.0);
    std::fill (accumulatorB.begin(), accumulatorB.end(), 0.0);
    learnedFrames = 0;
    learning = true;
}

std::vector<float> SpectrumAnalyzer::averageOf (const std::vector<double>& accumulator) const
{
    std::vector<float> out ((size_t) numBins, floorDb);
    if (learnedFrames <= 0)
        return out;
    // Averages power and converts once: frames of 1 and 0.01 give 0.505, about -3 dB, where
    // averaging their dB levels would give -10.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) (10.0 * std::log10 (accumulator[i] / learnedFrames + 1.0e-14));
    return out;
}

std::vector<float> SpectrumAnalyzer::getAverageDb() const { return averageOf (accumulatorB); }
std::vector<float> SpectrumAnalyzer::getAverageDbOfInput() const { return averageOf (accumulatorA); }

SpectrumAnalyzer::Span SpectrumAnalyzer::columnSpan (int j, int width) noexcept
{
    // At width 600, point 100 sits at x = 200, or 200 Hz, and spans about 197.7 to 202.3 Hz. The
    // inner max keeps point 0 from starting below 20 Hz.
    const double x = 2.0 * j, w = std::max (width, 1);
    return { 20.0 * std::pow (1000.0, std::max (x - 1.0, 0.0) / w), 20.0 * std::pow (1000.0, (x + 1.0) / w) };
}

float SpectrumAnalyzer::columnValue (const std::vector<float>& spectrum, double lo, double hi) noexcept
{
    if (spectrum.empty())
        return floorDb;
    const int last = (int) spectrum.size() - 1;
    // A narrow span is read at its centre: 2.1 to 2.5 has centre 2.3 and takes 0.7 of bin 2 and
    // 0.3 of bin 3.
    if (hi - lo < 1.0)
    {
        const double m = std::clamp ((lo + hi) / 2.0, 0.0, (double) last);
        const int i0 = (int) m, i1 = std::min (i0 + 1, last);
        const auto t = (float) (m - i0);
        return (1.0f - t) * spectrum[(size_t) i0] + t * spectrum[(size_t) i1];
    }

    // Rounding outward keeps partly covered bins: 10.4 to 12.2 scans bins 10 to 13. A span past
    // the end falls back to the last bin.
    const int from = (int) std::clamp (lo, 0.0, (double) last);
    const int to = (int) std::clamp (std::ceil (hi), 0.0, (double) last);
    float value = -200.0f;
    for (int k = from; k <= to; ++k)
        value = std::max (value, spectrum[(size_t) k]);
    return value;
}

float SpectrumAnalyzer::pointValue (const std::vector<float>& spectrum, int j, int width, double sampleRate) noexcept
{
    const double binHz = sampleRate / (2.0 * ((double) spectrum.size() - 1.0));
    const auto span = columnSpan (j, width);
    return columnValue (spectrum, span.loHz / binHz, span.hiHz / binHz);
}

void SpectrumAnalyzer::buildDisplayCurves (int width, double sampleRate, float lowestDb, float ceilingDb,
                                           std::vector<float>& curveA, std::vector<float>& curveB) const
{
    const auto count = (size_t) columnCount (width);
    curveA.assign (count, lowestDb);
    curveB.assign (count, lowestDb);
    if (width <= 0)
        return;

    for (size_t j = 0; j < count; ++j)
    {
        // Clamping before smoothing keeps a very deep bin from dragging its neighbours down;
        // lowestDb must not exceed ceilingDb.
        curveA[j] = std::clamp (pointValue (spectrumA, (int) j, width, sampleRate), lowestDb, ceilingDb);
        curveB[j] = std::clamp (pointValue (spectrumB, (int) j, width, sampleRate), lowestDb, ceilingDb);
    }
    smoothCurve (curveA);
    smoothCurve (curveB);
}

std::vector<float> smoothToFractionalOctave (const std::vector<float>& spectrumDb, double sampleRate,
                                             const std::vector<float>& gridFrequencies, float widthOctaves)
{
    std::vector<float> out (gridFrequencies.size(), SpectrumAnalyzer::floorDb);
    const int K = (int) spectrumDb.size();
    if (K < 2 || sampleRate <= 0.0)
        return out;

    const double d = sampleRate / (2.0 * K - 2.0);
    const double below = std::pow (2.0, -widthOctaves / 2.0), above = std::pow (2.0, widthOctaves / 2.0);
    for (size_t g = 0; g < gridFrequencies.size(); ++g)
    {
        const double f = gridFrequencies[g];
        // Bin 0 (DC) is left out. With 2049 bins at 48 kHz, 1000 Hz and a third of an octave cover
        // bins 76 to 96, so the power sum is divided by 21.
        const int lo = std::clamp ((int) std::floor (below * f / d), 1, K - 1);
        const int hi = std::max (lo, std::min (K - 1, (int) std::ceil (above * f / d)));
        double sum = 0.0;
        for (int i = lo; i <= hi; ++i)
            sum += std::pow (10.0, spectrumDb[(size_t) i] / 10.0);
        out[g] = (float) (10.0 * std::log10 (sum / (hi - lo + 1) + 1.0e-14));
    }
    return out;
}
} // namespace vyr_dsp
