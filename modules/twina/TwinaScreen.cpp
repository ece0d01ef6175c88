/*
 * Draws the original voice and up to six clones as bubbles over a left-centre-right axis, and
 * turns clicks on them into mute and solo changes. Each paint takes the settings from the
 * processor, places the bubbles and rebuilds the list of hit targets; the mouse handlers search
 * that list, so a click is matched against the last drawn layout. Mutes live in the processor's
 * parameters and not here: a click writes them and asks for a repaint, which reads them back.
 */
#include "modules/twina/TwinaScreen.h"

#include "kit/Painters.h"
#include "kit/PresetManager.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/common/EffectViews.h"
#include "modules/twina/TwinaProcessor.h"

#include <cmath>

namespace mod_twina
{
namespace
{
    // Both values are in pixels: the height of a row's bubble centres below the top edge, and the
    // bubble radius without its glow.
    struct Row
    {
        float y, radius;
    };
    // Clones 1-2, 3-4 and 5-6 stand in three rows, the later ones higher and smaller.
    constexpr Row cloneRows[3] = { { 160.0f, 28.0f }, { 106.0f, 21.0f }, { 62.0f, 17.0f } };

    // In MONO every clone sits on the centre, so the map only has to keep them apart: each row's
    // pair stands just outside the original, its name and readout clear of the neighbouring
    // rows' bubbles and of the "ORIGINAL (MUTED)" label.
    constexpr float monoOffsets[3] = { 215.0f, 145.0f, 84.0f };

