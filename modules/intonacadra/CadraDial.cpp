/*
 * Paints the round tuner dial and works out its readings from three note numbers. The distance
 * between the detected and target notes lights the ticks, the target note gives the name in the
 * middle, and the output note gives the frequency below it. While the dial is inactive, the
 * deviation is zero, no tick is lit and the texts become placeholders. Painting runs from back to
 * front, so the order of the layers matters.
 */
#include "modules/intonacadra/CadraDial.h"

#include "modules/intonacadra/CadraLook.h"
#include "modules/common/TunerTables.h"

#include <cmath>

namespace mod_intonacadra
{
namespace
{
// Gives the centre of slot i when -1 to 1 is cut into numTicks equal slots, so the ticks lie
// symmetrically around 0 and stop half a slot short of both ends.
float tickPosition (int i)
{
    return ((float) i + 0.5f) / (float) TunerDial::numTicks * 2.0f - 1.0f;
}

juce::Colour alphaScaled (juce::uint32 argb, float alpha)
{
    return themeColour (argb).withAlpha (alpha);
}
} // namespace

float TunerDial::deviation() const
{
    return isActive() ? juce::jlimit (-1.0f, 1.0f, (detectedNote - targetNote) * 2.0f) : 0.0f;
}

bool TunerDial::isTickLit (int i) const
{
    if (! isActive())
        return false;
    const float a = tickPosition (i), d = deviation();
    // Ticks this close to the centre light up whenever the dial is active, even at zero deviation.
    // The others fill from the centre towards the deviation.
    if (std::abs (a) < 0.021428572f)
        return true;
    return d > 0.0f ? (a >= 0.0f && a <= d) : (a >= d && a <= 0.0f);
}

juce::String TunerDial::noteText() const
{
    if (! isActive())
        return "--";
    const int note = juce::roundToInt (targetNote);
    // The extra addition keeps the index within 0 to 11 for negative notes too: -1 gives 11.
    return mod_common::tuner::keyNames[((note % 12) + 12) % 12];
}

juce::String TunerDial::frequencyText() const
{
    if (! isActive())
        return "SING";
    // Equal temperament with note 69 at 440 Hz, so note 60 gives 261.6, shown as "262 Hz".
    return juce::String (juce::roundToInt (440.0 * std::pow (2.0, (outputNote - 69.0) / 12.0))) + " Hz";
}

void TunerDial::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w / 2.0f, cy = h / 2.0f, R = w / 2.0f - 6.0f;
    if (R <= 0.0f)
        return;
    const bool active = isActive();

    {
        // The gradient reaches zero alpha exactly at the ellipse's edge, so the glow has no
        // visible rim.
        juce::ColourGradient glow (alphaScaled (0xff9b5cff, active ? 0.3f : 0.16f), cx, cy, alphaScaled (0xff9b5cff, 0.0f), cx,
                                   cy - 1.25f * R, true);
        g.setGradientFill (glow);
        g.fillEllipse (cx - 1.25f * R, cy - 1.25f * R, 2.5f * R, 2.5f * R);
    }

    g.setGradientFill (juce::ColourGradient (themeColour (0xff22252f), cx - R, cy - R, themeColour (0xff050608), cx + R, cy + R, false));
    g.fillEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);
    g.setColour (themeColour (0xff2c303c));
    g.drawEllipse (cx - R + 0.5f, cy - R + 0.5f, juce::jmax (0.0f, 2.0f * R - 1.0f), juce::jmax (0.0f, 2.0f * R - 1.0f), 1.2f);

    const float ro = 0.93f * R;
    const float tw = ro * juce::MathConstants<float>::twoPi / 67.2f * 0.55f;
    const auto violet = themeColour (0xff9b5cff), lilac = themeColour (0xffcf9bff), unlit = themeColour (0xff2a2e39);
    for (int i = 0; i < numTicks; ++i)
    {
        const float a = tickPosition (i);
        juce::Path tick;
        tick.addRoundedRectangle (-tw / 2.0f, -ro, tw, ro - 0.8f * R, 1.5f);
        // The tick is built upright around the origin, so it must be rotated before it is moved to
        // the dial's centre. The factor is 150 degrees in radians: position 0.5 lands 75 degrees
        // clockwise from the top, and the bottom 60 degrees stay free.
        tick.applyTransform (juce::AffineTransform::rotation (a * 2.6179938f).translated (cx, cy));
        if (isTickLit (i))
        {
            g.setColour (violet.withAlpha ((juce::uint8) 89));
            g.strokePath (tick, juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            g.setColour (violet.interpolatedWith (lilac, 1.0f - 0.35f * std::abs (a)));
        }
        else
        {
            g.setColour (unlit);
        }
        g.fillPath (tick);
    }

    // The marker sits above the rim with its lower tip touching it. Its halo starts at cy - R -
    // 29, so the component must be at least 46 taller than it is wide to contain it.
    juce::Path diamond;
    diamond.addTriangle (cx - 7.0f, cy - R - 14.0f, cx + 7.0f, cy - R - 14.0f, cx, cy - R);
    diamond.addTriangle (cx - 7.0f, cy - R - 14.0f, cx + 7.0f, cy - R - 14.0f, cx, cy - R - 28.0f);
    g.setColour (violet.withAlpha ((juce::uint8) 89));
    g.fillEllipse (cx - 15.0f, cy - R - 29.0f, 30.0f, 30.0f);
    g.setColour (lilac);
    g.fillPath (diamond);

    const float F = 1.42f * R, U = F / 2.0f;
    g.setGradientFill (juce::ColourGradient::vertical (themeColour (0xff1a1c24), cy - U, themeColour (0xff040406), cy + U));
    g.fillEllipse (cx - U, cy - U, F, F);
    if (isInTune())
        g.setColour (violet.withAlpha ((juce::uint8) 230));
    else
        g.setColour (themeColour (0xff2a2e39));
    g.drawEllipse (cx - U + 0.5f, cy - U + 0.5f, juce::jmax (0.0f, F - 1.0f), juce::jmax (0.0f, F - 1.0f), isInTune() ? 2.0f : 1.2f);

    const auto name = noteText();
    const juce::Rectangle<float> nameBox (cx - U, cy - U, F, juce::jmax (0.0f, 0.78f * F));
    g.setFont (kitFont (noteTextHeight(), 1));
    if (active)
    {
        g.setColour (violet.withAlpha ((juce::uint8) 89));
        for (const auto offset : { juce::Point<float> (-2.0f, 0.0f), { 2.0f, 0.0f }, { 0.0f, -2.0f }, { 0.0f, 2.0f } })
            g.drawText (name, nameBox + offset, juce::Justification::centred, false);
        g.setColour (ink());
    }
    else
    {
        g.setColour (themeColour (0xff3c4150));
    }
    g.drawText (name, nameBox, juce::Justification::centred, false);

    g.setColour (themeColour (0xff9a9fad));
    g.setFont (kitFont (22.0f, 1));
    g.drawText (frequencyText(), juce::Rectangle<float> (cx - U, cy - U + 0.64f * F, F, 32.0f), juce::Justification::centred, false);
}
} // namespace mod_intonacadra
