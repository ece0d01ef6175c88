/*
 * Draws the echoes that the current settings should produce, worked out from the settings and not
 * from recorded audio. A paint takes one snapshot, fits a time window to the delay, then derives
 * grid lines, repeats and texts from that snapshot and window. Those helpers are static and depend
 * on nothing but their arguments. The level fields, set from outside, change just the height of
 * the voice marker and the strength of the glow. Painting runs from back to front, and the legend
 * and readouts come last so that they cover the echoes.
 */
#include "modules/replo/ReploScreen.h"

#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/replo/ReploProcessor.h"

#include <algorithm>
#include <cmath>

namespace mod_replo
{
namespace
{
    const juce::String dot = mod_common::dotSeparator();

    // Seconds per beat, 0.5 at 120 BPM. The clamp keeps a zero or absurd tempo from giving an
    // endless beat: 0 BPM counts as 20, which is 3 s.
    double beatOf (const DelaySettings& s) noexcept
    {
        return 60.0 / juce::jlimit (20.0, 400.0, s.bpm);
    }

    // The slower side decides the window, so that its repeats fit as well.
    double longestTime (const DelaySettings& s) noexcept
    {
        const auto [tL, tR] = DelayEngine::computeDelayTimes (s);
        return std::max (tL, tR);
    }
} // namespace

ReploScreen::ReploScreen (ReploProcessor& owner) : processor (owner)
{
    // Neither this component nor its children take clicks, so the mouse reaches what lies behind
    // the display.
    setInterceptsMouseClicks (false, false);
}

// The factor 0.98 makes the drawn repeats fade even at full feedback. The default of 46 % gives
// 0.4508.
double ReploScreen::repeatBase (const DelaySettings& s) noexcept
{
    return s.freeze ? 1.0 : juce::jlimit (0.0, 1.0, (double) s.feedback) * 0.98;
}

// The synced window starts at 8 beats and grows by 4 until six of the longest delays fit or 32
// beats are reached. At 120 BPM a longest delay of 1 s needs 6 s: 8 beats make 4 s, so the loop
// stops at 12.
ReploScreen::Window ReploScreen::windowFor (const DelaySettings& s)
{
    Window window;
    const double longest = longestTime (s);
    if (s.sync)
    {
        const double beat = beatOf (s);
        int n = 8;
        while (6.0 * longest > n * beat && n < 32)
            n += 4;
        window.beats = n;
        window.seconds = n * beat;
    }
    else
    {
        // Room for eight of the longest delays, in whole seconds from 1 to 16. A delay of 375 ms
        // gives 3 s, and since that is not above 3 the grid step is 0.25 s.
        window.seconds = juce::jlimit (1.0, 16.0, std::ceil (8.0 * longest));
        window.gridStep = window.seconds > 8.0 ? 1.0 : (window.seconds > 3.0 ? 0.5 : 0.25);
    }
    return window;
}

std::vector<ReploScreen::GridLine> ReploScreen::gridLines (const DelaySettings& s, const Window& window)
{
    std::vector<GridLine> lines;
    if (s.sync)
    {
        const double beat = beatOf (s);
        // Both ends are included, so the window's end gets a line too: 8 beats give 9 lines.
        for (int v = 0; v <= window.beats; ++v)
        {
            juce::String label;
            // Up to 16 beats each line carries its place in the bar, 1 to 4. Longer windows would
            // be too crowded, so there just the bar starts are labelled, by bar number: beat 20
            // gets "6".
            if (window.beats <= 16)
                label = juce::String (v % 4 + 1);
            else if (v % 4 == 0)
                label = juce::String (v / 4 + 1);
            // Bars are taken as four beats long.
            lines.push_back ({ v * beat, label, v % 4 == 0 });
        }
    }
    else
    {
        const int decimals = window.gridStep < 0.5 ? 2 : 1;
        // The small tolerance keeps the line at the window's end: 3 s in steps of 0.25 gives 13
        // lines.
        for (int k = 0; k * window.gridStep <= window.seconds + 0.001; ++k)
            lines.push_back ({ k * window.gridStep, juce::String (k * window.gridStep, decimals) + " s", false });
    }
    return lines;
}

// Walks through the repeats with falling gain and places them by mode. The loop runs 48 times at
// most, with one or two bars each, hence the 96 reserved.
std::vector<ReploScreen::Repeat> ReploScreen::repeatsFor (const DelaySettings& s, const Window& window)
{
    const auto [tL, tR] = DelayEngine::computeDelayTimes (s);
    const double base = repeatBase (s);
    // In mono the width has no effect, and each repeat sits in the centre.
    const float W = s.mode == mono ? 0.0f : s.width;

    std::vector<Repeat> repeats;
    repeats.reserve (96);
    for (int i = 1; i <= 48; ++i)
    {
        // The first repeat has exponent 0 and so its full gain, even with no feedback. The default
        // wet of 0.56 starts it at 0.42.
        const double gain = std::pow (base, i - 1) * (double) s.wet * 0.75;
        // The gain does not rise again, so the first one too quiet ends the loop. From 0.42 with a
        // base of 0.4508 the seventh repeat falls to about 0.0035, which leaves six.
        if (gain < 0.004)
            break;
        const double db = gain > 0.0 ? 20.0 * std::log10 (gain) : -100.0;
        // Maps -48..0 dB to 0..1. A gain of 0.42 is about -7.5 dB and gives a height of 0.84.
        const float height = (float) juce::jlimit (0.0, 1.0, (db + 48.0) / 48.0);
        const auto add = [&] (double time, float pan)
        {
            // A time beyond the window skips one bar but does not end the loop, since the other
            // side may be faster and still fit.
            if (time <= window.seconds && height >= 0.04f)
                repeats.push_back ({ (float) time, height, pan });
        };
        switch (s.mode)
        {
            case mono: add (i * tL, 0.0f); break;
            case stereo: add (i * tL, -W); add (i * tR, W); break;
            case wide: add (i * tL, -0.8f * W); add (i * tR, 0.8f * W); break;
            // Ping-pong is the default case. Repeat i lies after half of i, rounded up, left times
            // and half of i, rounded down, right times: the third comes at 2 tL + tR. Odd repeats
            // go left, even ones right.
            default: add ((i + 1) / 2 * tL + i / 2 * tR, i % 2 == 1 ? -W : W); break;
        }
    }
    // With different times the two sides are added out of order, and the trail in paint joins the
    // bars in sequence. The stable sort keeps left before right at equal times.
    std::stable_sort (repeats.begin(), repeats.end(), [] (const Repeat& x, const Repeat& y) { return x.time < y.time; });
    return repeats;
}

// Both sides appear just when they are unlinked and their texts differ. Milliseconds are rounded
// before the comparison, so two values that would read the same are shown once.
juce::String ReploScreen::timeText (const DelaySettings& s)
{
    if (s.sync)
    {
        const auto left = divisionName ((float) s.divL), right = divisionName ((float) s.divR);
        return ! s.link && left != right ? left + " | " + right : left;
    }
    const int left = juce::roundToInt (s.msL), right = juce::roundToInt (s.msR);
    const auto leftText = juce::String (left) + " ms";
    return ! s.link && left != right ? leftText + " | " + juce::String (right) + " ms" : leftText;
}

juce::String ReploScreen::echoText (const DelaySettings& s)
{
    juce::String first;
    if (s.freeze)
    {
        first = "FREEZE";
    }
    else
    {
        const double base = repeatBase (s);
        int c = 1;
        // Counts the repeats down to a thousandth, or -60 dB, of the first. A base of 0.4508 gives
        // floor(8.67) + 1 = 9, and long tails stop at 99. The limits keep log away from 0 and the
        // division away from log(1). This threshold is not the one in repeatsFor, so the count can
        // differ from the bars drawn.
        if (base > 0.0005 && base < 0.9999)
            c = std::min ((int) std::floor (std::log (0.001) / std::log (base)) + 1, 99);
        first = juce::String (c) + (c == 1 ? " ECHO" : " ECHOES");
    }
    return first + dot + "FEEDBACK " + vyr::formatPercent (s.feedback * 100.0f);
}

juce::String ReploScreen::tempoText (const DelaySettings& s)
{
    auto text = juce::String (juce::roundToInt (s.bpm)) + " BPM";
    if (s.reverse)
        text += dot + "REVERSE";
    // A dry level under half a percent counts as none.
    if (s.dry < 0.005f)
        text += dot + "100 % WET (SEND)";
    return text;
}

// Time zero lies 70 px from the left, where the voice marker is centred, and 30 px stay free on
// the right. The centre line sits 6 px above the middle to leave room for the grid labels below.
void ReploScreen::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& pc = vyr::productColoursOf (*this);
    const auto a = pc.a(), b = pc.b();
    const bool light = vyr::lightTheme;
    const float x0 = 70.0f, span = w - 100.0f;
    const float mid = h * 0.5f - 6.0f, amp = mid - 30.0f;

