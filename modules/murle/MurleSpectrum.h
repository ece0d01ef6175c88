#pragma once

#include "dsp/SpectrumAnalyzer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace mod_murle
{
class MurleProcessor;

/** The noise suppressor's large view: the input and the cleaned output spectra over 20 Hz to
    20 kHz and -92 to -8 dB, the engine's noise estimate dashed with the area under it hatched,
    the NOISE REMOVED read-out and the learning overlay. It analyses on the message thread: every
    update drains the engine's analyser feed and runs two 4096-point FFTs; paint only draws. */
class MurleSpectrum : public juce::Component
{
public:
    static constexpr float floorDb = -92.0f, topDb = -8.0f;

    explicit MurleSpectrum (MurleProcessor& processor);
    ~MurleSpectrum() override;

    /** One editor tick: read the feed and the noise display, refresh the curves, repaint. */
    void update();

    void paint (juce::Graphics&) override;

    /** x of a frequency and y of a level in a view of width w and height h. */
    static float frequencyToX (float hz, float w) noexcept;
    static float levelToY (float db, float h) noexcept;

    /** The held read-out after the engine reported removedDb (the hold follows falls at once and
        climbs 0.04 dB per tick). */
    static float nextHold (float heldDb, float removedDb) noexcept;

    /** The read-out's number: a minus sign below -0.05, then one decimal. */
    static juce::String removedText (float heldDb);

    /** Width of the learning overlay's progress bar for a progress value. */
    static float progressWidth (float progress) noexcept;

    const std::vector<float>& getVoiceCurve() const noexcept { return voiceCurve; }
    const std::vector<float>& getInputCurve() const noexcept { return inputCurve; }
    const std::vector<float>& getPrintCurve() const noexcept { return printCurve; }
    bool getHasData() const noexcept { return analyzer.hasData; }
    bool getHasPrint() const noexcept { return hasPrint; }
    float getRemovedHoldDb() const noexcept { return removedHoldDb; }

private:
    void buildCurves();
    juce::Path buildCurvePath (const std::vector<float>& curve, bool closed) const;
    void drawLegendEntry (juce::Graphics& g, float& x, float y, const juce::String& text, int kind) const;

    MurleProcessor& processor;
    // Channel A is the signal entering the reduction, B the cleaned output. Once data has come,
    // every tick re-analyses, so the spectra settle while the feed is quiet.
    vyr_dsp::SpectrumAnalyzer analyzer { { 12, 32768, floorDb, true } };
    std::vector<float> voiceCurve, inputCurve, printCurve;
    std::vector<float> printValues;
    int printBins = 0;
    float printBinHz = 0.0f;
    float removedDb = 0.0f, removedHoldDb = 0.0f;
    bool hasPrint = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurleSpectrum)
};
} // namespace mod_murle
