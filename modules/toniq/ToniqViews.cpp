/*
 * Draws the key finder's animated views and its glass controls. The helix, orbit and orb hold a
 * pointer to one ViewState that they do not own; they read it afresh in paint, so it must outlive
 * them, and their motion comes from its time and phase values. Pressing the orb or a glass button
 * goes out through onClick, while the source selector talks to its parameter through an
 * attachment. Most geometry is fixed in pixels around set centre lines, so changing a view's
 * height means changing these numbers too.
 */
#include "modules/toniq/ToniqViews.h"

#include "kit/IconButton.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "modules/toniq/KeyNaming.h"
#include "modules/toniq/ToniqDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mod_toniq
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

juce::Colour lightAmber()
{
    return juce::Colour (vyr::lightTheme ? 0xffc98a00u : amber);
}

juce::Font faceFont (int weight, float height)
{
    return vyr::kitFont (height, weight);
}

/** The orbit's wave at u = x / width for phase phi, within about +-29. */
float wave (float u, float phi)
{
    // The first product peaks at 14 + 10 = 24 and the ripple adds at most 5, which gives the 29.
    // Around the orbit's centre line at 50 the full wave therefore stays between about 21 and 79.
    return (14.0f * std::abs (std::sin (9.0f * u + 0.2f * phi)) + 10.0f) * std::sin (6.0f * pi * u + phi)
           + 5.0f * std::sin (31.0f * u + 1.7f * phi);
}

/** drawTrackedTextAt on a patch of the window's backdrop, for labels that lines or waves cross. */
float drawBackedTextAt (juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font, float tracking,
                        juce::Colour colour, bool centred)
{
    // The text is measured first, because a centred label's patch needs its left edge before
    // anything is drawn. y is the baseline, so the patch starts one ascent above it.
    float width = 0.0f;
    makeTrackedTextPath (text, font, tracking, 0.0f, 0.0f, &width);
    const float left = centred ? x - width / 2.0f : x;
    g.setColour (juce::Colour (vyr::lightTheme ? 0xfff4f1fbu : 0xff05030cu).withAlpha ((juce::uint8) 224));
    g.fillRoundedRectangle (left - 5.0f, y - font.getAscent() - 2.0f, width + 10.0f, font.getHeight() + 4.0f, 4.0f);
    return drawTrackedTextAt (g, text, x, y, font, tracking, colour, centred);
}
} // namespace

//==============================================================================
HelixView::HelixView (const ViewState* viewState) : state (viewState)
{
    setInterceptsMouseClicks (false, false);
}

HelixView::~HelixView()
{
    rings = {};
}

void HelixView::resized()
{
    // paint checks the cached rings against theme and pixel scale but not against size, so a new
    // size has to drop them here.
    rings = {};
}

// Position on the helix for star number t; fractions lie on the strand between stars. One step is
// a quarter turn and 29 pixels upwards, with t = 5.5 at height 222. At phase 0, star 0 lies at x =
// centre + 150, y = 381.5, and star 11 at the centre x, y = 17.5.
juce::Point<float> HelixView::pointAt (double t) const
{
    const double a = t * juce::MathConstants<double>::halfPi + state->phase;
    const double cx = getWidth() / 2.0;
    return { (float) (cx + 150.0 * std::cos (a)), (float) (222.0 - 29.0 * (t - 5.5) + 45.0 * std::sin (a)) };
}

// The sine of the same angle as in pointAt, from -1 at the back to 1 at the front. Both must use
// the same angle, or the drawing order would no longer match the positions.
float HelixView::depthAt (double t) const
{
    return (float) std::sin (t * juce::MathConstants<double>::halfPi + state->phase);
}

// A flash at the moment of locking: the radius starts at 147, is 99.5 after 0.3 s and rests at 52
// from 0.6 s on.
float HelixView::centreGlowRadius (double lockAge)
{
    return 52.0f + 95.0f * juce::jmax (0.0f, 1.0f - (float) lockAge / 0.6f);
}

