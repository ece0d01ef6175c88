#pragma once

// The spectrum analyser the views share (the equaliser's screen and match panel, the noise
// suppressor's and the de-esser's views): drains an engine's two-channel AnalyzerFifo into two
// rings of the latest samples, Hann-windows and transforms both into dB spectra that rise and fall
// toward each new frame, and can learn the average power of both. Also the display points of
// one value per two pixels on a log axis from 20 Hz to 20 kHz, and fractional-octave smoothing.
// One thread at a time, never the audio thread (construction plans the transform).

#include "dsp/AnalyzerFifo.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace vyr_dsp
{
/** Three-point smoothing (1/4, 1/2, 1/4) of every inner point from the old values; the ends and
    curves of fewer than three points stay as they are. */
void smoothCurve (std::vector<float>& curve);

class SpectrumAnalyzer
{
public:
    /** The level of an empty bin: 10 log10 of the power floor. */
    static constexpr float floorDb = -140.0f;

    /** What the views do differently. */
    struct Settings
    {
        int fftOrder;         // 12: 4096 points, 13: 8192
        int maxRead;          // pairs taken from the feed per pull at most
        float startDb;        // level both spectra start from
        bool analyseWhenIdle; // once data has arrived, a pull that brings none still re-analyses
        bool doubleLevels = false; // bin levels worked out in double (what the equaliser learns
                                   // from), else in float (what the views have always drawn)
    };

    /** The share of the gap a bin moves per analysed frame, toward a louder and a quieter level. */
    struct Ballistics
    {
        float rise, fall;
    };

    explicit SpectrumAnalyzer (Settings);
    ~SpectrumAnalyzer();

    const Settings settings;
    const int fftSize, numBins;

    Ballistics ballistics { 0.7f, 0.22f };

    /** While set, samples are still taken in but no spectra are computed. */
    bool frozen = false;

    /** Set once a pull has delivered samples. */
    bool hasData = false;

    /** While set, every analysed frame adds its power to the accumulators. */
    bool learning = false;
    int learnedFrames = 0;

    /** dB spectra of numBins bins each: channel A and channel B. */
    std::vector<float> spectrumA, spectrumB;

    /** The rings of the latest fftSize pairs taken; ringIndex is where the next one goes. */
    std::vector<float> ringA, ringB;
    int ringIndex = 0;

    /** Drains up to maxRead pairs into the rings and, unless frozen, analyses both when any came
        (or when idle, if the settings say so); returns true once any data has arrived. */
    bool pull (AnalyzerFifo& fifo);

    /** Analyses both rings once, as a pull that brings samples does. */
    void analyse();

    /** A spectrum value moved toward a new level by the ballistics. */
    float follow (float spectrumDb, float levelDb) const noexcept
    {
        return spectrumDb + (levelDb - spectrumDb) * (levelDb > spectrumDb ? ballistics.rise : ballistics.fall);
    }

    /** Zeroes both accumulators and starts learning. */
    void startLearning();

    /** The learned average of channel B in dB per bin; floorDb everywhere before any frame. */
    std::vector<float> getAverageDb() const;

    /** The learned average of channel A, the same way. */
    std::vector<float> getAverageDbOfInput() const;

    /** Display points for a width: one every two pixels. */
    static int columnCount (int width) noexcept { return 1 + std::max (width, 0) / 2; }

    /** The frequencies (Hz) that display point j spans, a pixel either side of x = 2j. */
    struct Span
    {
        double loHz, hiHz;
    };
    static Span columnSpan (int j, int width) noexcept;

    /** The value of a spectrum over bins lo to hi: interpolated between two bins when the span
        is narrower than one, else the loudest bin it touches. */
    static float columnValue (const std::vector<float>& spectrum, double lo, double hi) noexcept;

    /** columnValue for display point j (the spectrum's bins span 0 to sampleRate / 2). */
    static float pointValue (const std::vector<float>& spectrum, int j, int width, double sampleRate) noexcept;

    /** Both curves (from spectrumA and spectrumB) for a width, clamped to floorDb..ceilingDb and
        smoothed. */
    void buildDisplayCurves (int width, double sampleRate, float lowestDb, float ceilingDb, std::vector<float>& curveA,
                             std::vector<float>& curveB) const;

private:
    // The framework's transform (on FFTW like ours, but in place): the views' pictures are made
    // from its exact rounding.
    struct Transform;
    std::unique_ptr<Transform> transform;
    std::vector<float> window, fftBuffer, readA, readB;
    std::vector<double> accumulatorA, accumulatorB;

    void analyse (const std::vector<float>& ring, std::vector<float>& spectrum, std::vector<double>& accumulator);
    std::vector<float> averageOf (const std::vector<double>& accumulator) const;

    SpectrumAnalyzer (const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator= (const SpectrumAnalyzer&) = delete;
};

/** Resamples a spectrum of K dB bins (K - 1 = half the transform size) onto grid frequencies,
    averaging power over widthOctaves around each; floorDb where the spectrum is empty. */
std::vector<float> smoothToFractionalOctave (const std::vector<float>& spectrumDb, double sampleRate,
                                             const std::vector<float>& gridFrequencies, float widthOctaves);
} // namespace vyr_dsp
