#pragma once

// The equaliser's spectrum analyser: drains an AnalyzerFifo on the consumer's thread, keeps a
// smoothed dB spectrum of both channels (A input, B output) and learns their average power.
// One thread at a time; no framework headers (the transform lives in the .cpp).

#include "dsp/AnalyzerFifo.h"

#include <memory>
#include <vector>

namespace mod_carvo
{
class SpectrumAnalyzer
{
public:
    static constexpr int fftOrder = 13;
    static constexpr int fftSize = 1 << fftOrder;     // 8192
    static constexpr int numBins = fftSize / 2 + 1;    // 4097
    static constexpr float floorDb = -140.0f;

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();

    /** 0 slow, 1 medium, 2 fast: the rise and fall of the display spectra. */
    int speedIndex = 1;

    /** While set, samples are still taken in but no spectra are computed. */
    bool frozen = false;

    /** Set once a pull has delivered samples. */
    bool hasData = false;

    /** While set, every analysed frame adds its power to the accumulators. */
    bool learning = false;
    int learnedFrames = 0;

    /** Display spectra in dB, 4097 bins each: A input, B output. */
    std::vector<float> displayA, displayB;

    /** Drains the FIFO and, unless frozen, re-analyses both channels once; returns hasData. */
    bool pull (vyr_dsp::AnalyzerFifo& fifo);

    /** Zeroes both accumulators and starts learning. */
    void startLearning();

    /** The learned average of channel B in dB per bin; -140 everywhere before any frame. */
    std::vector<float> getAverageDb() const;

    /** The learned average of channel A, the same way. */
    std::vector<float> getAverageDbOfInput() const;

private:
    struct Transform;
    std::unique_ptr<Transform> transform;

    std::vector<float> window, fftBuffer, readA, readB, ringA, ringB;
    int ringWrite = 0;
    std::vector<double> accumulatorA, accumulatorB;

    void append (const float* a, const float* b, int n);
    void analyseChannel (const std::vector<float>& ring, std::vector<float>& display, std::vector<double>& accumulator);
    std::vector<float> averageOf (const std::vector<double>& accumulator) const;

    SpectrumAnalyzer (const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator= (const SpectrumAnalyzer&) = delete;
};

/** Resamples a spectrum of K dB bins (K - 1 = half the transform size) onto grid frequencies,
    averaging power over widthOctaves around each; -140 where the spectrum is empty. */
std::vector<float> smoothToFractionalOctave (const std::vector<float>& spectrumDb, double sampleRate,
                                             const std::vector<float>& gridFrequencies, float widthOctaves);
} // namespace mod_carvo
