#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mod_common::tuner
{
/** The pill that tells a key from the key finder was applied; fades in and out over 3.2 s. */
class VyrToniqToast : public juce::Component
{
public:
    static constexpr float showSeconds = 3.2f;

    VyrToniqToast();
    /** Opacity for the remaining time t. */
    static float opacityFor (float t);
    void paint (juce::Graphics&) override;

    int lastSeenCounter = 0;
    bool firstTick = true;
    float remaining = 0.0f;
    juce::String text;
};
} // namespace mod_common::tuner
