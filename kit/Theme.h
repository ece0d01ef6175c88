#pragma once

#include "kit/Kit.h"

#include <array>
#include <atomic>

namespace juce { class LookAndFeel; class Component; }

namespace vyr
{
/** Process-wide theme flag: false = dark (the start state), true = light. Message thread writes. */
extern std::atomic<bool> lightTheme;

/** The 13 colours every kit painter reads (see Theme.cpp for the role of each index). */
using Palette = std::array<juce::uint32, 13>;

/** "theme.txt" in the shared data folder. */
juce::File getThemeFile();

/** Sets lightTheme from "theme.txt" when the file exists ("light", trimmed, any case, means
    light; anything else dark). A missing file leaves the flag as it is. */
void loadTheme();

/** Writes "light" or "dark" (no line end) to "theme.txt". Failures are ignored. */
void saveTheme();

/** The palette of the current theme. */
const Palette& palette();

/** Palette entry i of the current theme as a Colour. */
inline juce::Colour paletteColour (int index) { return juce::Colour (palette()[(size_t) index]); }

/** The first product colour, darkened 42 % toward black in the light theme. */
juce::Colour productColourForTheme (const ProductColours& colours = vyr_default::productColours());

/** A fill that carries white text: in the light theme the colour is darkened toward black (its
    hue kept) just as far as white text on it needs to read (a contrast of 3 : 1); a fill dark
    enough already, and every fill in the dark theme, is returned unchanged. Alpha is kept. */
juce::Colour fillUnderWhiteText (juce::Colour fill);

/** A colour that carries small text on the light panels: darkened toward black (hue kept) as far
    as it needs to read against white (4.5 : 1); unchanged when it reads already, and in the dark
    theme. Alpha is kept. */
juce::Colour textOnLightPanel (juce::Colour text);

/** Pushes palette and product colours into the framework colour table of a look-and-feel, so
    menus, text editors and alert windows follow the theme. A kit LookAndFeel uses its own
    instance's colours, any other look-and-feel the rack's. */
void applyKitColours (juce::LookAndFeel& lookAndFeel);

/** Repaints the component and, depth first, every descendant. */
void repaintTree (juce::Component& component);

/** Multiplies a colour's alpha by a factor (the disabled-control factor 0.45 and the like). */
inline juce::Colour withAlphaTimes (juce::Colour c, float factor)
{
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, c.getFloatAlpha() * factor));
}

/** Alpha written as a fraction, rounded to 0..255. */
inline juce::uint8 alphaFromFraction (float fraction)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (fraction * 255.0f));
}
} // namespace vyr
