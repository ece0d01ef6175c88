/*
 * Draws the leveler's page and refreshes it from the running processor. Each LevraEditor::tick
 * goes to LevraContent::tick, which reads the rider's shared values, adds one point to the
 * LevraScreen history, hands the gain to the RiderFader and updates the two meters. Painting works
 * from what those components stored, plus a few parameter values and flags read directly from the
 * processor. The rider's peak holds are reset as they are read, so they need a single reader.
 * Positions are fixed pixels for a 1100 x 700 page, and resized() and paint() have to agree on
 * them.
 */
#include "modules/levra/LevraEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/levra/LevraProcessor.h"

namespace mod_levra
{
namespace
{
// Built from code points, so these characters do not depend on how the source file is encoded.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);

juce::String rangeText (float v)
{
    // The tolerance hides float noise: 6.0 reads "± 6 dB" while the half step 6.5 keeps its
    // decimal.
    const bool whole = std::abs (v - std::round (v)) <= 0.01f;
    return juce::String::charToString ((juce::juce_wchar) 0xb1) + " " + (whole ? juce::String (juce::roundToInt (v)) : juce::String (v, 1)) + " dB";
}

// The limits belong to the upper word: 34 is already MEDIUM and 67 is already FAST.
juce::String speedText (float v) { return v < 34.0f ? "SLOW" : (v < 67.0f ? "MEDIUM" : "FAST"); }

float parameterValue (LevraProcessor& p, const char* id)
{
    // An id the layout does not know gives a null pointer, which callers see as 0. A mistyped id
    // therefore shows up as a control stuck at zero, not as a crash.
    auto* value = p.parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

// Peak hold of a level meter: 45 ticks (1.5 s) still, then 10 % down per tick.
void updateHold (float& hold, int& ticks, float peak)
{
    if (peak >= hold)
    {
        hold = peak;
        // The counter keeps falling past 1, so later ticks with a lower peak go on shrinking the
        // hold, 1.0 to 0.9 to 0.81, until a peak reaches it and restarts the count. An equal peak
        // restarts it too.
        ticks = 45;
    }
    else if (--ticks < 1)
        hold *= 0.9f;
}

// Zero is caught before the logarithm, which would give minus infinity. A peak of 0.5 becomes
// about -6 dB, and very small peaks stop at -100.
float peakDb (float peak) { return peak > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (peak)) : -100.0f; }

juce::Colour productB (const vyr::ProductColours& c) { return vyr::lightTheme ? c.b().interpolatedWith (juce::Colours::black, 0.3f) : c.b(); }
} // namespace

//==============================================================================
LevraScreen::LevraScreen (LevraProcessor& owner) : processor (owner)
{
    setInterceptsMouseClicks (false, false);
}

// The four rings share one write index, so slot n holds the same moment in each of them. The
// target is not part of the history: the newest value replaces the old one and moves the band
// across the whole width.
void LevraScreen::push (float inputDb, float outputDb, float gainDb, float target, float leveledDb)
{
    history[0][(size_t) writeIndex] = inputDb;
    history[1][(size_t) writeIndex] = outputDb;
    history[2][(size_t) writeIndex] = gainDb;
    history[3][(size_t) writeIndex] = leveledDb;
    targetDb = target;
    writeIndex = (writeIndex + 1) % historySize;
    // Once count reaches 330 it stays there, and the slot at writeIndex is then the oldest point,
    // next to be overwritten.
    count = juce::jmin (count + 1, historySize);
    repaint();
}

// Turns an age into a slot. With a full ring and writeIndex 5, k = 0 gives (5 - 330 + 0 + 660) %
// 330 = 5, the oldest. The added 2 * historySize keeps the left side of % from going negative,
// which would produce a negative index. The ring is clamped but k is not, so callers stay within 0
// to count - 1.
float LevraScreen::pointAt (int ring, int k) const noexcept
{
    return history[(size_t) juce::jlimit (0, 3, ring)][(size_t) ((writeIndex - count + k + 2 * historySize) % historySize)];
}

juce::String LevraScreen::footerText (bool autoOut, bool reachable)
{
    // Tested first, so a stored autoOut that is on cannot announce recording while the output is
    // unreachable.
    if (! reachable)
        return "THE RIDER'S MOVES REACH THE DAW ONLY WHEN VYR-LEVRA IS LOADED ON ITS OWN";
    if (autoOut)
        return "AUTOMATION OUT ON  " + arrow + "  ARM \"LEVRA (OUT)\" IN YOUR DAW TO RECORD THE MOVES";
    return "GEAR  " + arrow + "  AUTOMATION OUT TO RECORD THE MOVES IN YOUR DAW";
}

void LevraScreen::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool light = vyr::lightTheme;
    const auto& pc = vyr::productColoursOf (*this);
    const float colW = w / (float) historySize;
    // Bars reach 96 px either way from here, so the upper pane covers y 44 to 236 and the gain
    // pane can start at 262.
    constexpr float centre = 140.0f;

