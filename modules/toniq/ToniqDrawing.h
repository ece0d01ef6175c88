#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace mod_toniq
{
// The key finder's own colours and drawing helpers: its window is drawn in a glassy style of its
// own on top of the kit's fonts and theme flag.

inline constexpr juce::uint32 cyan = 0xff3ff0ff, violet = 0xff8b5cff, pink = 0xffff4fd8, amber = 0xffffd166;

/** Main texts and values in the current theme. */
juce::Colour toniqText();
/** Labels and secondary texts in the current theme. */
juce::Colour toniqMuted();

/** Cyan, violet (0.42), pink (0.72), amber: the brand's run of colours from (x1, y1) to (x2, y2). */
juce::ColourGradient brandGradient (float x1, float y1, float x2, float y2);

/** An elliptic glow fading linearly from alpha at the centre to nothing at its rim. */
void fillEllipseGlow (juce::Graphics& g, float cx, float cy, float rx, float ry, juce::Colour colour, float alpha);

/** A soft circular glow: one stretched draw of the shared cached falloff, tinted in colour. */
void drawGlow (juce::Graphics& g, float cx, float cy, float radius, juce::Colour colour, float alpha);

/** The translucent pill behind chips, plain buttons and the source selector. */
void drawChip (juce::Graphics& g, juce::Rectangle<float> r);

/** The text as outlines on one line with its baseline starting at (x, y), glyph k moved right by
    k x tracking; width (when given) gets the right edge of the glyph boxes minus x. */
juce::Path makeTrackedTextPath (const juce::String& text, const juce::Font& font, float tracking, float x, float y,
                                float* width = nullptr);

/** Fills the tracked text at baseline (x, y), or centred on x; returns its width. */
float drawTrackedTextAt (juce::Graphics& g, const juce::String& text, float x, float y, const juce::Font& font,
                         float tracking, juce::Colour colour, bool centred);

/** One chip of the information row (label and value) at the cursor, which it advances. */
void drawInfoChip (juce::Graphics& g, float& x, const juce::String& label, const juce::String& value);

/** One piece of the alternatives line at the cursor (row y 482), which it advances. */
void drawTextRun (juce::Graphics& g, float& x, const juce::String& text, const juce::Font& font, juce::Colour colour);

/** Violet for no key, cyan for major keys, pink for minor keys. */
juce::Colour keyColour (int key);

/** The pitch class at position a + b of the circle of fifths (its own inverse). */
int fifthsOf (int a, int b);

/** Rotation of the constellation that puts the key's relative-major tonic at position 4; 11 for no key. */
int helixOffset (int key);

/** A flicker between 0 and 1 per pitch class. */
float twinkle (int pitchClass, double time);

/** The process-wide glow images: one grey falloff and a tinted copy per colour (at most 33). */
struct GlowCache
{
    GlowCache();

    /** The tinted image for the colour (alpha ignored); made on first use of the colour. */
    const juce::Image& getTinted (juce::Colour colour);

    juce::Image mask;
    std::map<juce::uint32, juce::Image> tinted;

    JUCE_DECLARE_NON_COPYABLE (GlowCache)
};
} // namespace mod_toniq
