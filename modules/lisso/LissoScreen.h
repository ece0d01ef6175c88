#pragma once

#include "dsp/SpectrumAnalyzer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace mod_lisso
{
class LissoProcessor;

/** The screen's analysis: channel A before, B after de-essing; at most 8192 pairs a tick, spectra
    from -120 dB, transforms only on ticks that bring samples. */
struct LissoAnalyzer : vyr_dsp::SpectrumAnalyzer
{
    LissoAnalyzer() : SpectrumAnalyzer ({ 12, 8192, -120.0f, false }) {}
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
