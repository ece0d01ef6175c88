/*
 * Draws the compressor's page and keeps its meters moving. On each tick the editor passes the call
 * to the content, which reads the peaks the engine leaves in atomics, smooths them into display
 * levels, and hands them to three bar meters and the dial. The dial shows one of three readings,
 * chosen by the "view" parameter, and repaints only when that reading has moved enough. Its
 * painting and its lit tick count share one set of scale functions, so ticks, labels and number
 * agree. Positions are fixed pixel coordinates for a page of 1100 by 700.
 */
#include "modules/embra/EmbraEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/embra/EmbraProcessor.h"

namespace mod_embra
{
namespace
{
    juce::String whole (float v) { return vyr::formatWhole (v, {}); }

    const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

    // Peak hold of a level meter: 45 ticks (1.5 s) still, then 10 % down per tick.
    void updateHold (float& hold, int& ticks, float peak)
    {
        // An equal peak also restarts the hold, so a steady tone never lets it fall. Once ticks
        // has run down it stays at or below 0, and the hold shrinks on every call until a peak
        // reaches it again.
        if (peak >= hold)
        {
            hold = peak;
            ticks = 45;
        }
        else if (--ticks <= 0)
            hold *= 0.9f;
    }

    // Radians, measured clockwise from straight up: the scale starts at -135 degrees and ends at
    // +135, leaving the gap at the bottom.
    constexpr float sweep = 4.712389f, startAngle = -2.3561945f;

