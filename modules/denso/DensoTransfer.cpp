/*
 * Draws the static transfer curve with its grid, threshold marks, gate badge and a ball for the
 * live signal. setState is the way in: it compares the new values with the stored ones and, if
 * something visible moved, stores them and asks for a repaint. paint works from that stored state
 * alone, with plotFor giving the geometry and outputLevel the curve. Painting runs from back to
 * front, so the order of the steps decides what covers what.
 */
#include "modules/denso/DensoTransfer.h"

#include "kit/Kit.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"

#include <cmath>

namespace mod_denso
{
namespace
{
    // The cast picks JUCE's byte overload, where 255 is opaque; alpha must stay within 0 to 255.
    // For example, 64 is about a quarter.
    juce::Colour withAlphaByte (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

    bool differs (float a, float b, float by) { return std::abs (a - b) > by; }
} // namespace

DensoTransfer::DensoTransfer()
{
    // Neither this component nor its children take the mouse, so clicks reach whatever lies
    // behind.
    setInterceptsMouseClicks (false, false);
}

void DensoTransfer::setState (const DensoEngine::Params& p, float newDetectorDb, float newGrDb,
                              float newGateGainDb, bool newGateOpen)
{
    // Compares with the last stored state, not the last call, so slow drift still adds up: from
    // -20.0 dB, a detector at -20.2 is ignored and one at -20.4 repaints. Style, times, mix and
    // output are not drawn and do not count as a change. A newly drawn parameter must be added
    // here, or the view will lag behind it.
    const bool changed = p.mode != params.mode || differs (p.threshold, params.threshold, 0.0001f)
                         || differs (p.ratio, params.ratio, 0.0001f) || differs (p.knee, params.knee, 0.0001f)
                         || differs (p.makeup, params.makeup, 0.0001f)
                         || differs (p.gateThreshold, params.gateThreshold, 0.0001f)
                         || differs (p.gateRange, params.gateRange, 0.0001f)
                         || differs (newDetectorDb, detectorDb, 0.3f) || differs (newGrDb, grDb, 0.1f)
                         || differs (newGateGainDb, gateGainDb, 0.5f) || newGateOpen != gateOpen;
    if (! changed)
        return;

    params = p;
    detectorDb = newDetectorDb;
    grDb = newGrDb;
    gateGainDb = newGateGainDb;
    gateOpen = newGateOpen;
    ++repaintRequests;
    repaint();
}

float DensoTransfer::outputLevel (const DensoEngine::Params& p, float v) noexcept
{
    // The gate looks at the input level, before compression and makeup. A level exactly at the
    // threshold passes; in gate mode with -52 dB and a range of 30, an input of -60 gives -90.
    const bool gated = p.mode != DensoEngine::comp && v < p.gateThreshold;
    float out = v;
    if (p.mode != DensoEngine::gate)
        out = v - gainReductionDb (v, p.threshold, p.ratio, p.knee) + p.makeup;
    return gated ? out - p.gateRange : out;
}

// Leaves 34 px on each side, 14 above and 28 below for the labels. A 400 x 242 component gets a
// 332 x 200 plot, and one too small for the margins gets 0 instead of a negative size.
DensoTransfer::Plot DensoTransfer::plotFor (int width, int height) noexcept
{
    return { (float) std::max (width - 68, 0), (float) std::max (std::max (height - 28, 0) - 14, 0) };
}

float DensoTransfer::Plot::x (float db) const noexcept
{
    return (juce::jlimit (-60.0f, 0.0f, db) + 60.0f) / 60.0f * w + 34.0f;
}

// Screen y grows downwards, so -60 dB is at h + 14 and 0 dB at 14. Up to +12 dB is let through, so
// makeup can lift the curve above the top grid line: with h = 200, +3 dB lands at 214 - 210 = 4.
float DensoTransfer::Plot::y (float db) const noexcept
{
    return (h + 14.0f) - (juce::jlimit (-60.0f, 12.0f, db) + 60.0f) / 60.0f * h;
}

juce::String DensoTransfer::thresholdLabel (float threshold)
{
    return "THR " + vyr::formatDb (threshold, 0);
}

juce::String DensoTransfer::gateLabel (float gateThreshold)
{
    // The sign is written separately and the number negated, which relies on a negative threshold;
    // the parameter runs from -80 to -20 dB.
    return "GATE " + vyr::minusSign() + juce::String (juce::roundToInt (-gateThreshold));
}

void DensoTransfer::paint (juce::Graphics& g)
{
    const bool light = vyr::lightTheme;
    const auto& pc = vyr::productColoursOf (*this);
    const auto plot = plotFor (getWidth(), getHeight());
    const float W = plot.w, H = plot.h;
    const juce::Rectangle<float> panel (28.0f, 8.0f, W + 12.0f, H + 12.0f);

    g.setColour (vyr::paletteColour (6));
    g.fillRoundedRectangle (panel, 10.0f);

    if (! light)
    {
        // Radial gradient, clear at the centre and darkest at the panel's corner.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, panel.getCentre(),
                                                 juce::Colours::black.withAlpha ((juce::uint8) 140), { 28.0f, 8.0f }, true));
        g.fillRoundedRectangle (panel, 10.0f);
    }

