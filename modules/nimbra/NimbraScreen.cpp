/*
 * Draws the animated display: the response curve set by presence and air, a scrolling level
 * history against the hiss limit, and a central orb showing the air gain in dB. The editor's tick
 * calls update(), which copies the engine's atomic readings into members, advances the animation
 * and requests a repaint. paint() then draws the two side panels and the orb from those members,
 * and also reads parameter values and the engine's sample rate directly. The history is a ring
 * whose write index marks the oldest entry between updates, and the paths are members so their
 * storage can be reused from frame to frame.
 */
#include "modules/nimbra/NimbraScreen.h"

#include "kit/Kit.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "modules/nimbra/NimbraEditor.h"
#include "modules/nimbra/NimbraProcessor.h"

#include <cmath>
#include <complex>

namespace mod_nimbra
{
namespace
{
const juce::Colour hissColour (0xffff5f7e);

juce::Colour first() { return vyr::vyr_nimbra::productColours().a(); }
juce::Colour second() { return vyr::vyr_nimbra::productColours().b(); }

// The exact response of one digital stage at frequency fe.
double stageMagnitude (const SvfCoefficients& c, double fs, double fe)
{
    // The tangent maps the digital frequency to its analogue counterpart, and dividing by g makes
    // it relative to the stage's own frequency, so t = 1 lies exactly there. It grows without
    // bound towards half the sample rate, so callers must keep fe below that.
    const auto t = std::tan (juce::MathConstants<double>::pi * fe / fs) / (double) c.g;
    const std::complex<double> s (0.0, t);
    // This is s * s + k * s + 1 for s = jt, the denominator shared by the band-pass and low-pass
    // terms. At t = 1 it is jk, so the band-pass term s / d is 1 / k.
    const auto d = std::complex<double> (1.0 - t * t, (double) c.k * t);
    // m0, m1 and m2 weigh the input, band-pass and low-pass parts, which is how one formula serves
    // both the bell and the shelf.
    const auto h = (double) c.m0 + (double) c.m1 * s / d + (double) c.m2 / d;
    return std::abs (h);
}

void panelBackground (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title)
{
    g.setColour (vyr::lightTheme ? juce::Colours::white.withAlpha ((juce::uint8) 140)
                                 : juce::Colour (0xff0b1018).withAlpha ((juce::uint8) 204));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (r, 10.0f, 1.0f);

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, title, { r.getX() + 14.0f, r.getY() + 10.0f, 200.0f, 14.0f }, vyr::kitFont (10.0f, 2), 2.6f,
                          juce::Justification::centredLeft);
}

// The dashes are generated as closed outlines, so the result is filled, not stroked. The caller
// lends the scratch path, and whatever it held before is discarded.
void fillDashedLine (juce::Graphics& g, juce::Path& scratch, juce::Line<float> line, float dash, float gap, float width)
{
    juce::Path p;
    p.startNewSubPath (line.getStart());
    p.lineTo (line.getEnd());
    const float pattern[] = { dash, gap };
    scratch.clear();
    juce::PathStrokeType (width).createDashedStroke (scratch, p, pattern, 2);
    g.fillPath (scratch);
}
} // namespace

NimbraScreen::NimbraScreen (NimbraProcessor& owner) : processor (owner)
{
    // Clicks pass through to whatever lies behind, as the display has nothing to operate.
    setInterceptsMouseClicks (false, false);
    // levelY() clamps -100 dB to the bottom of its scale, so the trace starts as a flat line at
    // the floor.
    levelHistory.fill (-100.0f);

    // A fixed seed gives the same scatter of particles in every instance.
    juce::Random random (7);
    for (auto& p : particles)
    {
        // Angles cover a full turn. Radii are multiples of the orb's 146 px ring, from 1.02 to
        // 1.37, so the particles start outside it.
        p.angle = 6.2831855f * random.nextFloat();
        p.radius = 1.02f + 0.35f * random.nextFloat();
        p.size = 0.8f + 1.8f * random.nextFloat();
        p.speed = 0.2f + 0.8f * random.nextFloat();
    }

    // A path point takes three floats, a marker and two coordinates. The curve has 121 points and
    // the area two more, so both fit without growing while they are drawn.
    curvePath.preallocateSpace (3 * 130);
    areaPath.preallocateSpace (3 * 135);
    historyPath.preallocateSpace (3 * 125);
}

