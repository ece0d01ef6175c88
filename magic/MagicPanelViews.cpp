/*
 * Draws the panel and holds the layout, colour and wording rules the drawing uses. paint lays down
 * the background and the close cross, then hands over to the view of the current state; the views
 * share the title, button and orb helpers and read the panel's report, plan, bars and tick
 * counters. Most of the rules are static functions of their arguments, so they give the same
 * answer without a panel on screen. Apart from stageView, nothing here sets the state, plan or
 * message. Many coordinates are fixed for a panel 788 pixels wide, which is why the orb sits at x
 * = 394.
 */
#include "magic/MagicPanel.h"

#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "rack/ModuleCatalog.h"
#include "rack/RackProcessor.h"

#include <algorithm>
#include <cmath>

namespace magic
{
// The header's extern declaration gives this const array external linkage; without it a const at
// namespace scope would be private to this source file. rampIndex yields 0 to 4, so the array has
// to keep five entries.
const juce::uint32 orbRamp[5] = { cyan, 0xff7a8bff, violet, 0xffd65cf0, pink };
} // namespace magic

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;

// A plain char pointer is taken by juce::String as ASCII, so literals with multi-byte characters
// have to go through CharPointer_UTF8 to come out as the intended symbols.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
juce::String star() { return utf8 ("\xe2\x9c\xa6"); }
juce::String separator() { return utf8 ("  \xc2\xb7  "); }
juce::String placeholder() { return utf8 ("\xc2\xb7 \xc2\xb7 \xc2\xb7"); }

juce::Colour pal (int i) { return vyr::paletteColour (i); }
juce::Colour col (juce::uint32 c) { return juce::Colour (c); }
juce::Colour alpha (juce::uint32 c, float fraction) { return juce::Colour (c).withAlpha (vyr::alphaFromFraction (fraction)); }
// Asked anew at each use while painting, so a theme change shows with the next repaint and no
// colour has to be cached or refreshed.
bool light() { return vyr::lightTheme.load(); }

// Footnotes and axis labels: the switch-thumb grey reads on the dark panels only; on the light
// ones its darker shade, the secondary text colour.
juce::Colour faintText() { return light() ? pal (1) : pal (2); }

juce::Font font (float size, int weight) { return vyr::kitFont (size, weight); }

// Brings its own font, so callers set just the colour beforehand. plain, in contrast, draws with
// whatever font and colour the Graphics holds at that moment.
void tracked (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size, int weight,
              float tracking, juce::Justification j)
{
    vyr::drawTrackedText (g, text, area, font (size, weight), tracking, j.getFlags());
}

// The final true lets text that is too long end in an ellipsis instead of being cut off. Call
// setFont and setColour first.
void plain (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j)
{
    g.drawText (text, area, j, true);
}

juce::String twoDigits (int v) { return juce::String (v).paddedLeft ('0', 2); }

// Indexed by the same 0 to 4 as the style field and the offset added to StyleChip, so the order
// here decides which name a chip carries.
constexpr const char* styleNames[5] = { "RAP", "TRAP", "REGGAETON", "POP", "R&B" };
} // namespace

//============================================================================== shared drawing
juce::ColourGradient MagicPanel::magicGradient (float left, float right)
{
    // Both end points lie at y = 0, so the blend runs purely left to right and looks the same at
    // any height. Violet is pinned to the middle, because cyan blended straight into pink would
    // give a different centre.
    juce::ColourGradient gradient (col (magic::cyan), left, 0.0f, col (magic::pink), right, 0.0f, false);
    gradient.addColour (0.5, col (magic::violet));
    return gradient;
}

juce::ColourGradient MagicPanel::magicGradient (juce::Rectangle<float> r)
{
    return magicGradient (r.getX(), r.getRight());
}

void MagicPanel::drawGradientTitle (juce::Graphics& g, const juce::String& text, float x, float y, float size)
{
    const auto f = font (size, 2);

    // Glyph k moves right by k pixels; the kit draws the symbols the face lacks, so the text
    // is laid out one character at a time.
    juce::Path path;
    // pen holds the sum of the bare glyph widths; the extra k pixels of letter spacing are added
    // where the glyph is placed, not stored here, so they don't pile up twice.
    float pen = x;
    for (int k = 0; k < text.length(); ++k)
    {
        const auto c = juce::String::charToString (text[k]);
        path.addPath (vyr::glyphRunPath (f, y, c, pen + (float) k));
        // A kit symbol has no width in the font, so its advance is worked out from the size: at
        // size 18 it is 0.96 * 18 / 1.4, about 12.3 pixels.
        pen += vyr::isKitSymbol (text[k]) ? 0.96f * size / 1.4f : f.getStringWidthFloat (c);
    }

    // Empty text, or text that gives no outlines, has no bounds to stretch the gradient over.
    if (path.isEmpty())
        return;

    // The gradient spans the drawn ink and not a fixed width, so a short title runs through the
    // full cyan to pink just as a long one does.
    const auto bounds = path.getBounds();
    g.setGradientFill (magicGradient (bounds.getX(), bounds.getRight()));
    g.fillPath (path);
}

bool MagicPanel::isHovered (juce::Rectangle<int> r) const
{
    // The position is known even while another component covers the panel or the pointer is
    // elsewhere, so the rectangle test alone would not do; isMouseOver ties the highlight to this
    // panel really being under the pointer.
    return isMouseOver() && r.contains (getMouseXYRelative());
}

