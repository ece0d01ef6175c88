#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vyr
{
/** Small square header button: 0 left chevron, 1 (or any other) right chevron, 2 gear.
    Calls onClick when a click is released inside it. */
class IconButton : public juce::Component
{
public:
    explicit IconButton (int kind);

    std::function<void()> onClick;
    int kind;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

/** True when a release point (component coordinates) lies inside a component of that size. */
inline bool releasedInside (juce::Point<float> p, int width, int height)
{
    return p.x >= 0.0f && p.y >= 0.0f && p.x < (float) width && p.y < (float) height;
}
} // namespace vyr
