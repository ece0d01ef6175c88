/*
 * Draws a vertical parameter fader with a built-in level meter, and a scrolling picture of recent
 * levels and gain reduction. A mouse handler of the fader turns a position into a plain value
 * through plainOf and sends it to the attachment, whose callback writes the normalised copy that
 * paint and the next handler read. Meter levels come in separately through setLevels and do not
 * touch the parameter. The history is a ring buffer that push fills and paint reads from oldest to
 * newest.
 */
#include "modules/capro/CaproViews.h"

#include "kit/Kit.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/capro/CaproProcessor.h"

#include <cmath>

namespace mod_capro
{
namespace
{
juce::Colour pal (int i) { return vyr::paletteColour (i); }

// Linear gain for a bar height: -20 dB gives 0.1, -90 dB and below give exactly 0 so nothing is
// drawn, and levels above 0 dB stop at 1.
float amplitudeOf (float db) { return db <= -90.0f ? 0.0f : juce::jlimit (0.0f, 1.0f, std::pow (10.0f, db / 20.0f)); }
} // namespace

//==============================================================================
CaproFader::CaproFader (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& text)
    : param (state.getParameter (paramID)), label (text)
{
    // An unknown paramID leaves param and attachment null; the mouse handlers and paint test for
    // that, so the fader then draws without scale or readout and ignores the mouse.
    if (param != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (*param, [this] (float plain) {
            value = param->convertTo0to1 (plain);
            repaint();
        });
        // Later callbacks come with a change, so this one fetches the value the parameter already
        // has.
        attachment->sendInitialUpdate();
    }
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

CaproFader::~CaproFader() = default;

void CaproFader::setLevels (float newLevel, float newPeak)
{
    // The comparison is with the last stored pair, so small steps add up: from 0.500 a move to
    // 0.503 is ignored, and a later 0.505 is shown.
    if (std::abs (newLevel - level) > 0.004f || std::abs (newPeak - peak) > 0.004f)
    {
        level = newLevel;
        peak = newPeak;
        repaint();
    }
}

float CaproFader::plainOf (float normalised) const
{
    // Needs a non-null param; the callers check it or the attachment first. Clamping comes before
    // the conversion, so drags beyond the track end at the range limits, and snapping comes last
    // so the host gets a legal step.
    const auto& range = param->getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

void CaproFader::mouseDown (const juce::MouseEvent& e)
{
    if (attachment == nullptr)
        return;
    attachment->beginGesture();
    dragStartValue = value;
    dragStartY = e.y;
    // Inverse of thumbCentreY: in a component 310 high the track is 200, so a press at y = 90
    // gives 1 - 50 / 200 = 0.75.
    if (std::abs ((float) e.y - thumbCentreY (value)) > 16.0f && trackHeight() > 0.0f)
        attachment->setValueAsPartOfGesture (plainOf (1.0f - ((float) e.y - 40.0f) / trackHeight()));
    // The jump has run the attachment's callback by now, so value is read again; dragging from the
    // old value would throw the thumb back.
    dragStartValue = value;
}

void CaproFader::mouseDrag (const juce::MouseEvent& e)
{
    if (attachment == nullptr || trackHeight() <= 0.0f)
        return;
    const float scale = e.mods.isShiftDown() ? 0.2f : 1.0f;
    // Measured from the press, not from the last event, so rounding does not pile up. On a 200
    // pixel track, 50 pixels up add 0.25, or 0.05 with Shift.
    attachment->setValueAsPartOfGesture (plainOf (dragStartValue - (float) (e.y - dragStartY) / trackHeight() * scale));
}

void CaproFader::mouseUp (const juce::MouseEvent&)
{
    if (attachment != nullptr)
        attachment->endGesture();
}

void CaproFader::mouseDoubleClick (const juce::MouseEvent&)
{
    // getDefaultValue is normalised while the attachment takes plain values, hence the trip
    // through plainOf.
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (plainOf (param->getDefaultValue()));
}

void CaproFader::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (plainOf (value + wheel.deltaY * 0.05f));
}

void CaproFader::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight(), T = trackHeight();
    const auto& colours = vyr::productColoursOf (*this);
    const bool light = vyr::lightTheme;

    g.setColour (pal (1));
    vyr::drawTrackedText (g, label, { 0.0f, 6.0f, W, 14.0f }, vyr::kitFont (10.0f, 2), 3.0f, juce::Justification::horizontallyCentred);

    const juce::Rectangle<float> track (W / 2 - 8, 40.0f, 16.0f, juce::jmax (T, 0.0f));
    g.setColour (pal (9));
    g.fillRoundedRectangle (track, 8.0f);
    g.setColour (pal (3));
    g.drawRoundedRectangle (track, 8.0f, 1.0f);

    if (level > 0.002f)
    {
        // The bar is inset 4 pixels at both ends of the track. With T = 200, h is 192 and a level
        // of 0.5 gives top = 140 and len = 96.
        const float h = juce::jmax (T - 8.0f, 0.0f);
        const float top = (1.0f - level) * h + 44.0f;
        const float len = juce::jmax (h + 44.0f - top, 0.0f);
        const float x = W / 2 - 4;
        g.setColour (colours.a().withAlpha (0.18f));
        g.fillRoundedRectangle ({ x - 3, top - 3, 14.0f, juce::jmax (len + 6, 0.0f) }, 6.0f);
        g.setGradientFill (juce::ColourGradient (colours.a(), 0.0f, 40.0f, colours.b(), 0.0f, T + 40.0f, false));
        g.fillRoundedRectangle ({ x, top, 8.0f, len }, 4.0f);
    }

    if (peak > 0.002f)
    {
        g.setColour (pal (0).withAlpha (0.8f));
        // Same scale as the bar: a peak of 1 lands on y = 44, the bar's highest top edge.
        g.fillRect (juce::Rectangle<float> (W / 2 - 4, T + 40 - 4 - (T - 8) * peak, 8.0f, 2.0f));
    }

    if (param != nullptr)
    {
        const auto& range = param->getNormalisableRange();
        for (int i = 0; i <= 6; ++i)
        {
            const float t = (float) i / 6.0f;
            const float p = range.end + (range.start - range.end) * t;
            const float y = T * t + 40.0f;
            g.setColour (pal (1).withAlpha (0.6f));
            g.fillRect (juce::Rectangle<float> (W / 2 + 14, y, 6.0f, 1.0f));
            const juce::String text = std::abs (p) < 0.01f ? juce::String ("0") : vyr::minusSign() + juce::String (juce::roundToInt (-p));
            g.setColour (pal (1));
            vyr::drawFittedLine (g, text, { W / 2 + 22, y - 6, 30.0f, 12.0f }, vyr::kitFont (9.0f, 0), juce::Justification::centredLeft);
        }
    }

    const float ty = (1.0f - value) * T + 40.0f - 13.0f;
    const float tx = W / 2 - 32;
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle ({ tx, ty + 4, 64.0f, 26.0f }, 7.0f);
    g.setGradientFill (juce::ColourGradient (light ? juce::Colours::white : juce::Colour (0xff2a3344), 0.0f, ty,
                                             light ? juce::Colour (0xffdfe4ed) : juce::Colour (0xff121821), 0.0f, ty + 26.0f, false));
    g.fillRoundedRectangle ({ tx, ty, 64.0f, 26.0f }, 7.0f);
    g.setColour (colours.a().withAlpha (0.8f));
    g.drawRoundedRectangle ({ tx, ty, 64.0f, 26.0f }, 7.0f, 1.2f);
    g.setColour (pal (0));
    g.fillRect (juce::Rectangle<float> (tx + 12, ty + 12, 40.0f, 2.0f));

    if (param != nullptr)
        vyr::drawFittedLine (g, formatNegDb (plainOf (value)), { 0.0f, H - 56, W, 26.0f }, vyr::kitFont (21.0f, 2),
                             juce::Justification::centred);
}

//==============================================================================
CaproHistory::CaproHistory()
{
    // -90 dB draws no bar, so the picture stays blank until real ticks arrive.
    inDb.fill (-90.0f);
    outDb.fill (-90.0f);
}

void CaproHistory::push (float newGrDb, float newInDb, float newOutDb, float newCeilingDb)
{
    grDb[(size_t) writeIndex] = newGrDb;
    inDb[(size_t) writeIndex] = newInDb;
    outDb[(size_t) writeIndex] = newOutDb;
    ceilingDb = newCeilingDb;
    writeIndex = (writeIndex + 1) % length;
    repaint();
}

void CaproHistory::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::productColoursOf (*this);
    const juce::Rectangle<float> area (0.0f, 0.0f, w, h);

