/*
 * Draws a before and after spectrum with a draggable frequency zone over it, and a strip of recent
 * reductions below. A tick pulls samples from the engine's feed, stores one peak reduction and
 * asks for a repaint; paint then reads those members and the current parameter values. The zone
 * has no stored copy outside a drag: painting and hit testing derive it from freq and width, and a
 * drag writes it back through setZone. Mouse calls must come as down, drag, up, since the first
 * opens the change gestures and the last closes them.
 */
#include "modules/lisso/LissoScreen.h"

#include "kit/Kit.h"
#include "kit/ParameterValue.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/lisso/LissoProcessor.h"

#include <cmath>

namespace mod_lisso
{
// Keeps only the address, so the processor must outlive the screen.
LissoScreen::LissoScreen (LissoProcessor& owner) : processor (&owner)
{
}

// The id must name an existing parameter: JUCE returns null for an unknown one, and the result is
// dereferenced at once.
float LissoScreen::parameterValue (const char* id) const
{
    return processor->parameters.getRawParameterValue (id)->load();
}

void LissoScreen::setParameter (const char* id, float plain)
{
    // An unknown id is ignored. heldByCaller because mouseDown has already begun the gesture, so a
    // whole drag stays one edit.
    if (auto* p = processor->parameters.getParameter (id))
        vyr::setParameterPlainValue (*p, plain, vyr::ChangeGesture::heldByCaller);
}

float LissoScreen::xOf (float hz) const
{
    // Three decades, 20 Hz to 20 kHz, fill the width logarithmically: 2000 Hz lands at two thirds.
    // The floor of 1 Hz keeps the logarithm finite for zero or negative input; results left of 0
    // are not clamped.
    return (std::log10 (std::max (hz, 1.0f)) - std::log10 (20.0f)) / 3.0f * (float) getWidth();
}

float LissoScreen::frequencyAt (float x) const
{
    // Inverse of xOf: half the width gives 20 x sqrt (1000), about 632 Hz. An x outside the screen
    // gives a frequency outside 20 Hz to 20 kHz, which setZone then limits. The minimum of 1
    // avoids dividing by zero before the screen has a size.
    return 20.0f * std::pow (1000.0f, x / (float) std::max (getWidth(), 1));
}

float LissoScreen::yOf (float db)
{
    // -6 dB sits at y 18 and -92 dB at plotBottom, the same limits that tick passes for the
    // curves; change both together.
    return 18.0f + (-6.0f - db) / 86.0f * (plotBottom - 18.0f);
}

int LissoScreen::zoneHitAt (float x) const
{
    // Half the width in octaves goes to each side of freq: 8000 Hz and 1 octave give about 5657 to
    // 11314 Hz.
    const float freq = parameterValue ("freq"), spread = std::exp2 (0.5f * parameterValue ("width"));
    const float lowerX = xOf (freq / spread), upperX = xOf (freq * spread);
    // Edges are tested before the inside, so the 9 pixels inside each edge resize the zone instead
    // of moving it.
    if (std::abs (x - lowerX) < 9.0f)
        return 1;
    if (std::abs (x - upperX) < 9.0f)
        return 2;
    return lowerX < x && x < upperX ? 3 : 0;
}

void LissoScreen::setZone (float a, float b)
{
    // Lets a dragged edge cross the other one. Unsorted edges would give a negative width, which
    // would clamp to 0.3.
    if (b < a)
        std::swap (a, b);
    // Edges at 4000 and 9000 Hz give log2 (2.25), about 1.17 octaves, around 6000 Hz. The centre
    // comes from the unclamped edges, so at a limit the edge that is not dragged moves too: 1000
    // and 16000 Hz become 2 octaves around 4000 Hz, which is 2000 to 8000 Hz.
    const float width = std::clamp (std::log2 (std::max (b, 1.0f) / std::max (a, 1.0f)), 0.3f, 2.0f);
    const float freq = std::clamp (std::sqrt (a * b), 2000.0f, 16000.0f);
    setParameter ("freq", freq);
    setParameter ("width", width);
}

float LissoScreen::barHeight (float reductionDb, float rangeDb) const
{
    // Written as a negated comparison so that NaN also takes the idle stub of 3 pixels.
    if (! (reductionDb > 0.5f))
        return 3.0f;
    // At a height of 336 the area is 74 pixels, so 6 dB at a range of 12 dB gives 37 + 6 = 43.
    // Reductions beyond the range stop at the full bar, and the floor of 1 dB keeps a zero range
    // from dividing by zero.
    const float barArea = (float) getHeight() - plotBottom - 26.0f;
    return std::clamp (reductionDb / std::max (rangeDb, 1.0f), 0.0f, 1.0f) * barArea + 6.0f;
}

void LissoScreen::tick()
{
    auto& engine = processor->engine;
    if (analyzer.pull (engine.fifo))
        analyzer.buildDisplayCurves (getWidth(), engine.feedSampleRate.load(), -92.0f, -6.0f, beforeCurve, afterCurve);

    // Reading and clearing in one atomic step keeps a peak published between the two from being
    // lost.
    detectHistory[(size_t) historyIndex] = engine.peakReduction.exchange (0.0f);
    // After the step the index points at the oldest entry, which is where paint starts reading.
    historyIndex = (historyIndex + 1) % historyLength;
    repaint();
}

void LissoScreen::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool light = vyr::lightTheme;
    const auto& colours = vyr::productColoursOf (*this);
    const auto a = colours.a(), b = colours.b();
    const auto bounds = getLocalBounds().toFloat();

