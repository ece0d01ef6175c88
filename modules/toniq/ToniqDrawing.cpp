/*
 * Supplies the theme colours, glows, chips and tracked text that the window is painted with, plus
 * the small circle-of-fifths sums behind its constellation. Text is turned into outline paths,
 * measured and then filled, and the row helpers move a caller's x cursor along so that successive
 * pieces follow each other. Soft glows are stretched copies of one small falloff image, which
 * GlowCache tints once per colour and keeps for later draws.
 */
#include "modules/toniq/ToniqDrawing.h"

#include "kit/SharedGfx.h"
#include "kit/Theme.h"

#include <cmath>

namespace mod_toniq
{
juce::Colour toniqText()
{
    return juce::Colour (vyr::lightTheme ? 0xff1b1530u : 0xfff3f0ffu);
}

juce::Colour toniqMuted()
{
    return juce::Colour (vyr::lightTheme ? 0xff6e6890u : 0xff9a93b8u);
}

juce::ColourGradient brandGradient (float x1, float y1, float x2, float y2)
{
    juce::ColourGradient gradient (juce::Colour (cyan), x1, y1, juce::Colour (amber), x2, y2, false);
    gradient.addColour (0.42, juce::Colour (violet));
    gradient.addColour (0.72, juce::Colour (pink));
    return gradient;
}

void fillEllipseGlow (juce::Graphics& g, float cx, float cy, float rx, float ry, juce::Colour colour, float alpha)
{
    // Also keeps the division by rx below valid.
    if (rx <= 0.0f || ry <= 0.0f)
        return;
    const float a = juce::jlimit (0.0f, 1.0f, alpha);
    // The gradient is a circle of radius rx; the scale about the centre squashes it with the
    // shape. With rx 420 and ry 300, an 840 by 840 circle comes out 840 by 600. The save undoes
    // the scale on return, but the gradient, set before it, stays the current fill.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (a), cx, cy, colour.withAlpha (0.0f), cx + rx, cy, true));
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::scale (1.0f, ry / rx, cx, cy));
    g.fillEllipse (cx - rx, cy - rx, 2.0f * rx, 2.0f * rx);
}

void drawGlow (juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour, float alpha)
{
    // The cached tint is opaque, so the colour's own alpha has to be carried by the opacity.
    const float a = colour.getFloatAlpha() * alpha;
    if (radius <= 0.5f || a <= 0.002f)
        return;
    g.setOpacity (juce::jmin (1.0f, a));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The pointer must outlive the draw, since the image belongs to the cache. The cache itself
    // lasts only while some SharedResourcePointer to it exists.
    juce::SharedResourcePointer<GlowCache> cache;
    const auto& image = cache->getTinted (colour);
    if (! g.getClipBounds().isEmpty())
        g.drawImage (image, { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius });
    g.setOpacity (1.0f);
}

void drawChip (juce::Graphics& g, juce::Rectangle<float> r)
{
    const float corner = r.getHeight() / 2.0f;
    g.setColour (vyr::lightTheme ? juce::Colours::white.withAlpha (153.0f / 255.0f)
                                 : juce::Colours::white.withAlpha (15.0f / 255.0f));
    g.fillRoundedRectangle (r, corner);
    // Inset by half a pixel so the one-pixel stroke stays inside r.
    const juce::Rectangle<float> outline (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                          juce::jmax (0.0f, r.getHeight() - 1.0f));
    g.setColour (vyr::lightTheme ? juce::Colour (0x29503c8cu) : juce::Colours::white.withAlpha (36.0f / 255.0f));
    g.drawRoundedRectangle (outline, corner, 1.0f);
}

juce::Path makeTrackedTextPath (const juce::String& text, const juce::Font& font, float tracking, float x, float y,
                                float* width)
{
    return vyr::trackedGlyphRunPath (font, y, text, x, tracking, width);
}

float drawTrackedTextAt (juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font,
                         float tracking, juce::Colour colour, bool centred)
{
    float width = 0.0f;
    // Built at the origin first, because the width must be known before centred text can be
    // placed. The width is returned even when clipping skips the fill, so cursors advance alike in
    // partial repaints.
    auto path = makeTrackedTextPath (text, font, tracking, 0.0f, 0.0f, &width);
    if (centred)
        x -= width / 2.0f;
    if (! g.getClipBounds().isEmpty() && ! path.isEmpty())
    {
        path.applyTransform (juce::AffineTransform::translation (x, y));
        g.setColour (colour);
        g.fillPath (path);
    }
    return width;
}

