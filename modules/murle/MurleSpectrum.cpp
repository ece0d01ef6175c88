#include "modules/murle/MurleSpectrum.h"

#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/murle/MurleEditor.h"
#include "modules/murle/MurleProcessor.h"

#include <cmath>

namespace mod_murle
{
namespace
{
juce::Colour first() { return vyr::vyr_murle::productColours().a(); }
juce::Colour second() { return vyr::vyr_murle::productColours().b(); }
juce::Colour noiseColour() { return juce::Colour (vyr::lightTheme ? 0xffe0567au : 0xffff6b8bu); }
} // namespace

MurleSpectrum::MurleSpectrum (MurleProcessor& owner)
    : processor (owner)
{
    setInterceptsMouseClicks (false, false);
}

MurleSpectrum::~MurleSpectrum() = default;

float MurleSpectrum::frequencyToX (float hz, float w) noexcept
{
    return (std::log10 (std::max (hz, 1.0f)) - std::log10 (20.0f)) / 3.0f * w;
}

float MurleSpectrum::levelToY (float db, float h) noexcept
{
    return 18.0f - ((db + 8.0f) / 84.0f) * (h - 18.0f);
}

float MurleSpectrum::nextHold (float heldDb, float removed) noexcept
{
    return heldDb > removed ? removed : std::min (heldDb + 0.04f, 0.0f);
}

juce::String MurleSpectrum::removedText (float heldDb)
{
    return (heldDb < -0.05f ? vyr::minusSign() : juce::String()) + juce::String (std::abs (heldDb), 1);
}

float MurleSpectrum::progressWidth (float progress) noexcept
{
    return juce::jlimit (0.0f, 1.0f, progress) * 252.0f;
}

void MurleSpectrum::update()
{
    auto& engine = processor.engine;
    const bool hasData = analyzer.pull (engine.analyzerFifo);

    {
        // Never wait on the audio thread: a busy display is copied on a later tick.
        const juce::SpinLock::ScopedTryLockType lock (engine.noiseDisplayLock);
        if (lock.isLocked() && engine.noiseDisplayFresh)
        {
            printBins = juce::jlimit (0, (int) engine.noiseDisplay.size(), engine.noiseDisplayBins);
            printBinHz = engine.noiseDisplayBinHz;
            printValues.assign (engine.noiseDisplay.begin(), engine.noiseDisplay.begin() + printBins);
            engine.noiseDisplayFresh = false;
        }
    }
    if (printBins > 8)
        hasPrint = true;

    removedDb = engine.noiseAttenuationDb.load();
    removedHoldDb = nextHold (removedHoldDb, removedDb);

    if (hasData)
        buildCurves();
    repaint();
}

void MurleSpectrum::buildCurves()
{
    const int width = getWidth();
    analyzer.buildDisplayCurves (width, processor.engine.getSampleRate(), floorDb, topDb, inputCurve, voiceCurve);
    printCurve.assign (voiceCurve.size(), floorDb);
    if (width <= 0 || ! hasPrint || printBinHz <= 0.0f || printBins <= 0)
        return;

    // The noise estimate has its own bins: read at the middle of each display point's span.
    for (size_t j = 0; j < printCurve.size(); ++j)
    {
        const auto span = vyr_dsp::SpectrumAnalyzer::columnSpan ((int) j, width);
        const float p = juce::jlimit (0.0f, (float) (printBins - 1), (float) ((span.loHz + span.hiHz) * 0.5 / printBinHz));
        const int i = (int) p;
        const float t = p - (float) i;
        const float v = (1.0f - t) * printValues[(size_t) i] + t * printValues[(size_t) std::min (i + 1, printBins - 1)];
        printCurve[j] = juce::jlimit (floorDb, topDb, 10.0f * std::log10 (v * 0.75f / 256.0f + 1.0e-14f));
    }
    vyr_dsp::smoothCurve (printCurve);
}

juce::Path MurleSpectrum::buildCurvePath (const std::vector<float>& curve, bool closed) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path path;
    for (size_t j = 0; j < curve.size(); ++j)
    {
        const juce::Point<float> p (std::min (2.0f * (float) j, w), levelToY (curve[j], h));
        if (j == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    if (closed && ! curve.empty())
    {
        path.lineTo (w, h);
        path.lineTo (0.0f, h);
        path.closeSubPath();
    }
    return path;
}

void MurleSpectrum::drawLegendEntry (juce::Graphics& g, float& x, float y, const juce::String& text, int kind) const
{
    if (kind == 0)
    {
        g.setGradientFill (juce::ColourGradient (first(), x, y + 2.0f, second(), x + 10.0f, y + 12.0f, false));
        g.fillRoundedRectangle (x, y + 2.0f, 10.0f, 10.0f, 3.0f);
    }
    else if (kind == 1)
    {
        juce::Path box, dashed;
        box.addRoundedRectangle (x + 0.75f, y + 2.75f, 8.5f, 8.5f, 3.0f);
        const float dashes[] = { 2.0f, 2.0f };
        juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, box, dashes, 2);
        g.setColour (noiseColour());
        g.fillPath (dashed);
    }
    else
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::roundToInt (x), juce::roundToInt (y + 2.0f), 10, 10);
        g.setColour (noiseColour().withAlpha ((juce::uint8) 153));
        for (float s = x - 10.0f; s < x + 10.0f; s += 3.5f)
            g.drawLine (s, y + 12.0f, s + 10.0f, y + 2.0f, 1.2f);
    }

    const auto font = vyr::kitFont (10.0f, 2);
    g.setColour (vyr::paletteColour (1));
    const float width = vyr::drawTrackedText (g, text, { x + 16.0f, y, 200.0f, 14.0f }, font, 1.6f,
                                              juce::Justification::centredLeft);
    x += width + 16.0f + 18.0f;
}