    // Panel, with a vignette in the dark theme, and its border.
    g.setColour (vyr::paletteColour (6));
    g.fillRoundedRectangle (bounds, 12.0f);
    if (! light)
    {
        // Radial from the centre to the corner, so the darkening reaches full strength only in the
        // corners.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, w / 2.0f, h / 2.0f,
                                                 juce::Colours::black.withAlpha ((juce::uint8) 140), 0.0f, 0.0f, true));
        g.fillRoundedRectangle (bounds, 12.0f);
    }
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 12.0f, 1.0f);

    // Grid and frequency labels.
    const auto gridColour = vyr::paletteColour (7);
    g.setColour (gridColour);
    for (const float f : { 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f,
                           700.0f, 800.0f, 900.0f, 2000.0f, 3000.0f, 4000.0f, 5000.0f, 6000.0f, 7000.0f, 8000.0f, 9000.0f })
        g.fillRect (xOf (f), 0.0f, 1.0f, plotBottom);
    // The cap comes before the narrowing to 8 bits: an alpha of 200 scales to 320, which would
    // otherwise wrap to 64.
    g.setColour (gridColour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (gridColour.getAlpha() * 1.6f))));
    for (const float f : { 100.0f, 1000.0f, 10000.0f })
        g.fillRect (xOf (f), 0.0f, 1.6f, plotBottom);

    // The S zone.
    const float freq = parameterValue ("freq"), spread = std::exp2 (0.5f * parameterValue ("width"));
    const float lowerX = xOf (freq / spread), upperX = xOf (freq * spread);
    g.setColour (a.withAlpha (light ? 0.12f : 0.10f));
    g.fillRect (lowerX, 0.0f, upperX - lowerX, plotBottom);
    g.setColour (a);
    g.fillRect (lowerX - 0.75f, 0.0f, 1.5f, plotBottom);
    g.fillRect (upperX - 0.75f, 0.0f, 1.5f, plotBottom);
    g.fillRoundedRectangle (lowerX - 5.0f, 100.0f, 10.0f, 36.0f, 5.0f);
    g.fillRoundedRectangle (upperX - 5.0f, 100.0f, 10.0f, 36.0f, 5.0f);
    g.setColour (light ? a.interpolatedWith (juce::Colours::black, 0.42f) : a);
    // Right-aligned to end 10 pixels before the lower edge, so the text travels with the zone.
    vyr::drawTrackedText (g, juce::String ("S-ZONE  ") + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "  " + vyr::formatFrequency (freq),
                          { 0.0f, 14.0f, std::max (lowerX - 10.0f, 0.0f), 14.0f }, vyr::kitFont (10.0f, 2), 2.0f,
                          juce::Justification::centredRight);

    // Before and after.
    const auto beforeColour = juce::Colour (light ? 0xff9ea6b8 : 0xff4c5568);
    if (analyzer.hasData && ! afterCurve.empty())
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Levels under -92 dB map below plotBottom and would otherwise run into the detection
        // strip.
        g.reduceClipRegion (juce::Rectangle<int> (0, 0, getWidth(), (int) plotBottom));
        const auto pathOf = [w] (const std::vector<float>& curve)
        {
            juce::Path p;
            for (size_t i = 0; i < curve.size(); ++i)
            {
                // Curve points lie 2 pixels apart; one past the right edge is pulled back onto it.
                const juce::Point<float> pt (std::min (2.0f * (float) i, w), yOf (curve[i]));
                if (i == 0)
                    p.startNewSubPath (pt);
                else
                    p.lineTo (pt);
            }
            return p;
        };

        g.setColour (beforeColour);
        g.strokePath (pathOf (beforeCurve), juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        const auto afterPath = pathOf (afterCurve);
        // A copy of the trace is closed along the plot's bottom for the fill, while the open path
        // is kept for the strokes.
        auto area = afterPath;
        area.lineTo (w, plotBottom);
        area.lineTo (0.0f, plotBottom);
        area.closeSubPath();
        g.setGradientFill (juce::ColourGradient (b.withAlpha ((juce::uint8) 128), 0.0f, 0.0f, a.withAlpha ((juce::uint8) 0), 0.0f, plotBottom, false));
        g.fillPath (area);

        // Multiplies a colour's existing alpha, capped at 255 before the narrowing.
        const auto scaled = [] (juce::Colour c, float f) { return c.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (c.getAlpha() * f))); };
        auto glowA = scaled (a, 0.35f), glowB = scaled (b, 0.35f);
        g.setGradientFill (juce::ColourGradient (glowA, 0.0f, 0.0f, glowB, w, 0.0f, false));
        g.strokePath (afterPath, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // 2.857143 is 1 / 0.35 and undoes the glow's dimming: alpha 255 becomes 89 and then 254.
        // The wide faint stroke goes first so that the narrow bright one lies on top.
        g.setGradientFill (juce::ColourGradient (scaled (glowA, 2.857143f), 0.0f, 0.0f, scaled (glowB, 2.857143f), w, 0.0f, false));
        g.strokePath (afterPath, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Frequency labels over the curves, each on a patch of the panel, so that the trace never hides them.
    const auto labelFont = vyr::kitFont (9.5f, 0);
    g.setFont (labelFont);
    const std::pair<float, const char*> labels[] = { { 50.0f, "50" },   { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
                                                     { 1000.0f, "1K" }, { 2000.0f, "2K" }, { 5000.0f, "5K" }, { 10000.0f, "10K" } };
    for (const auto& [f, text] : labels)
    {
        const juce::Rectangle<float> area (xOf (f) + 4.0f, 216.0f, 40.0f, 14.0f);
        mod_common::drawTextBacking (g, area.reduced (0.0f, 1.0f), labelFont.getStringWidthFloat (text), juce::Justification::left);
        g.setColour (vyr::paletteColour (1));
        g.drawText (text, area, juce::Justification::centredLeft, false);
    }

    // Legend.
    const auto legendFont = vyr::kitFont (10.0f, 2);
    float x = 14.0f;
    for (const bool after : { false, true })
    {
        const juce::String text = after ? "AFTER" : "BEFORE";
        if (after)
            g.setGradientFill (juce::ColourGradient (a, x, 12.0f, b, x + 10.0f, 22.0f, false));
        else
            g.setColour (beforeColour);
        g.fillRoundedRectangle (x, 12.0f, 10.0f, 10.0f, 3.0f);
        g.setColour (vyr::paletteColour (1));
        vyr::drawTrackedText (g, text, { x + 16.0f, 10.0f, 200.0f, 14.0f }, legendFont, 1.6f, juce::Justification::centredLeft);
        // Swatch and gap, measured text, then 18 pixels of space, so the second entry follows the
        // real width of the first.
        x += 16.0f + vyr::trackedTextWidth (text, legendFont, 1.6f) + 18.0f;
    }

    // The detection strip.
    g.setColour (vyr::paletteColour (3));
    g.fillRect (0.0f, plotBottom, w, 1.0f);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "S DETECTION", { 12.0f, 242.0f, 200.0f, 14.0f }, vyr::kitFont (10.0f, 2), 2.4f,
                          juce::Justification::centredLeft);

    // barArea must match the expression in barHeight, or the dashed line below no longer fits the
    // bars' scale.
    const float barArea = h - plotBottom - 26.0f, base = h - 4.0f, range = parameterValue ("range");
    const auto idle = light ? juce::Colour (201, 207, 219) : juce::Colour (39, 48, 66);
    for (int i = 0; i < historyLength; ++i)
    {
        // Starts at the oldest entry, so time runs from left to right with the newest tick last.
        const float s = detectHistory[(size_t) ((i + historyIndex) % historyLength)];
        const float barX = (w - 8.0f) / (float) historyLength * (float) i + 4.0f;
        const float bh = barHeight (s, range);
        // The same 0.5 dB threshold as in barHeight, so the idle colour and the idle stub go
        // together.
        g.setColour (s > 0.5f ? a.interpolatedWith (b, (float) i / (float) historyLength) : idle);
        g.fillRoundedRectangle (barX, base - bh, 4.0f, bh, 2.0f);
    }

    juce::Path line;
    line.startNewSubPath (0.0f, base - barArea / 2.0f);
    line.lineTo (w, base - barArea / 2.0f);
    juce::Path dashed;
    const float dashes[] = { 4.0f, 4.0f };
    // The dashed stroke comes out as an outline, hence fillPath and not strokePath.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
    g.setColour (vyr::paletteColour (0).withAlpha ((juce::uint8) 46));
    g.fillPath (dashed);
}

void LissoScreen::mouseMove (const juce::MouseEvent& e)
{
    if (e.position.y > plotBottom)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }
    const int hit = zoneHitAt (e.position.x);
    setMouseCursor (hit == 1 || hit == 2 ? juce::MouseCursor::LeftRightResizeCursor
                    : hit == 3           ? juce::MouseCursor::DraggingHandCursor
                                         : juce::MouseCursor::NormalCursor);
}