void HelixView::paint (juce::Graphics& g)
{
    const auto& s = *state;
    const bool locked = s.locked;
    const int key = s.snapshot.key;
    // Without a lock a fixed offset is used, so the note names keep their places on the stars
    // until a key is locked.
    const int offset = locked ? helixOffset (key) : 11;
    const auto lookup = brandGradient (0.0f, 0.0f, 1.0f, 0.0f);
    const float w = (float) getWidth(), h = (float) getHeight(), cx = w / 2.0f;
    const bool light = vyr::lightTheme;

    // Rings: gradients and dashes, cached at the device's pixel scale.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! rings.isValid() || ringsLight != light || ringsScale != scale)
    {
        ringsLight = light;
        ringsScale = scale;
        // Sized in device pixels to stay sharp on scaled displays, while the transform below lets
        // the drawing use component coordinates. At least one pixel each way keeps the image valid
        // when the view has no size.
        rings = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (w * scale)),
                             juce::jmax (1, juce::roundToInt (h * scale)), true);
        juce::Graphics r (rings);
        r.addTransform (juce::AffineTransform::scale (scale));
        for (int i = 0; i < 3; ++i)
        {
            // Radii grow to 150, 196.5 and 243, and the rings also become rounder outwards, with
            // height ratios of 0.36, 0.415 and 0.47.
            const float rx = 150.0f * (1.0f + 0.31f * (float) i), ry = rx * (0.36f + 0.055f * (float) i);
            juce::Path ellipse;
            ellipse.addEllipse (cx - rx, 222.0f - ry, 2.0f * rx, 2.0f * ry);
            r.setGradientFill (brandGradient (cx - rx, 222.0f, cx + rx, 222.0f));
            r.setOpacity (0.3f - 0.08f * (float) i);
            juce::Path stroke;
            if (i == 1)
            {
                const float dashes[] { 3.0f, 6.0f };
                juce::PathStrokeType (1.0f).createDashedStroke (stroke, ellipse, dashes, 2);
                r.fillPath (stroke);
            }
            else
            {
                r.strokePath (ellipse, juce::PathStrokeType (1.0f));
            }
        }
    }
    g.drawImage (rings, getLocalBounds().toFloat());

    // Strand, drawn back to front.
    struct Segment
    {
        double t;
        float depth;
    };
    std::array<Segment, 160> segments;
    int count = 0;
    // Steps of 0.08 from -0.4 to 11.4 give 148 segments, which fit in the 160 slots; the count
    // test keeps a finer step from writing past the array.
    for (double t = -0.4; t <= 11.4 && count < (int) segments.size(); t += 0.08)
        segments[(size_t) count++] = { t, (depthAt (t) + depthAt (t + 0.08)) / 2.0f };
    // Far segments come first, so that nearer ones cover them where the strand crosses itself.
    std::sort (segments.begin(), segments.begin() + count, [] (const Segment& a, const Segment& b) { return a.depth < b.depth; });
    for (int n = 0; n < count; ++n)
    {
        const auto& seg = segments[(size_t) n];
        // Runs from 0.25 at the back to 0.85 at the front.
        const float alpha = 0.25f + 0.3f * (seg.depth + 1.0f);
        const juce::Line<float> line (pointAt (seg.t), pointAt (seg.t + 0.08));
        // Stars 3 to 9 are the seven that the locked view joins up, so this stretch takes the
        // brand gradient from end to end: t = 6 reads its middle, 0.5.
        if (locked && seg.t >= 3.0 && seg.t <= 9.0)
        {
            g.setColour (lookup.getColourAtPosition ((seg.t - 3.0) / 6.0).withAlpha (alpha));
            g.drawLine (line, 3.2f);
        }
        else
        {
            g.setColour (juce::Colour (light ? 0xff9a90c8u : 0xff5b5288u).withAlpha (0.6f * alpha));
            g.drawLine (line, 1.6f);
        }
    }

    // Mean position of stars 3 to 9. It is worked out again in each paint, so the glow, spokes and
    // label follow the turning helix.
    juce::Point<float> centre;
    for (int i = 3; i <= 9; ++i)
        centre += pointAt (i);
    centre /= 7.0f;

    if (! locked)
    {
        if (s.listening)
        {
            drawGlow (g, centre.x, centre.y, 40.0f, juce::Colour (cyan), 0.25f + 0.2f * (float) std::sin (9.0 * s.time));
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            g.fillEllipse (centre.x - 3.0f, centre.y - 3.0f, 6.0f, 6.0f);
        }
    }
    else
    {
        // Five overlapping triangles over stars 3 to 9; the last one starts at 7 and uses 8 and 9.
        for (int i = 3; i <= 7; ++i)
        {
            const auto a = pointAt (i), b = pointAt (i + 1), c = pointAt (i + 2);
            juce::Path triangle;
            triangle.addTriangle (a, b, c);
            // Setting a gradient replaces the whole fill, opacity included, so setOpacity has to
            // come after it.
            g.setGradientFill (brandGradient (a.x, a.y, c.x, c.y));
            g.setOpacity (0.06f);
            g.fillPath (triangle);
            g.setOpacity (0.35f);
            g.strokePath (triangle, juce::PathStrokeType (0.8f));
            g.setOpacity (1.0f);
        }

        drawGlow (g, centre.x, centre.y, centreGlowRadius (s.lockAge), lightAmber(), 0.85f + 0.1f * (float) std::sin (4.0 * s.time));
        drawGlow (g, centre.x, centre.y, 30.0f, juce::Colour (pink), 0.35f);

        const int root = key % 12;
        for (int i = 3; i <= 9; ++i)
        {
            // The spoke to the root is found by pitch class, not by star number, as the offset
            // decides which star carries the root.
            const bool isRoot = fifthsOf (i, offset) == root;
            g.setColour (juce::Colour (light ? 0xff3a2f70u : 0xffffffffu).withAlpha (isRoot ? 0.7f : 0.18f));
            g.drawLine ({ centre, pointAt (i) }, isRoot ? 1.6f : 0.8f);
        }
        g.setColour (juce::Colours::white);
        g.fillEllipse (centre.x - 6.0f, centre.y - 6.0f, 12.0f, 12.0f);
        drawBackedTextAt (g, "KEY CENTER", centre.x, centre.y + 32.0f, vyr::kitFont (8.5f, 1), 3.0f,
                           toniqText().withAlpha (191.0f / 255.0f), true);
    }

    // Stars, back to front.
    std::array<int, 12> order {};
    for (int i = 0; i < 12; ++i)
        order[(size_t) i] = i;
    // Depth changes with the phase, so the order is sorted anew in each paint; near stars and
    // their labels then cover far ones.
    std::sort (order.begin(), order.end(), [this] (int a, int b) { return depthAt (a) < depthAt (b); });
    std::array<int, 7> scale7 {};
    // Filled only under a lock, since the key may be negative before that.
    if (locked)
        scale7 = scaleNotes (key);
    const int root = locked ? key % 12 : -1;

    for (int i : order)
    {
        const auto p = pointAt (i);
        const float z = depthAt (i);
        const int pc = fifthsOf (i, offset);
        // Size factor for perspective: 0.75 at the back, 0.925 halfway and 1.1 at the front.
        const float b = 0.75f + 0.175f * (z + 1.0f);
        // Under a lock the notes of the scale are lit. Before that, a star lights when its chroma,
        // scaled by the twinkle, passes 0.55: a twinkle of 1 needs chroma above 0.55, a twinkle of
        // 0 above about 0.73. Notes near the threshold therefore flicker.
        const bool lit = locked ? std::find (scale7.begin(), scale7.end(), pc) != scale7.end()
                                : s.listening && (0.75f + 0.25f * twinkle (pc, s.time)) * s.snapshot.chroma[pc] > 0.55f;
        const bool tonic = locked && pc == root;

        float r;
        if (tonic)
        {
            r = 13.0f * b;
            drawGlow (g, p.x, p.y, 2.6f * r, lightAmber(), 0.65f);
            g.setColour (juce::Colours::white);
            g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
        }
        else if (lit)
        {
            r = 8.5f * b;
            drawGlow (g, p.x, p.y, 2.6f * r, juce::Colour (locked ? pink : cyan), 0.45f);
            g.setColour (lookup.getColourAtPosition (i / 11.0));
            g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
        }
        else
        {
            r = 4.5f * b;
            g.setColour (juce::Colour (light ? 0xffb3abd6u : 0xff3d3566u));
            g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
        }
        if (lit || tonic)
        {
            g.setColour (juce::Colours::white.withAlpha (178.0f / 255.0f));
            g.drawEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r, 1.0f);
        }

        const auto name = noteName (pc, locked ? key : -1);
        const auto font = tonic ? faceFont (2, 19.0f) : lit ? faceFont (2, 14.0f) : faceFont (1, 10.0f);
        g.setColour (tonic ? lightAmber() : lit ? toniqText() : toniqMuted().withAlpha (178.0f / 255.0f));
        const float labelWidth = vyr::glyphRunWidth (font, name);
        const float gap = tonic ? 22.0f : 14.0f;
        // Labels point away from the axis. On the left side the text's width is taken off as well,
        // so its right edge keeps the gap: a star at 200 with gap 14 and width 10 puts the text at
        // 176.
        const float left = p.x >= cx ? p.x + gap : p.x - gap - labelWidth;
        vyr::drawTrackedText (g, name, { left, p.y - 12.0f, labelWidth + 2.0f, 24.0f }, font, 0.0f,
                              juce::Justification::centredLeft);
    }
}

