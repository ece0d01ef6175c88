#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace mod_capro
{
/** Tall vertical fader on one float parameter whose track doubles as a level meter with a
    held peak marker. A click away from the thumb jumps to it; Shift drags finely; a double
    click restores the default; the wheel steps by 5 % of the travel. */
class CaproFader : public juce::Component
{
public:
    CaproFader (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& label);
    ~CaproFader() override;

    /** Meter level and held peak, 0..1; repaints only on a change above 0.004. */
    void setLevels (float newLevel, float newPeak);

    float getValue() const noexcept { return value; }
    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak; }

    /** Height of the travel: the component's height less 110. */
    float trackHeight() const noexcept { return (float) getHeight() - 110.0f; }

    /** y of the thumb's centre line for a normalised value. */
    float thumbCentreY (float v) const noexcept { return (1.0f - v) * trackHeight() + 40.0f; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    float plainOf (float normalised) const;

    juce::RangedAudioParameter* param = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    juce::String label;
    float value = 0.0f;
    float level = 0.0f, peak = 0.0f;
    float dragStartValue = 0.0f;
    int dragStartY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaproFader)
};

/** The last 240 ticks of driven input level, output level and gain reduction, with the ceiling
    drawn as dashed lines. */
class CaproHistory : public juce::Component
{
public:
    static constexpr int length = 240;

    CaproHistory();

    void push (float newGrDb, float newInDb, float newOutDb, float newCeilingDb);

    int getWriteIndex() const noexcept { return writeIndex; }
    float getCeilingDb() const noexcept { return ceilingDb; }

    void paint (juce::Graphics&) override;

private:
    std::array<float, length> grDb {};
    std::array<float, length> inDb {};
    std::array<float, length> outDb {};
    int writeIndex = 0;
    float ceilingDb = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaproHistory)
};
} // namespace mod_capro