void LissoScreen::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press on the strip or outside the zone leaves drag and release without
    // effect.
    dragMode = 0;
    if (e.position.y > plotBottom)
        return;
    dragMode = zoneHitAt (e.position.x);
    if (dragMode == 0)
        return;

    // The edges are frozen at the press because setZone rewrites freq and width during the drag.
    const float freq = parameterValue ("freq"), spread = std::exp2 (0.5f * parameterValue ("width"));
    dragStartLower = freq / spread;
    dragStartUpper = freq * spread;
    dragStartX = e.position.x;
    for (const char* id : { "freq", "width" })
        if (auto* p = processor->parameters.getParameter (id))
            p->beginChangeGesture();
}

void LissoScreen::mouseDrag (const juce::MouseEvent& e)
{
    const float x = e.position.x;
    // An edge drag puts the edge right under the pointer and keeps the other at its starting
    // value.
    if (dragMode == 1)
        setZone (frequencyAt (x), dragStartUpper);
    else if (dragMode == 2)
        setZone (dragStartLower, frequencyAt (x));
    else if (dragMode == 3)
        setZone (frequencyAt (xOf (dragStartLower) + x - dragStartX), frequencyAt (xOf (dragStartUpper) + x - dragStartX));
}

void LissoScreen::mouseUp (const juce::MouseEvent&)
{
    // Ends only gestures that mouseDown began, so dragMode must be tested before it is cleared.
    if (dragMode != 0)
        for (const char* id : { "freq", "width" })
            if (auto* p = processor->parameters.getParameter (id))
                p->endChangeGesture();
    dragMode = 0;
}
} // namespace mod_lisso