void MagicPanel::drawButton (juce::Graphics& g, Button button, const juce::String& text, bool primary, bool enabled)
{
    const auto ri = getButtonBounds (button);
    const auto r = ri.toFloat();
    // A disabled button doesn't react to the pointer, so its look can't suggest that a click would
    // work.
    const bool hovered = enabled && isHovered (ri);

    // A colour set after Graphics::setOpacity replaces it, so a disabled button is drawn into a
    // layer that is composited at 40 %.
    juce::Graphics::ScopedSaveState save (g);
    if (! enabled)
        g.beginTransparencyLayer (0.4f);

    if (primary)
    {
        // A glow three pixels larger on each side, painted first so that the gradient body covers
        // all but its rim. Hovering shows as a stronger glow, since the body itself stays the
        // same.
        g.setColour (alpha (magic::violet, hovered ? 0.55f : 0.35f));
        g.fillRoundedRectangle (r.getX() - 3.0f, r.getY() - 3.0f, std::max (r.getWidth() + 6.0f, 0.0f),
                                std::max (r.getHeight() + 6.0f, 0.0f), 12.0f);
        g.setGradientFill (magicGradient (r));
        g.fillRoundedRectangle (r, 10.0f);
        g.setColour (juce::Colour (0xffffffff));
    }
    else
    {
        g.setColour (pal (9));
        g.fillRoundedRectangle (r, 10.0f);
        g.setColour (hovered ? col (magic::violet) : pal (3).brighter (0.3f));
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                                std::max (r.getHeight() - 1.0f, 0.0f), 10.0f, 1.0f);
        // Both branches end by setting the text colour, which the label below relies on. A new
        // branch has to do the same, or the label takes the colour of the last shape drawn.
        g.setColour (col (light() ? 0xff3b4458 : 0xffc9d2e3));
    }

    // The label size follows the button's height: above 34 pixels it is 11.5, otherwise 9.5.
    tracked (g, text, r, r.getHeight() > 34.0f ? 11.5f : 9.5f, 2, 2.5f, juce::Justification::centred);
    if (! enabled)
        g.endTransparencyLayer();
}

// The strict comparison keeps bar 0 dark at progress 0. At 0.5 bars 0 to 47 are lit, as 48 / 96 is
// not below 0.5, and at 1.0 all are, the last one needing more than 95 / 96.
bool MagicPanel::isBarLit (int i, float progress) { return progress > (float) i / (float) numBars; }

// Splits the 96 bars into five nearly equal runs: bar 19 gives 0.99 and so step 0, bar 20 gives
// 1.04 and step 1, bar 95 gives 4.95 and step 4. The limit keeps an index outside the bar range
// inside orbRamp.
int MagicPanel::rampIndex (int i) { return juce::jlimit (0, 4, (int) ((float) i / (float) numBars * 5.0f)); }

// Neither end needs an arc: at 0 there is nothing to show, and at 1 the lit bars already tell that
// the run is full.
bool MagicPanel::drawsArc (float progress) { return progress > 0.0f && progress < 1.0f; }

// Four characters is the length of "100%", so a percentage keeps one size all the way up and
// doesn't shrink on its last step.
float MagicPanel::bigTextSize (const juce::String& text) { return text.length() <= 4 ? 36.0f : 26.0f; }