    g.setColour (vyr::paletteColour (3));
    // The half-pixel offset puts the 1 px outline on whole pixels, so it stays sharp.
    g.drawRoundedRectangle (28.5f, 8.5f, W + 11.0f, H + 11.0f, 10.0f, 1.0f);

    // Grid with its labels under the plot and left of it.
    const auto gridFont = vyr::kitFont (9.0f, 0);
    for (int v = -60; v <= 0; v += 10)
    {
        const float fv = (float) v;
        g.setColour (vyr::paletteColour (7));
        if (H > 0.0f)
            g.fillRect ((float) juce::roundToInt (plot.x (fv)), 14.0f, 1.0f, H);
        if (W > 0.0f)
            g.fillRect (34.0f, (float) juce::roundToInt (plot.y (fv)), W, 1.0f);

        const juce::String text = v == 0 ? juce::String ("0") : vyr::minusSign() + juce::String (-v);
        g.setColour (vyr::paletteColour (1));
        vyr::drawFittedLine (g, text, { plot.x (fv) - 16.0f, H + 20.0f, 32.0f, 12.0f }, gridFont, juce::Justification::centred);
        // The -60 under the plot already marks the corner where both axes start.
        if (v != -60)
            vyr::drawFittedLine (g, text, { 0.0f, plot.y (fv) - 6.0f, 28.0f, 12.0f }, gridFont, juce::Justification::centredRight);
    }

