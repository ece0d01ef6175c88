/*
 * Draws the drive's activity display and the control that selects a stage's type. The display
 * keeps a ring of input and output levels filled by push; paint turns it into scrolling bars and
 * adds the title, status line and transfer curves from the processor's current settings. The ring
 * has no lock, so push and paint belong on the same thread. The type control does not set its own
 * index on a click: it writes the parameter, and the attachment's callback updates the index and
 * repaints.
 */
#include "modules/braxe/BraxeScreen.h"

#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/braxe/BraxeProcessor.h"
#include "modules/common/EffectViews.h"

#include <cmath>

namespace mod_braxe
{
namespace
{
    // "0.0 dB" under a twentieth, else the sign, one decimal and the unit.
    juce::String meterDbText (float db)
    {
        // Such small values would round to 0.0 and still carry a sign, as in "+0.0 dB".
        if (std::abs (db) < 0.05f)
            return "0.0 dB";
        return (db > 0.0f ? juce::String ("+") : vyr::minusSign()) + juce::String (std::abs (db), 1) + " dB";
    }
} // namespace

BraxeScreen::BraxeScreen (BraxeProcessor& owner) : processor (owner)
{
    // -100 dB lies below the -48 dB floor used in paint, so an unwritten entry has no height.
    inputHistoryDb.fill (-100.0f);
    outputHistoryDb.fill (-100.0f);
    // The display is passive, so clicks fall through to whatever lies behind it.
    setInterceptsMouseClicks (false, false);
}

// Both levels share one index, so a column's input and output belong to the same moment. Once the
// ring is full, count stays at historyLength and the oldest entry is overwritten. No repaint is
// requested here.
void BraxeScreen::push (float inputDb, float outputDb) noexcept
{
    inputHistoryDb[(size_t) writeIndex] = inputDb;
    outputHistoryDb[(size_t) writeIndex] = outputDb;
    writeIndex = (writeIndex + 1) % historyLength;
    count = juce::jmin (count + 1, historyLength);
}

juce::String BraxeScreen::titleText (const DriveSettings& s)
{
    const auto& a = s.stageA;
    const auto& b = s.stageB;
    // The serial separator has non-ASCII bytes and needs fromUTF8, since juce::String's plain
    // constructor expects ASCII. A stage that is off is left out of the title; with both off it
    // reads "BYPASS".
    if (a.on && b.on)
        return typeName (a.type) + (s.parallel ? "  +  " : juce::String::fromUTF8 ("  \xe2\x86\x92  ")) + typeName (b.type);
    if (a.on)
        return typeName (a.type);
    if (b.on)
        return typeName (b.type);
    return "BYPASS";
}

juce::String BraxeScreen::statusText() const
{
    const auto s = processor.readSettings();
    const auto dot = mod_common::dotSeparator();
    juce::String text = s.parallel ? "PARALLEL" : "SERIAL";
    // The dynamic offset appears once the amount exceeds half a percent. The dB figures are the
    // engine's published meter values, not derived from the settings.
    if (s.dynamic > 0.005f)
        text += dot + "DYNAMIC " + meterDbText (processor.engine.dynamicOffsetDb.load());
    if (s.autoGain)
        text += dot + "AUTO GAIN " + meterDbText (processor.engine.autoGainDb.load());
    if (s.vocalSafe)
        text += dot + "VOCAL SAFE";
    return text;
}

// Samples the stage's static response at 81 inputs from -1 to 1. Tone and the on switch play no
// part; drawTransferCurve is what skips a stage that is off.
std::array<float, 81> BraxeScreen::transferCurve (const StageSettings& stage)
{
    std::array<float, 81> out {};
    const float drive = juce::jlimit (0.0f, 1.0f, stage.drive);
    // Drive spans 0 to 36 dB of gain: 0.5 gives 18 dB, a factor of about 7.9, and 1 gives about
    // 63.
    const float gain = std::pow (10.0f, 36.0f * drive / 20.0f);
    // Used for the crush type alone: 32768 steps per unit at zero drive, falling to 4 at full
    // drive, where the output moves in quarters.
    const float steps = std::pow (2.0f, 15.0f - 13.0f * drive);
    for (int i = 0; i <= 80; ++i)
    {
        // The inputs are 0.025 apart, with i = 40 landing exactly on zero.
        const float x = 2.0f * (float) i / 80.0f - 1.0f;
        float y = shapeSample (stage.type, x, gain, stage.shape);
        if (stage.type == crush)
            y = std::round (y * steps) / steps;
        // Blends dry and shaped signal: at mix 0 the curve is the straight line y = x.
        out[(size_t) i] = x + (y - x) * stage.mix;
    }
    return out;
}

void BraxeScreen::drawTransferCurve (juce::Graphics& g, juce::Rectangle<float> plot, const StageSettings& stage, juce::Colour colour)
{
    if (! stage.on)
        return;
    const auto values = transferCurve (stage);
    juce::Path curve;
    for (int i = 0; i <= 80; ++i)
    {
        const float x = 2.0f * (float) i / 80.0f - 1.0f;
        // An output of 1 sits 40% of the plot's height from the centre line, so 80 pixels up in a
        // plot 200 high. The clamp at 1.05 keeps overshoots within 42%, inside the plot.
        const juce::Point<float> p (plot.getX() + plot.getWidth() / 2.0f + plot.getWidth() * x / 2.0f,
                                    plot.getY() + plot.getHeight() / 2.0f - plot.getHeight() * juce::jlimit (-1.05f, 1.05f, values[(size_t) i]) * 0.4f);
        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    // The wide translucent stroke goes first, as a glow under the solid line.
    g.setColour (colour.withAlpha ((juce::uint8) 0x40));
    g.strokePath (curve, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Layers are painted back to front: grid, level bars, texts, then the curve box on the right. The
// title and curves share one settings snapshot, while statusText reads its own.
void BraxeScreen::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto& pc = vyr::productColoursOf (*this);
    const bool light = vyr::lightTheme;

    vyr::drawPanel (g, getLocalBounds().toFloat(), 12.0f);
    const auto s = processor.readSettings();

    // The history ends 196 pixels from the right edge, 14 short of the curve box.
    const float c = w - 196.0f;
    // The bars live between 56 pixels from the top and 24 from the bottom; m is the middle of that
    // band and F half its height. For h = 300, m is 166 and F is 110, covering 56 to 276.
    const float m = (h - 24.0f + 56.0f) / 2.0f, F = (h - 24.0f - 56.0f) / 2.0f;
    g.setColour (vyr::paletteColour (7));
    for (int i = 1; i <= 11; ++i)
        g.fillRect ((float) i * c / 12.0f, 0.0f, 1.0f, h);
    g.setColour (vyr::paletteColour (0).withAlpha ((juce::uint8) 0x26));
    g.fillRect (0.0f, m, c, 1.0f);

    const float p = c / (float) historyLength;
    // Maps -48..0 dB linearly to 0..F, clamped at both ends; -12 dB gives three quarters of F.
    const auto halfHeight = [F] (float db) { return juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f) * F; };
    const auto inputColour = juce::Colour (light ? 0xffc3cad6 : 0xff2a3241);
    for (int j = 0; j < count; ++j)
    {
        // Walks from oldest to newest. Adding historyLength keeps the sum from going negative
        // before the modulo. In a full ring of 100 with writeIndex 5, j = 0 reads entry 5, the
        // oldest, and j = 99 reads entry 4, the newest.
        const auto k = (size_t) ((writeIndex + j - count + historyLength) % historyLength);
        // The newest column ends at c, so a partly filled history grows in from the right.
        const float x = c - (float) (count - j) * p;
        const float a = halfHeight (inputHistoryDb[k]);
        if (a > 0.5f)
        {
            g.setColour (inputColour);
            // The extra 0.6 pixel overlaps the next column and hides seams between bars.
            g.fillRect (x, m - a, p + 0.6f, 2.0f * a);
        }
        const float b = halfHeight (outputHistoryDb[k]);
        if (b > 0.5f)
        {
            g.setColour (pc.a().interpolatedWith (pc.b(), juce::jlimit (0.0f, 1.0f, x / c)).withAlpha ((juce::uint8) 0xd9));
            // Output bars are narrower and scaled to 85% height, so the input bar behind stays
            // visible even at equal levels.
            g.fillRect (x, m - 0.85f * b, 0.55f * p, 1.7f * b);
        }
    }

    g.setColour (vyr::paletteColour (0));
    vyr::drawFittedLine (g, titleText (s), { 16.0f, 10.0f, c - 30.0f, 26.0f }, vyr::kitFont (20.0f, 2), juce::Justification::centredLeft);

    g.setColour (mod_common::forLightTheme (pc.a(), 0.42f));
    vyr::drawTrackedText (g, statusText(), { 16.0f, 38.0f, c - 30.0f, 12.0f }, vyr::kitFont (9.0f, 2), 2.2f, juce::Justification::centredLeft);

    const auto legendFont = vyr::kitFont (8.5f, 2);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "IN", { 16.0f, h - 20.0f, 60.0f, 12.0f }, legendFont, 2.0f, juce::Justification::centredLeft);
    g.setColour (vyr::textOnLightPanel (mod_common::forLightTheme (pc.b(), 0.3f)));
    vyr::drawTrackedText (g, "DRIVEN", { 40.0f, h - 20.0f, 100.0f, 12.0f }, legendFont, 2.0f, juce::Justification::centredLeft);

    const float x0 = w - 182.0f;
    g.setColour ((light ? juce::Colours::white : juce::Colour (0xff070a12)).withAlpha ((juce::uint8) 0xd9));
    g.fillRoundedRectangle (x0, 10.0f, 170.0f, h - 20.0f, 8.0f);
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (x0, 10.0f, 170.0f, h - 20.0f, 8.0f, 1.0f);
    const juce::Rectangle<float> plot (x0 + 14.0f, 22.0f, 142.0f, juce::jmax (h - 44.0f, 0.0f));
    g.setColour (vyr::paletteColour (0).withAlpha ((juce::uint8) 0x2e));
    g.fillRect (plot.getX(), plot.getCentreY(), plot.getWidth(), 1.0f);
    g.fillRect (plot.getCentreX(), plot.getY(), 1.0f, plot.getHeight());

    // B is drawn first so that A stays on top where the curves cross.
    drawTransferCurve (g, plot, s.stageB, pc.b());
    drawTransferCurve (g, plot, s.stageA, pc.a());

    const auto letterFont = vyr::kitFont (9.5f, 2);
    g.setColour (s.stageA.on ? mod_common::forLightTheme (pc.a(), 0.42f) : vyr::paletteColour (1));
    vyr::drawTrackedText (g, "A", { x0 + 10.0f, 18.0f, 20.0f, 12.0f }, letterFont, 1.0f, juce::Justification::centredLeft);
    g.setColour (s.stageB.on ? vyr::textOnLightPanel (mod_common::forLightTheme (pc.b(), 0.3f)) : vyr::paletteColour (1));
    vyr::drawTrackedText (g, "B", { x0 + 26.0f, 18.0f, 20.0f, 12.0f }, letterFont, 1.0f, juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "CURVE", { x0 + 100.0f, 18.0f, 60.0f, 12.0f }, legendFont, 2.0f, juce::Justification::centredRight);
}

//==============================================================================
TypePicker::TypePicker (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The callback receives the plain value, here the type index, whatever changed the parameter.
    // It captures this, which holds because the attachment is a member and stops listening when
    // destroyed. The parameter id must exist, as the pointer is dereferenced unchecked.
    attachment = std::make_unique<juce::ParameterAttachment> (*state.getParameter (parameterId), [this] (float v) {
        index = juce::roundToInt (v);
        repaint();
    });
    // Without this the picker would not show the parameter's value until its first change.
    attachment->sendInitialUpdate();
}

TypePicker::~TypePicker() = default;

void TypePicker::chooseFromMenu (int result)
{
    // Menu ids run from 1 to 8 because 0 means the menu was dismissed, which leaves the type
    // alone.
    if (result >= 1 && result <= 8)
        attachment->setValueAsCompleteGesture ((float) (result - 1));
}

void TypePicker::mouseUp (const juce::MouseEvent& e)
{
    // Dragging off the control before releasing cancels the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;
    const int current = juce::jlimit (0, 7, index);
    // The side zones match the arrows beside the pill: at width 200, x up to 33 steps back, above
    // 166 steps forward, and anything between opens the menu.
    if (e.position.x <= 33.0f)
    {
        // Adding 7 modulo 8 steps back by one without going negative: 3 becomes 2, and 0 wraps to
        // 7.
        attachment->setValueAsCompleteGesture ((float) ((current + 7) % 8));
    }
    else if (e.position.x > (float) getWidth() - 34.0f)
    {
        attachment->setValueAsCompleteGesture ((float) ((current + 1) % 8));
    }
    else
    {
        juce::PopupMenu menu;
        for (int i = 0; i < 8; ++i)
            menu.addItem (i + 1, typeName (i), true, i == current);
        menu.setLookAndFeel (&getLookAndFeel());
        // The menu answers later, when the picker may already have been deleted, so the callback
        // checks a safe pointer instead of capturing this.
        juce::Component::SafePointer<TypePicker> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe] (int result) {
            if (safe != nullptr)
                safe->chooseFromMenu (result);
        });
    }
}

