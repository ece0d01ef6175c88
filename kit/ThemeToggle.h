#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vyr
{
/** Moon / sun switch of the header. A click released inside it flips the process-wide theme,
    saves it and then calls onChange. */
class ThemeToggle : public juce::Component
{
public:
    ThemeToggle();

    std::function<void()> onChange;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeToggle)
};
} // namespace vyr
