/*
 * Shows a level as a column of segments with a caption beneath. setLevels clamps and stores the
 * values and asks for a repaint; paint then works purely from that stored state. gainToMeter turns
 * a linear gain into the 0..1 position that setLevels accepts.
 */
#include "kit/Meter.h"
#include "kit/Kit.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"

namespace vyr
{
Meter::Meter (int modeToUse, const juce::String& labelText) : mode (modeToUse), label (labelText)
{
    setInterceptsMouseClicks (false, false);
}

void Meter::setLevels (float newLevel, float newPeak)
{
    newLevel = juce::jlimit (0.0f, 1.0f, newLevel);
    newPeak = juce::jlimit (-1.0f, 1.0f, newPeak);

    // The comparison is with the last stored values, so a slow drift adds up and is drawn once it
    // passes the threshold.
    if (std::abs (newLevel - level) <= 0.004f && std::abs (newPeak - peak) <= 0.004f)
        return;

    level = newLevel;
    peak = newPeak;
    repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const auto& pc = productColoursOf (*this);
    const bool light = lightTheme;
    const int w = getWidth(), h = getHeight();
    // The bottom 22 px hold the caption and segments repeat every 5 px: a height of 122 gives a =
    // 100 and m = 20. Too small a height gives m <= 0 and no segments.
    const int a = h - 22;
    const int m = a / 5;
    const float barX = (float) (w - 16) / 2.0f;
    const auto unlit = juce::Colour (light ? 0xffdfe4ed : 0xff161d29);

    for (int i = 0; i < m; ++i)
    {
        const float d = m > 1 ? (float) i / (float) (m - 1) : 0.0f;
        // The segment at d = 0 would match even at silence, hence the second test.
        const bool lit = level >= d && level > 0.001f;
        float y;
        juce::Colour colour;

        if (mode == 1)
        {
            y = (float) (5 * i + 1);
            colour = lit ? juce::Colour (0xffffb547) : unlit;
        }
        else
        {
            y = (float) (a - 5 * (i + 1) + 1);
            // With 20 segments, d passes 0.88 from i = 17, so the top three turn red.
            colour = lit ? (d > 0.88f ? juce::Colour (0xffff4d6d) : pc.a().interpolatedWith (pc.b(), d)) : unlit;
        }

        g.setColour (colour);
        g.fillRoundedRectangle (barX, y, 16.0f, 3.2f, 1.0f);
    }

    if (mode != 1 && peak > 0.0f && m > 0)
    {
        const int k = juce::roundToInt ((float) (m - 1) * peak);
        g.setColour (light ? juce::Colour (0xcc121826) : juce::Colours::white.withAlpha ((juce::uint8) 230));
        g.fillRect (barX, (float) (a - 5 * (k + 1) + 1), 16.0f, 3.0f);
    }

    g.setColour (paletteColour (1));
    drawTrackedText (g, label, { 0.0f, (float) (a + 6), (float) w, 14.0f }, kitFont (10.0f, 2), 1.5f,
                     juce::Justification::centred);
}

float gainToMeter (float gain, float floorDb)
{
    // floorDb must be below zero, as it is the divisor. With -60, a gain of 0.5 is about -6 dB and
    // gives 0.9.
    const float db = gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), floorDb) : floorDb;
    return juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb);
}
} // namespace vyr
