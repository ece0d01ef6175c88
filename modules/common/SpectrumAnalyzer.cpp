/*
 * Turns stereo samples from a fifo into two smoothed dB curves for drawing. Each pull moves new
 * samples into two rings that share one write index, then analyse windows and transforms each ring
 * and feeds the bins through follow into its spectrum. buildDisplayCurves reads those spectra
 * without changing them, so pull has to run first for the curves to show new sound.
 */
#include "modules/common/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace mod_common
{
// Weights each inner point 1-2-1 with its neighbours in place; previous holds the left neighbour's
// unsmoothed value, so smoothing does not smear rightwards. The end points stay as they are: 0, 4,
// 0 becomes 0, 2, 0.
void smoothCurve (std::vector<float>& curve)
{
    if (curve.size() < 3)
        return;
    float previous = curve[0];
    for (size_t i = 1; i + 1 < curve.size(); ++i)
    {
        const float current = curve[i];
        curve[i] = 0.25f * previous + 0.5f * current + 0.25f * curve[i + 1];
        previous = current;
    }
}

SpectrumAnalyzer::SpectrumAnalyzer (Settings s)
    : settings { std::max (s.maxRead, 1), s.startDb, s.analyseWhenIdle },
      fftBuffer ((size_t) (2 * fftSize), 0.0f),
      readA ((size_t) settings.maxRead, 0.0f),
      readB ((size_t) settings.maxRead, 0.0f)
{
    spectrumA.fill (settings.startDb);
    spectrumB.fill (settings.startDb);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize));
}

bool SpectrumAnalyzer::pull (vyr_dsp::AnalyzerFifo& fifo)
{
    const int n = fifo.read (readA.data(), readB.data(), settings.maxRead);
    for (int i = 0; i < n; ++i)
    {
        ringA[(size_t) ringIndex] = readA[(size_t) i];
        ringB[(size_t) ringIndex] = readB[(size_t) i];
        // The mask wraps the index correctly only while fftSize is a power of two.
        ringIndex = (ringIndex + 1) & (fftSize - 1);
    }

    // With analyseWhenIdle, the unchanged rings are analysed again so that follow keeps running
    // between deliveries, but not before the first samples have arrived.
    if (n > 0 || (hasData && settings.analyseWhenIdle))
    {
        analyse (ringA, spectrumA);
        analyse (ringB, spectrumB);
        hasData = true;
    }
    return hasData;
}

void SpectrumAnalyzer::analyse (const Ring& ring, Spectrum& spectrum)
{
    // ringIndex is the next slot to write and so the oldest sample; starting there puts the
    // samples in time order under the window.
    for (int i = 0; i < fftSize; ++i)
        fftBuffer[(size_t) i] = ring[(size_t) ((ringIndex + i) & (fftSize - 1))] * window[(size_t) i];
    // The transform works in place, so this half still holds the previous result.
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
    fft.performRealOnlyForwardTransform (fftBuffer.data(), true);

    // Scaled so that a full-scale sine reads about 0 dB.
    for (int k = 0; k < numBins; ++k)
    {
        const float re = fftBuffer[(size_t) (2 * k)], im = fftBuffer[(size_t) (2 * k + 1)];
        // A bin-centred sine of amplitude 1 has power fftSize² / 16 under this window, so changing
        // fftSize shifts the readings, by about 3 dB per doubling. The small addend holds silence
        // at -140 dB.
        const float db = 10.0f * std::log10 ((re * re + im * im) / (float) fftSize / 256.0f + 1.0e-14f);
        spectrum[(size_t) k] = follow (spectrum[(size_t) k], db);
    }
}

SpectrumAnalyzer::Span SpectrumAnalyzer::columnSpan (int j, int width) noexcept
{
    // Columns are 2 px apart and reach 1 px either way, so neighbours meet without gaps. At width
    // 600, column 100 is centred on 200 Hz and spans about 197.7 to 202.3 Hz.
    const double x = 2.0 * j, w = std::max (width, 1);
    return { 20.0 * std::pow (1000.0, std::max (x - 1.0, 0.0) / w), 20.0 * std::pow (1000.0, (x + 1.0) / w) };
}

float SpectrumAnalyzer::columnValue (const Spectrum& spectrum, double lo, double hi) noexcept
{
    constexpr int last = numBins - 1;
    // Spans narrower than a bin are interpolated at their middle, which avoids steps at low
    // frequencies: 2.2 to 2.6 mixes 60 % of bin 2 with 40 % of bin 3.
    if (hi - lo < 1.0)
    {
        const double m = std::clamp ((lo + hi) / 2.0, 0.0, (double) last);
        const int i0 = (int) m, i1 = std::min (i0 + 1, last);
        const auto t = (float) (m - i0);
        return (1.0f - t) * spectrum[(size_t) i0] + t * spectrum[(size_t) i1];
    }

    // Wider spans take the loudest bin, so a narrow peak is not averaged away; 3.4 to 6.2 covers
    // bins 3 to 7.
    const int from = (int) std::clamp (lo, 0.0, (double) last);
    const int to = (int) std::clamp (std::ceil (hi), 0.0, (double) last);
    float value = -200.0f;
    for (int k = from; k <= to; ++k)
        value = std::max (value, spectrum[(size_t) k]);
    return value;
}

float SpectrumAnalyzer::pointValue (const Spectrum& spectrum, int j, int width, double sampleRate) noexcept
{
    const double binHz = sampleRate / fftSize;
    const auto span = columnSpan (j, width);
    return columnValue (spectrum, span.loHz / binHz, span.hiHz / binHz);
}

void SpectrumAnalyzer::buildDisplayCurves (int width, double sampleRate, float floorDb, float ceilingDb,
                                           std::vector<float>& curveA, std::vector<float>& curveB) const
{
    const auto count = (size_t) columnCount (width);
    curveA.assign (count, floorDb);
    curveB.assign (count, floorDb);
    if (width <= 0)
        return;

    for (size_t j = 0; j < count; ++j)
    {
        // Clamping comes before smoothing, so values outside the display range cannot drag their
        // neighbours along.
        curveA[j] = std::clamp (pointValue (spectrumA, (int) j, width, sampleRate), floorDb, ceilingDb);
        curveB[j] = std::clamp (pointValue (spectrumB, (int) j, width, sampleRate), floorDb, ceilingDb);
    }
    smoothCurve (curveA);
    smoothCurve (curveB);
}
} // namespace mod_common
