#pragma once

#include "kit/Kit.h"

#include <juce_graphics/juce_graphics.h>

namespace vyr
{
/** Card surface: shadow, vertical palette gradient, outline, top light. */
void drawCard (juce::Graphics& g, juce::Rectangle<float> r, float corner);

/** Panel surface: flat fill (with a dark vignette in the dark theme) and outline. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner);

/** The kit knob: ticks, track, value arc, body, cap, pointer and end dot. position is 0..1;
    a bipolar knob draws its arc from the centre. Draws nothing when the short side is below 10. */
void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float position, bool bipolar,
               bool hovered, bool enabled,
               const ProductColours& colours = vyr_default::productColours());

/** Knob geometry shared by the painter and its tests. */
namespace knob
{
    /** Angle (radians, clockwise from twelve o'clock) of a position 0..1: -135 to +135 degrees. */
    inline float angleOf (float position) { return -2.3561945f + position * 4.712389f; }

    /** Number of tick intervals for a knob of short side d (ticks run 0..N). */
    inline int tickIntervals (float d) { return d > 150.0f ? 40 : 26; }

    /** Tick thickness for a knob of short side d. */
    inline float tickThickness (float d) { return d > 150.0f ? 2.6f : 1.8f; }

    /** Whether tick position p is lit at knob value v. */
    bool isTickLit (float p, float v, bool bipolar);
} // namespace knob
} // namespace vyr
