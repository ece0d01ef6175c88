#include "modules/carvo_editor/CarvoScreen.h"

#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/carvo/CarvoParameters.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo_editor/MatchPanel.h"

#include <cmath>

namespace mod_carvo
{
namespace
{
juce::Colour alpha (juce::uint32 argb, float a) { return juce::Colour (argb).withAlpha (vyr::alphaFromFraction (a)); }
juce::Colour alpha (juce::Colour c, float a) { return c.withAlpha (vyr::alphaFromFraction (a)); }

juce::Colour alphaTimes (juce::Colour c, float factor)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (c.getAlpha() * factor)));
}

const juce::String dot = juce::String (juce::CharPointer_UTF8 ("\xc2\xb7"));

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, const juce::Font& font,
               float tracking, juce::Justification j)
{
    vyr::drawTrackedText (g, text, r, font, tracking, j.getFlags());
}
} // namespace

void CarvoScreen::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float R = (float) displayRangeDb;
    const int k = responseSegments();
    const bool light = vyr::lightTheme;
    const auto& colours = vyr::productColoursOf (*this);
    const auto grid = vyr::paletteColour (7);
    juce::String peakLabel;
    juce::Rectangle<float> peakLabelArea;

    vyr::drawPanel (g, { 0.0f, 0.0f, W, H }, 12.0f);

    g.setColour (grid);
    for (float f : { 30.f, 40.f, 60.f, 70.f, 80.f, 90.f, 300.f, 400.f, 600.f, 700.f, 800.f, 900.f,
                     3000.f, 4000.f, 6000.f, 7000.f, 8000.f, 9000.f })
        g.fillRect (freqToX (f), 0.0f, 1.0f, H);
    g.setColour (alphaTimes (grid, 1.6f));
    const float majors[] { 50.f, 100.f, 200.f, 500.f, 1000.f, 2000.f, 5000.f, 10000.f };
    for (float f : majors)
        g.fillRect (freqToX (f), 0.0f, 1.4f, H);

    const float step = R < 7.0f ? 3.0f : 6.0f;
    g.setColour (grid);
    for (float v = step; v <= R + 0.01f; v += step)
    {
        g.fillRect (0.0f, gainToY (v), W, 1.0f);
        g.fillRect (0.0f, gainToY (-v), W, 1.0f);
    }
    g.setColour (alphaTimes (grid, 2.0f));
    g.fillRect (0.0f, gainToY (0.0f), W, 1.2f);

    g.setColour (vyr::paletteColour (1));
    const char* freqLabels[] { "50", "100", "200", "500", "1K", "2K", "5K", "10K" };
    for (int i = 0; i < 8; ++i)
        drawText (g, freqLabels[i], { freqToX (majors[i]) + 4.0f, H - 22.0f, 40.0f, 14.0f }, vyr::kitFont (10.0f, 0), 1.5f,
                  juce::Justification::centredLeft);
    g.setFont (vyr::kitFont (10.0f, 0));
    for (const auto& [v, text] : gainLabels (displayRangeDb))
        g.drawText (text, juce::Rectangle<float> (W - 40.0f, gainToY (v) - 15.0f, 32.0f, 12.0f), juce::Justification::centredRight, false);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<float> (1.0f, 1.0f, W - 2.0f, H - 2.0f).toNearestInt());

        const auto curvePath = [&] (const std::vector<float>& c, bool closed)
        {
            juce::Path p;
            if (c.empty())
                return p;
            p.startNewSubPath (0.0f, analyzerDbToY (c[0]));
            for (size_t i = 0; i < c.size(); ++i)
                p.lineTo (juce::jmin (2.0f * (float) i, W), analyzerDbToY (c[i]));
            if (closed)
            {
                p.lineTo (W, H);
                p.lineTo (0.0f, H);
                p.closeSubPath();
            }
            return p;
        };

        if (analyzer.hasData && ! analysis.outputCurve.empty())
        {
            g.setColour (juce::Colour (light ? 0x22303a50u : 0x40000000u));
            g.fillPath (curvePath (analysis.inputCurve, true));
            g.setColour (juce::Colour (light ? 0xff9ea6b8u : 0xff3a4458u));
            g.strokePath (curvePath (analysis.inputCurve, false), juce::PathStrokeType (1.0f));
            g.setGradientFill (juce::ColourGradient (alpha (0xff1b8fb3, light ? 0.28f : 0.45f), 0.0f, 44.0f,
                                                     alpha (colours.b(), 0.05f), 0.0f, H, false));
            g.fillPath (curvePath (analysis.outputCurve, true));
            if (frozen)
            {
                g.setColour (alpha (vyr::paletteColour (0), 0.55f));
                g.strokePath (curvePath (analysis.frozenCurve, false), juce::PathStrokeType (1.3f));
            }
        }

        if (! analysis.compareCurve.empty())
        {
            const auto clashFont = vyr::kitFont (9.0f, 2);
            const auto tags = clashTagBounds();
            for (size_t i = 0; i < analysis.clashRegions.size(); ++i)
            {
                const auto [lo, hi] = analysis.clashRegions[i];
                const float x1 = freqToX (lo), x2 = freqToX (hi);
                const bool hovered = juce::isPositiveAndBelow (pointer.hoveredClash, (int) analysis.clashRegions.size())
                                     && std::abs (analysis.clashRegions[(size_t) pointer.hoveredClash].first - lo) < 0.01f;
                g.setGradientFill (juce::ColourGradient (alpha (clashColour, hovered ? 0.38f : 0.22f), 0.0f, H - 70.0f,
                                                         alpha (clashColour, 0.0f), 0.0f, 60.0f, false));
                g.fillRect (x1, 46.0f, x2 - x1, H - 46.0f);
                g.setColour (alpha (clashColour, 0.9f));
                g.fillRect (x1, H - 30.0f, x2 - x1, 3.0f);
                if (! tags[i].isEmpty())
                {
                    g.setColour (juce::Colour (clashColour));
                    drawText (g, "CLASH", tags[i], clashFont, 0.0f, juce::Justification::centred);
                }
            }
            g.setColour (alpha (compareColour, 0.9f));
            g.strokePath (curvePath (analysis.compareCurve, false), juce::PathStrokeType (1.4f));
        }
    }

    for (size_t i = 0; i < analysis.resonanceMarkers.size(); ++i)
    {
        const float f = analysis.resonanceMarkers[i], x = freqToX (f);
        g.setGradientFill (juce::ColourGradient (alpha (clashColour, (int) i == pointer.hoveredResonance ? 0.45f : 0.25f), x, 64.0f,
                                                 alpha (clashColour, 0.0f), x + 9.0f, 64.0f, true));
        g.fillRect (x - 9.0f, 64.0f, 18.0f, H - 94.0f);
        juce::Path t;
        t.addTriangle (x - 6.0f, 60.0f, x + 6.0f, 60.0f, x, 66.0f);
        g.setColour (juce::Colour (clashColour));
        g.fillPath (t);
        g.setColour (vyr::paletteColour (0));
        drawText (g, shortFrequencyText (f), { x - 30.0f, 42.0f, 60.0f, 12.0f }, vyr::kitFont (9.5f, 2), 0.0f, juce::Justification::centred);
    }

    if (frozen)
        for (size_t j = 0; j < analysis.grabPeaks.size(); ++j)
        {
            const int p = analysis.grabPeaks[j];
            if (! juce::isPositiveAndBelow (p, (int) analysis.frozenCurve.size()))
                continue;
            const float x = 2.0f * (float) p, y = analyzerDbToY (analysis.frozenCurve[(size_t) p]);
            const bool hovered = (int) j == pointer.hoveredPeak;
            const float d = hovered ? 22.0f : 14.0f;
            g.setColour (alpha (colours.a(), hovered ? 0.35f : 0.15f));
            g.fillEllipse (x - d / 2.0f, y - d / 2.0f, d, d);
            g.setColour (hovered ? colours.a() : alpha (vyr::paletteColour (0), 0.7f));
            g.drawEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f, 1.4f);
            if (hovered)
            {
                const float f = xToFreq (x);
                peakLabel = shortFrequencyText (f) + "  " + noteNameForFrequency (f, false);
                peakLabelArea = { x - 50.0f, y - 26.0f, 100.0f, 12.0f };
            }
        }

    if (matchPanel != nullptr && matchPanel->isVisible() && ! matchPanel->targetCurveDb.empty())
    {
        juce::Path target;
        const auto& gridHz = matchPanel->gridHz;
        for (size_t i = 0; i < gridHz.size() && i < matchPanel->targetCurveDb.size(); ++i)
        {
            const juce::Point<float> pt (freqToX (gridHz[i]), gainToY (juce::jlimit (-1.1f * R, 1.1f * R, matchPanel->targetCurveDb[i])));
            i == 0 ? target.startNewSubPath (pt) : target.lineTo (pt);
        }
        juce::Path dashed;
        const float dashes[] { 4.0f, 4.0f };
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, target, dashes, 2);
        g.setColour (alpha (matchColour, 0.55f));
        g.fillPath (dashed);

        if (! matchPanel->proposal.empty())
        {
            const int n = (int) (0.25f * W);
            juce::Path proposal;
            for (int j = 0; j <= n; ++j)
            {
                const float x = (float) j * W / (float) juce::jmax (1, n);
                const double f = xToFreq (x);
                double sum = 0.0;
                for (const auto& mb : matchPanel->proposal)
                {
                    Band rec;
                    rec.active = true;
                    rec.type = mb.type;
                    rec.freqHz = mb.frequencyHz;
                    rec.q = mb.q;
                    rec.slopeIndex = 1;
                    sum += 20.0 * std::log10 (juce::jmax (bandMagnitude (rec, processor.sampleRate(), f, mb.gainDb), 1.0e-6));
                }
                const juce::Point<float> pt (x, gainToY (juce::jlimit (-1.1f * R, 1.1f * R, (float) sum)));
                j == 0 ? proposal.startNewSubPath (pt) : proposal.lineTo (pt);
            }
            g.setColour (juce::Colour (matchColour));
            g.strokePath (proposal, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // The sum of every band that is on and not bypassed.
    std::vector<float> sum ((size_t) k + 1, 0.0f);
    for (int n = 0; n < numBands; ++n)
        if (isBandOn (n) && ! isBandBypassed (n))
        {
            const auto& c = bandCurve (n);
            for (size_t i = 0; i < sum.size() && i < c.size(); ++i)
                sum[i] += c[i];
        }
    const auto xi = [&] (int i) { return (float) i * W / (float) k; };

    const int e = pointer.dragBand >= 0 ? pointer.dragBand : selectedBand;
    if (e >= 0 && isBandOn (e))
    {
        const auto st = readBand (e);
        const auto bc = juce::Colour (bandColour (e));
        auto active = st;
        active.active = true;
        if (st.dynamic && typeHasGain (st.type) && std::abs (st.rangeDb) > 0.05f)
        {
            const float s = plainValue ("scale") / 100.0f;
            const double rate = processor.sampleRate();
            std::vector<float> r1 ((size_t) k + 1), r2 ((size_t) k + 1);
            for (int i = 0; i <= k; ++i)
            {
                const double f = 20.0 * std::pow (1000.0, (double) i / k);
                r1[(size_t) i] = (float) (20.0 * std::log10 (juce::jmax (bandMagnitude (active, rate, f, st.gainDb * s), 1.0e-6)));
                r2[(size_t) i] = (float) (20.0 * std::log10 (juce::jmax (bandMagnitude (active, rate, f, (st.gainDb + st.rangeDb) * s), 1.0e-6)));
            }
            const auto y = [&] (float v) { return gainToY (juce::jlimit (-R - 3.0f, R + 3.0f, v)); };
            juce::Path area;
            area.startNewSubPath (xi (0), y (r1[0]));
            for (int i = 1; i <= k; ++i)
                area.lineTo (xi (i), y (r1[(size_t) i]));
            for (int i = k; i >= 0; --i)
                area.lineTo (xi (i), y (r2[(size_t) i]));
            area.closeSubPath();
            g.setColour (alpha (bc, 0.13f));
            g.fillPath (area);
            juce::Path line;
            bool open = false;
            for (int i = 0; i <= k; ++i)
            {
                if (std::abs (r2[(size_t) i]) >= 0.08f)
                {
                    open ? line.lineTo (xi (i), y (r2[(size_t) i])) : line.startNewSubPath (xi (i), y (r2[(size_t) i]));
                    open = true;
                }
                else
                    open = false;
            }
            juce::Path dashed;
            const float dashes[] { 3.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
            g.setColour (alpha (bc, 0.55f));
            g.fillPath (dashed);
        }
        const auto& c = bandCurve (e);
        juce::Path area;
        area.startNewSubPath (0.0f, gainToY (0.0f));
        for (int i = 0; i <= k && i < (int) c.size(); ++i)
            area.lineTo (xi (i), gainToY (juce::jlimit (-1.15f * R, R + 3.0f, c[(size_t) i])));
        area.lineTo (W, gainToY (0.0f));
        area.closeSubPath();
        g.setColour (alpha (bc, typeHasGain (st.type) ? 0.2f : 0.1f));
        g.fillPath (area);
    }

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<float> (1.0f, 1.0f, W - 2.0f, H - 2.0f).toNearestInt());
        juce::Path line;
        for (int i = 0; i <= k; ++i)
        {
            const juce::Point<float> pt (xi (i), gainToY (juce::jlimit (-1.15f * R - 3.0f, 1.15f * R + 3.0f, sum[(size_t) i])));
            i == 0 ? line.startNewSubPath (pt) : line.lineTo (pt);
        }
        const auto ink = light ? juce::Colour (0xff121826) : juce::Colours::white;
        g.setColour (alpha (ink, 0.18f));
        g.strokePath (line, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (ink);
        g.strokePath (line, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    for (int n = 0; n < numBands; ++n)
    {
        if (! isBandOn (n))
            continue;
        const auto st = readBand (n);
        const float x = bandX (n), y = bandY (n);
        const auto base = juce::Colour (bandColour (n));
        const auto hc = isBandBypassed (n) ? alpha (base, 0.35f) : base;
        const bool dynGain = st.dynamic && typeHasGain (st.type);
        if (dynGain && (n == selectedBand || n == pointer.hoveredBand || n == pointer.rangeDragBand))
        {
            const float ry = rangeHandleY (n);
            g.setColour (alpha (base, 0.5f));
            g.fillRect (x - 0.5f, juce::jmin (ry, y), 1.0f, std::abs (ry - y));
            const float h = n == pointer.hoveredRangeHandle ? 7.0f : 5.5f;
            juce::Path diamond;
            diamond.startNewSubPath (x, ry - h);
            diamond.lineTo (x + h, ry);
            diamond.lineTo (x, ry + h);
            diamond.lineTo (x - h, ry);
            diamond.closeSubPath();
            g.setColour (hc);
            g.fillPath (diamond);
            g.setColour (alpha (juce::Colours::white, 0.8f));
            g.strokePath (diamond, juce::PathStrokeType (1.0f));
        }
        if (n == selectedBand)
        {
            g.setColour (alpha (base, 0.18f));
            g.fillEllipse (x - 26.0f, y - 26.0f, 52.0f, 52.0f);
            g.setColour (alpha (base, 0.55f));
            g.drawEllipse (x - 20.0f, y - 20.0f, 40.0f, 40.0f, 1.2f);
        }
        else if (n == pointer.hoveredBand)
        {
            g.setColour (alpha (base, 0.25f));
            g.fillEllipse (x - 17.0f, y - 17.0f, 34.0f, 34.0f);
        }
        g.setColour (alpha (juce::Colours::black, 0.35f));
        g.fillEllipse (x - 12.0f, y + 2.0f - 12.0f, 24.0f, 24.0f);
        g.setColour (hc);
        g.fillEllipse (x - 11.0f, y - 11.0f, 22.0f, 22.0f);
        if (dynGain)
        {
            g.setColour (alpha (juce::Colours::white, 0.9f));
            g.drawEllipse (x - 13.5f, y - 13.5f, 27.0f, 27.0f, 1.0f);
            const float a = processor.engine.bandAmount[(size_t) n].load (std::memory_order_relaxed);
            if (a > 0.01f)
            {
                const auto lighten = [] (juce::uint8 v) { return (juce::uint8) (255 - (255 - v) * 0.71428573f); };
                const auto arcColour = juce::Colour (lighten (base.getRed()), lighten (base.getGreen()), lighten (base.getBlue()), hc.getAlpha());
                juce::Path arc;
                arc.addCentredArc (x, y, 15.5f, 15.5f, 0.0f, 0.0f, juce::jmin (a, 1.0f) * juce::MathConstants<float>::twoPi, true);
                g.setColour (arcColour);
                g.strokePath (arc, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
        if (st.stereo >= 1 && st.stereo <= 4)
        {
            const juce::Rectangle<float> badge (x + 8.0f, y - 17.0f, 13.0f, 11.0f);
            g.setColour (light ? juce::Colours::white : juce::Colour (0xff0b0f16));
            g.fillRoundedRectangle (badge, 3.0f);
            g.setColour (hc);
            g.drawRoundedRectangle (badge, 3.0f, 1.0f);
            g.setFont (vyr::kitFont (8.5f, 2));
            g.drawText (juce::String::charToString ("LRMS"[st.stereo - 1]), badge, juce::Justification::centred, false);
        }
        g.setColour (juce::Colour (0xff0b0f16));
        g.setFont (vyr::kitFont (n < 9 ? 11.5f : 10.0f, 2));
        g.drawText (juce::String (n + 1), juce::Rectangle<float> (x - 11.0f, y - 11.0f, 22.0f, 22.0f), juce::Justification::centred, false);
        if (st.solo)
        {
            g.setColour (juce::Colour (0xffffb547));
            g.drawEllipse (x - 15.5f, y - 15.5f, 31.0f, 31.0f, 1.6f);
        }
    }

    const int b = infoBand();
    if (b >= 0 && isBandOn (b))
        drawBandInfo (g, b);
    else if (pointer.mouseInside && pointer.hoveredBand < 0 && pointer.hoveredPeak < 0 && pointer.mousePos.y > 46.0f
             && pointer.mousePos.y < H - 26.0f && ! inMatchPanel (pointer.mousePos))
        drawCursorReadout (g);

    float lx = 16.0f;
    const auto legendFont = vyr::kitFont (10.0f, 2);
    const auto legend = [&] (const juce::String& label, std::function<void (juce::Rectangle<float>)> swatch)
    {
        const juce::Rectangle<float> sw (lx, 18.0f, 10.0f, 10.0f);
        swatch (sw);
        g.setColour (vyr::paletteColour (1));
        drawText (g, label, { lx + 16.0f, 16.0f, 200.0f, 14.0f }, legendFont, 2.2f, juce::Justification::centredLeft);
        lx += vyr::trackedTextWidth (label, legendFont, 2.2f) + 16.0f + 18.0f;
    };
    legend ("INPUT", [&] (juce::Rectangle<float> r)
    {
        g.setColour (juce::Colour (light ? 0xff9ea6b8u : 0xff4c5568u));
        g.fillRoundedRectangle (r, 3.0f);
    });
    legend ("OUTPUT", [&] (juce::Rectangle<float> r)
    {
        g.setGradientFill (juce::ColourGradient (colours.a(), r.getX(), 18.0f, colours.b(), r.getX() + 10.0f, 28.0f, false));
        g.fillRoundedRectangle (r, 3.0f);
    });
    if (! analysis.compareCurve.empty())
        legend (comparePill.valueText, [&] (juce::Rectangle<float> r)
        {
            g.setColour (juce::Colour (compareColour));
            g.fillRoundedRectangle (r, 3.0f);
        });

    if (showsHint())
    {
        g.setColour (vyr::paletteColour (1));
        drawText (g, "DOUBLE-CLICK ANYWHERE TO CREATE A BAND", { 0.0f, H / 2.0f - 92.0f, W, 16.0f }, vyr::kitFont (11.0f, 2), 3.0f,
                  juce::Justification::centred);
        const juce::String sep = "  " + dot + "  ";
        const juce::String line = "DRAG TO MOVE   " + sep + "   WHEEL = Q   " + sep + "   DOUBLE-CLICK A BAND TO DELETE   " + sep
                                  + "   RIGHT-CLICK = OPTIONS";
        drawText (g, line, { 0.0f, H / 2.0f - 68.0f, W, 14.0f }, vyr::kitFont (9.5f, 0), 1.6f, juce::Justification::centred);
    }

    // The hovered GRAB peak's label goes over everything, on a patch of its own.
    if (peakLabel.isNotEmpty())
    {
        const auto font = vyr::kitFont (10.0f, 2);
        const float textWidth = vyr::trackedTextWidth (peakLabel, font, 0.0f);
        g.setColour (vyr::lightTheme ? juce::Colours::white : juce::Colour (0xff0b0f16));
        g.fillRoundedRectangle (peakLabelArea.withSizeKeepingCentre (textWidth + 12.0f, 16.0f), 5.0f);
        g.setColour (vyr::paletteColour (0));
        drawText (g, peakLabel, peakLabelArea, font, 0.0f, juce::Justification::centred);
    }
}

juce::Rectangle<float> CarvoScreen::bandInfoBounds (int b) const
{
    const auto st = readBand (b);
    juce::String title = "BAND " + juce::String (b + 1) + "  " + dot + "  " + bandTypeLabel (st.type);
    if (st.stereo != 0)
        title << "  " << dot << "  " << placementLabel (st.stereo);
    if (st.dynamic && typeHasGain (st.type))
        title << "  " << dot << "  DYN";
    const float w = juce::jmax (220.0f, vyr::trackedTextWidth (title, vyr::kitFont (10.5f, 2), 2.0f) + 30.0f);
    float x = bandX (b) + 26.0f, y = bandY (b) - 82.0f;
    if (x + w > (float) getWidth() - 46.0f)
        x = bandX (b) - w - 26.0f;
    if (y < 46.0f)
        y = bandY (b) + 18.0f;
    return { x, y, w, 68.0f };
}

void CarvoScreen::drawBandInfo (juce::Graphics& g, int b)
{
    const auto st = readBand (b);
    const auto bc = juce::Colour (bandColour (b));
    const bool gain = typeHasGain (st.type);
    juce::String title = "BAND " + juce::String (b + 1) + "  " + dot + "  " + bandTypeLabel (st.type);
    if (st.stereo != 0)
        title << "  " << dot << "  " << placementLabel (st.stereo);
    if (st.dynamic && gain)
        title << "  " << dot << "  DYN";

    juce::String values = vyr::formatFrequency (st.freqHz);
    if (gain)
        values << "  " << vyr::formatDb (st.gainDb, 1);
    if (typeHasSlope (st.type))
        values << "  " << juce::String (slopeDbPerOct (juce::jmin (st.slopeIndex, maxSlopeIndex (st.type)))) << " dB/oct";
    const bool shelf = st.type == lowShelf || st.type == highShelf || st.type == tiltShelf;
    if (! (shelf && slopeDbPerOct (juce::jlimit (0, 7, st.slopeIndex)) == 6))
        values << "  Q " << juce::String (st.q, 2);

    juce::String detail = noteNameForFrequency (st.freqHz, true);
    const bool showsSidechain = st.dynamic && gain && st.externalSidechain;
    if (st.dynamic && gain)
        detail << "  " << dot << "  RANGE " << vyr::formatDb (st.rangeDb, 1) << "  " << dot << "  "
               << (st.autoThreshold ? juce::String ("AUTO") : vyr::formatDb (st.thresholdDb, 0));

    const auto box = bandInfoBounds (b);
    g.setColour (vyr::lightTheme ? juce::Colours::white.withAlpha (0.95f) : juce::Colour (0xf00b0f16));
    g.fillRoundedRectangle (box, 9.0f);
    g.setColour (bc);
    g.drawRoundedRectangle (box, 9.0f, 1.5f);
    const float x = box.getX(), y = box.getY(), w = box.getWidth();
    g.setColour (vyr::lightTheme ? bc.interpolatedWith (juce::Colours::black, 0.35f) : bc);
    drawText (g, title, { x + 14.0f, y + 8.0f, w - 20.0f, 14.0f }, vyr::kitFont (10.5f, 2), 2.0f, juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (0));
    drawText (g, values, { x + 14.0f, y + 26.0f, w - 20.0f, 18.0f }, vyr::kitFont (12.5f, 0), 0.0f, juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (1));
    const auto detailFont = vyr::kitFont (10.5f, 0);
    drawText (g, detail, { x + 14.0f, y + 46.0f, w - 20.0f, 14.0f }, detailFont, 0.0f, juce::Justification::centredLeft);
    if (showsSidechain)
    {
        // Dimmed where no sidechain bus feeds the band (inside the rack): it detects from its own input.
        const float sx = x + 14.0f + vyr::trackedTextWidth (detail, detailFont, 0.0f);
        if (! processor.hasActiveSidechain())
            g.setColour (vyr::paletteColour (1).withMultipliedAlpha (0.45f));
        drawText (g, "  SC", { sx, y + 46.0f, juce::jmax (0.0f, x + w - 6.0f - sx), 14.0f }, detailFont, 0.0f,
                  juce::Justification::centredLeft);
    }
}

bool CarvoScreen::showsHint() const
{
    return processor.countUsedBands() == 0 && (matchPanel == nullptr || ! matchPanel->isVisible()) && ! frozen;
}

std::vector<juce::Rectangle<float>> CarvoScreen::clashTagBounds() const
{
    std::vector<juce::Rectangle<float>> tags;
    if (analysis.compareCurve.empty())
        return tags;

    // A tag wider than its zone is centred on it; one that would run into the tag before it is
    // left out (the zone's bar and tint still show it).
    const float tagWidth = vyr::trackedTextWidth ("CLASH", vyr::kitFont (9.0f, 2), 0.0f);
    const float tagY = (float) getHeight() - 44.0f;
    float lastRight = -1.0e9f;
    for (const auto& [lo, hi] : analysis.clashRegions)
    {
        const float left = 0.5f * (freqToX (lo) + freqToX (hi)) - 0.5f * tagWidth;
        if (left >= lastRight + 6.0f)
        {
            tags.emplace_back (left, tagY, tagWidth, 12.0f);
            lastRight = left + tagWidth;
        }
        else
        {
            tags.emplace_back();
        }
    }
    return tags;
}

juce::String CarvoScreen::cursorReadoutText() const
{
    const float f = xToFreq (pointer.mousePos.x);
    return vyr::formatFrequency (f) + "  " + dot + "  " + noteNameForFrequency (f, false) + "  " + dot + "  "
           + vyr::formatDb (yToGain (pointer.mousePos.y), 1);
}

juce::Rectangle<float> CarvoScreen::cursorReadoutBounds() const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float mx = pointer.mousePos.x;
    const float w = vyr::trackedTextWidth (cursorReadoutText(), vyr::kitFont (10.5f, 0), 0.5f) + 16.0f;
    const float bx = mx + 8.0f < 4.0f ? 4.0f : juce::jmin (W - w - 4.0f, mx + 8.0f);
    juce::Rectangle<float> box (bx, H - 50.0f, w, 18.0f);
    for (const auto& tag : clashTagBounds())
        if (! tag.isEmpty() && box.intersects (tag.expanded (2.0f)))
            return box.withY (tag.getY() - 4.0f - box.getHeight());
    return box;
}

void CarvoScreen::drawCursorReadout (juce::Graphics& g)
{
    const float H = (float) getHeight();
    g.setColour (alpha (vyr::paletteColour (0), 0.12f));
    g.fillRect (pointer.mousePos.x, 46.0f, 1.0f, H - 74.0f);
    const auto box = cursorReadoutBounds();
    // Opaque: the box stands over the curves and the clash zones' tint.
    g.setColour (vyr::lightTheme ? juce::Colours::white : juce::Colour (0xff0b0f16));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (vyr::paletteColour (1));
    drawText (g, cursorReadoutText(), box, vyr::kitFont (10.5f, 0), 0.5f, juce::Justification::centred);
}
} // namespace mod_carvo