void MurleSpectrum::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool light = vyr::lightTheme.load();

    g.setColour (vyr::paletteColour (6));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);
    if (! light)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.0f), w * 0.5f, h * 0.5f,
                                                 juce::Colours::black.withAlpha (0.55f), 0.0f, 0.0f, true));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);
    }
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 12.0f, 1.0f);

    // Grid and labels.
    const auto grid = vyr::paletteColour (7);
    g.setColour (grid);
    for (float f : { 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f, 700.0f,
                     800.0f, 900.0f, 2000.0f, 3000.0f, 4000.0f, 5000.0f, 6000.0f, 7000.0f, 8000.0f, 9000.0f })
        g.fillRect (frequencyToX (f, w), 18.0f, 1.0f, h - 18.0f);
    g.setColour (grid.withAlpha ((juce::uint8) std::min (255, (int) (grid.getAlpha() * 1.6f))));
    for (float f : { 100.0f, 1000.0f, 10000.0f })
        g.fillRect (frequencyToX (f, w), 18.0f, 1.6f, h - 18.0f);

    for (int level : { -20, -40, -60, -80 })
    {
        g.setColour (grid);
        g.fillRect (0.0f, levelToY ((float) level, h), w, 1.0f);
    }

    // Curves.
    if (analyzer.hasData && ! voiceCurve.empty())
    {
        if (hasPrint)
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (buildCurvePath (printCurve, true));
            g.setColour (noiseColour().withAlpha (0.3f));
            for (float x = -h; x < w; x += 6.0f)
                g.drawLine (x, h, x + h, 0.0f, 1.6f);
        }

        g.setColour (juce::Colour (light ? 0xff9ea6b8u : 0xff4c5568u).withAlpha ((juce::uint8) 140));
        g.strokePath (buildCurvePath (inputCurve, false),
                      juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        g.setGradientFill (juce::ColourGradient (second().withAlpha (light ? 0.45f : 0.5f), 0.0f, 18.0f,
                                                 first().withAlpha (0.0f), 0.0f, h, false));
        g.fillPath (buildCurvePath (voiceCurve, true));

        const auto voice = buildCurvePath (voiceCurve, false);
        g.setGradientFill (juce::ColourGradient (vyr::withAlphaTimes (first(), 0.35f), 0.0f, 0.0f,
                                                 vyr::withAlphaTimes (second(), 0.35f), w, 0.0f, false));
        g.strokePath (voice, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setGradientFill (juce::ColourGradient (first(), 0.0f, 0.0f, second(), w, 0.0f, false));
        g.strokePath (voice, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        if (hasPrint)
        {
            juce::Path dashed;
            const float dashes[] = { 5.0f, 4.0f };
            juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createDashedStroke (dashed, buildCurvePath (printCurve, false), dashes, 2);
            g.setColour (noiseColour());
            g.fillPath (dashed);
        }
    }

    // Axis labels over the curves, each on a patch of the panel, so that the trace never hides them.
    const auto axisLabel = [&g] (const juce::String& text, juce::Rectangle<float> area, const juce::Font& font)
    {
        mod_common::drawTextBacking (g, area.reduced (0.0f, 1.0f), font.getStringWidthFloat (text), juce::Justification::left);
        g.setColour (vyr::paletteColour (1));
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centredLeft, false);
    };
    const std::pair<float, const char*> labels[] = { { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
                                                     { 1000.0f, "1K" }, { 2000.0f, "2K" }, { 5000.0f, "5K" }, { 10000.0f, "10K" } };
    for (const auto& [f, text] : labels)
        axisLabel (text, { frequencyToX (f, w) + 4.0f, h - 20.0f, 40.0f, 14.0f }, vyr::kitFont (9.5f, 0));
    for (int level : { -20, -40, -60, -80 })
        axisLabel (juce::String (level), { 6.0f, levelToY ((float) level, h) - 14.0f, 40.0f, 12.0f }, vyr::kitFont (9.0f, 0));

    // Legend.
    float x = 14.0f;
    drawLegendEntry (g, x, 10.0f, "VOICE", 0);
    drawLegendEntry (g, x, 10.0f, "NOISE PRINT", 1);
    drawLegendEntry (g, x, 10.0f, "REMOVED", 2);

    // NOISE REMOVED read-out.
    {
        const auto colour = light ? first().interpolatedWith (juce::Colours::black, 0.42f) : first();
        const auto large = vyr::kitFont (30.0f, 2), small = vyr::kitFont (14.0f, 2);
        const float unitWidth = vyr::trackedTextWidth (" dB", small, 0.0f);
        g.setColour (colour);
        vyr::drawTrackedText (g, removedText (removedHoldDb), { w - 220.0f, 6.0f, std::max (206.0f - unitWidth, 0.0f), 36.0f },
                              large, -0.5f, juce::Justification::centredRight);
        g.setFont (small);
        g.drawText (" dB", juce::Rectangle<float> (w - 220.0f, 16.0f, 206.0f, 26.0f), juce::Justification::centredRight, true);
        g.setColour (vyr::paletteColour (1));
        vyr::drawTrackedText (g, "NOISE REMOVED", { w - 220.0f, 42.0f, 206.0f, 14.0f }, vyr::kitFont (10.0f, 2), 2.2f,
                              juce::Justification::centredRight);
    }

    // Learning overlay.
    if (processor.engine.learning.load())
    {
        const juce::Rectangle<float> box (w * 0.5f - 150.0f, h * 0.5f - 35.0f, 300.0f, 70.0f);
        g.setColour (light ? juce::Colours::white.withAlpha (0.92f) : juce::Colour (0xee05080du));
        g.fillRoundedRectangle (box, 12.0f);
        g.setColour (first());
        g.drawRoundedRectangle (box, 12.0f, 1.2f);
        g.setColour (vyr::paletteColour (0));
        vyr::drawTrackedText (g, "LEARNING THE NOISE...", { box.getX(), box.getY() + 6.0f, 300.0f, 34.0f },
                              vyr::kitFont (12.0f, 2), 2.2f, juce::Justification::centred);
        g.setColour (vyr::paletteColour (1));
        g.setFont (vyr::kitFont (11.0f, 0));
        g.drawText ("Stay silent for 2 seconds", juce::Rectangle<float> (box.getX(), box.getY() + 34.0f, 300.0f, 18.0f),
                    juce::Justification::centred, true);
        g.setColour (vyr::paletteColour (8));
        g.fillRoundedRectangle (box.getX() + 24.0f, box.getY() + 58.0f, 252.0f, 4.0f, 2.0f);
        g.setGradientFill (juce::ColourGradient (first(), box.getX() + 24.0f, 0.0f, second(), box.getX() + 276.0f, 0.0f, false));
        g.fillRoundedRectangle (box.getX() + 24.0f, box.getY() + 58.0f, progressWidth (processor.engine.learnProgress.load()),
                                4.0f, 2.0f);
    }
}
} // namespace mod_murle