    vyr::drawPanel (g, getLocalBounds().toFloat(), 12.0f);

    // One snapshot serves the whole paint, so bars, grid and texts agree even while a parameter is
    // moving.
    const auto s = processor.makeSettings();
    const auto [tL, tR] = DelayEngine::computeDelayTimes (s);
    const auto window = windowFor (s);
    const auto xOf = [&] (double t) { return x0 + (float) (t / window.seconds) * span; };

    // Grid and its labels.
    const auto labelFont = vyr::kitFont (10.0f, 0);
    const float labelWidth = s.sync ? 30.0f : 50.0f;
    for (const auto& line : gridLines (s, window))
    {
        const float x = xOf (line.time);
        g.setColour (line.bar ? vyr::paletteColour (7).brighter (0.25f) : vyr::paletteColour (7));
        g.fillRect (x, 0.0f, 1.0f, h - 4.0f);
        g.setColour (vyr::paletteColour (1));
        vyr::drawTrackedText (g, line.label, { x + 4.0f, h - 22.0f, labelWidth, 14.0f }, labelFont, 0.0f, juce::Justification::centredLeft);
    }

    g.setColour (vyr::paletteColour (0).withAlpha (0.18f));
    g.fillRect (0.0f, mid, w, 1.0f);
    g.setColour (vyr::paletteColour (0).withAlpha (0.14f));
    // Small ticks each quarter of a beat, or each 125 ms without sync. They start at 1 because the
    // voice marker stands at 0.
    const double tickStep = s.sync ? beatOf (s) * 0.25 : 0.125;
    for (int k = 1; k * tickStep < window.seconds; ++k)
        g.fillRect (xOf (k * tickStep), mid - 4.0f, 1.0f, 8.0f);

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "L", { 14.0f, 16.0f, 20.0f, 16.0f }, vyr::kitFont (11.0f, 2), 0.0f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "R", { 14.0f, h - 52.0f, 20.0f, 16.0f }, vyr::kitFont (11.0f, 2), 0.0f, juce::Justification::centredLeft);

    const auto repeats = repeatsFor (s, window);

    // The voice.
    const auto voiceColour = light ? juce::Colour (0xff1a2130) : juce::Colours::white;
    {
        // The marker covers between 62 and 100 % of the height, so it stays visible in silence.
        const float v = (juce::jlimit (0.0f, 1.0f, inputLevel) * 0.38f + 0.62f) * amp;
        g.setColour (voiceColour.withAlpha (0.18f));
        g.fillRoundedRectangle (64.0f, mid - v - 4.0f, 12.0f, 2.0f * v + 8.0f, 6.0f);
        g.setColour (voiceColour);
        g.fillRoundedRectangle (67.5f, mid - v, 5.0f, 2.0f * v, 2.5f);
    }

    // The outer end of a bar, where its dot goes: the lower end when panned right, else the upper
    // one. Centred repeats therefore have their dot on top.
    const auto endY = [&] (const Repeat& r)
    {
        return r.pan > 0.05f ? mid + amp * r.height * (r.pan + 1.0f) / 2.0f : mid - amp * r.height * (1.0f - r.pan) / 2.0f;
    };

    if (! repeats.empty())
    {
        juce::Path trail;
        trail.startNewSubPath (70.0f, mid - amp * 0.95f);
        for (const auto& r : repeats)
            trail.lineTo (xOf (r.time), endY (r));
        const float dashes[] = { 3.0f, 4.0f };
        juce::Path dashed;
        // The dashed stroke comes back as an outline, so it is filled and not stroked.
        juce::PathStrokeType (1.3f).createDashedStroke (dashed, trail, dashes, 2);
        // The cast picks the overload that takes 0..255; a float would be read as 0..1.
        g.setColour (b.withAlpha ((juce::uint8) 140));
        g.fillPath (dashed);
    }

    // Dims the glow while the echoes are ducked, but not below 0.7. A gain of -6 dB gives about
    // 0.75.
    const float duckFactor = s.duck ? juce::jlimit (0.7f, 1.0f, 0.5f + 0.5f * std::pow (10.0f, duckGainDb / 20.0f)) : 1.0f;
    const float glowAlpha = (juce::jlimit (0.0f, 1.0f, wetLevel * 2.5f) * 0.26f + 0.14f) * duckFactor;
    const auto innerDot = light ? juce::Colours::white : juce::Colour (255, 244, 232);
    for (const auto& r : repeats)
    {
        const float x = xOf (r.time);
        const auto colour = a.interpolatedWith (b, juce::jlimit (0.0f, 1.0f, (x - 70.0f) / span));
        // The pan splits the bar around the centre line. With pan -0.9 and height 0.8 it reaches
        // 0.76 of the amplitude up and 0.04 down.
        const float up = (1.0f - r.pan) * amp * r.height / 2.0f;
        const float down = amp * r.height * (r.pan + 1.0f) / 2.0f;
        const float barHeight = juce::jmax (up + down, 4.0f);

        if (s.reverse)
        {
            // The reversed echo is drawn as a swell leading up to its bar, as long as the left
            // delay but no more than 2 s, and its tip stays at 74 px or further right, clear of
            // the voice line.
            const float tipX = x - juce::jmin (x - 74.0f, span * (float) std::min (tL, 2.0) / (float) window.seconds);
            juce::Path wedge;
            wedge.startNewSubPath (tipX, mid);
            wedge.lineTo (x, mid - up);
            wedge.lineTo (x, mid + down);
            wedge.closeSubPath();
            const juce::ColourGradient fade (colour.withAlpha ((juce::uint8) 0), tipX, mid, colour.withAlpha ((juce::uint8) 102), x, mid, false);
            g.setGradientFill (fade);
            g.fillPath (wedge);
            g.strokePath (wedge, juce::PathStrokeType (1.0f));
        }

        // The glow is painted first so that the bar and its dot lie on top of it.
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, glowAlpha)));
        g.fillRoundedRectangle (x - 6.0f, mid - up - 3.0f, 12.0f, barHeight + 6.0f, 5.0f);
        g.setColour (colour);
        g.fillRoundedRectangle (x - 3.0f, mid - up, 6.0f, barHeight, 3.0f);
        const float y = endY (r);
        g.fillEllipse (x - 5.5f, y - 5.5f, 11.0f, 11.0f);
        g.setColour (innerDot);
        g.fillEllipse (x - 2.5f, y - 2.5f, 5.0f, 5.0f);
    }

    // Legend, on a patch of the panel so that the echo path does not cross it.
    {
        const auto font = vyr::kitFont (10.0f, 2);
        // Measured ahead, because the backing patch has to be painted before the texts that stand
        // on it.
        const float legendWidth = 10.0f + 16.0f + vyr::trackedTextWidth ("VOICE", font, 2.4f) + 18.0f + 10.0f + 16.0f
                                  + vyr::trackedTextWidth ("ECHOES", font, 2.4f);
        mod_common::drawTextBacking (g, { 44.0f, 14.0f, legendWidth, 18.0f }, legendWidth, juce::Justification::left);
        float x = 44.0f;
        for (int item = 0; item < 2; ++item)
        {
            const juce::String label = item == 0 ? "VOICE" : "ECHOES";
            if (item == 0)
                g.setColour (voiceColour);
            else
                g.setGradientFill (juce::ColourGradient (a, x, 18.0f, b, x + 10.0f, 28.0f, false));
            g.fillRoundedRectangle (x, 18.0f, 10.0f, 10.0f, 3.0f);
            g.setColour (vyr::paletteColour (1));
            const float textWidth = vyr::drawTrackedText (g, label, { x + 16.0f, 16.0f, 200.0f, 14.0f }, font, 2.4f,
                                                           juce::Justification::centredLeft);
            x += 16.0f + textWidth + 18.0f;
        }
    }

    // The readouts at the top right stand over the echoes: each on a patch of the panel.
    mod_common::drawScreenReadouts (g, {
        { timeText (s), { w - 420.0f, 14.0f, 400.0f, 40.0f }, vyr::kitFont (34.0f, 2), 0.0f, vyr::paletteColour (0) },
        { echoText (s), { w - 520.0f, 58.0f, 500.0f, 14.0f }, vyr::kitFont (10.0f, 2), 2.8f,
          s.freeze ? mod_common::forLightTheme (b, 0.3f) : vyr::paletteColour (1) },
        { tempoText (s), { w - 520.0f, 78.0f, 500.0f, 14.0f }, vyr::kitFont (9.5f, 2), 2.4f,
          mod_common::forLightTheme (a, 0.42f).withAlpha ((juce::uint8) 217) },
    });
}
} // namespace mod_replo
