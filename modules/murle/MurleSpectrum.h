#pragma once

#include <juce_dsp/juce_dsp.h>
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
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr float floorDb = -92.0f, topDb = -8.0f;

    explicit MurleSpectrum (MurleProcessor& processor);
    ~MurleSpectrum() override;

    /** One editor tick: read the feed and the noise display, refresh the curves, repaint. */
    void update();

    void paint (juce::Graphics&) override;

    /** x of a frequency and y of a level in a view of width w and height h. */
    static float frequencyToX (float hz, float w) noexcept;
    static float levelToY (float db, float h) noexcept;

    /** Value of a spectrum for the column from lo to hi (in bins): interpolated when the column
        is narrower than one bin, else the loudest bin it covers. */
    static float columnValue (const std::vector<float>& spectrum, float lo, float hi) noexcept;

    /** Moves a spectrum (dB per bin) towards new power values: 0.7 of the gap up, 0.22 down. */
    static void smoothTowards (std::vector<float>& spectrum, const float* levelsDb, int count) noexcept;

    /** 1-2-1 smoothing of the inner values. */
    static void smoothCurve (std::vector<float>& curve);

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
    const std::vector<float>& getSpectrumIn() const noexcept { return spectrumIn; }
    const std::vector<float>& getSpectrumOut() const noexcept { return spectrumOut; }
    bool getHasData() const noexcept { return hasData; }
    bool getHasPrint() const noexcept { return hasPrint; }
    float getRemovedHoldDb() const noexcept { return removedHoldDb; }

private:
    void analyse (const std::vector<float>& ring, std::vector<float>& spectrum);
    void buildCurves();
    juce::Path buildCurvePath (const std::vector<float>& curve, bool closed) const;
    void drawLegendEntry (juce::Graphics& g, float& x, float y, const juce::String& text, int kind) const;

    MurleProcessor& processor;
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> ringA, ringB;
    int ringWritePos = 0;
    std::vector<float> window, fftBuffer, readA, readB, levels, spectrumIn, spectrumOut;
    std::vector<float> voiceCurve, inputCurve, printCurve, scratch;
    std::vector<float> printValues;
    int printBins = 0;
    float printBinHz = 0.0f;
    float removedDb = 0.0f, removedHoldDb = 0.0f;
    bool hasData = false, hasPrint = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurleSpectrum)
};
} // namespace mod_murle