// Paints from back to front: wide glow, bars, ring, progress arc, inner glow, then the dark disc
// that carries the text. The order matters, because the disc hides the middle of the inner glow
// and leaves just its rim between radius 60 and 72.
void MagicPanel::drawOrb (juce::Graphics& g, juce::Point<float> c, float p, const juce::String& bigText,
                          const juce::String& label, bool live)
{
    const float cx = c.x, cy = c.y;

    g.setGradientFill (juce::ColourGradient (alpha (magic::violet, light() ? 0.16f : 0.24f), cx, cy,
                                             alpha (magic::violet, 0.0f), cx + 230.0f, cy, true));
    g.fillEllipse (cx - 230.0f, cy - 230.0f, 460.0f, 460.0f);

    const auto unlit = live ? pal (2).withAlpha ((juce::uint8) 204) : pal (3).brighter (0.2f);
    for (int i = 0; i < numBars; ++i)
    {
        // Bar 0 points straight up, and since y grows downwards the bars follow clockwise: bar 24
        // points right, bar 48 down.
        const float a = (float) i * twoPi / (float) numBars - pi / 2.0f;
        // A bar at level 0 still shows as a stub of 6 pixels beyond the radius of 112. A level of
        // 1 reaches 170, the radius paintListening uses to tell which texts the bars can touch.
        const float outer = 112.0f + 6.0f + 52.0f * bars[i];
        g.setColour (isBarLit (i, p) ? col (magic::orbRamp[rampIndex (i)]) : unlit);
        g.drawLine (cx + 112.0f * std::cos (a), cy + 112.0f * std::sin (a), cx + outer * std::cos (a), cy + outer * std::sin (a), 3.0f);
    }

    juce::Path ring;
    ring.addEllipse (cx - 92.0f, cy - 92.0f, 184.0f, 184.0f);
    g.setGradientFill (magicGradient (cx - 92.0f, cx + 92.0f));
    g.strokePath (ring, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (drawsArc (p))
    {
        juce::Path arc;
        // The framework measures arc angles clockwise from the top, so the arc starts where bar 0
        // stands and its end keeps level with the last lit bar, without the quarter turn the bars
        // need.
        arc.addCentredArc (cx, cy, 100.0f, 100.0f, 0.0f, 0.0f, p * twoPi, true);
        g.setColour (col (magic::pink).withAlpha ((juce::uint8) 230));
        g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setGradientFill (juce::ColourGradient (col (magic::pink).withAlpha ((juce::uint8) 140), cx, cy,
                                             alpha (magic::violet, 0.0f), cx + 72.0f, cy, true));
    g.fillEllipse (cx - 72.0f, cy - 72.0f, 144.0f, 144.0f);

    g.setColour (pal (6));
    g.fillEllipse (cx - 60.0f, cy - 60.0f, 120.0f, 120.0f);

    // The big text can be the kit's star, which the plain text of the framework cannot draw.
    g.setColour (pal (0));
    vyr::drawFittedLine (g, bigText, { cx - 60.0f, cy - 30.0f, 120.0f, 44.0f }, font (bigTextSize (bigText), 2),
                         juce::Justification::centred);

    g.setColour (col (magic::pink));
    tracked (g, label, { cx - 60.0f, cy + 14.0f, 120.0f, 14.0f }, 8.0f, 1, 3.0f, juce::Justification::centred);
}

// Turns the points into cubic curves that pass through each of them. The tangent at a point
// follows the line between its two neighbours, and a third of it, halved again for the span of two
// steps, gives the divisor 6.
juce::Path MagicPanel::makeSmoothPath (const std::vector<juce::Point<float>>& pts)
{
    juce::Path path;
    const int n = (int) pts.size();
    // One point makes no curve, so the result is an empty path. Callers that go on to append lines
    // to it have to check the count themselves.
    if (n < 2)
        return path;

    path.startNewSubPath (pts[0]);
    for (int i = 0; i < n - 1; ++i)
    {
        // At both ends a neighbour is lacking, so the end point stands in for it; the first and
        // last piece then bend less instead of reading outside the vector.
        const auto q = pts[(size_t) std::max (i - 1, 0)];
        const auto s = pts[(size_t) std::min (i + 2, n - 1)];
        const auto p0 = pts[(size_t) i], p1 = pts[(size_t) i + 1];
        path.cubicTo (p0 + (p1 - q) / 6.0f, p1 - (s - p0) / 6.0f, p1);
    }
    return path;
}

float MagicPanel::freqToX (float hz, juce::Rectangle<float> r)
{
    // Logarithmic axis from 80 Hz at the left edge to 80 * 200 = 16000 Hz at the right. In the
    // result panel, 740 pixels wide from x = 24, 1000 Hz lands at about 377. Frequencies outside
    // that span fall outside the rectangle, and hz must be above zero.
    return std::log (hz / 80.0f) / std::log (200.0f) * r.getWidth() + r.getX();
}

float MagicPanel::levelToY (float v, juce::Rectangle<float> r, float lo, float hi)
{
    // Leaves 22 pixels below lo for the axis labels and 44 above hi for the legend and the first
    // mark chips. With the result panel, from y = 52 to 242, lo is drawn at 220 and hi at 96. The
    // floor of 1 on the range avoids dividing by zero for a flat curve.
    return r.getY() + r.getHeight() - 22.0f - (v - lo) / std::max (hi - lo, 1.0f) * (r.getHeight() - 66.0f);
}

// Adds 3 dB per octave around 1 kHz for display: 2000 Hz is raised by 3 dB, 250 Hz lowered by 6.
// Both curves of the result view go through it, so the distance between them is unchanged.
float MagicPanel::tiltedLevel (float hz, float level) { return level + 3.0f * std::log2 (hz / 1000.0f); }

//============================================================================== frame and dispatch
void MagicPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> all (0.0f, 0.0f, w, h);

    g.setColour (pal (5));
    g.fillRoundedRectangle (all, 14.0f);

    g.setGradientFill (juce::ColourGradient (alpha (magic::violet, light() ? 0.10f : 0.16f), w / 2.0f, h / 2.0f - 40.0f,
                                             alpha (magic::violet, 0.0f), w / 2.0f + 420.0f, h / 2.0f, true));
    g.fillRoundedRectangle (all, 14.0f);
    g.setGradientFill (juce::ColourGradient (alpha (magic::cyan, light() ? 0.08f : 0.10f), w / 2.0f, h,
                                             alpha (magic::cyan, 0.0f), w / 2.0f + 500.0f, h - 200.0f, true));
    g.fillRoundedRectangle (all, 14.0f);

    g.setColour (pal (3));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 14.0f, 1.0f);

    const auto mouse = getMouseXYRelative();
    // The hover square of 26 by 26 pixels is centred on the cross, which itself measures 12. Both
    // hang on the right edge, so they move together when the width changes.
    const bool overCross = isMouseOver() && mouse.x >= w - 40 && mouse.x < w - 14 && mouse.y >= 12 && mouse.y < 38;
    g.setColour (overCross ? col (magic::pink) : pal (1));
    g.drawLine (w - 33.0f, 19.0f, w - 21.0f, 31.0f, 2.0f);
    g.drawLine (w - 21.0f, 19.0f, w - 33.0f, 31.0f, 2.0f);

    switch (state)
    {
        case ready: paintReady (g); break;
        case listening: paintListening (g); break;
        case analyzing:
            drawGradientTitle (g, star() + " MAGIC LISTEN", 24.0f, 36.0f, 18.0f);
            // Progress 1 lights all the bars and draws no arc. The dots step with the tick count:
            // ticks 0 to 7 show one, 8 to 15 two, 16 to 23 three, and 24 starts again with one.
            drawOrb (g, { 394.0f, 262.0f }, 1.0f, juce::String::repeatedString (".", (tickCount / 8) % 3 + 1), "ANALYZING", false);
            break;
        case result: paintResult (g); break;
    }
}

