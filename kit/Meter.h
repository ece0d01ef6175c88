#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyr
{
/** Vertical segment meter fed by the editor's tick: mode 0 level (from the bottom, with an
    optional peak marker), mode 1 gain reduction (from the top). Ignores the mouse. */
class Meter : public juce::Component
{
public:
    Meter (int mode, const juce::String& label);

    /** Stores level (0..1) and peak (-1..1, -1 = no marker) and repaints, unless both moved by
        no more than 0.004. */
    void setLevels (float level, float peak);

    float getLevel() const { return level; }
    float getPeak() const { return peak; }

    void paint (juce::Graphics&) override;

    int mode;
    juce::String label;

private:
    float level = 0.0f;
    float peak = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};

/** Linear gain to a meter position 0..1 over floorDb..0 dB (gain <= 0 gives 0). */
float gainToMeter (float gain, float floorDb);
} // namespace vyr
