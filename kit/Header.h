#pragma once

#include "kit/IconButton.h"
#include "kit/PresetBox.h"
#include "kit/ThemeToggle.h"

namespace vyr
{
/** The top bar of every kit editor: logo, product title and subtitle in the centre, and at the
    right preset box, previous / next arrows, theme switch and gear (menu) button. Laid out
    for a height of about 92; owners place it at (0, 0, width, 92) and wire the children. */
class Header : public juce::Component
{
public:
    Header (const juce::String& title, const juce::String& subtitle);
    ~Header() override;

    PresetBox presetBox;
    IconButton prevButton { 0 };
    IconButton nextButton { 1 };
    IconButton menuButton { 2 };
    ThemeToggle themeToggle;

    /** Width of the preset box (the rack uses 214). Call resized() after changing it. */
    int presetBoxWidth = 150;

    /** Product display name, e.g. "VYR-RACK"; the part after the first "-" is drawn in full. */
    juce::String title;
    juce::String subtitle;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};
} // namespace vyr
