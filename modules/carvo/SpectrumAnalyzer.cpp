/*
 * Computes live and averaged spectra of two parallel signals and smooths spectra onto a frequency
 * grid. pull moves samples from the fifo through append into two rings, and analyseChannel
 * transforms the latest fftSize samples of each into its smoothed display. While learning, the
 * same pass also sums raw power, which averageOf later divides by the number of analysed pulls.
 * Both rings share ringWrite, so they have to be filled together.
 */
#include "modules/carvo/SpectrumAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace mod_carvo
{
struct SpectrumAnalyzer::Transform
{
    juce::dsp::FFT fft { fftOrder };
};

SpectrumAnalyzer::SpectrumAnalyzer()
    : displayA ((size_t) numBins, floorDb),
      displayB ((size_t) numBins, floorDb),
      transform (std::make_unique<Transform>()),
      window ((size_t) fftSize),
      fftBuffer ((size_t) (2 * fftSize), 0.0f),
      readA ((size_t) vyr_dsp::AnalyzerFifo::defaultCapacity),
      readB ((size_t) vyr_dsp::AnalyzerFifo::defaultCapacity),
      ringA ((size_t) fftSize, 0.0f),
      ringB ((size_t) fftSize, 0.0f),
      accumulatorA ((size_t) numBins, 0.0),
      accumulatorB ((size_t) numBins, 0.0)
{
    for (int n = 0; n < fftSize; ++n)
        window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / fftSize));
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

// After each write ringWrite points at the oldest sample. Wrapping by mask relies on fftSize being
// a power of two.
void SpectrumAnalyzer::append (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
    {
        ringA[(size_t) ringWrite] = a[i];
        ringB[(size_t) ringWrite] = b[i];
        ringWrite = (ringWrite + 1) & (fftSize - 1);
    }
}

// Each pull that brings samples makes one analysis, however many arrived. While frozen the rings
// keep filling, but display and learning stand still. An empty read returns whether data has ever
// come in.
bool SpectrumAnalyzer::pull (vyr_dsp::AnalyzerFifo& fifo)
{
    const int n = fifo.read (readA.data(), readB.data(), (int) readA.size());
    append (readA.data(), readB.data(), n);
    if (n <= 0)
        return hasData;

    if (! frozen)
    {
        analyseChannel (ringA, displayA, accumulatorA);
        analyseChannel (ringB, displayB, accumulatorB);
        if (learning)
            ++learnedFrames;
    }
    hasData = true;
    return true;
}

void SpectrumAnalyzer::analyseChannel (const std::vector<float>& ring, std::vector<float>& display, std::vector<double>& accumulator)
{
    // Starting at ringWrite puts the samples in time order, so the window's ends fall on the
    // oldest and the newest.
    for (int n = 0; n < fftSize; ++n)
        fftBuffer[(size_t) n] = ring[(size_t) ((ringWrite + n) & (fftSize - 1))] * window[(size_t) n];
    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);

    transform->fft.performRealOnlyForwardTransform (fftBuffer.data(), true);

    static constexpr float rise[] = { 0.35f, 0.6f, 0.85f };
    static constexpr float fall[] = { 0.06f, 0.16f, 0.35f };
    const int speed = std::min (2, std::max (0, speedIndex));

    for (int i = 0; i < numBins; ++i)
    {
        const float re = fftBuffer[(size_t) (2 * i)];
        const float im = fftBuffer[(size_t) (2 * i + 1)];
        const double p = ((double) re * re + (double) im * im) / fftSize / 512.0;
        const float db = (float) (10.0 * std::log10 (p + 1.0e-14));
        auto& d = display[(size_t) i];
        // Moves part of the way to the new level, faster up than down: at speed 1 a bin at -60 dB
        // meeting -40 goes to -48, while one at -40 meeting -60 goes to -43.2.
        d += (db - d) * (db > d ? rise[speed] : fall[speed]);
        if (learning)
            accumulator[(size_t) i] += p;
    }
}

void SpectrumAnalyzer::startLearning()
{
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
    // The mean is taken over power and only then converted; the added 1e-14 limits empty bins to
    // -140 dB.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) (10.0 * std::log10 (accumulator[i] / learnedFrames + 1.0e-14));
    return out;
}

std::vector<float> SpectrumAnalyzer::getAverageDb() const { return averageOf (accumulatorB); }
std::vector<float> SpectrumAnalyzer::getAverageDbOfInput() const { return averageOf (accumulatorA); }

std::vector<float> smoothToFractionalOctave (const std::vector<float>& spectrumDb, double sampleRate,
                                             const std::vector<float>& gridFrequencies, float widthOctaves)
{
    std::vector<float> out (gridFrequencies.size(), SpectrumAnalyzer::floorDb);
    const int K = (int) spectrumDb.size();
    // With a single bin the spacing below would divide by zero.
    if (K < 2 || sampleRate <= 0.0)
        return out;

    // Bin spacing, with the last bin at half the sample rate: 4097 bins at 44100 Hz give 44100 /
    // 8192 = 5.38 Hz. A third of an octave around 1000 Hz then covers bins 165 to 209.
    const double d = sampleRate / (2.0 * K - 2.0);
    const double below = std::pow (2.0, -widthOctaves / 2.0), above = std::pow (2.0, widthOctaves / 2.0);
    for (size_t g = 0; g < gridFrequencies.size(); ++g)
    {
        const double f = gridFrequencies[g];
        // Bin 0 is left out, and hi never falls below lo, so narrow bands at low frequencies still
        // average at least one bin.
        const int lo = juce::jlimit (1, K - 1, (int) std::floor (below * f / d));
        const int hi = std::max (lo, std::min (K - 1, (int) std::ceil (above * f / d)));
        double sum = 0.0;
        for (int i = lo; i <= hi; ++i)
            sum += std::pow (10.0, spectrumDb[(size_t) i] / 10.0);
        out[g] = (float) (10.0 * std::log10 (sum / (hi - lo + 1) + 1.0e-14));
    }
    return out;
}
} // namespace mod_carvo
