/*
 * Turns levels and gains into text, meter heights and scrolling curves, and paints them with the
 * kit's palette and tracked-text calls. State is kept just for ducking: on a tick, tickDuckSection
 * pushes a level and a gain into the scope's ring, copies the settings into the scope and asks
 * DuckReadoutState whether the number needs a repaint. Painting follows separately, when
 * DuckScopeView::paint reads that ring oldest first and drawDuckReadout formats the gain it is
 * handed. Gains are in dB and negative for a cut, while the duck amount is the same cut as a
 * positive number.
 */
#include "modules/common/EffectViews.h"

#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"

#include <cmath>

namespace mod_common
{
juce::String signedText (float value)
{
    // The sign is chosen before rounding and the magnitude rounded without it, so -20.4 gives the
    // kit's minus sign and "20", and exactly 0.5 still gives "0".
    if (value > 0.5f)
        return "+" + juce::String (juce::roundToInt (value));
    if (value < -0.5f)
        return vyr::minusSign() + juce::String (juce::roundToInt (-value));
    return "0";
}

juce::Colour forLightTheme (juce::Colour colour, float amount)
{
    return vyr::lightTheme ? colour.interpolatedWith (juce::Colours::black, amount) : colour;
}

void drawTextBacking (juce::Graphics& g, juce::Rectangle<float> area, float textWidth, int justification)
{
    // Without this return an empty text would still leave a patch 10 px wide, because the padding
    // below is added to any width.
    if (textWidth <= 0.0f)
        return;
    // Left alignment is the fallback when neither flag is set. A 40 px text right-aligned in an
    // area ending at x = 200 starts at 160, and its padded patch runs from 155 to 205.
    float x = area.getX();
    if ((justification & juce::Justification::horizontallyCentred) != 0)
        x = area.getCentreX() - textWidth / 2.0f;
    else if ((justification & juce::Justification::right) != 0)
        x = area.getRight() - textWidth;
    g.setColour (vyr::paletteColour (6).withAlpha ((juce::uint8) 224));
    g.fillRoundedRectangle (x - 5.0f, area.getY(), textWidth + 10.0f, area.getHeight(), 4.0f);
}

void drawScreenReadouts (juce::Graphics& g, std::initializer_list<ScreenReadout> readouts)
{
    for (const auto& r : readouts)
    {
        // The patch height is capped at the font height plus 4 px, so a tall area does not blot
        // out more of the screen than its text needs: an 11 px font in a 28 px area gets a centred
        // 15 px patch.
        const auto inkArea = r.area.withSizeKeepingCentre (r.area.getWidth(), juce::jmin (r.area.getHeight(), r.font.getHeight() + 4.0f));
        drawTextBacking (g, inkArea, vyr::trackedTextWidth (r.text, r.font, r.tracking), juce::Justification::right);
    }
    for (const auto& r : readouts)
    {
        g.setColour (r.colour);
        vyr::drawTrackedText (g, r.text, r.area, r.font, r.tracking, juce::Justification::centredRight);
    }
}

void drawEditorBackdrop (juce::Graphics& g, float w, float h, const vyr::ProductColours& colours)
{
    g.setColour (vyr::paletteColour (10));
    g.fillRect (0.0f, 0.0f, w, h);

    const auto a = colours.a(), b = colours.b();
    // A radial gradient whose second point sets the radius, here about 710 px. It ends in the same
    // colour at alpha 0, so the glow thins out without shifting its hue.
    g.setGradientFill (juce::ColourGradient (a.withAlpha ((juce::uint8) (vyr::lightTheme ? 41 : 33)), 0.12f * w, 0.0f,
                                             a.withAlpha ((juce::uint8) 0), 0.12f * w + 700.0f, 120.0f, true));
    g.fillRect (0.0f, 0.0f, w, h);
    g.setGradientFill (juce::ColourGradient (b.withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                             b.withAlpha ((juce::uint8) 0), 0.92f * w + 800.0f, h - 120.0f, true));
    g.fillRect (0.0f, 0.0f, w, h);
}

void drawEditorFooter (juce::Graphics& g, float w, const juce::String& nameAndVersion, const juce::String& tagline)
{
    g.setColour (vyr::paletteColour (3));
    g.fillRect (0.0f, 664.0f, w, 1.0f);

    g.setColour (vyr::paletteColour (1));
    const auto font = vyr::kitFont (10.5f, 0);
    // The 26 px side margins would make the width negative in an editor narrower than 52 px, hence
    // the lower limit of 0.
    const juce::Rectangle<float> footer (26.0f, 664.0f, juce::jmax (w - 52.0f, 0.0f), 36.0f);
    vyr::drawTrackedText (g, nameAndVersion, footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, tagline, footer, font, 3.5f, juce::Justification::centredRight);
}

float meterLevel (float peak) noexcept
{
    // The test keeps zero out of the logarithm and sends NaN to the floor as well. A peak of 0.1
    // is -20 dB and gives 40 / 60 = 0.67; peaks above 1 stay at 1.
    const float db = peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), -60.0f) : -60.0f;
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

