#pragma once

#include "modules/carvo/AnalyzerFifo.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace mod_lisso
{
class LissoProcessor;

/** Three-point smoothing (1/4, 1/2, 1/4) of every inner point; the ends and curves of fewer than
    three points stay as they are. */
void smoothCurve (std::vector<float>& curve);

/** Two smoothed dB spectra (4096-point Hann-windowed transforms) of the two channels of an
    analyser feed, and display curves from them on a log axis from 20 Hz to 20 kHz. Message thread. */
class LissoAnalyzer
{
public:
    static constexpr int fftOrder = 12, fftSize = 1 << fftOrder, numBins = fftSize / 2 + 1;
    static constexpr int maxRead = 8192;

    LissoAnalyzer();

    /** Drains up to 8192 pairs into the rings and re-analyses both when any came; true once
        any data has arrived. */
    bool pull (mod_carvo::AnalyzerFifo& fifo);

    /** One ring into one spectrum: the rise takes 0.7 of the gap, the fall 0.22. */
    void analyse (const std::array<float, fftSize>& ring, std::array<float, numBins>& spectrum);

    /** One point per two pixels of width: between two bins where a point spans less than one,
        else the loudest bin it spans; clamped to floorDb..ceilingDb and smoothed. */
    void buildDisplayCurves (int width, double sampleRate, float floorDb, float ceilingDb,
                             std::vector<float>& before, std::vector<float>& after) const;

    /** The value of one display point j of a spectrum (before clamping). */
    static float pointValue (const std::array<float, numBins>& spectrum, int j, int width, double sampleRate);

    bool hasData = false;
    std::array<float, numBins> beforeDb, afterDb;
    std::array<float, fftSize> beforeRing {}, afterRing {};
    int ringIndex = 0;

private:
    juce::dsp::FFT fft { fftOrder };
    std::array<float, fftSize> window;
    std::vector<float> fftBuffer, readA, readB;
};

/** The S-zone screen: before and after spectra, the zone between freq / 2^(width/2) and
    freq x 2^(width/2) that the user drags to set both, and the S DETECTION strip of the last
    100 ticks' peak reductions. Driven by the editor's tick. */
class LissoScreen : public juce::Component
{
public:
    static constexpr float plotBottom = 236.0f;
    static constexpr int historyLength = 100;

    explicit LissoScreen (LissoProcessor& processor);

    /** One editor tick: analyser pull and curves, one history entry, repaint. */
    void tick();

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** x of a frequency on this screen's width, and the inverse. */
    float xOf (float hz) const;
    float frequencyAt (float x) const;
    /** y of a curve level. */
    static float yOf (float db);

    /** 1 lower edge, 2 upper edge (the lower wins when both are near), 3 inside, 0 elsewhere. */
    int zoneHitAt (float x) const;

    /** Sets freq and width from two edges in either order, width 0.3..2 octaves, centre
        2000..16000 Hz. */
    void setZone (float a, float b);

    /** Height of the detection bar of a reduction (dB) at a range, for a strip of this height. */
    float barHeight (float reductionDb, float rangeDb) const;

    LissoAnalyzer analyzer;
    std::vector<float> beforeCurve, afterCurve;
    std::array<float, historyLength> detectHistory {};
    int historyIndex = 0;
    int dragMode = 0;

private:
    float parameterValue (const char* id) const;
    void setParameter (const char* id, float plain);

    LissoProcessor* processor;
    float dragStartLower = 0.0f, dragStartUpper = 0.0f, dragStartX = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LissoScreen)
};
} // namespace mod_lisso