void NimbraScreen::update()
{
    const auto a = processor.engine.readout.airDb.load();
    // Rises cover half the remaining gap per tick, falls only 15 percent. A jump from 0 to 6 dB
    // shows 3, then 4.5; a drop from 6 to 0 shows 5.1, then about 4.3.
    airSmoothed += (a - airSmoothed) * (a > airSmoothed ? 0.5f : 0.15f);
    phase += 0.012f;
    // Written first, advanced second, so afterwards writeIndex points at the oldest entry.
    // paintCleanGuard() relies on this to start its trace there.
    levelHistory[(size_t) writeIndex] = processor.engine.readout.levelDb.load();
    writeIndex = (writeIndex + 1) % historyLength;
    hissLimitDb = processor.engine.readout.hissLimitDb.load();
    repaint();
}

bool NimbraScreen::cleanOn() const
{
    // The switch is stored as a float, 0 or 1, hence the test against the middle.
    return processor.plainValue ("clean") > 0.5f;
}

juce::String NimbraScreen::cleanGuardFooter (bool on)
{
    return on ? "NO NOISE ADDED  " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "  HARSHNESS CONTROLLED"
              : juce::String ("AIR ALWAYS ON");
}

// Rebuilds both filters from the engine's own constants and adds their decibels, which equals
// multiplying their magnitudes. Silk, trim and mix play no part in the curve.
float NimbraScreen::curveDb (double fs, float presenceDb, float airDb, float f)
{
    const auto bell = bellCoefficients (fs, NimbraEngine::presenceHz, NimbraEngine::presenceQ, presenceDb);
    const auto shelf = highShelfCoefficients (fs, NimbraEngine::airHz, NimbraEngine::airQ, airDb);
    // Holds the frequency between 1 Hz and just under half the rate, where the tangent in
    // stageMagnitude() has its pole. At 32 kHz the limit is 15996.8 Hz, so the curve runs flat
    // above it.
    const auto fe = f < 1.0f ? 1.0 : std::min ((double) f, 0.4999 * fs);
    return (float) (20.0 * std::log10 (stageMagnitude (shelf, fs, fe)) + 20.0 * std::log10 (stageMagnitude (bell, fs, fe)));
}

// Maps -80 dB to 30 px above the panel's bottom and -10 dB to 34 px below its top, clamping
// anything beyond. For the panel from 110 to 260 that is 230 and 144, and -45 dB lands halfway at
// 187.
float NimbraScreen::levelY (juce::Rectangle<float> panel, float db)
{
    const auto yB = panel.getBottom() - 30.0f, yT = panel.getY() + 34.0f;
    return yB - juce::jlimit (0.0f, 1.0f, (db + 80.0f) / 70.0f) * (yB - yT);
}

void NimbraScreen::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    vyr::drawPanel (g, getLocalBounds().toFloat(), 12.0f);
    paintAirCurve (g, { 26.0f, 110.0f, 300.0f, 150.0f });
    paintCleanGuard (g, { w - 326.0f, 110.0f, 300.0f, 150.0f });
    // Painted last because the outermost particles reach about 204 px from the centre, which at a
    // width of 1036 lets them pass slightly over the side panels' edges.
    paintAirOrb (g, w / 2.0f, h / 2.0f + 4.0f);
}