//==============================================================================
OrbitView::OrbitView (const ViewState* viewState) : state (viewState)
{
    setInterceptsMouseClicks (false, false);
}

// Seconds that the full width stands for. Up to about 26 s analysed it stays at 30, then grows
// with the song: 100 s gives 115, so the head rests at about 87 % and some dashed future remains
// to its right.
double OrbitView::scaleSeconds (double analysedSeconds)
{
    return juce::jmax (1.15 * analysedSeconds, 30.0);
}

juce::String OrbitView::timeText (float seconds)
{
    // Rounds down and treats negative times as zero: 75.9 gives "1:15".
    const int whole = juce::jmax (0, (int) std::floor (seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

float OrbitView::markerX (int index, float startSeconds, double scale, float width)
{
    // The first marker is moved 14 pixels to the right and no marker lies closer than that to the
    // left edge. With scale 60 and width 400, a second section starting at 30 s sits at 200, and a
    // first one at 0 s sits at 14.
    const float x = (float) juce::jlimit (0.0, 1.0, startSeconds / scale) * width + (index == 0 ? 14.0f : 0.0f);
    return juce::jmax (14.0f, x);
}

void OrbitView::paint (juce::Graphics& g)
{
    const auto& s = *state;
    const auto& snap = s.snapshot;
    const float w = (float) getWidth();
    const double T = snap.analysedSeconds;
    const double S = scaleSeconds (T);
    const float p = (float) juce::jlimit (0.0, 1.0, T / S);
    const float xp = p * w;
    // Bounds the snapshot's count before it is used as an index; at 0 the gradient stays plain
    // violet and a status text is shown below.
    const int sections = juce::jlimit (0, 48, snap.sectionCount);
    const bool light = vyr::lightTheme;
    const auto position = [S] (float seconds) { return (float) juce::jlimit (0.0, 1.0, seconds / S); };

    drawTrackedTextAt (g, juce::String (juce::CharPointer_UTF8 ("SONG ORBIT  \xc2\xb7  LA TONALIDAD A LO LARGO DE TU CANCI\xc3\x93N")),
                       0.0f, 9.0f, vyr::kitFont (8.5f, 1), 3.0f, toniqMuted(), false);

    juce::ColourGradient timeline (juce::Colour (violet), 0.0f, 50.0f, juce::Colour (violet), w, 50.0f, false);
    if (sections > 0)
    {
        timeline = juce::ColourGradient (keyColour (snap.sections[0].key), 0.0f, 50.0f,
                                         keyColour (snap.sections[sections - 1].key), w, 50.0f, false);
        for (int i = 0; i < sections; ++i)
        {
            const auto colour = keyColour (snap.sections[i].key);
            const float start = position (snap.sections[i].startSeconds);
            const float end = i + 1 < sections ? position (snap.sections[i + 1].startSeconds) : 1.0f;
            // Two stops per section, set 0.02 inside its ends, so neighbouring colours blend in a
            // narrow band around the change. A section from 0.2 to 0.5 gets its pure colour at
            // 0.22 and a mix with 35 % violet at 0.48.
            timeline.addColour (juce::jlimit (0.0f, 1.0f, start + 0.02f), colour);
            timeline.addColour (juce::jlimit (0.0f, 1.0f, end - 0.02f), colour.interpolatedWith (juce::Colour (violet), 0.35f));
        }
    }

    {
        juce::Path future, dashed;
        future.startNewSubPath (xp, 50.0f);
        future.lineTo (w, 50.0f);
        const float dashes[] { 2.0f, 6.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, future, dashes, 2);
        g.setColour (toniqMuted().withAlpha (89.0f / 255.0f));
        g.fillPath (dashed);
    }

    if (T > 0.05)
    {
        juce::Graphics::ScopedSaveState save (g);
        // Cuts the wide strokes off at the head, so their rounded ends do not spill into the
        // future part.
        g.reduceClipRegion (0, 0, (int) xp + 1, getHeight());
        const float amplitude[] { 1.0f, 0.75f, 0.5f }, opacity[] { 0.55f, 0.45f, 0.75f }, core[] { 9.0f, 5.0f, 2.0f };
        for (int k = 0; k < 3; ++k)
        {
            const float phi = 1.3f * (float) k + 1.2f * (float) s.time;
            juce::Path path;
            // Goes one step beyond the head, because points fall on multiples of 6: with the head
            // at 100 the path ends at 102 and the clip trims it. Ending at the head itself would
            // leave a gap of up to 6 pixels.
            const float last = juce::jmin (xp + 6.0f, w);
            for (float x = 0.0f; x <= last; x += 6.0f)
            {
                const juce::Point<float> point (x, 50.0f + amplitude[k] * wave (x / w, phi));
                if (x == 0.0f)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }
            // Three strokes of the same path build the glow: a wide faint one, the core and a thin
            // bright line. For the first strand the widths are 21.6, 9 and 1.
            g.setGradientFill (timeline);
            g.setOpacity (0.22f * opacity[k]);
            g.strokePath (path, juce::PathStrokeType (2.4f * core[k], juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setOpacity (0.35f * opacity[k]);
            g.strokePath (path, juce::PathStrokeType (core[k], juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setOpacity (k == 2 ? 0.95f : 0.55f);
            g.strokePath (path, juce::PathStrokeType (k == 2 ? 1.6f : 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
        g.setOpacity (1.0f);

        // The fixed seed gives the same 70 stars in each paint; only their brightness moves with
        // time.
        juce::Random random (11);
        for (int j = 0; j < 70; ++j)
        {
            // All three numbers are drawn before the skip below. Skipping first would shift the
            // sequence for later stars, and they would jump as the head advances.
            const float r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat();
            const float x = w * r1, y = 50.0f + 52.0f * (r2 - 0.5f), radius = 0.3f + 1.3f * r3;
            if (x > xp)
                continue;
            const float alpha = 0.7f * (0.3f + 0.7f * std::abs (std::sin (3.0f * (float) s.time + (float) j)));
            g.setColour (juce::Colour (light ? 0xff6d5bd0u : 0xffffffffu).withAlpha (alpha));
            g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
        }
    }

    for (int i = 0; i < sections; ++i)
    {
        const auto& section = snap.sections[i];
        const auto colour = keyColour (section.key);
        const float x = markerX (i, section.startSeconds, S, w);
        drawGlow (g, x, 50.0f, 16.0f, colour, 0.55f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (x - 4.5f, 45.5f, 9.0f, 9.0f);
        g.setColour (colour);
        g.drawEllipse (x - 4.5f, 45.5f, 9.0f, 9.0f, 1.5f);
        drawBackedTextAt (g, timeText (section.startSeconds), x + 12.0f, 36.0f, faceFont (1, 8.5f), 2.0f, toniqMuted(), false);
        // Guards noteName against a key outside 0 to 23. Key 21 is split into pitch class 9 and
        // MINOR.
        const auto keyText = section.key < 0 || section.key > 23
                                 ? juce::String ("-")
                                 : noteName (section.key % 12, section.key) + (section.key > 11 ? " MINOR" : " MAJOR");
        drawTrackedTextAt (g, keyText, x + 12.0f, 78.0f, faceFont (2, 11.0f), 1.0f, toniqText(), false);
    }

    if (sections == 0)
    {
        const auto status = ! s.listening ? juce::String ("PAUSADO")
                            : T < 0.3     ? juce::String (juce::CharPointer_UTF8 ("DALE PLAY A TU CANCI\xc3\x93N\xe2\x80\xa6"))
                                          : juce::String (juce::CharPointer_UTF8 ("TRAZANDO LA \xc3\x93RBITA\xe2\x80\xa6"));
        drawTrackedTextAt (g, status, w / 2.0f, 80.0f, vyr::kitFont (9.0f, 1), 3.0f, toniqMuted(), true);
    }

    if (T > 0.05)
    {
        // The phase offset 2.6 = 2 x 1.3 and the factor 0.5 are those of the third strand above,
        // so the head rides on that line. Change them together.
        const float phi = 1.2f * (float) s.time + 2.6f;
        const float yh = 50.0f + 0.5f * wave (xp / w, phi);
        juce::Path tail;
        // A wedge that narrows to a point 120 pixels behind the head; its gradient ends fully
        // transparent at the same point.
        tail.addTriangle (xp, yh - 2.5f, xp - 120.0f, yh, xp, yh + 2.5f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (230.0f / 255.0f), xp, yh,
                                                 juce::Colour (0x00ff4fd8u), xp - 120.0f, yh, false));
        g.fillPath (tail);
        drawGlow (g, xp, yh, 18.0f, lightAmber(), 0.95f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (xp - 3.5f, yh - 3.5f, 7.0f, 7.0f);
    }
}

//==============================================================================
OrbButton::OrbButton (const ViewState* viewState) : state (viewState)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void OrbButton::mouseUp (const juce::MouseEvent& e)
{
    // Acts on release, so a press can still be called off by dragging away. onClick may be unset.
    if (vyr::releasedInside (e.position, getWidth(), getHeight()) && onClick)
        onClick();
}

juce::String OrbButton::word (const ViewState& s)
{
    // Paused wins over locked: a key still held while listening is off shows PAUSED.
    return ! s.listening ? "PAUSED" : s.locked ? "LOCKED" : "LISTEN";
}

juce::String OrbButton::line (const ViewState& s)
{
    return s.listening ? juce::String (s.snapshot.analysedSeconds, 1) + " s" : juce::String ("clic = seguir");
}

void OrbButton::paint (juce::Graphics& g)
{
    const auto& s = *state;
    // Half the width serves as the centre on both axes, so the component has to be square.
    const float a = (float) getWidth() / 2.0f;
    const bool ripple = s.listening && ! s.locked;

    if (ripple)
    {
        // Fraction of the current ripple, 1.3 ripples a second. At time 1.0 it is 0.3, which gives
        // radius 57 and opacity 0.7; the ring fades out fully as it reaches 78.
        const float q = (float) (1.3 * s.time - std::floor (1.3 * s.time));
        const float radius = 48.0f + 30.0f * q;
        g.setColour (juce::Colour (cyan).withAlpha (1.0f - q));
        g.drawEllipse (a - radius, a - radius, 2.0f * radius, 2.0f * radius, 2.0f);
    }
    drawGlow (g, a, a, 91.2f, juce::Colour (violet), s.listening ? 0.85f : 0.35f);

    // While searching, the radius breathes by 5 % around 48, from 45.6 to 50.4; otherwise it
    // stands still.
    const float c = 48.0f * (ripple ? 1.0f + 0.05f * (float) std::sin (10.0 * s.time) : 1.0f);
    if (s.listening)
    {
        juce::ColourGradient body (juce::Colours::white, a - 0.3f * c, a - 0.4f * c, juce::Colour (pink), a + 0.8f * c, a + 0.9f * c, true);
        body.addColour (0.18, juce::Colour (cyan));
        body.addColour (0.55, juce::Colour (violet));
        g.setGradientFill (body);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9b3d6u), a - 0.3f * c, a - 0.4f * c,
                                                 juce::Colour (0xff5a5378u), a + c, a + c, true));
    }
    g.fillEllipse (a - c, a - c, 2.0f * c, 2.0f * c);

    drawTrackedTextAt (g, word (s), a, a + 2.0f, vyr::kitFont (11.0f, 2), 3.0f, juce::Colours::white, true);
    drawTrackedTextAt (g, line (s), a, a + 17.0f, vyr::kitFont (8.0f, 0), 2.0f, juce::Colours::white.withAlpha (217.0f / 255.0f), true);
}

//==============================================================================
GlassButton::GlassButton (juce::String caption, int buttonKind) : text (std::move (caption)), kind (buttonKind)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void GlassButton::mouseUp (const juce::MouseEvent& e)
{
    if (vyr::releasedInside (e.position, getWidth(), getHeight()) && onClick)
        onClick();
}

void GlassButton::paint (juce::Graphics& g)
{
    // Leaves one pixel free on each side for the outline, and never goes negative on a tiny
    // component.
    const float d = (float) juce::jmax (getWidth() - 2, 0), b = (float) juce::jmax (getHeight() - 2, 0);
    const bool hovered = isMouseOver();
    const juce::Rectangle<float> body (1.0f, 1.0f, d, b);
    const auto font = vyr::kitFont (10.5f, 2);

    // Kind 1 is the filled, glowing button; other kinds get the glass chip, with an outline while
    // the mouse is over it.
    if (kind == 1)
    {
        drawGlow (g, d / 2.0f + 1.0f, b / 2.0f + 1.0f, 0.62f * d, juce::Colour (pink), hovered ? 0.55f : 0.35f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (violet), 1.0f, 0.0f, juce::Colour (pink), d + 1.0f, 0.0f, false));
        g.fillRoundedRectangle (body, b / 2.0f);
        drawTrackedTextAt (g, text, d / 2.0f + 1.0f, b / 2.0f + 5.0f, font, 2.5f, juce::Colours::white, true);
    }
    else
    {
        drawChip (g, body);
        if (hovered)
        {
            g.setColour (juce::Colour (0x993ff0ffu));
            g.drawRoundedRectangle (body, b / 2.0f, 1.0f);
        }
        drawTrackedTextAt (g, text, d / 2.0f + 1.0f, b / 2.0f + 5.0f, font, 2.5f, toniqText(), true);
    }
}

//==============================================================================
GlassSource::GlassSource (juce::AudioProcessorValueTreeState& parameters)
    : parameter (parameters.getParameter ("source"))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    if (parameter != nullptr)
    {
        // The callback gets the plain index, not the normalised value, and is the one place here
        // that sets the selection, so clicks, presets and host automation all show the same way.
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float value)
        {
            selected = juce::jlimit (0, 2, juce::roundToInt (value));
            repaint();
        });
        // The attachment reports changes from now on, so the current value has to be asked for
        // once, or the selector could show the wrong entry at first.
        attachment->sendInitialUpdate();
    }
}

void GlassSource::mouseUp (const juce::MouseEvent& e)
{
    const float third = (float) getWidth() / 3.0f;
    // Width 240 gives thirds of 80, so x = 170 selects 2. The clamp sends a release beyond either
    // end to the nearest entry, and a zero width selects 0 without dividing by it.
    const int index = third > 0.0f ? juce::jlimit (0, 2, (int) (e.position.x / third)) : 0;
    // One complete gesture, so the host records the click as a single edit; the highlight moves
    // when the attachment calls back.
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture ((float) index);
}

void GlassSource::paint (juce::Graphics& g)
{
    const float c = (float) juce::jmax (getWidth() - 2, 0), d = (float) juce::jmax (getHeight() - 2, 0);
    drawChip (g, { 1.0f, 1.0f, c, d });
    // The three cells share the chip less 3 pixels at each end: a width of 242 gives cells of 78
    // starting at 4, 82 and 160.
    const float e = juce::jmax (c - 6.0f, 0.0f) / 3.0f, f = juce::jmax (d - 6.0f, 0.0f);
    const char* labels[] { "AUTO", "BEAT", "VOZ" };
    for (int i = 0; i < 3; ++i)
    {
        const float x = 4.0f + (float) i * e;
        if (i == selected)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (cyan), x, 0.0f, juce::Colour (violet), x + e, 0.0f, false));
            g.fillRoundedRectangle ({ x, 4.0f, e, f }, f / 2.0f);
        }
        drawTrackedTextAt (g, labels[i], x + e / 2.0f, f / 2.0f + 7.5f, vyr::kitFont (9.5f, i == selected ? 2 : 1), 2.5f,
                           i == selected ? juce::Colours::white : toniqMuted(), true);
    }
}
} // namespace mod_toniq