//============================================================================== READY
void MagicPanel::paintReady (juce::Graphics& g)
{
    const float w = (float) getWidth();
    drawGradientTitle (g, star() + " VOCAL MAGIC", 24.0f, 36.0f, 18.0f);
    drawOrb (g, { 394.0f, 196.0f }, 0.0f, star(), "READY", false);

    g.setColour (pal (0));
    tracked (g, "LET VYR-RACK LISTEN TO YOUR VOICE", { 0.0f, 366.0f, w, 24.0f }, 16.0f, 2, 2.0f, juce::Justification::centred);

    g.setColour (pal (1));
    g.setFont (font (12.0f, 0));
    plain (g, "Play the RAW vocal in your DAW (or sing), then press LISTEN.", { 0.0f, 394.0f, w, 18.0f }, juce::Justification::centred);
    plain (g, "MAGIC needs 15 seconds of voice and builds a chain made for it.", { 0.0f, 412.0f, w, 18.0f }, juce::Justification::centred);

    drawButton (g, Listen, star() + "  LISTEN", true, true);

    // A message takes the place of the footnote in the same spot, so the colour and the text below
    // must be picked by the same test.
    if (message.isNotEmpty())
        g.setColour (col (light() ? 0xffe0567a : 0xffff6b8b));
    else
        g.setColour (faintText());
    g.setFont (font (10.5f, 0));
    g.drawFittedText (message.isNotEmpty() ? message
                                           : juce::String ("MAGIC listens to the input of the rack, before the plugins. Your current chain is kept until you apply."),
                      60, 496, getWidth() - 120, 34, juce::Justification::centred, 2);
}

//============================================================================== LISTENING
bool MagicPanel::finishEnabled() const { return voicedSeconds() >= 5.0; }

// More than 45 quiet ticks at 33 ms each, so about a second and a half without signal before the
// label changes; short pauses between phrases leave it alone.
juce::String MagicPanel::listeningLabel() const { return quietTicks > 45 ? "NO SIGNAL" : "LISTENING"; }

juce::String MagicPanel::timeText (double captured)
{
    // Rounding comes before the split into minutes and seconds, so the two parts can't disagree:
    // 59.6 seconds becomes 60 and reads 01:00, not 00:60.
    const int m = juce::roundToInt (captured);
    return twoDigits (m / 60) + ":" + twoDigits (m % 60);
}

// Builds the rows from the live report, switching each on once there is enough to go by. A row
// that is off keeps an empty value, and paintListening puts the placeholder there instead.
std::array<MagicPanel::MeasureRow, 7> MagicPanel::measureRows (const magic::Report& r)
{
    const bool valid = r.valid;
    const double s = r.voicedSeconds;
    // The order is fixed, as the code below fills the rows by index. x is the centre of the text
    // and y the height it hangs from. Esses and loudness wait for 5 voiced seconds, dynamics for
    // 8, while KEY & RANGE stays off during listening.
    std::array<MeasureRow, 7> rows { {
        { "NOISE", {}, 118.0f, 120.0f, valid },
        { "MICROPHONE", {}, 670.0f, 120.0f, valid },
        { "MUD", {}, 100.0f, 252.0f, valid },
        { "ESSES", {}, 688.0f, 252.0f, s >= 5.0 },
        { "DYNAMICS", {}, 118.0f, 384.0f, s >= 8.0 },
        { "LOUDNESS", {}, 670.0f, 384.0f, s >= 5.0 },
        { "KEY & RANGE", {}, 394.0f, 410.0f, false },
    } };

    // The limits are exclusive: -58 dB itself still reads MEDIUM and -70 dB LOW. A floor of -62 dB
    // gives MEDIUM.
    if (rows[0].on)
        rows[0].value = juce::String (juce::roundToInt (r.noiseFloorDb)) + " dB" + separator()
                        + (r.noiseFloorDb > -58.0f ? "HIGH" : r.noiseFloorDb > -70.0f ? "MEDIUM" : "LOW");
    if (rows[1].on)
        rows[1].value = r.micTiltDb > 3.0f ? "BRIGHT" : r.micTiltDb < -4.0f ? "DARK" : "BALANCED";
    if (rows[2].on)
    {
        // The negative value carries the real minus sign, as every other MAGIC text does.
        auto number = juce::String (std::abs (r.mudDb), 1);
        // The number is formatted without its sign, so a small negative value such as -0.04
        // becomes "0.0" and is left without a minus.
        if (r.mudDb < 0.0f && number != "0.0")
            number = utf8 ("\xe2\x88\x92") + number;
        rows[2].value = (r.mudDb > 0.0f ? "+" : "") + number + " dB" + separator() + magic::hzText (r.mudHz);
    }
    if (rows[3].on)
        rows[3].value = juce::String (r.essDb > -6.0f ? "STRONG" : r.essDb > -14.0f ? "NORMAL" : "SOFT") + separator()
                        + magic::hzText (r.essHz);
    if (rows[4].on)
        rows[4].value = juce::String (juce::roundToInt (r.dynamicsDb)) + " dB" + separator() + (r.dynamicsDb > 10.0f ? "WIDE" : "STEADY");
    if (rows[5].on)
        rows[5].value = juce::String (juce::roundToInt (r.voiceLevelDb)) + " dBFS";
    return rows;
}