    const juce::Rectangle<float> all (0.0f, 0.0f, w, h);
    g.setColour (vyr::paletteColour (6));
    g.fillRoundedRectangle (all, 12.0f);
    if (! light)
    {
        // A radial gradient, clear in the middle and dark towards the corners. It is skipped in
        // the light theme.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, w * 0.5f, h * 0.5f,
                                                 juce::Colours::black.withAlpha (0.55f), 0.0f, 0.0f, true));
        g.fillRoundedRectangle (all, 12.0f);
    }
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 12.0f, 1.0f);

    g.setColour (vyr::paletteColour (7));
    for (int i = 1; i <= 15; ++i)
        g.fillRect ((float) i * w / 16.0f, 0.0f, 1.0f, h);

    // Uses the same scale as the bars, so a bar touches the target line exactly when its peak
    // equals the target. At -18 dB the result is 60 px, which puts the lines at y 80 and 200.
    const float T = barHeight (targetDb);
    g.setColour (pc.a().withAlpha (light ? 0.1f : 0.08f));
    g.fillRect (0.0f, centre - T, w, 2.0f * T);
    g.setColour (pc.a().withAlpha ((juce::uint8) 140));
    g.fillRect (0.0f, centre - T, w, 1.0f);
    g.fillRect (0.0f, centre + T, w, 1.0f);

    {
        const float dashes[] { 6.0f, 5.0f };
        g.drawDashedLine (juce::Line<float> (0.0f, centre, w, centre), dashes, 2, 1.0f);
    }

    // Sits above the upper target line. With the highest target, -6 dB, the line is at y 56 and
    // the label starts at 34, still below the legend row that ends at 30.
    vyr::drawTrackedLabelBold (g, "TARGET  " + vyr::formatDb (targetDb, 0), { 16.0f, centre - T - 22.0f, 260.0f, 14.0f },
                               light ? pc.a().interpolatedWith (juce::Colours::black, 0.42f) : pc.a(), 10.5f, 3.0f,
                               juce::Justification::centredLeft);

    // Points are anchored to the right edge: the newest starts one column before w, and a history
    // that is still filling leaves the left side empty.
    auto xOf = [&] (int k) { return w - (float) (count - k) * colW; };
    const juce::Colour inColour (light ? 0xffc3cad6 : 0xff2a3241);
    for (int k = 0; k < count; ++k)
    {
        const float x = xOf (k);
        const float hIn = barHeight (pointAt (0, k));
        if (hIn > 0.5f)
        {
            g.setColour (inColour);
            // The extra 0.6 px overlaps the next column, because column edges fall between pixels
            // (735 / 330 is about 2.23) and would otherwise show as thin seams.
            g.fillRect (x, centre - hIn, colW + 0.6f, 2.0f * hIn);
        }
        const float hOut = barHeight (pointAt (1, k));
        if (hOut > 0.5f)
        {
            // The colour follows the position on screen, not the point, so a bar shifts from the
            // first product colour to the second as it moves right. The jmax avoids dividing by
            // zero at zero width.
            g.setColour (pc.a().interpolatedWith (pc.b(), juce::jlimit (0.0f, 1.0f, x / juce::jmax (w, 1.0f))).withAlpha ((juce::uint8) 235));
            g.fillRect (x, centre - hOut, colW + 0.6f, 2.0f * hOut);
        }
    }

    const juce::PathStrokeType stroke16 (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    {
        juce::Path leveled;
        bool open = false;
        for (int k = 0; k < count; ++k)
        {
            const float v = pointAt (3, k);
            // Breaks the line during silence, which LevraContent::tick reports as -100. Values
            // from -60 to -48 are still drawn, but barHeight clamps them to 0 and they lie on the
            // centre line.
            if (v < -60.0f)
            {
                open = false;
                continue;
            }
            const juce::Point<float> p (xOf (k), centre - barHeight (v));
            if (open)
                leveled.lineTo (p);
            else
                leveled.startNewSubPath (p);
            open = true;
        }
        g.setColour (juce::Colour (light ? 0xff121826 : 0xffffffff).withAlpha ((juce::uint8) 217));
        g.strokePath (leveled, stroke16);
    }

    const float bottom = h - 34.0f;
    const float yc = (bottom + 262.0f) * 0.5f;
    const float span = bottom - 262.0f;
    // The floor of 3 dB keeps small ranges from being blown up to full height: with a range of 1
    // dB the curve uses a third of its pane. It also keeps yG from dividing by zero if the lookup
    // returns 0.
    const float R = juce::jmax (parameterValue (processor, "range"), 3.0f);
    // At a height of 369, yc is 298.5 and span is 73, so +3 dB in a 6 dB range lands at 298.5 -
    // 0.5 * 36.5 = 280.25. The current range scales the whole history, so turning RANGE redraws
    // old points at a new height.
    auto yG = [&] (float gain) { return yc - juce::jlimit (-R, R, gain) / R * span * 0.5f; };

    {
        const float dashes[] { 4.0f, 4.0f };
        g.setColour (vyr::paletteColour (0).withAlpha ((juce::uint8) 64));
        g.drawDashedLine (juce::Line<float> (0.0f, yG (0.0f), w, yG (0.0f)), dashes, 2, 1.0f);
    }
    g.setColour (vyr::paletteColour (1));
    g.setFont (vyr::kitFont (9.5f, 0));
    g.drawText ("0 dB", juce::Rectangle<float> (w - 60.0f, yG (0.0f) - 15.0f, 50.0f, 12.0f), juce::Justification::centredRight, false);

    g.setColour (productB (pc));
    vyr::drawTrackedText (g, "LEVRA (dB)", { 16.0f, 236.0f, 200.0f, 14.0f }, vyr::kitFont (10.5f, 2), 3.0f, juce::Justification::centredLeft);

    if (count > 1)
    {
        juce::Path curve;
        for (int k = 0; k < count; ++k)
        {
            const juce::Point<float> p (xOf (k), yG (pointAt (2, k)));
            if (k == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        // The wide, faint stroke goes first so that the narrow one lies on top and the curve
        // appears to glow.
        g.setColour (pc.b().withAlpha ((juce::uint8) 64));
        g.strokePath (curve, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (pc.b());
        g.strokePath (curve, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    float x = 16.0f;
    const auto legendFont = vyr::kitFont (10.0f, 2);
    for (int entry = 0; entry < 2; ++entry)
    {
        const juce::Rectangle<float> square (x, 18.0f, 10.0f, 10.0f);
        if (entry == 0)
            g.setColour (juce::Colour (light ? 0xff9ea6b8 : 0xff4c5568));
        else
            g.setGradientFill (juce::ColourGradient (pc.a(), x, 18.0f, pc.b(), x + 10.0f, 28.0f, false));
        g.fillRoundedRectangle (square, 3.0f);
        g.setColour (vyr::paletteColour (1));
        const float width = vyr::drawTrackedText (g, entry == 0 ? "ORIGINAL" : "LEVELED", { x + 16.0f, 16.0f, 200.0f, 14.0f },
                                                  legendFont, 2.4f, juce::Justification::centredLeft);
        // The second entry starts after the measured text of the first. Of the 34 px, 16 make up
        // for the text's offset from its square and 18 are the gap.
        x += width + 34.0f;
    }

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, footerText (processor.autoOut.load(), processor.isSidechainConnected()),
                          { 16.0f, h - 24.0f, w - 32.0f, 14.0f }, vyr::kitFont (9.0f, 2), 1.8f, juce::Justification::centredRight);
}

//==============================================================================
RiderFader::RiderFader()
{
    setInterceptsMouseClicks (false, false);
}

bool RiderFader::show (float gainDb, float rangeDb)
{
    // Compares with the gain last drawn, not the one last passed in, so slow drift is not lost:
    // two moves of 0.015 dB add up to 0.03 and trigger a repaint. The range is a stored copy, so
    // exact comparison works.
    if (std::abs (gainDb - shownGain) <= 0.02f && rangeDb == shownRange)
        return false;
    shownGain = gainDb;
    shownRange = rangeDb;
    ++repaints;
    repaint();
    return true;
}

juce::String RiderFader::gainText (float db)
{
    // Without this case a gain of 0.04 would be printed as "+0.0 dB", a sign in front of a zero.
    if (std::abs (db) < 0.05f)
        return "0.0 dB";
    return (db > 0.0f ? juce::String ("+") : minus) + juce::String (std::abs (db), 1) + " dB";
}

void RiderFader::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    // Shifted 10 px right of the middle to leave room for the dB labels on the left.
    const float cx = w * 0.5f + 10.0f;
    const bool light = vyr::lightTheme;
    const auto& pc = vyr::productColoursOf (*this);
    const auto c1 = vyr::paletteColour (1);

    g.setColour (c1);
    vyr::drawTrackedText (g, "RIDER", { cx - 60.0f, 6.0f, 120.0f, 14.0f }, vyr::kitFont (10.5f, 2), 3.4f, juce::Justification::centred);
    g.setColour (c1.withAlpha ((juce::uint8) 0x99));
    g.fillRect (cx - 18.0f, 24.0f, 36.0f, 1.0f);

    g.setFont (vyr::kitFont (10.0f, 0));
    // Thirteen marks, of which the multiples of 6 are long and labelled. The remainder test also
    // holds below zero, since -6 % 6 is 0.
    for (int v = -12; v <= 12; v += 2)
    {
        const float y = yFor ((float) v);
        const bool major = v % 6 == 0;
        g.setColour (c1.withMultipliedAlpha (major ? 0.8f : 0.4f));
        if (major)
        {
            g.fillRect (cx - 64.0f, y, 20.0f, 1.0f);
            g.fillRect (cx + 40.0f, y, 20.0f, 1.0f);
            g.setColour (c1);
            const juce::String label = v > 0 ? "+" + juce::String (v) : (v == 0 ? juce::String ("0") : minus + juce::String (-v));
            g.drawText (label, juce::Rectangle<float> (cx - 112.0f, y - 7.0f, 40.0f, 14.0f), juce::Justification::centredRight, false);
        }
        else
            g.fillRect (cx - 54.0f, y, 10.0f, 1.0f);
    }

    // Marks how far the gain may go. A range of 6 dB gives y 109.5 and 248.5, equally far from the
    // zero at 179.
    const float yTop = yFor (shownRange), yBottom = yFor (-shownRange);
    const juce::Rectangle<float> band (cx - 18.0f, yTop, 36.0f, yBottom - yTop);
    g.setColour (pc.a().withAlpha ((juce::uint8) 26));
    g.fillRoundedRectangle (band, 8.0f);
    g.setColour (pc.a().withAlpha ((juce::uint8) 115));
    g.drawRoundedRectangle (band, 8.0f, 1.2f);
    g.setColour (pc.a());
    for (const float y : { yTop, yBottom })
    {
        juce::Path triangle;
        triangle.addTriangle (cx - 34.0f, y - 6.0f, cx - 34.0f, y + 6.0f, cx - 24.0f, y);
        g.fillPath (triangle);
    }

    // Runs 6 px past the scale at both ends, 34 to 324 against 40 to 318, so the rounded tips lie
    // outside the usable travel.
    const juce::Rectangle<float> track (cx - 5.0f, 34.0f, 10.0f, 290.0f);
    g.setColour (vyr::paletteColour (8));
    g.fillRoundedRectangle (track, 5.0f);
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (track, 5.0f, 1.0f);

    const float yG = yFor (shownGain);
    const float zero = yFor (0.0f);
    g.setGradientFill (juce::ColourGradient (pc.a(), cx, juce::jmin (yG, zero), pc.b(), cx, juce::jmax (yG, zero), false));
    // The fill spans from zero to the gain on whichever side it lies, hence the jmin. At +6 dB it
    // covers 109.5 to 179, and the extra pixel keeps a sliver visible at 0 dB.
    g.fillRoundedRectangle (cx - 5.0f, juce::jmin (yG, zero), 10.0f, std::abs (zero - yG) + 1.0f, 5.0f);

    const juce::Rectangle<float> thumb (cx - 26.0f, yG - 14.0f, 52.0f, 28.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
    g.fillRoundedRectangle (thumb.translated (0.0f, 3.0f), 8.0f);
    g.setColour (light ? juce::Colours::white : juce::Colour (0xff141b26));
    g.fillRoundedRectangle (thumb, 8.0f);
    g.setColour (pc.b());
    g.drawRoundedRectangle (thumb, 8.0f, 2.0f);
    g.fillRoundedRectangle (juce::Rectangle<float> (30.0f, 3.0f).withCentre (thumb.getCentre()), 1.5f);

    g.setColour (productB (pc));
    g.setFont (vyr::kitFont (34.0f, 2));
    g.drawText (gainText (shownGain), juce::Rectangle<float> (0.0f, 340.0f, w, 40.0f), juce::Justification::centred, false);
}

//==============================================================================
LevraContent::LevraContent (LevraProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      screen (owner),
      targetKnob (owner.parameters, "target", "TARGET", 76, [] (float v) { return vyr::formatDb (v, 0); }),
      rangeKnob (owner.parameters, "range", "RANGE", 76, rangeText),
      speedKnob (owner.parameters, "speed", "SPEED", 76, speedText),
      musicKnob (owner.parameters, "music", "MUSIC", 76, vyr::formatPercent),
      outputKnob (owner.parameters, "output", "OUTPUT", 76, [] (float v) { return vyr::formatDb (v, 1); }, true),
      styleSelector (owner.parameters, "style", { "SING", "RAP", "SPEECH" }),
      breathToggle (owner.parameters, "breath", "BREATH GUARD"),
      sidechainToggle (owner.parameters, "sidechain", "SIDECHAIN")
{
    for (auto* child : std::initializer_list<juce::Component*> { &header, &screen, &fader, &targetKnob, &rangeKnob, &speedKnob,
                                                                 &musicKnob, &outputKnob, &styleSelector, &breathToggle,
                                                                 &sidechainToggle, &inMeter, &outMeter })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, processor.presets, std::move (themeCallback), [this] { showHeaderMenu(); });
    // setSize calls resized(), which places the children added above.
    setSize (1100, 700);
}

LevraContent::~LevraContent() = default;

void LevraContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    // Leaves a margin of 11 px inside the card that paint() draws at 21, 109, so moving one means
    // moving the other.
    screen.setBounds (32, 120, 735, 369);
    fader.setBounds (797, 112, 282, 400);
    vyr::Knob* knobs[] = { &targetKnob, &rangeKnob, &speedKnob, &musicKnob };
    for (int i = 0; i < 4; ++i)
        knobs[i]->setBounds (44 + 104 * i, 522, 96, 116);
    styleSelector.setBounds (495, 556, 288, 38);
    breathToggle.setBounds (495, 610, 160, 22);
    sidechainToggle.setBounds (662, 610, 130, 22);
    outputKnob.setBounds (820, 522, 96, 116);
    inMeter.setBounds (933, 528, 40, 112);
    outMeter.setBounds (977, 528, 40, 112);
}

void LevraContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::productColoursOf (*this);

    g.fillAll (vyr::paletteColour (10));
    g.setGradientFill (juce::ColourGradient (colours.a().withAlpha (vyr::lightTheme ? 0.16f : 0.13f), 0.12f * w, 0.0f,
                                             juce::Colours::transparentBlack, 0.12f * w + 700.0f, 120.0f, true));
    // Without an argument, fillAll uses the current fill, here the gradient just set, and lays it
    // over the plain background.
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (colours.b().withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                             juce::Colours::transparentBlack, 0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    vyr::drawCard (g, { 21.0f, 109.0f, 757.0f, 391.0f }, 14.0f);
    vyr::drawCard (g, { 797.0f, 109.0f, 282.0f, 391.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 518.0f, 1058.0f, 130.0f }, 14.0f);

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "STYLE", { 495.0f, 536.0f, 200.0f, 14.0f }, vyr::kitFont (10.0f, 2), 3.0f,
                          juce::Justification::centredLeft);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (469, 532, 1, 104);
    g.fillRect (803, 532, 1, 104);
    g.fillRect (0.0f, 664.0f, w, 1.0f);

    g.setColour (vyr::paletteColour (1));
    const juce::Rectangle<float> footer (26.0f, 664.0f, std::max (w - 52.0f, 0.0f), 36.0f);
    const auto font = vyr::kitFont (10.5f, 0);
    vyr::drawTrackedText (g, "VYR-LEVRA   v" + processor.getVersionText(), footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "ALWAYS IN PLACE.", footer, font, 3.5f, juce::Justification::centredRight);
}

juce::PopupMenu LevraContent::buildHeaderMenu() const
{
    juce::PopupMenu menu;
    if (processor.isSidechainConnected())
        menu.addItem (automationItem, "Automation out (write the rider to \"Levra (out)\")", true, processor.autoOut.load());
    else
        // Inside the rack no module parameter reaches the host.
        menu.addItem (automationItem, "Automation out (only with VYR-LEVRA loaded on its own)", false, false);
    menu.addSeparator();
    vyr::addVisitSiteItem (menu);
    return menu;
}

// A menu closed without a choice reports 0 in JUCE, which matches neither id and does nothing. The
// repaint updates the footer at once instead of waiting for the next push.
void LevraContent::handleHeaderMenuResult (int result)
{
    if (result == automationItem)
    {
        processor.autoOut.store (! processor.autoOut.load());
        screen.repaint();
    }
    else if (result == vyr::visitSiteItemId)
        vyr::handleHeaderMenuResult (result);
}

void LevraContent::showHeaderMenu()
{
    // The menu answers later, when the page may already be gone. The safe pointer turns null in
    // that case, where a plain this would dangle.
    juce::Component::SafePointer<LevraContent> safe (this);
    vyr::showHeaderMenu (header.menuButton, buildHeaderMenu(), [safe] (int result)
                         {
                             if (safe != nullptr)
                                 safe->handleHeaderMenuResult (result);
                         });
}

void LevraContent::tick()
{
    auto& rider = processor.rider;
    // exchange takes the held peak and puts 0 back in one step, so a short peak between two ticks
    // still reaches the history. A second reader would steal peaks from this one.
    const float inPeakHold = rider.inputPeakHold.exchange (0.0f);
    const float outPeakHold = rider.outputPeakHold.exchange (0.0f);
    const float level = rider.vocalLevelDb.load();
    const float gain = rider.riderGainDb.load();
    // The vocal level after the rider and the output knob: -24 dB with +4 of gain and +1 of output
    // is drawn at -19. At -90 or below there is no voice to plot, and -100 makes the screen
    // interrupt its line.
    const float leveled = level > -90.0f ? gain + level + parameterValue (processor, "output") : -100.0f;

    screen.push (peakDb (inPeakHold), peakDb (outPeakHold), gain, rider.effectiveTargetDb.load(), leveled);
    fader.show (gain, parameterValue (processor, "range"));

    const float i = rider.inputPeak.load(), o = rider.outputPeak.load();
    // The level rises at once and falls by 14 % per tick, about 1.3 dB, so it halves in roughly
    // five ticks.
    inLevel = juce::jmax (0.86f * inLevel, i);
    outLevel = juce::jmax (0.86f * outLevel, o);
    updateHold (inHold, inHoldTicks, i);
    updateHold (outHold, outHoldTicks, o);
    inMeter.setLevels (vyr::gainToMeter (inLevel, -60.0f), vyr::gainToMeter (inHold, -60.0f));
    outMeter.setLevels (vyr::gainToMeter (outLevel, -60.0f), vyr::gainToMeter (outHold, -60.0f));

    // Without a sidechain bus (inside the rack) SIDECHAIN and MUSIC have nothing to listen to.
    const bool connected = processor.isSidechainConnected();
    const bool musicUsable = connected && parameterValue (processor, "sidechain") > 0.5f;
    bool changed = false;
    // Touches a control just when its state differs, so a steady connection causes no repaint of
    // the page on each tick.
    for (auto [control, usable] : { std::pair<juce::Component*, bool> { &musicKnob, musicUsable }, { &sidechainToggle, connected } })
        if (control->isEnabled() != usable)
        {
            control->setEnabled (usable);
            control->setAlpha (usable ? 1.0f : 0.45f);
            changed = true;
        }
    if (changed)
        repaint();
}

//==============================================================================
LevraEditor::LevraEditor (LevraProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_levra::kit(), { colourA, colourB })
{
    // The base editor takes ownership of the content. getLevraContent() casts it back, so it has
    // to stay a LevraContent.
    setModuleContent (std::make_unique<LevraContent> (owner, themeCallback()));
}

LevraEditor::~LevraEditor() = default;

void LevraEditor::tick()
{
    getLevraContent().tick();
}
} // namespace mod_levra