void drawInfoChip (juce::Graphics& g, float& x, const juce::String& label, const juce::String& value)
{
    const auto labelFont = vyr::kitFont (11.0f, 1), valueFont = vyr::kitFont (11.0f, 2);
    // Padding of 15 on both sides makes the 30, and 8 separates label from value. A label 30 wide
    // and a value 40 wide give a chip of 108, and x moves on by 116.
    const float chipWidth = vyr::trackedTextWidth (label, labelFont, 1.0f) + 8.0f
                            + vyr::trackedTextWidth (value, valueFont, 1.0f) + 30.0f;
    drawChip (g, { x, 362.0f, chipWidth, 34.0f });
    const float drawn = drawTrackedTextAt (g, label, x + 15.0f, 383.0f, labelFont, 1.0f, toniqMuted(), false);
    drawTrackedTextAt (g, value, x + 15.0f + drawn + 8.0f, 383.0f, valueFont, 1.0f, toniqText(), false);
    x += chipWidth + 8.0f;
}

void drawTextRun (juce::Graphics& g, float& x, const juce::String& text, const juce::Font& font, juce::Colour colour)
{
    g.setFont (font);
    g.setColour (colour);
    const float w = font.getStringWidthFloat (text);
    // The box is 2 wider than the measured text for slack; the cursor advances by the text width
    // alone.
    vyr::drawTrackedText (g, text, { x, 482.0f, w + 2.0f, 18.0f }, font, 0.0f, juce::Justification::centredLeft);
    x += w;
}

juce::Colour keyColour (int key)
{
    if (key < 0)
        return juce::Colour (violet);
    return juce::Colour (key < 12 ? cyan : pink);
}

int fifthsOf (int a, int b)
{
    const int sum = ((a + b) % 12 + 12) % 12;
    // A fifth is 7 semitones, and 7 * 7 = 49 leaves 1 modulo 12, so the same product maps back: 1
    // gives 7, and 7 gives 1.
    return sum * 7 % 12;
}

int helixOffset (int key)
{
    if (key < 0 || key > 23)
        return 11;
    const int root = key % 12;
    const int major = key < 12 ? root : (root + 3) % 12;
    // Adding 20 is subtracting 4 modulo 12 without going negative. C major gives 8, and fifthsOf
    // (4, 8) is 0, which is C; A minor gives 8 as well.
    return (major * 7 % 12 + 20) % 12;
}

float twinkle (int pitchClass, double time)
{
    const double p = pitchClass;
    // The product of sine and cosine stays within -1 and 1, so the result stays within 0 and 1.
    // The pitch class shifts both phases, keeping the notes out of step.
    return (float) (0.5 + 0.5 * std::sin (12.9898 * p + 7.3 * time) * std::cos (4.1 * p + 3.7 * time));
}

GlowCache::GlowCache() : mask (juce::Image::SingleChannel, 128, 128, true)
{
    juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::writeOnly);
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j)
        {
            const double u = 2.0 * (j + 0.5) / 128.0 - 1.0, v = 2.0 * (i + 0.5) / 128.0 - 1.0;
            const double d = std::sqrt (u * u + v * v);
            // Distance is taken from pixel centres, with 1 at the image edge. Corners lie beyond
            // it and are set to 0, which also keeps pow from a negative base. Halfway out, 0.5 to
            // the power 2.2 gives 55.
            const int value = d >= 1.0 ? 0 : juce::jlimit (0, 255, (int) (std::pow (1.0 - d, 2.2) * 255.0));
            *pixels.getPixelPointer (j, i) = (juce::uint8) value;
        }
}

const juce::Image& GlowCache::getTinted (juce::Colour colour)
{
    const auto key = colour.getARGB() | 0xff000000u;
    if (auto found = tinted.find (key); found != tinted.end())
        return found->second;
    // Tested before adding, so the map can reach 33 entries. Clearing it ends the life of
    // references returned earlier; use a result before asking for another colour.
    if (tinted.size() > 32)
        tinted.clear();

    juce::Image image (juce::Image::ARGB, mask.getWidth(), mask.getHeight(), true);
    {
        juce::Graphics g (image);
        // With the mask as clip, the flat fill takes its alpha from the falloff.
        g.reduceClipRegion (mask, {});
        g.setColour (juce::Colour (key));
        g.fillAll();
    }
    return tinted.emplace (key, image).first->second;
}
} // namespace mod_toniq
