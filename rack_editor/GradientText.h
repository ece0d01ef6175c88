#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws one line of text whose glyphs are filled with a horizontal gradient from the left to
    the right colour, each glyph k moved right by k * tracking. The line starts at area.x and is
    centred vertically in area; its width is not used. Returns the drawn width. */
float drawGradientText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                        const juce::Font& font, juce::Colour left, juce::Colour right, float tracking);
