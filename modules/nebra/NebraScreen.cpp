/*
 * Draws the reverb's display from two sources: a settings snapshot taken from the processor and
 * the two meter levels held in the component. Painting goes back to front, from panel, room and
 * particles to the envelope box and finally the texts, so a step moved earlier can end up covered.
 * The shapes share one snapshot per paint, while the two text helpers each take their own, so a
 * text may already show a newer setting than the drawing around it. Nothing here changes the
 * levels or asks for a repaint.
 */
#include "modules/nebra/NebraScreen.h"

#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/nebra/NebraProcessor.h"

#include <cmath>

namespace mod_nebra
{
namespace
{
    // Indexed by the algorithm number, so the order must match ReverbEngine::spaces.
    const char* const spaceNames[] = { "ROOM", "PLATE", "HALL", "CHAMBER", "CATHEDRAL", "NEBRA" };
    const juce::String dot = mod_common::dotSeparator();

    // A fixed scatter: the same cloud on every paint.
    float hash (float x) noexcept
    {
        // The large factor leaves only the fraction looking random; double keeps enough digits of
        // it after the multiplication.
        const double v = std::sin ((double) x * 12.9898 + 78.233) * 43758.547;
        return (float) (v - std::floor (v));
    }
} // namespace

NebraScreen::NebraScreen (NebraProcessor& owner) : processor (owner)
{
    setInterceptsMouseClicks (false, false);
}

// Logarithmic, so equal ratios of decay give equal steps: 2 s gives log 10 / log 100 = 0.5. The
// floor at 0.2 s keeps the logarithm from going negative or being taken of zero.
float NebraScreen::fadeOf (float decaySeconds) noexcept
{
    const float decay = juce::jmax (decaySeconds, 0.2f);
    return juce::jlimit (0.0f, 1.0f, std::log (decay / 0.2f) / std::log (100.0f));
}

// Synced, the note name is shown even where the engine's 0.5 s cap applies: division 7 is one
// beat, 1 s at 60 BPM, yet the envelope draws 0.5 s. Unsynced, the text shows the capped time.
juce::String NebraScreen::predelayText() const
{
    const auto s = processor.readSettings();
    if (s.sync)
        return "PRE " + divisionName ((float) s.preDiv);
    return "PRE " + vyr::formatMilliseconds (ReverbEngine::predelaySeconds (s) * 1000.0f);
}

juce::String NebraScreen::statusLine() const
{
    const auto s = processor.readSettings();
    juce::StringArray items;
    if (s.sync)
        items.add (juce::String (juce::roundToInt (s.bpm)) + " BPM" + dot + "PRE " + divisionName ((float) s.preDiv));
    if (s.freeze)
        items.add ("FREEZE");
    if (s.reverbEq)
        items.add ("REVERB EQ");
    // Below half a percent, where the dry share would round to 0 %.
    if (s.dry < 0.005f)
        items.add ("100 % WET (SEND)");
    return items.joinIntoString (dot);
}

void NebraScreen::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& pc = vyr::productColoursOf (*this);
    const auto a = pc.a(), b = pc.b();
    const bool light = vyr::lightTheme;

    vyr::drawPanel (g, getLocalBounds().toFloat(), 12.0f);

    const auto s = processor.readSettings();
    const float size = juce::jlimit (0.0f, 1.0f, s.size);
    // The same floor as in fadeOf; it also keeps the envelope's divisions by decay and span away
    // from zero.
    const float decay = juce::jmax (s.decay, 0.2f);
    const float fade = fadeOf (decay);
    const float cx = 0.52f * w, cy = 0.5f * h;
    const float rx = (size * 0.22f + 0.18f) * w, ry = (size * 0.21f + 0.14f) * h;

    g.setColour (a.withAlpha (light ? 0.10f : 0.13f));
    for (int k = -8; k <= 8; ++k)
        g.drawLine (cx, cy, cx + (float) k * w / 9.0f, h + 10.0f, 1.0f);

