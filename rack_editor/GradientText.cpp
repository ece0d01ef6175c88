/*
 * Joins a line's glyphs into one path and fills it once, so the gradient runs across the whole
 * text instead of restarting at each letter.
 */
#include "rack_editor/GradientText.h"

float drawGradientText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                        const juce::Font& font, juce::Colour left, juce::Colour right, float tracking)
{
    // Puts the middle of ascent plus descent on the area's centre: ascent 12 and descent 4 place
    // the baseline 4 below it.
    const float baseline = area.getY() + area.getHeight() * 0.5f
                           + (font.getAscent() - font.getDescent()) * 0.5f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, area.getX(), baseline);

    for (int k = 0; k < glyphs.getNumGlyphs(); ++k)
        glyphs.getGlyph (k).moveBy ((float) k * tracking, 0.0f);

    juce::Path path;
    glyphs.createPath (path);

    if (path.isEmpty())
        return 0.0f;

    const auto bounds = path.getBounds();
    g.setGradientFill (juce::ColourGradient (left, bounds.getX(), 0.0f, right, bounds.getRight(), 0.0f, false));
    g.fillPath (path);
    return bounds.getWidth();
}
