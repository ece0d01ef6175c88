#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace mod_common::tuner
{
/** The tuner's own light/dark flag (dark at start); read by every painter of the tuner editor. */
extern std::atomic<bool> lightTheme;
/** While true on this thread, adaptColour returns colours as written (painters that keep the dark design). */
extern thread_local bool adaptSuspended;

/** Sets adaptSuspended for its scope and restores the earlier value on every way out. */
struct restoreAdaptSuspended
{
    explicit restoreAdaptSuspended (bool suspend = true) : saved (adaptSuspended) { if (suspend) adaptSuspended = true; }
    ~restoreAdaptSuspended() { adaptSuspended = saved; }
    restoreAdaptSuspended (const restoreAdaptSuspended&) = delete;
    restoreAdaptSuspended& operator= (const restoreAdaptSuspended&) = delete;
    const bool saved;
};

/** While set on this thread, adaptColour and lightInk follow this flag instead of lightTheme: the
    light tuner paints with this look under a theme flag of its own. */
extern thread_local const std::atomic<bool>* themeFlagOverride;

/** Maps a dark-design colour to the current theme: unchanged in the dark theme or while suspended. */
juce::Colour adaptColour (juce::Colour c);
/** The light-theme form of a dark-design colour, whatever the flags say. */
juce::Colour lightThemeColour (juce::Colour c);
/** adaptColour of an ARGB value. */
inline juce::Colour ac (juce::uint32 argb) { return adaptColour (juce::Colour (argb)); }

/** Sets the tuner's colour IDs on a look-and-feel, each adapted to the current theme. */
void applyTunerColours (juce::LookAndFeel& lf);

/** Documents/QUINTAR/VYR-INTONA, created with its parents whenever asked for. */
juce::File getSettingsFolder();
/** Writes "light" or "dark" from `flag` into theme.txt (CR LF line ends), replacing it; failures are
    ignored. Both tuners keep their theme in this one file, each from its own flag. */
void saveTheme (const std::atomic<bool>& flag = lightTheme);
/** Reads theme.txt into `flag` when it exists and is a file: "light" (trimmed, any case) selects
    light, anything else dark; a missing file leaves the flag as it was. */
void loadTheme (std::atomic<bool>& flag = lightTheme);

/** The kit faces: 0 Regular, 1 Medium, 2 or more Bold. */
juce::Font kitFont (float height, int weight);
/** One line with extra spacing after every glyph: left, right (flag 2) or centred (flag 4), vertically centred. */
float drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                       float tracking, int justification);
/** Light ink: dark text in the light theme (adaption not suspended), else white. */
juce::Colour lightInk();

/** A card of the page; highlighted ones carry a violet halo and a gradient outline. */
void drawCard (juce::Graphics& g, juce::Rectangle<float> r, bool highlighted);

namespace design
{
constexpr juce::uint32 cyan = 0xff24c9ff, violet = 0xffb46bff, text = 0xffdfe7f4, brightText = 0xffe8edf7,
                       secondaryText = 0xff8794a7, mutedText = 0xff5d6b80, cardOutline = 0xff1f2a3a,
                       grid = 0xff1a2433, page = 0xff030407, lightText = 0xff0e141c;
}

/** The tuner editor's look: its own combo boxes, buttons, value boxes and knobs. */
class VyrIntonaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool down, int, int, int, int, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float pos, float startAngle,
                           float endAngle, juce::Slider&) override;
};
} // namespace mod_common::tuner