    const auto captionFont = vyr::kitFont (8.5f, 2);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "IN", { W + 4.0f, H - 2.0f, 28.0f, 12.0f }, captionFont, 2.0f, juce::Justification::right);
    vyr::drawTrackedText (g, "OUT", { 40.0f, 18.0f, 40.0f, 12.0f }, captionFont, 2.0f, juce::Justification::left);

    // Unity line.
    {
        juce::Path unity, dashed;
        unity.startNewSubPath (34.0f, H + 14.0f);
        unity.lineTo (W + 34.0f, 14.0f);
        const float dashes[] = { 4.0f, 4.0f };
        // The dashes come back as an outline, which is why the result is filled and not stroked.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, unity, dashes, 2);
        g.setColour (withAlphaByte (vyr::paletteColour (1), 115));
        g.fillPath (dashed);
    }

    const int mode = params.mode;

    if (mode != DensoEngine::comp)
    {
        // Thresholds below -60 dB are clamped to the left edge, so the shaded region shrinks to
        // zero width and never turns negative.
        const float gx = plot.x (params.gateThreshold);
        g.setColour (withAlphaByte (pc.b(), 20));
        g.fillRect (34.0f, 14.0f, gx - 34.0f, H);
        g.setColour (withAlphaByte (pc.b(), 128));
        if (H > 0.0f)
            g.fillRect ((float) juce::roundToInt (gx), 14.0f, 1.0f, H);

        g.setColour (light ? pc.b().interpolatedWith (juce::Colours::black, 0.3f) : pc.b());
        vyr::drawTrackedText (g, gateLabel (params.gateThreshold), { gx + 6.0f, H - 4.0f, 90.0f, 12.0f },
                              vyr::kitFont (9.0f, 2), 1.5f, juce::Justification::left);
    }

    // The curve: 241 points, every 0.25 dB.
    juce::Path curve;
    for (int k = 0; k <= 240; ++k)
    {
        const float v = (float) k * 60.0f / 240.0f - 60.0f;
        // The gate's jump falls between two neighbouring points and so appears as a very steep
        // line. Levels below the plot are held at its bottom edge.
        const juce::Point<float> pt (plot.x (v), plot.y (std::max (outputLevel (params, v), -60.0f)));
        if (k == 0)
            curve.startNewSubPath (pt);
        else
            curve.lineTo (pt);
    }
    // A wide, faint stroke under the thin one gives the curve its glow.
    g.setColour (withAlphaByte (pc.a(), 64));
    g.strokePath (curve, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setGradientFill (juce::ColourGradient (pc.a(), 34.0f, H + 14.0f, pc.b(), W + 34.0f, 14.0f, false));
    g.strokePath (curve, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (mode != DensoEngine::gate)
    {
        g.setColour (light ? pc.a().interpolatedWith (juce::Colours::black, 0.42f) : pc.a());
        // The label hangs on the curve itself, so it also moves with makeup; its right edge ends 4
        // px left of the threshold.
        const float tx = plot.x (params.threshold), ty = plot.y (outputLevel (params, params.threshold));
        vyr::drawTrackedText (g, thresholdLabel (params.threshold), { tx - 70.0f, ty - 24.0f, 66.0f, 12.0f },
                              vyr::kitFont (9.0f, 2), 1.5f, juce::Justification::right);
    }

    // At -60 dB or less the signal is off the grid and no ball is drawn.
    if (detectorDb > -60.0f)
    {
        const float bx = plot.x (std::min (detectorDb, 0.0f));
        // Uses the measured reduction and gate gain, not the static curve, so the ball can leave
        // the curve while attack or release is under way. A detector at -10 with 6 dB reduction, 3
        // dB makeup and an open gate at 0 dB gives -13.
        const float level = detectorDb - grDb + (mode == DensoEngine::gate ? 0.0f : params.makeup) + gateGainDb;
        const float by = plot.y (std::max (level, -60.0f));
        g.setColour (withAlphaByte (gateOpen ? pc.a() : pc.b(), 89));
        g.fillEllipse (bx - 9.0f, by - 9.0f, 18.0f, 18.0f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (bx - 4.5f, by - 4.5f, 9.0f, 9.0f);
    }

    if (mode != DensoEngine::comp)
    {
        // The right edge sits 8 px inside the plot.
        const juce::Rectangle<float> badge (W + 34.0f - 96.0f, 22.0f, 88.0f, 20.0f);
        const juce::Colour c (gateOpen ? (light ? 0xff1c9a57 : 0xff3ddc84) : (light ? 0xffe0567a : 0xffff6b8b));
        // The curve passes under the badge at high thresholds: the badge hides it.
        g.setColour (vyr::paletteColour (6));
        g.fillRoundedRectangle (badge, 10.0f);
        g.setColour (withAlphaByte (c, 31));
        g.fillRoundedRectangle (badge, 10.0f);
        g.setColour (withAlphaByte (c, 204));
        g.drawRoundedRectangle (badge, 10.0f, 1.0f);
        g.setColour (c);
        vyr::drawTrackedText (g, gateOpen ? "GATE OPEN" : "GATE CLOSED", badge, vyr::kitFont (8.5f, 2), 1.5f,
                              juce::Justification::horizontallyCentred);
    }
}
} // namespace mod_denso
