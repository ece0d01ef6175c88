#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace mod_intonacadra
{
/** The round pitch meter: a 300-degree arc of ticks lit from the top toward the side the voice
    deviates to, the target note's name and the output frequency. Its owner sets the values. */
class TunerDial : public juce::Component
{
public:
    static constexpr int numTicks = 56;

    void paint (juce::Graphics&) override;

    /** True when a voiced frame with a target is shown. */
    bool isActive() const { return voiced && targetNote > 0.0f && detectedNote > 0.0f; }
    /** Deviation -1..1 (half a semitone either side), 0 when inactive. */
    float deviation() const;
    /** Whether tick i (0..55) is lit. */
    bool isTickLit (int i) const;
    /** The big note name and the line under it. */
    juce::String noteText() const;
    juce::String frequencyText() const;
    float noteTextHeight() const { return noteText().length() <= 1 ? 104.0f : 82.0f; }
    bool isInTune() const { return isActive() && std::abs (outputNote - targetNote) < 0.05f; }

    float detectedNote = -1.0f;
    float outputNote = -1.0f;
    float targetNote = -1.0f;
    bool voiced = false;
};
} // namespace mod_intonacadra