    // From the outermost ring inwards. The power 1.7 crowds the rings towards the centre for
    // depth: halfway, 0.5 becomes about 0.31 of the radius.
    for (int n = 10; n >= 1; --n)
    {
        const float bb = (float) n / 10.0f;
        const float e = std::pow (bb, 1.7f);
        const float hx = e * rx + 10.0f, hy = e * ry + 6.0f;
        // The outer ring stays at 0.9 for any decay; the inner ones dim with a short one. The
        // innermost gets about 0.26 at 0.2 s and 0.57 at 20 s. Freeze lights all rings evenly.
        const float u = s.freeze ? 0.95f : std::exp (-(4.2f - 3.4f * fade) * (1.0f - bb)) * 0.65f + 0.25f;
        const float opacity = (bb * 0.55f + 0.45f) * u * (light ? 0.85f : 0.9f);
        g.setColour (a.interpolatedWith (b, 1.0f - bb).withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, opacity)));
        g.drawRoundedRectangle (cx - hx, cy - hy, 2.0f * hx, 2.0f * hy, bb * 14.0f + 4.0f, bb * 0.8f + 1.0f);
    }

    for (int i = 0; i < 80; ++i)
    {
        const float q = std::pow (hash ((float) i), 0.8f);
        // The offsets 101 and 211 keep the three seed ranges apart for 80 particles, so distance,
        // angle and size do not repeat each other's values.
        const float angle = hash ((float) (i + 101)) * juce::MathConstants<float>::twoPi;
        const float beta = hash ((float) (i + 211));
        const float radius = beta * 1.6f + 1.0f;
        const float x = std::cos (angle) * q * rx * 1.05f + cx, y = std::sin (angle) * q * ry * 1.05f + cy;
        // 0.18 keeps the cloud visible in silence; the largest particles reach full opacity at a
        // reverb level of about 0.27.
        const float opacity = juce::jlimit (0.0f, 1.0f, (beta * 0.6f + 0.4f) * reverbLevel * 3.0f + 0.18f);
        g.setColour (a.interpolatedWith (b, juce::jlimit (0.0f, 1.0f, q)).withMultipliedAlpha (opacity));
        g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
    }

    {
        // The radius runs from 16 to 42 px, and the gradient ends transparent at exactly that
        // radius, so the disc shows no edge.
        const float m = juce::jlimit (0.0f, 1.0f, inputLevel) * 26.0f + 16.0f;
        juce::ColourGradient core (juce::Colours::white.withAlpha ((juce::uint8) 242), cx, cy, b.withAlpha ((juce::uint8) 0), cx + m, cy, true);
        core.addColour (0.25, a.withAlpha ((juce::uint8) 191));
        g.setGradientFill (core);
        g.fillEllipse (cx - m, cy - m, 2.0f * m, 2.0f * m);
    }

    const float top = h - 102.0f;
    g.setColour ((light ? juce::Colours::white : juce::Colour (0xff070a12)).withAlpha ((juce::uint8) 209));
    g.fillRoundedRectangle (12.0f, top, 236.0f, 90.0f, 8.0f);
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (12.0f, top, 236.0f, 90.0f, 8.0f, 1.0f);

    {
        const float t = ReverbEngine::predelaySeconds (s);
        const float u = decay * 1.05f;
        // Pre-delay and decay share the 212 px: 0.1 s before a 2 s decay gives a span of 2.2 s and
        // a flat start of about 10 px.
        const float span = u + t;
        const float y0 = h - 22.0f;
        g.setColour (vyr::paletteColour (0).withAlpha ((juce::uint8) 64));
        g.fillRect (24.0f, y0, 212.0f, 1.0f);
        juce::Path envelope;
        envelope.startNewSubPath (24.0f, y0);
        envelope.lineTo (24.0f + 212.0f * t / span, y0);
        for (int j = 0; j <= 60; ++j)
        {
            const float tj = u * (float) j / 60.0f;
            // A drawing slope, not the engine's 60 dB per decay time: the curve ends at exp
            // (-2.73), about 3.5 px above the base line. Freeze holds it level.
            const float v = s.freeze ? 1.0f : std::exp (-2.6f * tj / decay);
            envelope.lineTo (24.0f + 212.0f * (tj + t) / span, y0 - 54.0f * v);
        }
        g.setGradientFill (juce::ColourGradient (a, 24.0f, 0.0f, b, 236.0f, 0.0f, false));
        g.strokePath (envelope, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto boxFont = vyr::kitFont (8.5f, 2);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, predelayText(), { 24.0f, h - 94.0f, 120.0f, 12.0f }, boxFont, 2.0f, juce::Justification::centredLeft);
    // Set after the pre-delay text is drawn, so only the right-hand text takes the freeze colour.
    if (s.freeze)
        g.setColour (mod_common::forLightTheme (b, 0.3f));
    vyr::drawTrackedText (g, s.freeze ? juce::String ("FREEZE") : "DECAY " + decayText (s.decay), { 116.0f, h - 94.0f, 120.0f, 12.0f },
                          boxFont, 2.0f, juce::Justification::centredRight);

    // The rings reach the corners at large sizes: the legend and the readouts stand on patches
    // of the panel.
    const auto legendFont = vyr::kitFont (10.0f, 2);
    // 16 px is the swatch plus its gap, matching the text's start at x = 32.
    const float legendWidth = 16.0f + vyr::trackedTextWidth ("EARLY + TAIL", legendFont, 2.4f);
    mod_common::drawTextBacking (g, { 16.0f, 14.0f, legendWidth, 18.0f }, legendWidth, juce::Justification::left);
    g.setGradientFill (juce::ColourGradient (a, 16.0f, 18.0f, b, 26.0f, 28.0f, false));
    g.fillRoundedRectangle (16.0f, 18.0f, 10.0f, 10.0f, 3.0f);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "EARLY + TAIL", { 32.0f, 16.0f, 200.0f, 14.0f }, legendFont, 2.4f, juce::Justification::centredLeft);

    // All three boxes end 20 px from the right edge; change an x offset and its width together.
    mod_common::drawScreenReadouts (g, {
        { spaceNames[juce::jlimit (0, 5, s.algo)], { w - 320.0f, 14.0f, 300.0f, 40.0f }, vyr::kitFont (34.0f, 2), 0.0f, vyr::paletteColour (0) },
        { "SIZE " + vyr::formatPercent (size * 100.0f) + dot + "WIDTH " + vyr::formatPercent (s.width * 100.0f),
          { w - 420.0f, 58.0f, 400.0f, 14.0f }, vyr::kitFont (10.0f, 2), 2.8f, vyr::paletteColour (1) },
        { statusLine(), { w - 420.0f, 78.0f, 400.0f, 14.0f }, vyr::kitFont (9.5f, 2), 2.4f,
          mod_common::forLightTheme (a, 0.42f).withAlpha ((juce::uint8) 230) },
    });
}
} // namespace mod_nebra