// Maps the first 30 seconds of the run onto 150 bars of 0.2 seconds. Later audio doesn't scroll
// the strip; it just stays full.
std::vector<MagicPanel::StripBar> MagicPanel::levelStrip (const magic::Analyzer& a, float w)
{
    std::vector<StripBar> out;
    out.reserve (150);
    const double c = a.getCapturedSeconds();
    // 36 pixels are left free at both sides, the same margins playheadX uses, so the playhead
    // stands over the bar of its time. A width of 788 gives steps of about 4.8 pixels.
    const float step = (w - 72.0f) / 150.0f;
    for (int i = 0; i < 150; ++i)
    {
        const double t = (double) i / 150.0 * 30.0;
        bool data = false;
        float level = -60.0f;
        if (c >= t)
        {
            // One level block covers 0.05 seconds, so a bar shows one block in four, not their
            // mean: the bar at t = 3.1 s reads block 62. The size check is needed even though the
            // time has been reached, as at 0 seconds there may be no block yet.
            const auto k = (size_t) (t / 0.05);
            if (k < a.blockLevels.size())
            {
                data = true;
                level = a.blockLevels[k];
            }
        }
        // Levels from -60 to -10 dB fill the height of 46 pixels: -35 dB gives half, 23. The lower
        // limit of 0.04 keeps silence and bars without data visible as a thin line of nearly 2
        // pixels.
        const float hb = juce::jlimit (0.04f, 1.0f, (level + 60.0f) / 50.0f) * 46.0f;
        // The first 50 bars are the first 10 seconds, drawn in cyan; the ones after them turn
        // violet.
        const auto colour = ! data ? pal (3) : i < 50 ? col (magic::cyan) : col (0xffb07bff);
        out.push_back ({ { 36.0f + (float) i * step, 485.0f - hb / 2.0f, std::max (step - 1.5f, 1.0f), hb }, colour, data });
    }
    return out;
}

float MagicPanel::playheadX (double captured, float w)
{
    // Stops at the right end after 30 seconds. The last pixel is taken off to centre the line,
    // which is 2 pixels wide: at 15 seconds and width 788 it starts at 393 and so straddles 394.
    return 36.0f + (w - 72.0f) * (float) std::min (captured / 30.0, 1.0) - 1.0f;
}

void MagicPanel::paintListening (juce::Graphics& g)
{
    const float w = (float) getWidth();
    drawGradientTitle (g, star() + " MAGIC LISTEN", 24.0f, 36.0f, 18.0f);

    g.setColour (pal (1));
    tracked (g, "PLAY OR SING THE RAW VOCAL" + separator() + "15-30 S", { 24.0f, 44.0f, 400.0f, 14.0f }, 8.5f, 1, 2.5f,
             juce::Justification::centredLeft);

    const double voiced = voicedSeconds();
    drawButton (g, Finish, "FINISH", false, finishEnabled());
    drawButton (g, Cancel, "CANCEL", false, true);

    // The ring is full at 15 voiced seconds, while FINISH is enabled from 5, when it shows a
    // third. Voiced time counts here, not captured time, so silence doesn't move it.
    const float p = juce::jlimit (0.0f, 1.0f, (float) (voiced / 15.0));
    drawOrb (g, { 394.0f, 252.0f }, p, vyr::formatWhole (p * 100.0f, "%"), listeningLabel(), true);

    for (const auto& row : measureRows (liveReport))
    {
        // KEY & RANGE stands under the ring's longest bars: a row the bars reach sits on a patch of the panel.
        const auto value = row.on ? row.value : placeholder();
        const float inkWidth = std::max (vyr::trackedTextWidth (row.label, font (8.5f, 1), 3.0f),
                                         vyr::trackedTextWidth (value, font (12.5f, 2), 0.8f));
        const juce::Rectangle<float> patch (row.x - inkWidth / 2.0f - 6.0f, row.y - 15.0f, inkWidth + 12.0f, 34.0f);
        const juce::Point<float> orbCentre (394.0f, 252.0f);
        // Measures from the orb's centre to the nearest point of the patch and compares it with
        // the reach of a full bar, 170. KEY & RANGE has its patch top at 395, 143 below the
        // centre, so it gets one. The test uses the full reach, not the current bars, so the patch
        // doesn't flicker with the level.
        if (patch.getConstrainedPoint (orbCentre).getDistanceFrom (orbCentre) < 112.0f + 6.0f + 52.0f)
        {
            g.setColour (pal (5).withAlpha ((juce::uint8) 230));
            g.fillRoundedRectangle (patch, 6.0f);
        }

        g.setColour (pal (1));
        tracked (g, row.label, { row.x - 90.0f, row.y - 14.0f, 180.0f, 12.0f }, 8.5f, 1, 3.0f, juce::Justification::centred);
        g.setColour (pal (row.on ? 0 : 2));
        tracked (g, value, { row.x - 110.0f, row.y + 2.0f, 220.0f, 18.0f }, 12.5f, 2, 0.8f,
                 juce::Justification::centred);
    }

    g.setColour (pal (6));
    g.fillRoundedRectangle (24.0f, 452.0f, w - 48.0f, 66.0f, 10.0f);
    g.setColour (pal (3));
    g.drawRoundedRectangle (24.5f, 452.5f, std::max (w - 49.0f, 0.0f), 65.0f, 10.0f, 1.0f);

    // Before a run there may be no analyzer; the strip's frame is then drawn empty.
    if (analyzer != nullptr)
    {
        for (const auto& bar : levelStrip (*analyzer, w))
        {
            g.setColour (bar.colour);
            g.fillRoundedRectangle (bar.area, 1.0f);
        }

        const double c = analyzer->getCapturedSeconds();
        g.setColour (col (magic::pink));
        g.fillRect (playheadX (c, w), 452.0f, 2.0f, 66.0f);

        g.setColour (col (magic::pink).withAlpha ((juce::uint8) 230));
        tracked (g, timeText (c), { w - 104.0f, 456.0f, 70.0f, 14.0f }, 9.0f, 2, 2.0f, juce::Justification::centredRight);
    }
}

