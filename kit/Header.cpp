/*
 * Places the bar's controls from the right edge and paints the rest itself, back to front:
 * background, logo, three-part title, subtitle. The constructor only makes the children visible;
 * their positions come from resized(), and no callbacks are attached here. Theme and product
 * colours are looked up again on each paint, so a repaint is enough to show a change of either.
 */
#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"

namespace vyr
{
Header::Header (const juce::String& titleText, const juce::String& subtitleText)
    : title (titleText), subtitle (subtitleText)
{
    addAndMakeVisible (presetBox);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (themeToggle);
    addAndMakeVisible (menuButton);
}

Header::~Header() = default;

void Header::resized()
{
    // Neighbours are 8 px apart and the menu button ends 22 px from the edge. With W = 1000 and a
    // 150 px box, the box spans 632 to 782, the arrows start at 790 and 832, the theme switch at
    // 874 and the menu at 944.
    const int W = getWidth();
    menuButton.setBounds (W - 56, 28, 34, 34);
    themeToggle.setBounds (W - 126, 28, 62, 34);
    nextButton.setBounds (W - 168, 28, 34, 34);
    prevButton.setBounds (W - 210, 28, 34, 34);
    presetBox.setBounds (W - presetBoxWidth - 218, 28, presetBoxWidth, 34);
}

void Header::paint (juce::Graphics& g)
{
    const bool light = lightTheme;
    const auto& pc = productColoursOf (*this);
    const auto A = pc.a(), B = pc.b();
    const float W = (float) getWidth(), H = (float) getHeight();
    const float c = W / 2.0f;

    // Background and bottom line.
    g.setGradientFill (juce::ColourGradient::vertical (
        light ? juce::Colours::white.withAlpha (alphaFromFraction (0.85f)) : juce::Colours::black.withAlpha (alphaFromFraction (0.35f)), 0.0f,
        light ? juce::Colours::white.withAlpha (alphaFromFraction (0.35f)) : juce::Colours::transparentBlack, H));
    g.fillRect (0.0f, 0.0f, W, H);
    g.setColour (paletteColour (3));
    g.fillRect (0.0f, H - 1.0f, W, 1.0f);

    // Soft trapezoid behind the title.
    {
        juce::Path trapezoid;
        trapezoid.startNewSubPath (c - 220.0f, 0.0f);
        trapezoid.lineTo (c + 220.0f, 0.0f);
        trapezoid.lineTo (c + 189.0f, H);
        trapezoid.lineTo (c - 189.0f, H);
        trapezoid.closeSubPath();
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (light ? 0x0a141e46 : 0x09ffffff), 0.0f,
                                                           juce::Colours::transparentBlack, H));
        g.fillPath (trapezoid);
    }

    // Line under the title, fading out at both ends.
    {
        // The end stops keep the hues of A and B at zero alpha, so only the opacity fades. Over
        // 380 px the solid stops at 0.3 and 0.7 fall 76 px either side of c.
        juce::ColourGradient line (A.withAlpha ((juce::uint8) 0), c - 190.0f, 0.0f, B.withAlpha ((juce::uint8) 0), c + 190.0f, 0.0f, false);
        line.addColour (0.3, A);
        line.addColour (0.7, B);
        g.setGradientFill (line);
        g.fillRect (c - 190.0f, H - 2.0f, 380.0f, 2.0f);
    }

    auto* gfx = SharedGfx::getInstance();

    if (gfx != nullptr)
    {
        const auto& logo = light ? gfx->getLogoLight() : gfx->getLogo();

        // An invalid image has no height, and the width below divides by it.
        if (logo.isValid())
        {
            const float lw = 36.0f * (float) logo.getWidth() / (float) logo.getHeight();
            // drawImage uses the context's current opacity, so it is set to full first.
            g.setOpacity (1.0f);
            g.drawImage (logo, { 26.0f, 27.0f, lw, 36.0f }, juce::RectanglePlacement::centred);
        }
    }

    // Title: "VY" plain, "R-" in the product gradient with a glow, then the product word.
    const auto font = kitFont (46.0f, 2);
    const juce::String family ("VYR");
    const auto piece1 = family.substring (0, 2);
    const auto piece2 = family.substring (2, 3) + "-";
    // "VYR-RACK" gives "RACK"; a title without a dash leaves this piece empty, and only "VYR-" is
    // drawn.
    const auto piece3 = title.contains ("-") ? title.fromFirstOccurrenceOf ("-", false, false) : juce::String();

    const float w1 = glyphRunWidth (font, piece1);
    const float w2 = glyphRunWidth (font, family.substring (2, 3)) + glyphRunWidth (font, "-");
    const float w3 = glyphRunWidth (font, piece3);
    // Each of the two joins overlaps by 0.5 px, so the drawn title is 1 px narrower than the three
    // widths together.
    const float x0 = c - (w1 + w2 + w3 - 1.0f) / 2.0f;
    // Puts the midpoint between ascent and descent at y = 34.
    const float baseline = 34.0f + (font.getAscent() - font.getDescent()) / 2.0f;
    const auto textColour = light ? paletteColour (0) : juce::Colour (0xffe6e9f0);

    const auto path1 = glyphRunPath (font, baseline, piece1, x0);
    const auto path2 = glyphRunPath (font, baseline, piece2, x0 + w1 - 0.5f);
    const auto path3 = glyphRunPath (font, baseline, piece3, x0 + w1 + w2 - 1.0f);

    if (! light)
    {
        // The middle piece is left out because it gets the coloured glow instead.
        juce::Path shadow (path1);
        shadow.addPath (path3);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 153));
        g.fillPath (shadow, juce::AffineTransform::translation (0.0f, 2.0f));
    }

    g.setColour (textColour);
    g.fillPath (path1);

    // The glow goes down before the fill, so the letters stay sharp on top of it.
    juce::DropShadow (A.withAlpha ((juce::uint8) 140), 14, {}).drawForPath (g, path2);
    const auto box = path2.getBounds();
    g.setGradientFill (juce::ColourGradient::vertical (A, box.getY(), B, box.getBottom()));
    g.fillPath (path2);

    g.setColour (textColour);
    g.fillPath (path3);

    // Pale product colours (lime, cyan) stay faint even 35 % darker: they go as far as reading needs.
    g.setColour (light ? textOnLightPanel (A.interpolatedWith (juce::Colours::black, 0.35f)) : A);
    drawTrackedText (g, subtitle, { c - 217.0f, 62.0f, 440.0f, 16.0f }, kitFont (11.5f, 1), 6.0f,
                     juce::Justification::centred);
}
} // namespace vyr