// An alpha of 0.45 is stored as 115 of 255 and read back as about 0.451, so comparing the floats
// directly would report a change on every tick.
void setAlphaIfChanged (juce::Component& component, float alpha)
{
    // Components keep their alpha in 8 bits: compare what would be stored.
    if (juce::roundToInt (component.getAlpha() * 255.0f) != juce::roundToInt (alpha * 255.0f))
        component.setAlpha (alpha);
}

juce::String duckAmountText (float value)
{
    // The limit is where one decimal would round to zero, which keeps a "0.0" with a minus sign
    // from showing.
    if (value < 0.05f)
        return "0 dB";
    return vyr::minusSign() + juce::String (value, 1) + " dB";
}

juce::String duckReadoutText (bool duckOn, float gainDb)
{
    if (! duckOn)
        return "--";
    if (gainDb >= -0.05f)
        return "0.0 dB";
    return vyr::minusSign() + juce::String (-gainDb, 1) + " dB";
}

void drawDuckReadout (juce::Graphics& g, bool duckOn, float gainDb, const vyr::ProductColours& colours)
{
    g.setColour (duckOn ? forLightTheme (colours.b(), 0.3f) : vyr::paletteColour (1));
    vyr::drawTrackedText (g, duckReadoutText (duckOn, gainDb), duckReadoutArea.toFloat(), vyr::kitFont (19.0f, 2), 0.0f,
                          juce::Justification::centredRight);
}

bool DuckReadoutState::update (bool duckOn, float gainDb) noexcept
{
    bool changed = false;
    // The comparison is with the gain last shown, not with the previous tick, so slow drift adds
    // up: from 0, steps of 0.02 dB trigger a repaint on the third tick, at 0.06.
    if (std::abs (gainDb - shownGainDb) > 0.05f)
    {
        shownGainDb = gainDb;
        changed = true;
    }
    // Tested even if the gain has already changed, so that both shown fields are current after one
    // call.
    if (duckOn != shownOn)
    {
        shownOn = duckOn;
        changed = true;
    }
    return changed;
}

void tickDuckSection (juce::Component& content, const juce::AudioProcessorValueTreeState& state, DuckScopeView& scope,
                      std::initializer_list<juce::Component*> knobs, DuckReadoutState& readout, float detectorDb, float gainDb)
{
    // The parameter pointers are dereferenced unchecked, so state must contain "duck", "duckthr"
    // and "duckamt".
    const bool duckOn = state.getRawParameterValue ("duck")->load() > 0.5f;
    scope.push (detectorDb, gainDb);
    scope.threshold = state.getRawParameterValue ("duckthr")->load();
    scope.amount = state.getRawParameterValue ("duckamt")->load();
    scope.duckOn = duckOn;
    scope.repaint();

    for (auto* knob : knobs)
        setAlphaIfChanged (*knob, duckOn ? 1.0f : 0.45f);

    if (readout.update (duckOn, gainDb))
        content.repaint (duckReadoutRepaintArea);
}

void drawControlWell (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // Half a pixel of inset centres the 1 px outline on whole pixels and keeps it inside the
    // bounds.
    const auto r = bounds.reduced (0.5f);
    g.setColour (vyr::paletteColour (9));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (r, 10.0f, 1.0f);
}

DuckScopeView::DuckScopeView (juce::String label, float initialAmount) : amount (initialAmount), levelLabel (std::move (label))
{
    levelDb.fill (-100.0f);
    gainDb.fill (0.0f);
    setInterceptsMouseClicks (false, false);
}

// Once the ring is full, writeIndex is also the slot of the oldest entry, which the next push
// overwrites; count then stays at historyLength.
void DuckScopeView::push (float detectorLevelDb, float duckGainDb) noexcept
{
    levelDb[(size_t) writeIndex] = detectorLevelDb;
    gainDb[(size_t) writeIndex] = duckGainDb;
    writeIndex = (writeIndex + 1) % historyLength;
    count = juce::jmin (count + 1, historyLength);
}