//============================================================================== RESULT
float MagicPanel::cardWidth (int n, float W) { return n < 1 ? 0.0f : (W - (float) (n - 1) * 12.0f) / (float) n; }

// Cards share the row with gaps of 12 pixels. With six cards in a row of 740, each is (740 - 60) /
// 6, about 113 wide, and the second starts at 24 + 125 = 149.
juce::Rectangle<float> MagicPanel::cardBounds (int k, int n, float W)
{
    const float cw = cardWidth (n, W);
    return { 24.0f + (float) k * (cw + 12.0f), 256.0f, cw, 86.0f };
}

// At a row of 740 pixels six cards still get the larger title, while seven, at about 95 pixels
// each, drop to the smaller one.
float MagicPanel::cardTitleSize (float cw) { return cw < 100.0f ? 9.5f : 10.5f; }

// Shows the part of the name after its first hyphen, so "A-B-C" gives "B-C", followed by the
// edition if there is one. A name without a hyphen adds nothing to the title.
juce::String MagicPanel::cardTitle (const ModuleDescriptor& d)
{
    const juce::String name (d.displayName);
    auto title = name.containsChar ('-') ? name.fromFirstOccurrenceOf ("-", false, false) : juce::String();
    const juce::String edition (d.edition);
    if (edition.isNotEmpty())
        title << " " << edition;
    return title;
}

// Returns one rectangle per mark in the order given, which is what lets paintResult pair them by
// index. Placement is greedy, so the result reads best with marks sorted by frequency.
std::vector<juce::Rectangle<float>> MagicPanel::placeMarkChips (const std::vector<magic::EqMark>& marks, float W)
{
    const juce::Rectangle<float> panel (24.0f, 52.0f, W, 190.0f);
    const float right = W + 24.0f;
    const auto f = font (8.0f, 2);
    // The right ends of the last chip in the upper and lower row. They start far to the left so
    // that the first chip in either row meets no neighbour.
    float e0 = -1e9f, e1 = -1e9f;
    std::vector<juce::Rectangle<float>> out;
    for (const auto& m : marks)
    {
        const float cw = vyr::trackedTextWidth (m.label, f, 1.4f) + 16.0f;
        // Centred on the mark's frequency, then moved inwards so that it keeps 8 pixels from the
        // panel's edges.
        float x = freqToX (m.freqHz, panel) - cw / 2.0f;
        if (x < 32.0f)
            x = 32.0f;
        else
            x = std::min (right - cw - 8.0f, x);

        // The upper row is taken if 6 pixels of space remain. With chips 60 wide wanted at 100,
        // 130 and 150, the first ends at 160, so the second goes to the lower row at 130, and the
        // third too, pushed on to 196.
        if (x > e0 + 6.0f)
        {
            out.push_back ({ x, 78.0f, cw, 18.0f });
            e0 = x + cw;
        }
        else
        {
            const float x1 = std::max (e1 + 6.0f, x);
            out.push_back ({ x1, 102.0f, cw, 18.0f });
            e1 = x1 + cw;
        }
    }
    return out;
}

// The track runs from 590 to 714, so an amount of 0.7 puts the knob's centre at 676.8. The fill in
// paintResult uses the same two numbers and has to change with them.
float MagicPanel::amountKnobX (float a) { return 590.0f + a * 124.0f; }

// Sets the fields directly and asks for a repaint; no callback is fired and nothing is installed.
// The report, style and amount stay as they are, so a staged RESULT draws its raw curve from
// whatever report the panel holds.
void MagicPanel::stageView (State newState, magic::ChainPlan newPlan, juce::String newMessage, int newQuietTicks)
{
    state = newState;
    plan = std::move (newPlan);
    message = std::move (newMessage);
    quietTicks = newQuietTicks;
    repaint();
}

juce::String MagicPanel::amountText (float a) { return vyr::formatWhole (a * 100.0f, "%"); }

// With the rack bypassed the raw input is what is heard, so RAW gets the main text colour and
// magicLabelColour falls back to the secondary one.
juce::Colour MagicPanel::rawLabelColour (bool bypassed) { return pal (bypassed ? 0 : 1); }

juce::Colour MagicPanel::magicLabelColour (bool bypassed)
{
    return bypassed ? pal (1) : col (light() ? 0xff1a8fc0 : magic::cyan);
}

