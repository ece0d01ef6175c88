#pragma once

#include "modules/common/TunerLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace mod_intonacadra
{
/** The light tuner's own light/dark flag (dark at start), apart from the kit's and the pro tuner's. */
extern std::atomic<bool> lightTheme;
/** While true on this thread, themeColour returns colours as written (stretches that stay dark). */
extern thread_local bool noThemeMapping;

/** Sets noThemeMapping for its scope and restores the earlier value on every way out. */
struct ScopedNoThemeMapping
{
    ScopedNoThemeMapping() : saved (noThemeMapping) { noThemeMapping = true; }
    ~ScopedNoThemeMapping() { noThemeMapping = saved; }
    ScopedNoThemeMapping (const ScopedNoThemeMapping&) = delete;
    ScopedNoThemeMapping& operator= (const ScopedNoThemeMapping&) = delete;
    const bool saved;
};

/** Runs the pro tuner's look under this tuner's flags for its scope (its knobs, menus, colours). */
struct ScopedTunerTheme
{
    ScopedTunerTheme();
    ~ScopedTunerTheme();
    ScopedTunerTheme (const ScopedTunerTheme&) = delete;
    ScopedTunerTheme& operator= (const ScopedTunerTheme&) = delete;
    const std::atomic<bool>* const savedFlag;
    const bool savedSuspended;
};

/** A dark-design colour in the current theme: unchanged when dark or while noThemeMapping is set. */
juce::Colour themeColour (juce::uint32 argb);
/** White in the dark theme, the dark text colour 0xff0e141c in the light theme. */
juce::Colour ink();

/** Writes "light" or "dark" from this tuner's flag into the tuners' shared theme.txt. */
void saveTheme();
/** Reads theme.txt when it is a file ("light", trimmed, any case, is light; anything else dark). */
void loadTheme();
/** The tuners' colour IDs on a look-and-feel, in this tuner's theme. */
void applyThemeColours (juce::LookAndFeel& lf);
/** Documents/QUINTAR/VYR-INTONA: the folder both tuners keep their settings in. */
using mod_common::tuner::getSettingsFolder;

using mod_common::tuner::drawTrackedText;
using mod_common::tuner::kitFont;

/** The tuners' look-and-feel, drawing in this tuner's theme. */
class VyrIntonaLookAndFeel : public mod_common::tuner::VyrIntonaLookAndFeel
{
public:
    using Base = mod_common::tuner::VyrIntonaLookAndFeel;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos, float startAngle, float endAngle,
                           juce::Slider&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int, int, int, int, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
};
} // namespace mod_intonacadra