    // Ends of the dial's scale: 0 to 12 dB of reduction for view 1, -48 to 0 dBFS for the two
    // level views.
    float scaleLow (int view) { return view == 1 ? 0.0f : -48.0f; }
    float scaleHigh (int view) { return view == 1 ? 12.0f : 0.0f; }
    float scalePosition (int view, float value)
    {
        // For a level of -24 this gives (-24 + 48) / 48 = 0.5. Levels between -60 and -48 clamp to
        // 0, so the ring is dark while the number still reads.
        return juce::jlimit (0.0f, 1.0f, (value - scaleLow (view)) / (scaleHigh (view) - scaleLow (view)));
    }
} // namespace

//==============================================================================
EmbraDial::EmbraDial()
{
    setInterceptsMouseClicks (false, false);
}

bool EmbraDial::show (int newView, float newValue)
{
    // The comparison is with the last value stored, not the last one offered, so slow drift adds
    // up: two steps of 0.03 repaint on the second.
    if (newView == view && std::abs (newValue - value) <= 0.04f)
        return false;
    view = newView;
    value = newValue;
    ++repaints;
    repaint();
    return true;
}

juce::String EmbraDial::valueText (int v, float x)
{
    // Reduction arrives as a positive number of dB and gets its sign here: 3.27 reads as 3.3 with
    // a minus in front.
    if (v == 1)
        return x > 0.05f ? minus + juce::String (x, 1) : juce::String ("0.0");
    // The cut lies half a dB above the -60 that EmbraContent::tick() sends for silence, so levels
    // that close to the floor read as infinity too.
    if (x <= -59.5f)
        return minus + juce::String::charToString ((juce::juce_wchar) 0x221e);
    // The value is negated first, so that juce::String adds no ASCII hyphen beside the U+2212.
    if (x < 0.0f)
        return minus + juce::String (-x, 1);
    return juce::String (x, 1);
}

int EmbraDial::litTicks (int v, float x)
{
    const float t = scalePosition (v, x);
    // Tick 0 sits at position 0 and would pass the test below even at rest; this keeps the ring
    // dark there. paint() uses the same two conditions, so change both together.
    if (t <= 0.002f)
        return 0;
    int lit = 0;
    // At t = 0.5 the ticks 0 to 26 pass, since 26 / 53 = 0.49 and 27 / 53 = 0.51, which makes 27
    // lit.
    for (int i = 0; i < 54; ++i)
        if ((float) i / 53.0f <= t)
            ++lit;
    return lit;
}

void EmbraDial::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w * 0.5f, cy = h * 0.5f;
    // The 22 pixels left outside the ring hold the scale numbers, which are centred 13 pixels
    // beyond it.
    const float R = juce::jmin (w, h) * 0.5f - 22.0f;
    const bool light = vyr::lightTheme;
    const auto& pc = vyr::productColoursOf (*this);
    const float lo = scaleLow (view), hi = scaleHigh (view);
    const float t = scalePosition (view, value);
    auto at = [cx, cy] (float angle, float radius) { return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle)); };

    for (int i = 0; i < 54; ++i)
    {
        const float p = (float) i / 53.0f;
        const float angle = p * sweep + startAngle;
        const juce::Line<float> tick (at (angle, 0.8f * R), at (angle, R));
        if (p <= t && t > 0.002f)
        {
            // The reduction's colours stretch over the lit part, so the leading tick is close to
            // the pink end whatever the amount; the 0.05 keeps the divisor away from 0. For levels
            // a tick's colour depends on its place alone.
            const auto colour = view == 1 ? juce::Colour (0xffffb547).interpolatedWith (juce::Colour (0xffff4f7a), (p / juce::jmax (t, 0.05f)) * 0.9f)
                                          : pc.a().interpolatedWith (pc.b(), p);
            // The wide translucent stroke is the glow and has to go down before the narrow solid
            // one.
            g.setColour (colour.withAlpha ((juce::uint8) 64));
            g.drawLine (tick, 9.0f);
            g.setColour (colour);
            g.drawLine (tick, 3.4f);
        }
        else
        {
            g.setColour (vyr::paletteColour (11));
            g.drawLine (tick, 3.4f);
        }
    }

    g.setColour (vyr::paletteColour (1));
    g.setFont (vyr::kitFont (10.5f, 0));
    const float levelMarks[] { -48.0f, -36.0f, -24.0f, -12.0f, -6.0f, 0.0f };
    const float reductionMarks[] { 0.0f, 2.0f, 4.0f, 6.0f, 9.0f, 12.0f };
    for (const float v : view == 1 ? reductionMarks : levelMarks)
    {
        // The same mapping as the ticks: -12 dBFS lies at 36 / 48 = 0.75 of the sweep, 67.5
        // degrees right of the top.
        const auto point = at ((v - lo) * sweep / (hi - lo) + startAngle, R + 13.0f);
        const int whole = juce::roundToInt (v);
        const juce::String text = whole < 0 ? minus + juce::String (-whole) : juce::String (whole);
        g.drawText (text, juce::Rectangle<float> (40.0f, 14.0f).withCentre (point), juce::Justification::centred, false);
    }

    const float d = 1.4f * R;
    const auto face = juce::Rectangle<float> (d, d).withCentre ({ cx, cy });
    g.setGradientFill (juce::ColourGradient (juce::Colour (light ? 0xfff3f4f8 : 0xff10141c), cx, face.getY(),
                                             juce::Colour (light ? 0xffe1e4ec : 0xff07090d), cx, face.getBottom(), false));
    g.fillEllipse (face);
    g.setColour (vyr::paletteColour (3));
    g.drawEllipse (face, 1.0f);

    // The glow is full at 8 dB of reduction, before the scale ends at 12. At 4 dB a is 0.5, giving
    // a fill alpha of 255 * 0.225, about 57; the clamp keeps both alphas below within a byte.
    const float a = juce::jlimit (0.0f, 1.0f, view == 1 ? value / 8.0f : t);
    const auto inner = juce::Rectangle<float> (0.98f * R, 0.98f * R).withCentre ({ cx, cy });
    g.setGradientFill (juce::ColourGradient (pc.a().withAlpha ((juce::uint8) juce::roundToInt (255.0f * (0.25f * a + 0.1f))), cx, cy,
                                             pc.a().withAlpha ((juce::uint8) 0), cx + 0.49f * R, cy, true));
    g.fillEllipse (inner);
    g.setColour (pc.a().withAlpha ((juce::uint8) juce::roundToInt (255.0f * (0.4f * a + 0.55f))));
    g.drawEllipse (inner, 1.4f);

    g.setColour (vyr::paletteColour (0).withAlpha ((juce::uint8) 191));
    vyr::drawTrackedText (g, view == 1 ? "GAIN REDUCTION" : (view == 0 ? "INPUT" : "OUTPUT"), { cx - 90.0f, cy - 42.0f, 180.0f, 14.0f },
                          vyr::kitFont (9.0f, 2), 2.2f, juce::Justification::centred);

    g.setColour (vyr::paletteColour (0));
    g.setFont (vyr::kitFont (46.0f, 2));
    g.drawText (valueText (view, value), juce::Rectangle<float> (cx - 100.0f, cy - 28.0f, 200.0f, 54.0f), juce::Justification::centred, false);

    g.setColour (light ? pc.a().interpolatedWith (juce::Colours::black, 0.42f) : pc.a());
    vyr::drawTrackedText (g, view == 1 ? "dB" : "dBFS", { cx - 50.0f, cy + 26.0f, 100.0f, 14.0f }, vyr::kitFont (11.0f, 2), 2.0f,
                          juce::Justification::centred);
}