void NimbraScreen::paintAirCurve (juce::Graphics& g, juce::Rectangle<float> panel)
{
    const auto x = panel.getX(), y = panel.getY(), pw = panel.getWidth(), ph = panel.getHeight();
    panelBackground (g, panel, "AIR CURVE");

    // Logarithmic axis over three decades, 20 Hz to 20 kHz. In a 300 px panel, 200 Hz falls at 100
    // px and 2 kHz at 200 px.
    auto xOf = [&] (float f) { return x + (std::log10 (std::max (f, 1.0f)) - std::log10 (20.0f)) / 3.0f * pw; };

    g.setColour (vyr::paletteColour (7));
    for (float f : { 100.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f, 700.0f, 800.0f, 900.0f,
                     2000.0f, 3000.0f, 4000.0f, 6000.0f, 7000.0f, 8000.0f, 9000.0f })
        g.fillRect (xOf (f), y + 1.0f, 1.0f, ph - 2.0f);

    g.setColour (vyr::paletteColour (1));
    const auto labelFont = vyr::kitFont (9.5f, 0);
    const std::pair<float, const char*> labels[] = { { 1000.0f, "1K" }, { 5000.0f, "5K" }, { 10000.0f, "10K" } };
    for (const auto& [f, text] : labels)
        vyr::drawFittedLine (g, text, { xOf (f) + 3.0f, y + ph - 18.0f, 30.0f, 12.0f }, labelFont,
                             juce::Justification::centredLeft);

    // Full presence stands for 6 dB and full air for 12 dB, so the defaults of 40 and 50 percent
    // draw 2.4 and 6 dB. The curve shows what the knobs ask for; the orb shows the engine's
    // reading.
    const auto presenceDb = processor.plainValue ("presence") * 0.06f;
    const auto airDb = processor.plainValue ("air") * 0.12f;
    const auto fs = processor.engine.readout.sampleRate.load();
    // The 0 dB line lies 46 px above the panel's bottom, and 16 dB of boost ends 34 px below its
    // top, clear of the title. In a 150 px panel that is 4.375 px per dB.
    const auto zeroY = y + ph - 46.0f;
    const auto pxPerDb = (zeroY - y - 34.0f) / 16.0f;

    curvePath.clear();
    areaPath.clear();
    // The area starts and ends near the bottom edge, so closing it gives a shape that can be
    // filled beneath the curve.
    areaPath.startNewSubPath (x, y + ph - 1.0f);
    for (int i = 0; i <= 120; ++i)
    {
        const auto px = x + (float) i * pw / 120.0f;
        // The inverse of xOf, so curve and grid agree: the middle point, i = 60, is about 632 Hz.
        const auto f = 20.0f * std::pow (1000.0f, (px - x) / pw);
        const auto py = zeroY - curveDb (fs, presenceDb, airDb, f) * pxPerDb;
        // The first point must open the subpath, since JUCE would otherwise draw a line from 0, 0.
        if (i == 0)
            curvePath.startNewSubPath (px, py);
        else
            curvePath.lineTo (px, py);
        areaPath.lineTo (px, py);
    }
    areaPath.lineTo (x + pw, y + ph - 1.0f);
    areaPath.closeSubPath();

    g.setColour (vyr::paletteColour (0).withAlpha ((juce::uint8) 64));
    fillDashedLine (g, dashed, { x, zeroY, x + pw, zeroY }, 3.0f, 4.0f, 1.0f);

    // Keeps fill and strokes inside the panel, as a wide stroke or a high boost could spill over.
    // The old clip returns when the function ends.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (panel.toNearestInt());

    g.setGradientFill (juce::ColourGradient (first().withAlpha ((juce::uint8) 76), 0.0f, y,
                                             first().withAlpha ((juce::uint8) 5), 0.0f, y + ph, false));
    g.fillPath (areaPath);

    const auto a = first(), b = second();
    // A wide faint stroke forms the glow, and the narrow one after it the line itself. The second
    // pair of factors, 0.35 and 2.857143, multiplies to 1, which cancels the dimming.
    g.setGradientFill (juce::ColourGradient (vyr::withAlphaTimes (a, 0.35f), x, 0.0f, vyr::withAlphaTimes (b, 0.35f), x + pw, 0.0f, false));
    g.strokePath (curvePath, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setGradientFill (juce::ColourGradient (vyr::withAlphaTimes (vyr::withAlphaTimes (a, 0.35f), 2.857143f), x, 0.0f,
                                             vyr::withAlphaTimes (vyr::withAlphaTimes (b, 0.35f), 2.857143f), x + pw, 0.0f, false));
    g.strokePath (curvePath, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void NimbraScreen::paintCleanGuard (juce::Graphics& g, juce::Rectangle<float> panel)
{
    const auto x = panel.getX(), y = panel.getY(), pw = panel.getWidth(), ph = panel.getHeight();
    const auto on = cleanOn();
    panelBackground (g, panel, "CLEAN GUARD");

    g.setColour (on ? vyr::productColourForTheme (vyr::vyr_nimbra::productColours()) : vyr::paletteColour (1));
    vyr::drawTrackedText (g, on ? "ON" : "OFF", { x + pw - 60.0f, y + 10.0f, 46.0f, 14.0f }, vyr::kitFont (10.0f, 2), 2.0f,
                          juce::Justification::centredRight);

    // The limit uses the same scale as the history, so the trace can be read directly against it.
    // With the guard off, the line is dimmed but stays visible.
    const auto yL = levelY (panel, hissLimitDb);
    g.setColour (hissColour.withAlpha (on ? 0.9f : 0.35f));
    fillDashedLine (g, dashed, { x + 12.0f, yL, x + pw - 12.0f, yL }, 5.0f, 4.0f, 1.4f);
    g.setColour (vyr::withAlphaTimes (hissColour, on ? 1.0f : 0.4f));
    vyr::drawTrackedText (g, "HISS LIMIT", { x + pw - 130.0f, yL - 17.0f, 116.0f, 12.0f }, vyr::kitFont (9.0f, 1), 1.6f,
                          juce::Justification::centredRight);

    historyPath.clear();
    for (int i = 0; i < historyLength; ++i)
    {
        // Divided by 119 because 120 points have 119 gaps; the point at i = 119 lands 12 px inside
        // the right edge.
        const auto px = x + 12.0f + (float) i * (pw - 24.0f) / 119.0f;
        // Reads from the oldest entry to the newest, left to right. With writeIndex at 5, the
        // first point is entry 5 and the last is entry 4.
        const auto py = levelY (panel, levelHistory[(size_t) ((writeIndex + i) % historyLength)]);
        if (i == 0)
            historyPath.startNewSubPath (px, py);
        else
            historyPath.lineTo (px, py);
    }

    {
        // The block limits the clip to the trace; the footer below is drawn with the previous clip
        // restored.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (panel.toNearestInt());
        const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
        g.setColour (second().withAlpha ((juce::uint8) 64));
        g.strokePath (historyPath, juce::PathStrokeType (4.0f, curved, juce::PathStrokeType::rounded));
        g.setColour (second());
        g.strokePath (historyPath, juce::PathStrokeType (1.6f, curved, juce::PathStrokeType::rounded));
    }

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, cleanGuardFooter (on), { x + 14.0f, y + ph - 24.0f, pw - 20.0f, 14.0f }, vyr::kitFont (9.5f, 2),
                          1.8f, juce::Justification::centredLeft);
}

void NimbraScreen::paintAirOrb (juce::Graphics& g, float cx, float cy)
{
    // The glow saturates at 8 dB, while the arc needs 12 dB to fill.
    const auto level = juce::jlimit (0.0f, 1.0f, airSmoothed * 0.125f);
    const auto fill = juce::jlimit (0.0f, 1.0f, airSmoothed / 12.0f);
    // Loaded once, so particles and disc use the same theme within a frame even if it is switched
    // meanwhile.
    const auto light = vyr::lightTheme.load();
    const auto a = first(), b = second();

    for (const auto& p : particles)
    {
        // Each particle circles at its own speed, and its starting angle also offsets the wobble
        // and twinkle, so they do not pulse together.
        const auto angle = p.speed * phase * 0.25f + p.angle;
        const auto r = (std::sin (2.0f * phase + 3.0f * p.angle) * 0.03f + p.radius) * 146.0f;
        // The sine part runs from 0 to 1 and the level part from 0.25 to 0.75, so the alpha stays
        // within range and particles brighten with the air gain.
        auto alpha = (std::sin (3.0f * phase + 5.0f * p.angle) * 0.5f + 0.5f) * (level * 0.5f + 0.25f);
        if (light)
            alpha *= 0.7f;
        g.setColour ((p.speed > 0.6f ? b : a).withAlpha (alpha));
        // Angle 0 points straight up and positive angles run clockwise, here and in the arc below.
        const auto px = cx + std::sin (angle) * r, py = cy - std::cos (angle) * r;
        g.fillEllipse (px - p.size / 2.0f, py - p.size / 2.0f, p.size, p.size);
    }

    g.setColour (a.withAlpha (0.18f));
    g.drawEllipse (cx - 146.0f, cy - 146.0f, 292.0f, 292.0f, 1.2f);

    for (int i = 0; i < 64; ++i)
    {
        const auto t = (float) i / 63.0f;
        // The arc spans 306 degrees, from -153 to 153, leaving a gap at the bottom.
        const auto angle = t * 5.340708f - 2.670354f;
        const juce::Line<float> segment (cx + std::sin (angle) * 116.8f, cy - std::cos (angle) * 116.8f,
                                         cx + std::sin (angle) * 137.24f, cy - std::cos (angle) * 137.24f);
        // At 6 dB the fill is 0.5, which lights segments 0 to 31 (31 / 63 is 0.492). The second
        // test keeps segment 0 dark at rest, where t and fill are both 0.
        if (fill >= t && fill > 0.003f)
        {
            const auto c = a.interpolatedWith (b, t);
            g.setColour (c.withAlpha (0.25f));
            g.drawLine (segment, 7.0f);
            g.setColour (c);
            g.drawLine (segment, 3.0f);
        }
        else
        {
            g.setColour (vyr::paletteColour (11));
            g.drawLine (segment, 3.0f);
        }
    }

    // The disc's radius is 0.72 of the 146 px ring, short of the arc's inner edge at 116.8 px, so
    // it leaves the segments uncovered.
    const auto discR = 105.12f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (light ? 0xfff4f6fa : 0xff121a26), cx, cy - discR,
                                             juce::Colour (light ? 0xffe0e5ee : 0xff070a0f), cx, cy + discR, false));
    g.fillEllipse (cx - discR, cy - discR, 2.0f * discR, 2.0f * discR);
    g.setColour (b.withAlpha (0.65f));
    g.drawEllipse (cx - discR, cy - discR, 2.0f * discR, 2.0f * discR, 2.0f);

    const auto coreR = 68.62f;
    g.setGradientFill (juce::ColourGradient (a.withAlpha (0.08f + 0.22f * level), cx, cy,
                                             a.withAlpha (0.0f), cx + coreR, cy, true));
    g.fillEllipse (cx - coreR, cy - coreR, 2.0f * coreR, 2.0f * coreR);
    g.setColour (a.withAlpha (0.55f));
    g.drawEllipse (cx - coreR, cy - coreR, 2.0f * coreR, 2.0f * coreR, 1.4f);

    g.setColour (vyr::paletteColour (0));
    // The number shows the smoothed value itself, not the clamped one that drives the arc.
    vyr::drawFittedLine (g, "+" + juce::String (airSmoothed, 1), { cx - 110.0f, cy - 34.0f, 220.0f, 60.0f },
                         vyr::kitFont (52.0f, 2), juce::Justification::centred);

    vyr::drawTrackedLabelBold (g, "dB AIR", { cx - 60.0f, cy + 28.0f, 120.0f, 14.0f }, vyr::paletteColour (1), 10.5f, 3.0f,
                               juce::Justification::centred);
}
} // namespace mod_nimbra