void TypePicker::paint (juce::Graphics& g)
{
    const auto& pc = vyr::productColoursOf (*this);
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    mod_common::drawControlWell (g, getLocalBounds().toFloat());

    // The pill leaves 34 pixels on each side for the arrows, and its size is kept from going
    // negative in very small bounds.
    const juce::Rectangle<float> pill (r.getX() + 34.0f, r.getY() + 4.0f, juce::jmax (r.getWidth() - 68.0f, 0.0f),
                                       juce::jmax (r.getHeight() - 8.0f, 0.0f));
    g.setGradientFill (juce::ColourGradient (pc.a(), pill.getTopLeft(), pc.b(), pill.getBottomRight(), false));
    g.fillRoundedRectangle (pill, 8.0f);
    g.setColour (juce::Colours::white);
    vyr::drawTrackedText (g, typeName (index), pill, vyr::kitFont (12.5f, 2), 2.4f, juce::Justification::centred);

    const float cy = r.getCentreY();
    g.setColour (vyr::paletteColour (1));
    const float left = r.getX() + 17.0f, right = r.getRight() - 17.0f;
    juce::Path arrows;
    arrows.addTriangle (left + 4.0f, cy - 6.0f, left + 4.0f, cy + 6.0f, left - 4.0f, cy);
    arrows.addTriangle (right - 4.0f, cy - 6.0f, right - 4.0f, cy + 6.0f, right + 4.0f, cy);
    g.fillPath (arrows);
}
} // namespace mod_braxe
