/*
 * Gives this tuner its own light or dark theme while reusing the shared tuner drawing code. Each
 * drawing override opens a scope that points the shared code at this tuner's flags, calls the base
 * version, and puts the earlier flags back on exit. Colours this tuner picks itself go through
 * themeColour and ink, which read the same light flag.
 */
#include "modules/intonacadra/CadraLook.h"

namespace mod_intonacadra
{
std::atomic<bool> lightTheme { false };
thread_local bool noThemeMapping = false;

ScopedTunerTheme::ScopedTunerTheme()
    : savedFlag (mod_common::tuner::themeFlagOverride), savedSuspended (mod_common::tuner::adaptSuspended)
{
    mod_common::tuner::themeFlagOverride = &lightTheme;
    // Copied once on entry: a later change of noThemeMapping reaches the shared code only when
    // another scope opens.
    mod_common::tuner::adaptSuspended = noThemeMapping;
}

ScopedTunerTheme::~ScopedTunerTheme()
{
    // Putting back the saved values, rather than clearing them, is what lets these scopes nest.
    mod_common::tuner::themeFlagOverride = savedFlag;
    mod_common::tuner::adaptSuspended = savedSuspended;
}

juce::Colour themeColour (juce::uint32 argb)
{
    const juce::Colour c (argb);
    if (! lightTheme.load (std::memory_order_relaxed) || noThemeMapping)
        return c;
    return mod_common::tuner::lightThemeColour (c);
}

juce::Colour ink()
{
    // Unlike themeColour, this ignores noThemeMapping, so inside a stretch kept dark it still
    // gives the dark text colour when the light theme is on.
    return lightTheme.load() ? juce::Colour (0xff0e141c) : juce::Colours::white;
}

void saveTheme()
{
    mod_common::tuner::saveTheme (lightTheme);
}

void loadTheme()
{
    mod_common::tuner::loadTheme (lightTheme);
}

void applyThemeColours (juce::LookAndFeel& lf)
{
    const ScopedTunerTheme theme;
    mod_common::tuner::applyTunerColours (lf);
}

void VyrIntonaLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const ScopedTunerTheme theme;
    Base::drawPopupMenuBackground (g, width, height);
}

juce::Font VyrIntonaLookAndFeel::getPopupMenuFont()
{
    // Needs no theme scope, since a font carries no colour to map.
    return kitFont (14.0f, 0);
}

void VyrIntonaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float startAngle,
                                             float endAngle, juce::Slider& slider)
{
    const ScopedTunerTheme theme;
    Base::drawRotarySlider (g, x, y, width, height, pos, startAngle, endAngle, slider);
}

void VyrIntonaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool highlighted, bool down)
{
    const ScopedTunerTheme theme;
    Base::drawButtonBackground (g, b, c, highlighted, down);
}

void VyrIntonaLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool highlighted, bool down)
{
    const ScopedTunerTheme theme;
    Base::drawButtonText (g, b, highlighted, down);
}

void VyrIntonaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down, int bx, int by, int bw, int bh,
                                         juce::ComboBox& box)
{
    const ScopedTunerTheme theme;
    Base::drawComboBox (g, width, height, down, bx, by, bw, bh, box);
}

void VyrIntonaLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const ScopedTunerTheme theme;
    Base::drawLabel (g, label);
}
} // namespace mod_intonacadra
