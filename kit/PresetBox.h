#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vyr
{
/** The header's preset (or chain) box: caption, current name and a "▾" arrow. Calls onClick
    when a click is released inside it. */
class PresetBox : public juce::Component
{
public:
    PresetBox();

    std::function<void()> onClick;
    juce::String presetName { "Default" };
    juce::String caption { "PRESET" };
    float captionWidth = 54.0f;

    /** Shows a new preset name (repaints only when it differs). The component name is kept. */
    void setName (const juce::String& newName) override;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
} // namespace vyr
