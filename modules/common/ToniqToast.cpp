/*
 * Draws a rounded pill that lets clicks through to whatever lies beneath it, with fill, outline
 * and text all scaled by one opacity worked out from the time left.
 */
#include "modules/common/ToniqToast.h"

namespace mod_common::tuner
{
VyrToniqToast::VyrToniqToast()
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
}

float VyrToniqToast::opacityFor (float t)
{
    // Time elapsed drives the fade-in, time left the fade-out, and the smaller one wins: 3.1 s
    // left gives 0.1 / 0.2 = 0.5, 3.0 down to 0.5 s gives 1, and 0.25 s gives 0.5 again. The clamp
    // covers times outside 0 to 3.2.
    return juce::jlimit (0.0f, 1.0f, juce::jmin ((showSeconds - t) / 0.2f, 2.0f * t));
}

void VyrToniqToast::paint (juce::Graphics& g)
{
    const float a = opacityFor (remaining);
    const float w = juce::jmax (0.0f, getWidth() - 4.0f), h = juce::jmax (0.0f, getHeight() - 4.0f);
    const juce::Rectangle<float> pill (2.0f, 2.0f, w, h);
    g.setColour (juce::Colour ((juce::uint8) 0x12, (juce::uint8) 0x0d, (juce::uint8) 0x24,
                               (juce::uint8) juce::jmin (255, juce::roundToInt (a * 240.0f))));
    g.fillRoundedRectangle (pill, h * 0.5f);

    juce::ColourGradient outline (juce::Colour (0xff3ff0ff).withMultipliedAlpha (a), 2.0f, 0.0f,
                                  juce::Colour (0xffff4fd8).withMultipliedAlpha (a), w + 2.0f, 0.0f, false);
    outline.addColour (0.5, juce::Colour (0xff8b5cff).withMultipliedAlpha (a));
    g.setGradientFill (outline);
    g.drawRoundedRectangle (pill, h * 0.5f, 1.6f);

    g.setColour (juce::Colours::white.withAlpha (a));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), h * 0.4f, juce::Font::bold));
    g.drawText (juce::String::fromUTF8 ("\xe2\x9c\xa6  VYR-TONIQ  \xe2\x86\x92  ") + text, pill, juce::Justification::centred, true);
}
} // namespace mod_common::tuner
