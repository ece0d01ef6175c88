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

    /** How much the name may be squeezed horizontally before it is broken or cut (the
        framework's labels squeeze as far). */
    static constexpr float minimumNameScale = 0.7f;

    /** The name as the box lays it out: one line squeezed down to minimumNameScale, else two
        lines broken at a space, each squeezed as far, else one line cut with an ellipsis. */
    struct FittedName
    {
        juce::StringArray lines;
        float horizontalScale = 1.0f;
    };

    static FittedName fitName (const juce::String& name, const juce::Font& font, float width, float height);

    /** The name as shown at the box's current size: the lines joined by a space. Equals
        presetName unless the name had to be cut. */
    juce::String fittedName() const;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
} // namespace vyr