void MagicPanel::paintResult (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float W = w - 48.0f, R = W + 24.0f;
    const juce::Rectangle<float> panel (24.0f, 52.0f, W, 190.0f);

    drawGradientTitle (g, star() + " MAGIC RESULT", 24.0f, 36.0f, 18.0f);

    g.setColour (pal (1));
    tracked (g, plan.tags.joinIntoString (utf8 (" \xc2\xb7 ")), { 230.0f, 18.0f, w - 290.0f, 20.0f }, 8.5f, 1, 2.2f,
             juce::Justification::centredRight);

    // Curve panel.
    g.setColour (pal (6));
    g.fillRoundedRectangle (panel, 12.0f);
    g.setColour (pal (3));
    g.drawRoundedRectangle (24.5f, 52.5f, std::max (W - 1.0f, 0.0f), 189.0f, 12.0f, 1.0f);

    // Both curves feed one common range, so they are drawn to the same scale and can be compared
    // by eye. The extreme start values give way to the first band taken.
    float lo = 1e9f, hi = -1e9f;
    std::vector<int> bands;
    for (int i = 0; i < magic::numBands; ++i)
    {
        const float f = magic::bandHz (i);
        // freqToX would place these bands outside the panel, and their levels would stretch the
        // range for nothing. The points further down are made from the same list, so range and
        // curves cover the same bands.
        if (f < 80.0f || f > 16000.0f)
            continue;
        bands.push_back (i);
        for (const float v : { tiltedLevel (f, report.bandsDb[i]), tiltedLevel (f, plan.curve[i]) })
        {
            lo = std::min (lo, v);
            hi = std::max (hi, v);
        }
    }
    // Four dB of air at both ends, which also makes the range at least 8 dB when all the levels
    // are equal.
    lo -= 4.0f;
    hi += 4.0f;

    g.setColour (pal (3).withAlpha (vyr::alphaFromFraction (0.7f)));
    for (const float f : { 100.0f, 500.0f, 1000.0f, 5000.0f })
        g.fillRect (freqToX (f, panel), 53.0f, 1.0f, 188.0f);

    g.setColour (faintText());
    g.setFont (font (8.0f, 0));
    const std::pair<float, const char*> axis[] = { { 100.0f, "100" }, { 500.0f, "500" }, { 1000.0f, "1K" }, { 5000.0f, "5K" }, { 15000.0f, "16K" } };
    for (const auto& [f, text] : axis)
        plain (g, text, { freqToX (f, panel) + 4.0f, 226.0f, 40.0f, 12.0f }, juce::Justification::centredLeft);

    std::vector<juce::Point<float>> rawPts, magicPts;
    for (const int i : bands)
    {
        const float f = magic::bandHz (i);
        const float x = freqToX (f, panel);
        rawPts.push_back ({ x, levelToY (tiltedLevel (f, report.bandsDb[i]), panel, lo, hi) });
        magicPts.push_back ({ x, levelToY (tiltedLevel (f, plan.curve[i]), panel, lo, hi) });
    }

    {
        juce::Graphics::ScopedSaveState save (g);
        // The smooth curve can swing beyond its points and the strokes have width, so the drawing
        // is held to the panel. The surrounding scope ends the clip before the legend and chips.
        g.reduceClipRegion (24, 52, juce::roundToInt (W), 190);

        // front and back need points to exist, and makeSmoothPath gives an empty path below two.
        if (magicPts.size() >= 2)
        {
            auto area = makeSmoothPath (magicPts);
            // Closes the area along the panel's bottom edge at y = 242, where the violet has faded
            // to nothing.
            area.lineTo (magicPts.back().x, 242.0f);
            area.lineTo (magicPts.front().x, 242.0f);
            area.closeSubPath();
            g.setGradientFill (juce::ColourGradient (alpha (magic::violet, 0.28f), 0.0f, 52.0f, alpha (magic::violet, 0.0f), 0.0f, 242.0f, false));
            g.fillPath (area);
        }

        const auto rawPath = makeSmoothPath (rawPts);
        juce::Path dashed;
        const float dashes[] = { 4.0f, 4.0f };
        // The dashes come out as a finished outline, 4 pixels on and 4 off, so the result is
        // filled and not stroked again.
        juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, rawPath, dashes, 2);
        g.setColour (pal (1).withAlpha (vyr::alphaFromFraction (0.8f)));
        g.fillPath (dashed);

        g.setGradientFill (magicGradient (24.0f, R));
        g.strokePath (makeSmoothPath (magicPts), juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (pal (1));
    tracked (g, "- - RAW", { R - 170.0f, 60.0f, 70.0f, 14.0f }, 8.5f, 2, 2.0f, juce::Justification::centredLeft);
    g.setColour (light() ? col (magic::violet).darker (0.3f) : col (0xffc9b6ff));
    tracked (g, utf8 ("\xe2\x80\x94 MAGIC"), { R - 96.0f, 60.0f, 80.0f, 14.0f }, 8.5f, 2, 2.0f, juce::Justification::centredLeft);

    // EQ mark chips.
    const auto chips = placeMarkChips (plan.marks, W);
    for (size_t k = 0; k < chips.size(); ++k)
    {
        const auto& m = plan.marks[k];
        const auto r = chips[k];
        g.setColour (pal (9));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (col (m.colour).withAlpha (vyr::alphaFromFraction (0.65f)));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
        g.setColour (light() ? col (m.colour).interpolatedWith (juce::Colours::black, 0.35f) : col (m.colour));
        tracked (g, m.label, r, 8.0f, 2, 1.4f, juce::Justification::centred);
    }

    // Plan cards.
    const int n = (int) plan.items.size();
    for (int k = 0; k < n; ++k)
    {
        const auto& item = plan.items[(size_t) k];
        const auto card = cardBounds (k, n, W);
        const float x = card.getX(), cw = card.getWidth();

        // The arrow sits in the gap of 12 pixels after the card and is left out behind the last.
        // It is drawn before the lookup below, so an item whose type isn't found leaves an empty
        // slot but keeps the spacing and the arrow.
        if (k < n - 1)
        {
            g.setColour (pal (2));
            g.setFont (font (12.0f, 1));
            plain (g, ">", { x + cw, 256.0f, 12.0f, 86.0f }, juce::Justification::centred);
        }

        const auto* d = ModuleCatalog::findByType (item.type);
        if (d == nullptr)
            continue;

        g.setGradientFill (juce::ColourGradient (pal (4), 0.0f, 256.0f, pal (5), 0.0f, 342.0f, false));
        g.fillRoundedRectangle (card, 10.0f);
        g.setColour (pal (3).brighter (0.2f));
        g.drawRoundedRectangle (x + 0.5f, 256.5f, std::max (cw - 1.0f, 0.0f), 85.0f, 10.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient (col (d->colourA), x, 0.0f, col (d->colourB), x + cw, 0.0f, false));
        g.fillRoundedRectangle (x + 9.0f, 256.0f, cw - 18.0f, 2.0f, 1.0f);

        g.setColour (light() ? col (d->colourA).interpolatedWith (juce::Colours::black, 0.3f) : col (d->colourA));
        tracked (g, cardTitle (*d), { x + 9.0f, 264.0f, cw - 14.0f, 16.0f }, cardTitleSize (cw), 2, 0.6f, juce::Justification::centredLeft);

        const int ix = (int) x + 9, iw = (int) cw - 14;
        g.setColour (pal (0).withAlpha (vyr::alphaFromFraction (0.85f)));
        g.setFont (font (9.0f, 0));
        // Shrinks the text to no less than 80 % of its width to keep it on one line; the reason
        // below gets two lines under the same limit.
        g.drawFittedText (item.detail, ix, 282, iw, 14, juce::Justification::centredLeft, 1, 0.8f);
        g.setColour (pal (1));
        g.setFont (font (8.4f, 0));
        g.drawFittedText (item.reason, ix, 296, iw, 26, juce::Justification::topLeft, 2, 0.8f);
    }

    // STYLE.
    g.setColour (pal (1));
    tracked (g, "STYLE", { 24.0f, 358.0f, 70.0f, 32.0f }, 8.5f, 1, 3.0f, juce::Justification::centredLeft);
    for (int i = 0; i < 5; ++i)
    {
        // The enum names just the first chip, so the others are reached through the integer
        // overload, which takes the panel's width as well.
        const auto r = getButtonBounds (StyleChip + i, getWidth()).toFloat();
        const bool selected = i == style;
        const juce::Rectangle<float> outline (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                                              std::max (r.getHeight() - 1.0f, 0.0f));
        if (selected)
        {
            g.setColour (alpha (magic::violet, 0.18f));
            g.fillRoundedRectangle (r, 8.0f);
            g.setColour (col (magic::violet));
            g.drawRoundedRectangle (outline, 8.0f, 1.5f);
        }
        else
        {
            g.setColour (pal (3).brighter (0.3f));
            g.drawRoundedRectangle (outline, 8.0f, 1.0f);
        }
        g.setColour (pal (selected ? 0 : 1));
        tracked (g, styleNames[i], r, 9.0f, 2, 2.0f, juce::Justification::centred);
    }

    // AMOUNT.
    g.setColour (pal (1));
    tracked (g, "AMOUNT", { 520.0f, 358.0f, 66.0f, 32.0f }, 8.5f, 1, 3.0f, juce::Justification::centredLeft);
    g.setColour (pal (8));
    g.fillRoundedRectangle (590.0f, 363.0f, 124.0f, 6.0f, 3.0f);
    g.setGradientFill (magicGradient (590.0f, 714.0f));
    g.fillRoundedRectangle (590.0f, 363.0f, std::max (amount * 124.0f, 0.0f), 6.0f, 3.0f);
    const float kx = amountKnobX (amount);
    g.setColour (col (magic::violet).withAlpha ((juce::uint8) 128));
    g.fillEllipse (kx - 11.0f, 355.0f, 22.0f, 22.0f);
    g.setColour (juce::Colour (0xffffffff));
    g.fillEllipse (kx - 8.0f, 358.0f, 16.0f, 16.0f);
    g.setColour (pal (0));
    g.setFont (font (11.5f, 2));
    plain (g, amountText (amount), { 718.0f, 356.0f, 50.0f, 20.0f }, juce::Justification::centredRight);

    // RAW / MAGIC.
    const bool b = processor.getAudioPath().isRackBypassed();
    // The switch is drawn from the rack's own bypass state, read at this paint, and not from a
    // copy in the panel, so it also follows a bypass changed elsewhere once the panel repaints.
    const auto rawR = getButtonBounds (Raw).toFloat(), magicR = getButtonBounds (Magic).toFloat();
    const auto body = rawR.getUnion (magicR);
    g.setColour (pal (9));
    g.fillRoundedRectangle (body, 10.0f);
    g.setColour (pal (3).brighter (0.3f));
    g.drawRoundedRectangle (body.getX() + 0.5f, body.getY() + 0.5f, body.getWidth() - 1.0f, body.getHeight() - 1.0f, 10.0f, 1.0f);
    // Bypassed lights the RAW half, otherwise MAGIC. The inset of 3 pixels keeps the highlight
    // inside the common outline.
    const auto active = (b ? rawR : magicR);
    const juce::Rectangle<float> half (active.getX() + 3.0f, active.getY() + 3.0f, std::max (active.getWidth() - 6.0f, 0.0f),
                                       std::max (active.getHeight() - 6.0f, 0.0f));
    g.setColour ((b ? pal (1) : col (magic::cyan)).withAlpha (vyr::alphaFromFraction (0.16f)));
    g.fillRoundedRectangle (half, 8.0f);
    const auto play = utf8 ("\xe2\x96\xb6 ");
    g.setColour (rawLabelColour (b));
    tracked (g, play + "RAW", rawR, 9.5f, 2, 2.0f, juce::Justification::centred);
    g.setColour (magicLabelColour (b));
    tracked (g, play + "MAGIC", magicR, 9.5f, 2, 2.0f, juce::Justification::centred);

    drawButton (g, ListenAgain, "LISTEN AGAIN", false, true);
    drawButton (g, ApplyChain, star() + "  APPLY CHAIN", true, true);

    if (message.isNotEmpty())
    {
        g.setColour (pal (1));
        g.setFont (font (10.5f, 0));
        plain (g, message, { 24.0f, 470.0f, W, 24.0f }, juce::Justification::centred);
    }
}