    g.setColour (pal (6));
    g.fillRoundedRectangle (area, 10.0f);
    if (! vyr::lightTheme)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, w / 2, h / 2,
                                                 juce::Colours::black.withAlpha (0.55f), 0.0f, 0.0f, true));
        g.fillRoundedRectangle (area, 10.0f);
    }
    g.setColour (pal (3));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (w - 1, 0.0f), juce::jmax (h - 1, 0.0f) }, 10.0f, 1.0f);

    const float yc = h / 2, cw = w / (float) length, bar = juce::jmax (cw - 0.6f, 1.0f), A = 0.42f * h;
    for (int i = 0; i < length; ++i)
    {
        // writeIndex is the slot to be overwritten next, which makes it the oldest: i = 0 is the
        // oldest tick at the left edge and i = 239 the newest.
        const auto k = (size_t) ((writeIndex + i) % length);
        const float x = (float) i * cw;
        const float a = A * amplitudeOf (inDb[k]);
        if (a > 0.0f)
        {
            g.setColour (pal (1).withAlpha (0.2f));
            g.fillRect (juce::Rectangle<float> (x, yc - a, bar, 2 * a));
        }
        const float b = A * amplitudeOf (outDb[k]);
        if (b > 0.0f)
        {
            g.setColour (colours.b().withAlpha (0.65f));
            g.fillRect (juce::Rectangle<float> (x, yc - b, bar, 2 * b));
        }
    }

    const float c = A * amplitudeOf (ceilingDb);
    juce::Path lines;
    lines.startNewSubPath (0.0f, yc - c);
    lines.lineTo (w, yc - c);
    lines.startNewSubPath (0.0f, yc + c);
    lines.lineTo (w, yc + c);
    juce::Path dashed;
    const float dashes[] = { 6.0f, 5.0f };
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, lines, dashes, 2);
    if (! dashed.isEmpty())
    {
        g.setColour (pal (0).withAlpha (0.35f));
        g.fillPath (dashed);
    }
    g.setColour (pal (0).withAlpha (0.7f));
    vyr::drawTrackedText (g, "CEILING " + formatNegDb (ceilingDb), { 10.0f, yc - c - 16, 160.0f, 12.0f },
                          vyr::kitFont (8.5f, 2), 1.5f, juce::Justification::centredLeft);

    juce::Path curve;
    for (int i = 0; i < length; ++i)
    {
        const auto k = (size_t) ((writeIndex + i) % length);
        // Reduction hangs down from the top: 0 dB at y = 6, 6 dB a quarter of the height lower, 12
        // dB or more half of it.
        const juce::Point<float> pt ((float) i * cw, 6.0f + (h / 2) * juce::jlimit (0.0f, 1.0f, grDb[k] / 12.0f));
        if (i == 0)
            curve.startNewSubPath (pt);
        else
            curve.lineTo (pt);
    }
    const juce::PathStrokeType wide (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType thin (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (colours.a().withAlpha (0.25f));
    g.strokePath (curve, wide);
    g.setColour (colours.a());
    g.strokePath (curve, thin);
}
} // namespace mod_capro
