#pragma once

#include "kit/Kit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyr
{
/** The kit's look for the framework's own widgets (text buttons, menus, labels, rotary sliders,
    alert windows). One per editor; it carries the kit instance whose product colours its
    components draw with. Buttons read the properties "primary" (bool) and "dark"; rotary
    sliders read "bipolar". */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit LookAndFeel (KitInstance& kit = vyr_default::kit());

    KitInstance& getKit() const { return kit; }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;

    juce::Font getLabelFont (juce::Label&) override;

private:
    KitInstance& kit;
};
} // namespace vyr