void DuckScopeView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& pc = vyr::productColoursOf (*this);
    const auto a = pc.a(), b = pc.b();

    vyr::drawPanel (g, getLocalBounds().toFloat(), 10.0f);

    g.setColour (vyr::paletteColour (7));
    for (int i = 1; i <= 3; ++i)
        g.fillRect (0.0f, (float) i * h / 4.0f, w, 1.0f);
    for (int j = 1; j <= 7; ++j)
        g.fillRect ((float) j * w / 8.0f, 0.0f, 1.0f, h);

    const float step = w / (float) historyLength;
    const int n = count;
    // The newest entry sits one step left of the right edge, so a short history grows in from the
    // right. With w = 480 the step is 2 px, and three entries land at 474, 476 and 478.
    const auto xOf = [&] (int j) { return w - (float) (n - j) * step; };
    // Maps -60 dB to the bottom edge and 0 dB to 6 px below the top. At h = 126, a level of -42 dB
    // gives 126 - 120 * 0.3 = 90.
    const auto levelY = [&] (float db) { return h - (h - 6.0f) * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f); };
    // Takes a gain, so cuts are negative: 0 dB lies 8 px from the top, -15 dB at mid-height, and
    // -30 dB or deeper 8 px above the bottom.
    const auto cutY = [&] (float cutDb) { return (h - 16.0f) * juce::jlimit (0.0f, 1.0f, -cutDb / 30.0f) + 8.0f; };

    juce::Path voice;
    voice.startNewSubPath (w - (float) n * step, h);
    for (int j = 0; j < n; ++j)
        voice.lineTo (xOf (j), levelY (levelDb[(size_t) indexOf (j)]));
    voice.lineTo (w, h);
    voice.closeSubPath();
    g.setColour (juce::Colour (vyr::lightTheme ? 0xffc3cad6 : 0xff2e3646));
    g.fillPath (voice);

    const float yT = levelY (threshold);
    {
        juce::Path line;
        line.startNewSubPath (0.0f, yT);
        line.lineTo (w, yT);
        const float dashes[] = { 5.0f, 4.0f };
        juce::Path dashed;
        // The dashed stroke comes back as an outline, 5 px on and 4 px off, which is why it is
        // filled and not stroked.
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (a.withAlpha (duckOn ? 0.85f : 0.35f));
        g.fillPath (dashed);
    }
    const auto labelFont = vyr::kitFont (8.0f, 2);
    g.setColour (forLightTheme (a, 0.42f).withAlpha ((juce::uint8) (duckOn ? 255 : 128)));
    vyr::drawTrackedText (g, "THRESHOLD", { w - 110.0f, yT - 15.0f, 102.0f, 12.0f }, labelFont, 1.6f,
                          juce::Justification::centredRight);

    if (n >= 2)
    {
        juce::Path curve, area;
        area.startNewSubPath (xOf (0), 0.0f);
        for (int j = 0; j < n; ++j)
        {
            // While ducking is off the curve is held flat at no cut, but the stored gains stay in
            // the ring and show again once it is switched on.
            const float y = cutY (duckOn ? gainDb[(size_t) indexOf (j)] : 0.0f);
            if (j == 0)
                curve.startNewSubPath (xOf (j), y);
            else
                curve.lineTo (xOf (j), y);
            area.lineTo (xOf (j), y);
        }
        area.lineTo (w, 0.0f);
        area.closeSubPath();

        g.setGradientFill (juce::ColourGradient (a.withAlpha ((juce::uint8) 41), 0.0f, 0.0f, b.withAlpha ((juce::uint8) 41), w, 0.0f, false));
        g.fillPath (area);

        juce::ColourGradient stroke (a, 0.0f, 0.0f, b, w, 0.0f, false);
        if (! duckOn)
        {
            stroke.multiplyOpacity (0.35f);
        }
        g.setGradientFill (stroke);
        g.strokePath (curve, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (b.withAlpha (duckOn ? 0.35f : 0.15f));
    // The amount is a positive cut, so it is negated to match the gains cutY expects.
    g.fillRect (0.0f, cutY (-amount), w, 1.0f);

    g.setColour (forLightTheme (b, 0.3f).withAlpha ((juce::uint8) (duckOn ? 255 : 128)));
    vyr::drawTrackedText (g, levelLabel, { 10.0f, 8.0f, 140.0f, 12.0f }, labelFont, 1.6f, juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "VOICE", { 10.0f, h - 18.0f, 100.0f, 12.0f }, labelFont, 1.6f, juce::Justification::centredLeft);

    // Drawn last to lie over the curves, in the palette colour set for "VOICE" just above.
    if (! duckOn)
        vyr::drawTrackedText (g, "DUCK OFF", getLocalBounds().toFloat(), vyr::kitFont (11.0f, 2), 3.0f,
                              juce::Justification::centred);
}
} // namespace mod_common