// The order of the "view" segments has to match the numbers tick() and the dial use: 0 input, 1
// reduction, 2 output.
EmbraContent::EmbraContent (EmbraProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      pressKnob (owner.parameters, "press", "PRESS", 196, whole, false, "0", "100"),
      makeupKnob (owner.parameters, "makeup", "MAKEUP", 196, [] (float v) { return "+" + juce::String (v, 1) + " dB"; },
                  false, "0", "+24"),
      warmthKnob (owner.parameters, "warmth", "WARMTH", 86, vyr::formatPercent),
      toneKnob (owner.parameters, "tone", "TONE", 86, toneText, true),
      mixKnob (owner.parameters, "mix", "MIX", 86, vyr::formatPercent),
      outputKnob (owner.parameters, "output", "OUTPUT", 86, [] (float v) { return vyr::formatDb (v, 1); }, true),
      viewSelector (owner.parameters, "view", { "IN", "GR", "OUT" }),
      characterSelector (owner.parameters, "character", { "SMOOTH", "PUNCH", "LIMIT" }),
      hpfToggle (owner.parameters, "hpf", "VOCAL HPF 80 Hz")
{
    for (auto* child : std::initializer_list<juce::Component*> { &header, &pressKnob, &dial, &viewSelector, &makeupKnob,
                                                                 &characterSelector, &hpfToggle, &warmthKnob, &toneKnob, &mixKnob,
                                                                 &outputKnob, &inMeter, &grMeter, &outMeter })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, processor.presets, std::move (themeCallback));
    // Changing the size calls resized(), which places the children.
    setSize (1100, 700);
}

EmbraContent::~EmbraContent()
{
    // Detaches the children while they are all still alive, since members are destroyed after this
    // body. Counting down keeps the remaining indices valid as children go.
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);
}

void EmbraContent::tick()
{
    auto& e = processor.engine;
    // Reading also clears the peak. The engine only raises it between reads, so a short dip in a
    // block between two ticks is still seen, but a second reader would take peaks away from this
    // one.
    const float p = e.gainReductionPeak.exchange (0.0f);
    // Rises at once and falls by 12 % of the distance per tick: from 10 dB with no new reduction
    // it goes to 8.8, then 7.7.
    grDisplay = p > grDisplay ? p : 0.12f * p + 0.88f * grDisplay;

    // Unlike the reduction, these are overwritten by each processed block, so a tick sees the
    // latest block only and leaves the value in place.
    const float i = e.inputPeak.load(), o = e.outputPeak.load();
    // Levels are linear gains here; a factor of 0.86 per tick is a fall of about 1.3 dB.
    inLevel = juce::jmax (0.86f * inLevel, i);
    outLevel = juce::jmax (0.86f * outLevel, o);
    updateHold (inHold, inHoldTicks, i);
    updateHold (outHold, outHoldTicks, o);

    inMeter.setLevels (vyr::gainToMeter (inLevel, -60.0f), vyr::gainToMeter (inHold, -60.0f));
    outMeter.setLevels (vyr::gainToMeter (outLevel, -60.0f), vyr::gainToMeter (outHold, -60.0f));
    // The bar spans 24 dB, twice the dial's range, so 6 dB fills a quarter of it. No hold is kept
    // for the reduction.
    grMeter.setLevels (juce::jlimit (0.0f, 1.0f, grDisplay / 24.0f), -1.0f);

    auto* viewValue = processor.parameters.getRawParameterValue ("view");
    // Falls back to the reduction view if the parameter is not found; the clamp keeps the index
    // within the three views.
    const int view = juce::jlimit (0, 2, viewValue != nullptr ? juce::roundToInt (viewValue->load()) : 1);
    float v = grDisplay;
    if (view != 1)
    {
        const float level = view != 0 ? outLevel : inLevel;
        // The test keeps log10 away from 0. A gain of 0.5 becomes -6.0, and everything under 0.001
        // stops at -60.
        v = level > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (level)) : -60.0f;
    }
    dial.show (view, v);
}

