/*
 * Paints the kit's cards, recessed panels and rotary knobs straight into a graphics context,
 * keeping no state of its own. Colours come from the palette, the light or dark flag and, for
 * knobs, the product colours passed in. A knob is built from back to front, so the order of its
 * numbered steps decides what covers what. Its radii are fractions of one outer radius, and a
 * disabled knob is faded by multiplying every alpha by the same gate.
 */
#include "kit/Painters.h"
#include "kit/Theme.h"

namespace vyr
{
namespace
{
    juce::Point<float> onRay (float cx, float cy, float angle, float radius)
    {
        // Angle 0 points straight up and grows clockwise; the cosine is subtracted because y runs
        // downwards. From (50, 50) with radius 10, angle 0 gives (50, 40) and a quarter turn gives
        // (60, 50).
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float thickness)
    {
        // Stroked as a path because that allows rounded ends.
        juce::Path p;
        p.startNewSubPath (from);
        p.lineTo (to);
        g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
    }

    juce::Colour argb (juce::uint32 c, float gate) { return withAlphaTimes (juce::Colour (c), gate); }
} // namespace

void drawCard (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    const bool light = lightTheme;
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (juce::Colours::black.withAlpha (alphaFromFraction (light ? 0.06f : 0.28f)));
    // The shadow sticks out 2 px left and right and 8 px below, since it is both moved down by 4
    // and made 4 taller.
    g.fillRoundedRectangle (x - 2.0f, y + 4.0f, w + 4.0f, h + 4.0f, corner + 2.0f);

    g.setGradientFill (juce::ColourGradient::vertical (paletteColour (4), y, paletteColour (5), y + h));
    g.fillRoundedRectangle (r, corner);

    g.setColour (paletteColour (3));
    // The half-pixel inset centres the 1 px line on a pixel row, keeping it sharp and inside r.
    // The clamps cover rectangles smaller than 1 px.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), corner, 1.0f);

    g.setColour (light ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
    g.drawLine (x + corner, y + 1.0f, x + w - corner, y + 1.0f, 1.0f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.setColour (paletteColour (6));
    g.fillRoundedRectangle (r, corner);

    if (! lightTheme)
    {
        const auto centre = r.getCentre();
        // The radius runs from the centre to a corner, so the darkening peaks in the corners. On a
        // 200 x 100 panel the middle of the top edge is 50 of 111.8 px out and gets about 45 % of
        // it.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, centre,
                                                 juce::Colours::black.withAlpha ((juce::uint8) 140),
                                                 r.getTopLeft(), true));
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (paletteColour (3));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                            juce::jmax (r.getHeight() - 1.0f, 0.0f), corner, 1.0f);
}

bool knob::isTickLit (float p, float v, bool bipolar)
{
    // The 0.0001 slack keeps a tick lit when rounding puts the value a hair short of it.
    if (! bipolar)
        return v + 0.0001f >= p;

    // Bipolar ticks light from the centre towards the value: v = 0.3 lights 0.3 to 0.5, and v =
    // 0.7 lights 0.5 to 0.7. Exactly 0.5 falls to the last test and lights just the centre tick.
    if (v < 0.5f)
        return p <= 0.5f && v - 0.0001f <= p;

    return p >= 0.5f && v + 0.0001f >= p;
}

void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float position, bool bipolar,
               bool hovered, bool enabled, const ProductColours& colours)
{
    const float d = juce::jmin (bounds.getWidth(), bounds.getHeight());

    // Below this size R would shrink under 2 px, so nothing is drawn.
    if (d < 10.0f)
        return;

    const bool light = lightTheme;
    const float gate = enabled ? 1.0f : 0.45f;
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    // A 100 px knob gets R = 47, the basis for the radii that follow.
    const float R = d / 2.0f - 3.0f;
    const float v = position;
    const auto A = colours.a(), B = colours.b();
    const auto& P = palette();

    // 1. Ticks.
    const int N = knob::tickIntervals (d);
    const float S = knob::tickThickness (d);

    // The inclusive bound gives N + 1 ticks, one at each end of the sweep. Every fifth starts
    // further in and so looks longer.
    for (int i = 0; i <= N; ++i)
    {
        const float p = (float) i / (float) N;
        const float angle = knob::angleOf (p);
        const auto from = onRay (cx, cy, angle, (i % 5 == 0 ? 0.86f : 0.9f) * R);
        const auto to = onRay (cx, cy, angle, 0.98f * R);

        if (knob::isTickLit (p, v, bipolar))
        {
            const auto k = A.interpolatedWith (B, juce::jlimit (0.0f, 1.0f, p));
            g.setColour (k.withAlpha (0.28f * gate));
            // The wide, faint stroke is the glow and has to go under the sharp one.
            strokeLine (g, from, to, 3.0f * S);
            g.setColour (k.withAlpha (gate));
            strokeLine (g, from, to, S);
        }
        else
        {
            g.setColour (argb (P[11], gate));
            strokeLine (g, from, to, S);
        }
    }

    // 2. Track.
    const float Ra = 0.78f * R;
    // A 100 px knob gets a 4 px track; under 75 px the minimum of 3 applies.
    const float T = juce::jmax (0.04f * d, 3.0f);
    const juce::PathStrokeType trackStroke (T, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    {
        juce::Path track;
        // The limits are 135 degrees to either side of the top, which leaves a 90 degree gap at
        // the bottom.
        track.addCentredArc (cx, cy, Ra, Ra, 0.0f, -2.3561945f, 2.3561945f, true);
        g.setColour (argb (P[12], gate));
        g.strokePath (track, trackStroke);
    }

    // 3. Value arc.
    const float valueAngle = knob::angleOf (v);
    // The arc grows from the top for bipolar knobs and from the left end of the track otherwise.
    const float E = bipolar ? 0.0f : -2.3561945f;

    if (std::abs (valueAngle - E) > 0.005f)
    {
        juce::Path arc;
        // A bipolar value left of centre has an angle below E, so the two are sorted to keep the
        // arc running clockwise.
        arc.addCentredArc (cx, cy, Ra, Ra, 0.0f, juce::jmin (valueAngle, E), juce::jmax (valueAngle, E), true);

        const auto gradient = [&] (float alpha)
        {
            // The track's ends lie 0.7071 Ra (the sine of 135 degrees) to each side of the centre,
            // so the blend spans exactly that width and the bulging sides keep the pure end
            // colours.
            return juce::ColourGradient (withAlphaTimes (A, alpha), cx - 0.7071f * Ra, cy,
                                         withAlphaTimes (B, alpha), cx + 0.7071f * Ra, cy, false);
        };

        g.setGradientFill (gradient (0.3f * gate));
        g.strokePath (arc, juce::PathStrokeType (2.6f * T, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setGradientFill (gradient (gate));
        g.strokePath (arc, trackStroke);
    }

    // 4. Body shadow.
    const float Cb = 0.64f * R;
    {
        const juce::Point<float> centre (cx, cy + 0.03f * d);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((light ? 0.2f : 0.7f) * gate), centre,
                                                 juce::Colours::transparentBlack, centre.translated (1.25f * Cb, 0.0f), true));
        // The ellipse's radius of 1.25 Cb equals the gradient's, so the shadow has faded out fully
        // at its edge.
        g.fillEllipse (juce::Rectangle<float> (2.5f * Cb, 2.5f * Cb).withCentre (centre));
    }

    // 5. Body.
    {
        const juce::Point<float> centre (cx - 0.24f * Cb, cy - 0.4f * Cb);
        // The light spot sits up and to the left, and the gradient's radius is about 2.55 Cb. The
        // far edge of the body is some 1.47 Cb away, so it reaches about 58 % of the ramp, just
        // past the middle stop.
        juce::ColourGradient body (argb (light ? 0xffffffff : 0xff3a4558, gate), centre,
                                   argb (light ? 0xffcfd5e2 : 0xff05070b, gate), centre.translated (1.8f * Cb, 1.8f * Cb), true);
        body.addColour (0.5, argb (light ? 0xfff1f3f8 : 0xff1a2130, gate));
        g.setGradientFill (body);
        g.fillEllipse (cx - Cb, cy - Cb, 2.0f * Cb, 2.0f * Cb);
    }

    // 6. Body rim.
    {
        // Hovering lifts the rim from 0.45 to 0.72 in the dark theme and from 0.35 to 0.56 in the
        // light one, before the gate.
        const float alpha = juce::jmin (1.0f, (light ? 0.35f : 0.45f) * (hovered ? 1.6f : 1.0f) * gate);
        g.setColour (A.withAlpha (alpha));
        g.drawEllipse (cx - Cb, cy - Cb, 2.0f * Cb, 2.0f * Cb, 1.5f);
    }

    // 7. Cap.
    {
        const float cr = 0.52f * R;
        g.setGradientFill (juce::ColourGradient::vertical (argb (light ? 0xffffffff : 0xff262f42, gate), cy - cr,
                                                           argb (light ? 0xffe6eaf2 : 0xff090c13, gate), cy + cr));
        g.fillEllipse (cx - cr, cy - cr, 2.0f * cr, 2.0f * cr);
        g.setColour (juce::Colours::white.withAlpha ((light ? 230.0f : 18.0f) / 255.0f * gate));
        g.drawEllipse (cx - cr, cy - cr, 2.0f * cr, 2.0f * cr, 1.0f);
    }

    // 8. Gleam.
    g.setColour (juce::Colours::white.withAlpha ((light ? 230.0f : 15.0f) / 255.0f * gate));
    g.fillEllipse (cx - 0.3f * R, cy - 0.41f * R, 0.6f * R, 0.16f * R);

    // 9. Pointer.
    g.setColour (argb (light ? 0xff1a2133 : 0xffffffff, gate));
    // The pointer's outer end at 0.5 R stays just within the cap's 0.52 R, apart from its rounded
    // tip.
    strokeLine (g, onRay (cx, cy, valueAngle, 0.2f * R), onRay (cx, cy, valueAngle, 0.5f * R),
                juce::jmax (0.045f * d, 3.0f));

    // 10. End dot on the track.
    {
        // Drawn even when the value arc was skipped, so the position stays visible at the arc's
        // starting point.
        const auto dot = onRay (cx, cy, valueAngle, Ra);
        const float r = juce::jmax (0.026f * d, 2.5f);
        g.setColour (B.withAlpha (0.45f * gate));
        g.fillEllipse (juce::Rectangle<float> (4.2f * r, 4.2f * r).withCentre (dot));
        g.setColour (juce::Colours::white.withAlpha (gate));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (dot));
        g.setColour (B.withAlpha (gate));
        g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (dot), 1.5f);
    }
}
} // namespace vyr
