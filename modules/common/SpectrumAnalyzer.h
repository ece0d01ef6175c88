#pragma once

// The spectrum path the noise suppressor's and the de-esser's large views share: an engine's
// two-channel analyser feed into two rings of the latest 4096 samples, two Hann-windowed
// 4096-point transforms into smoothed dB spectra, and display curves of one point per two
// pixels on a log axis from 20 Hz to 20 kHz. Message thread only.

#include "dsp/AnalyzerFifo.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace mod_common
{
/** Three-point smoothing (1/4, 1/2, 1/4) of every inner point from the old values; the ends and
    curves of fewer than three points stay as they are. */
void smoothCurve (std::vector<float>& curve);

class SpectrumAnalyzer
{
public:
    static constexpr int fftOrder = 12, fftSize = 1 << fftOrder, numBins = fftSize / 2 + 1;
    using Ring = std::array<float, fftSize>;
    using Spectrum = std::array<float, numBins>;

    /** What the two views do differently. */
    struct Settings
    {
        int maxRead;          // pairs taken from the feed per pull at most
        float startDb;        // level both spectra start from
        bool analyseWhenIdle; // once data has arrived, a pull that brings none still re-analyses
    };

    explicit SpectrumAnalyzer (Settings);

    /** Drains up to maxRead pairs into the rings (channel A, channel B) and analyses both when
        any came; returns true once any data has arrived. */
    bool pull (vyr_dsp::AnalyzerFifo& fifo);

    /** One ring, oldest sample first, into one spectrum. */
    void analyse (const Ring& ring, Spectrum& spectrum);

    /** A spectrum value moved toward a new level: 0.7 of the gap up, 0.22 down. */
    static float follow (float spectrumDb, float levelDb) noexcept
    {
        return spectrumDb + (levelDb - spectrumDb) * (levelDb > spectrumDb ? 0.7f : 0.22f);
    }

    /** Display points for a width: one every two pixels. */
    static int columnCount (int width) noexcept { return 1 + std::max (width, 0) / 2; }

    /** The frequencies (Hz) that display point j spans, a pixel either side of x = 2j. */
    struct Span { double loHz, hiHz; };
    static Span columnSpan (int j, int width) noexcept;

    /** The value of a spectrum over bins lo to hi: interpolated between two bins when the span
        is narrower than one, else the loudest bin it touches. */
    static float columnValue (const Spectrum& spectrum, double lo, double hi) noexcept;

    /** columnValue for display point j. */
    static float pointValue (const Spectrum& spectrum, int j, int width, double sampleRate) noexcept;

    /** Both curves (from spectrumA and spectrumB) for a width, clamped to floorDb..ceilingDb and
        smoothed. */
    void buildDisplayCurves (int width, double sampleRate, float floorDb, float ceilingDb,
                             std::vector<float>& curveA, std::vector<float>& curveB) const;

    const Settings settings;
    bool hasData = false;
    Spectrum spectrumA, spectrumB;
    Ring ringA {}, ringB {};
    int ringIndex = 0;

private:
    juce::dsp::FFT fft { fftOrder };
    Ring window;
    std::vector<float> fftBuffer, readA, readB;

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyzer)
};
} // namespace mod_common