void EmbraContent::resized()
{
    // Only the header follows the width; the other bounds have to line up with the cards and
    // captions that paint() draws at fixed places.
    header.setBounds (0, 0, getWidth(), 92);
    pressKnob.setBounds (77, 132, 196, 246);
    makeupKnob.setBounds (828, 132, 196, 246);
    warmthKnob.setBounds (384, 509, 86, 126);
    toneKnob.setBounds (494, 509, 86, 126);
    mixKnob.setBounds (604, 509, 86, 126);
    outputKnob.setBounds (714, 509, 86, 126);
    characterSelector.setBounds (44, 536, 300, 42);
    hpfToggle.setBounds (44, 598, 220, 22);
    dial.setBounds (400, 108, 300, 300);
    viewSelector.setBounds (421, 420, 258, 36);
    inMeter.setBounds (837, 510, 40, 132);
    grMeter.setBounds (887, 510, 40, 132);
    outMeter.setBounds (937, 510, 40, 132);
}

void EmbraContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::productColoursOf (*this);

    // The opaque fill comes first, then two radial glows from the product colours blend over it,
    // and the cards cover both.
    g.fillAll (vyr::paletteColour (10));
    g.setGradientFill (juce::ColourGradient (colours.a().withAlpha ((juce::uint8) (vyr::lightTheme ? 41 : 33)), 0.12f * w, 0.0f,
                                             juce::Colours::transparentBlack, 0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (colours.b().withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                             juce::Colours::transparentBlack, 0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    for (const auto& card : { juce::Rectangle<float> (21, 108, 308, 372), juce::Rectangle<float> (346, 108, 408, 372),
                              juce::Rectangle<float> (771, 108, 308, 372), juce::Rectangle<float> (21, 497, 1058, 152) })
        vyr::drawCard (g, card, 14.0f);

    g.setColour (vyr::paletteColour (1));
    const auto caption = vyr::kitFont (10.0f, 2);
    vyr::drawTrackedText (g, "COMPRESSION", { 21.0f, 414.0f, 308.0f, 14.0f }, caption, 3.5f, juce::Justification::centred);
    vyr::drawTrackedText (g, "MAKEUP GAIN", { 771.0f, 414.0f, 308.0f, 14.0f }, caption, 3.5f, juce::Justification::centred);
    vyr::drawTrackedText (g, "CHARACTER", { 44.0f, 512.0f, 200.0f, 14.0f }, caption, 3.0f, juce::Justification::centredLeft);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (366, 516, 1, 114);
    g.fillRect (0.0f, 664.0f, w, 1.0f);

    g.setColour (vyr::paletteColour (1));
    g.setFont (vyr::kitFont (8.5f, 2));
    const char* marks[] { "0", "-6", "-12", "-24" };
    for (int i = 0; i < 4; ++i)
        g.drawText (marks[i], juce::Rectangle<float> (985.0f, 505.0f + 30.0f * (float) i, 40.0f, 14.0f), juce::Justification::centredLeft, false);

    g.setColour (vyr::paletteColour (1));
    // Both footer texts share this rectangle, one at each end; the max keeps its width from going
    // negative on a narrow component.
    const juce::Rectangle<float> footer (26.0f, 664.0f, std::max (w - 52.0f, 0.0f), 36.0f);
    const auto font = vyr::kitFont (10.5f, 0);
    vyr::drawTrackedText (g, "VYR-EMBRA   v" + processor.getVersionText(), footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "WARM. SMOOTH. ALIVE.", footer, font, 3.5f, juce::Justification::centredRight);
}

//==============================================================================
EmbraEditor::EmbraEditor (EmbraProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_embra::kit(), { colourA, colourB })
{
    // getEmbraContent() fetches this object as an EmbraContent, so the content installed here must
    // keep that type for tick() to work.
    setModuleContent (std::make_unique<EmbraContent> (owner, themeCallback()));
}

EmbraEditor::~EmbraEditor() = default;

void EmbraEditor::tick()
{
    getEmbraContent().tick();
}
} // namespace mod_embra