    // Strokes in whatever colour or gradient the caller has set on the graphics context. The bold
    // form has two full cycles and a taller swing, the plain one a single cycle.
    void drawVoiceWave (juce::Graphics& g, float cx, float cy, float r, bool bold)
    {
        const float a = (bold ? 0.42f : 0.34f) * r;
        const float k = bold ? 2.0f : 1.0f;
        juce::Path wave;
        for (int j = 0; j <= 40; ++j)
        {
            const float m = (float) j / 40.0f;
            // The wave is 1.15 r wide and starts 0.575 r left of the centre, so it stays inside
            // the ring.
            const float px = cx - 0.575f * r + 1.15f * r * m;
            // The half-sine factor is zero at both ends, so the wave starts and finishes on the
            // centre line. The swing is subtracted because y grows downward, which makes the first
            // hump point up.
            const float py = cy - std::sin (juce::MathConstants<float>::pi * m) * a * std::sin (juce::MathConstants<float>::twoPi * m * k);
            if (j == 0)
                wave.startNewSubPath (px, py);
            else
                wave.lineTo (px, py);
        }
        g.strokePath (wave, juce::PathStrokeType (bold ? 2.6f : 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The arms reach 0.45 r along both axes, about 0.64 r from the centre, so the cross stays
    // inside the ring. It leaves the context in the dimmed colour.
    void drawMuteCross (juce::Graphics& g, juce::Colour colour, float cx, float cy, float r)
    {
        g.setColour (colour.withMultipliedAlpha (0.8f));
        g.drawLine (cx - 0.45f * r, cy - 0.45f * r, cx + 0.45f * r, cy + 0.45f * r, 2.2f);
        g.drawLine (cx - 0.45f * r, cy + 0.45f * r, cx + 0.45f * r, cy - 0.45f * r, 2.2f);
    }

    // Clone indices count from 0 but the parameter ids from 1: clone 0 has "mute1".
    juce::String cloneMuteId (int clone)
    {
        return "mute" + juce::String (clone + 1);
    }
} // namespace

TwinaScreen::TwinaScreen (TwinaProcessor& owner) : processor (owner) {}

TwinaScreen::~TwinaScreen() = default;

juce::String TwinaScreen::cloneValues (float cents, float delayMs)
{
    // Rounding comes before the choice of sign, so -0.3 cents reads "0c" and not a signed zero.
    const int c = juce::roundToInt (cents);
    const juce::String sign = c > 0 ? juce::String ("+") : (c < 0 ? vyr::minusSign() : juce::String());
    return sign + juce::String (std::abs (c)) + "c " + mod_common::middleDot() + " " + juce::String (juce::roundToInt (delayMs)) + "ms";
}

// Gives an empty string when no tag applies, which paint uses to skip the line. The dry limit of
// 0.005 is the one below which paint shows the original as muted, so the two have to change
// together.
juce::String TwinaScreen::tagLine() const
{
    const auto s = processor.readSettings();
    juce::StringArray tags;
    if (s.keepCenter && s.mode == 1)
        tags.add ("MONO SAFE");
    if (s.octave)
        tags.add ("+ OCTAVE " + vyr::minusSign() + "12");
    if (s.dry < 0.005f)
        tags.add ("100 % WET (SEND)");
    return tags.joinIntoString (" " + mod_common::middleDot() + " ");
}

// Targets are tested in the order paint added them, clones by index and then the original, so
// where circles overlap the lowest clone index wins. Before the first paint the list is empty and
// the answer is -1.
int TwinaScreen::voiceAt (juce::Point<float> position) const
{
    for (const auto& target : hitTargets)
        if (position.getDistanceFrom ({ target.x, target.y }) <= target.radius + 6.0f)
            return target.id;
    return -1;
}

void TwinaScreen::mouseMove (const juce::MouseEvent& e)
{
    // The same test as in mouseUp, so the hand cursor appears just where a click would act.
    setMouseCursor (voiceAt (e.position) >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TwinaScreen::toggleMute (const juce::String& parameterId)
{
    // An id without a parameter is ignored. The normalised value of a switch is 0 or 1, so 0.5
    // separates off from on.
    if (auto* parameter = processor.parameters.getParameter (parameterId))
        vyr::setParameterPlainValue (*parameter, parameter->getValue() > 0.5f ? 0.0f : 1.0f);
}

void TwinaScreen::mouseUp (const juce::MouseEvent& e)
{
    const int id = voiceAt (e.position);
    if (id < 0)
        return;

    // This test comes before the modifier keys are looked at, so a right click on the original
    // toggles it too; solo exists for clones alone. It also keeps 100 from being used as an index
    // into the mute array.
    if (id == originalId)
    {
        toggleMute ("muteorig");
    }
    else if (e.mods.isPopupMenu() || e.mods.isAltDown())
    {
        const auto s = processor.readSettings();
        // The clamp keeps the loops within the six clones, as in paint. Clones beyond the current
        // voice count keep their mute state.
        const int n = juce::jlimit (0, 6, s.voices);
        // True when this clone is heard and the other active ones are all muted, which means that
        // it is already soloed and the click should undo that.
        bool soloed = ! s.mute[(size_t) id];
        for (int i = 0; i < n; ++i)
            if (i != id && ! s.mute[(size_t) i])
                soloed = false;
        // Writes 1 to mute and 0 to unmute. With four voices, a right click on index 1 gives the
        // mutes 1, 0, 1, 1; a second one finds it soloed and gives 0, 0, 0, 0. The mutes from
        // before the solo are not restored.
        for (int i = 0; i < n; ++i)
            if (auto* parameter = processor.parameters.getParameter (cloneMuteId (i)))
                vyr::setParameterPlainValue (*parameter, soloed || i == id ? 0.0f : 1.0f);
    }
    else
    {
        toggleMute (cloneMuteId (id));
    }
    repaint();
}

// Drawing order matters, as later shapes cover earlier ones: axis and spread bar, connectors and
// stems, clone bubbles, the original, and finally the texts.
void TwinaScreen::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The axis starts 78 px in from either side, hence the 156; the ticks, the pan positions and
    // the tint all count on that margin.
    const float cx = W / 2.0f, axisY = H - 46.0f, axisWidth = W - 156.0f;
    const auto& pc = vyr::productColoursOf (*this);
    const bool light = vyr::lightTheme;
    const auto s = processor.readSettings();
    const bool stereoMode = s.mode == 1;
    const int n = juce::jlimit (0, 6, s.voices);

    vyr::drawPanel (g, getLocalBounds().toFloat(), 12.0f);

    // Zero in MONO, since a spread setting has no effect on the picture there.
    const float spreadShown = stereoMode ? juce::jlimit (0.0f, 1.0f, s.spread) : 0.0f;

    // Axis.
    g.setColour (vyr::paletteColour (1).withMultipliedAlpha (0.7f));
    g.fillRect (78.0f, axisY, axisWidth, 1.5f);
    const float tickXs[] = { 78.0f, cx, W - 78.0f };
    const char* axisLabels[] = { "L", "C", "R" };
    for (int i = 0; i < 3; ++i)
    {
        g.fillRect (tickXs[i], axisY - 8.0f, 1.5f, 16.0f);
        vyr::drawTrackedText (g, axisLabels[i], { tickXs[i] - 20.0f, axisY + 12.0f, 40.0f, 14.0f }, vyr::kitFont (11.0f, 2), 0.0f,
                              juce::Justification::centred);
    }

    // Has to be emptied on each paint, or bubbles from earlier layouts would still catch clicks.
    hitTargets.clear();
    struct Clone
    {
        float x, y, r;
        bool muted;
        juce::Colour tint;
    };
    std::array<Clone, 6> clones {};
    // The original's radius breathes from 40 to 46 px with the input level.
    const float r0 = 40.0f + 6.0f * juce::jlimit (0.0f, 1.0f, inputLevel);
    for (int i = 0; i < n; ++i)
    {
        auto& c = clones[(size_t) i];
        // In stereo, a base pan of 0.5 at spread 0.8 stands 0.4 of a half axis right of centre,
        // 120 px on a 600 px axis. In MONO even indices go left and odd ones right, and i / 2
        // picks the row: index 3 stands 145 px to the right.
        c.x = stereoMode ? cx + spreadShown * DoublerEngine::basePan[i] * axisWidth / 2.0f
                         : cx + (i % 2 == 0 ? -1.0f : 1.0f) * monoOffsets[i / 2];
        c.y = cloneRows[i / 2].y;
        c.r = cloneRows[i / 2].radius;
        c.muted = s.mute[(size_t) i];
        // The blend follows the position along the axis, 0 at its left end and 1 at its right. The
        // clamp matters in MONO, where the fixed offsets can pass the ends of a narrow view.
        c.tint = pc.a().interpolatedWith (pc.b(), juce::jlimit (0.0f, 1.0f, (c.x - 78.0f) / axisWidth));
    }

    if (n > 0)
    {
        // The bar shows where the clones sound: in MONO that is the centre, wherever the bubbles stand.
        float minX = cx, maxX = cx;
        // In MONO the loop does not run and both ends stay at the centre. Starting from cx also
        // means that the stereo bar always includes the centre.
        for (int i = 0; stereoMode && i < n; ++i)
        {
            minX = juce::jmin (minX, clones[(size_t) i].x);
            maxX = juce::jmax (maxX, clones[(size_t) i].x);
        }
        // With no width to show, the gradient's end is held 1 px from its start so that its two
        // points never coincide, and the bar below still gets 4 px.
        g.setGradientFill (juce::ColourGradient (pc.a(), minX, 0.0f, pc.b(), juce::jmax (maxX, minX + 1.0f), 0.0f, false));
        g.fillRoundedRectangle (minX, axisY - 3.0f, juce::jmax (maxX - minX, 4.0f), 6.0f, 3.0f);
    }

    for (int i = 0; i < n; ++i)
    {
        const auto& c = clones[(size_t) i];
        juce::Path connector;
        // Leaves the original on the side facing the clone; a clone exactly at the centre counts
        // as right.
        connector.startNewSubPath (c.x < cx ? cx - 0.9f * r0 : cx + 0.9f * r0, 104.0f);
        // The control point lies 46 px above the higher of the clone and the original's centre
        // line, so the curve arches over: y 66 for a clone at 160, y 16 for one at 62. It ends on
        // top of the clone's ring.
        connector.quadraticTo ((c.x + cx) / 2.0f, juce::jmin (c.y, 112.0f) - 46.0f, c.x, c.y - c.r);
        const float dashes[] = { 3.0f, 4.0f };
        juce::Path dashed;
        // The dashes, 3 px on and 4 px off, come back as an outline, so the path is filled and not
        // stroked.
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, connector, dashes, 2);
        g.setColour (c.tint.withAlpha (c.muted ? 0.15f : 0.55f));
        g.fillPath (dashed);

        // A stem marks a clone's pan on the axis; in MONO the bubble's place is not a pan.
        if (stereoMode)
        {
            g.setColour (vyr::paletteColour (1).withMultipliedAlpha (0.35f));
            // Starts 22 px below the ring to clear the readout, which ends 19 px below it. In a
            // low view the height stops at zero instead of going negative.
            g.fillRect (c.x - 0.5f, c.y + c.r + 22.0f, 1.0f, juce::jmax (axisY - (c.y + c.r + 22.0f), 0.0f));
        }
    }

    for (int i = 0; i < n; ++i)
    {
        const auto& c = clones[(size_t) i];
        hitTargets.push_back ({ c.x, c.y, c.r, i });
        const auto ring = c.muted ? vyr::paletteColour (2) : c.tint;
        if (! c.muted)
        {
            // The glow's opacity runs from 0.12 to 0.37 and is at its strongest from a wet peak of
            // one third.
            g.setColour (c.tint.withAlpha (0.12f + 0.25f * juce::jlimit (0.0f, 1.0f, 3.0f * wetLevel)));
            g.fillEllipse (c.x - c.r - 8.0f, c.y - c.r - 8.0f, 2.0f * c.r + 16.0f, 2.0f * c.r + 16.0f);
        }
        g.setColour (light ? juce::Colours::white : juce::Colour (0xff0a0d16));
        g.fillEllipse (c.x - c.r, c.y - c.r, 2.0f * c.r, 2.0f * c.r);
        g.setColour (ring);
        g.drawEllipse (c.x - c.r, c.y - c.r, 2.0f * c.r, 2.0f * c.r, 2.4f);
        if (c.muted)
        {
            drawMuteCross (g, vyr::paletteColour (1), c.x, c.y, c.r);
        }
        else
        {
            g.setColour (c.tint);
            drawVoiceWave (g, c.x, c.y, c.r, false);
        }
    }

    // The original.
    hitTargets.push_back ({ cx, 112.0f, r0, originalId });
    // With practically no dry level the original is not heard, so it is drawn as muted even when
    // its mute switch is off.
    const bool off = s.muteOriginal || s.dry < 0.005f;
    const auto ink = off ? vyr::paletteColour (1) : (light ? juce::Colour (0xff141a26) : juce::Colours::white);
    if (! off)
    {
        // The radial gradient reaches full transparency 26 px outside the ring, just where the
        // ellipse ends, so the glow has no visible edge.
        g.setGradientFill (juce::ColourGradient (pc.b().withAlpha (0.35f), cx, 112.0f, pc.b().withAlpha (0.0f), cx + r0 + 26.0f, 112.0f, true));
        g.fillEllipse (cx - r0 - 26.0f, 112.0f - r0 - 26.0f, 2.0f * (r0 + 26.0f), 2.0f * (r0 + 26.0f));
    }
    g.setColour (light ? juce::Colours::white : juce::Colour (0xff05070c));
    g.fillEllipse (cx - r0, 112.0f - r0, 2.0f * r0, 2.0f * r0);
    g.setColour (ink);
    g.drawEllipse (cx - r0, 112.0f - r0, 2.0f * r0, 2.0f * r0, 3.0f);
    if (off)
        drawMuteCross (g, ink, cx, 112.0f, r0);
    else
        drawVoiceWave (g, cx, 112.0f, r0, true);
    // Set again because drawMuteCross leaves its dimmed colour behind.
    g.setColour (ink);
    vyr::drawTrackedText (g, off ? "ORIGINAL (MUTED)" : "ORIGINAL", { cx - 100.0f, 164.0f, 200.0f, 14.0f }, vyr::kitFont (11.0f, 2), 3.4f,
                          juce::Justification::centred);

    // The clone names and readouts go on last, each on a patch of the panel, so that no connector
    // or neighbouring glow runs through them; in the light theme the tint is darkened for text.
    const auto drawOnPatch = [&g] (const juce::String& text, juce::Rectangle<float> box, const juce::Font& font, float tracking,
                                   juce::Colour ink)
    {
        g.setColour (vyr::paletteColour (6));
        // The patch is as wide as the text plus 4 px on either side, centred in the box like the
        // text itself.
        g.fillRoundedRectangle (box.withSizeKeepingCentre (vyr::trackedTextWidth (text, font, tracking) + 8.0f, box.getHeight()), 4.0f);
        g.setColour (ink);
        vyr::drawTrackedText (g, text, box, font, tracking, juce::Justification::centred);
    };
    for (int i = 0; i < n; ++i)
    {
        const auto& c = clones[(size_t) i];
        drawOnPatch ("CLONE " + juce::String (i + 1), { c.x - 60.0f, c.y - c.r - 20.0f, 120.0f, 13.0f }, vyr::kitFont (10.0f, 2), 2.6f,
                     c.muted ? vyr::paletteColour (1) : mod_common::forLightTheme (c.tint, 0.42f));
        // The detune and delay are two separate atomic loads from the engine, so they may belong
        // to slightly different moments.
        const auto values = c.muted ? juce::String ("MUTED")
                                    : cloneValues (processor.engine.voiceCents[(size_t) i].load(), processor.engine.voiceDelayMs[(size_t) i].load());
        drawOnPatch (values, { c.x - 60.0f, c.y + c.r + 5.0f, 120.0f, 14.0f }, vyr::kitFont (11.0f, 0), 0.0f, vyr::paletteColour (1));
    }

    if (s.octave)
    {
        g.setColour (pc.a().withAlpha (0.8f));
        // The ring and its text box are both centred on y 204, below the original's label.
        g.drawEllipse (cx - 14.0f, 190.0f, 28.0f, 28.0f, 1.8f);
        vyr::drawTrackedText (g, vyr::minusSign() + "12", { cx - 14.0f, 197.0f, 28.0f, 14.0f }, vyr::kitFont (10.0f, 2), 0.0f,
                              juce::Justification::centred);
    }

    g.setColour (vyr::paletteColour (0));
    // This box and the two text lines below it all end 20 px from the right edge, so they align as
    // one column.
    vyr::drawTrackedText (g, juce::String (n) + " VOICES", { W - 340.0f, 14.0f, 320.0f, 40.0f }, vyr::kitFont (34.0f, 2), 0.0f,
                          juce::Justification::centredRight);
    vyr::drawTrackedLabelBold (g, stereoMode ? "WIDTH " + vyr::formatPercent (100.0f * spreadShown) : juce::String ("MONO"),
                               { W - 420.0f, 58.0f, 400.0f, 14.0f }, vyr::paletteColour (1), 10.0f, 2.8f, juce::Justification::centredRight);

    const auto tags = tagLine();
    if (tags.isNotEmpty())
    {
        g.setColour (mod_common::forLightTheme (pc.a(), 0.42f).withAlpha (0.9f));
        vyr::drawTrackedText (g, tags, { W - 420.0f, 78.0f, 400.0f, 14.0f }, vyr::kitFont (9.5f, 2), 2.4f, juce::Justification::centredRight);
    }

    vyr::drawTrackedLabelBold (g, "CLICK A VOICE = MUTE" + mod_common::dotSeparator() + "RIGHT CLICK = SOLO", { 18.0f, 60.0f, 300.0f, 12.0f },
                               vyr::paletteColour (1).withMultipliedAlpha (0.8f), 8.0f, 1.8f, juce::Justification::centredLeft);
}
} // namespace mod_twina
