#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace vyr
{
/** Rotary control bound to a parameter, with its label, value text and optional min / max
    texts under the knob face. Double-click (or Alt-click) returns it to the default. */
class Knob : public juce::Component
{
public:
    using ValueToText = std::function<juce::String (float)>;

    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& paramID,
          const juce::String& label, int size, ValueToText valueToText = {},
          bool bipolar = false, const juce::String& minText = {}, const juce::String& maxText = {});
    ~Knob() override;

    /** The value text shown under the label for the slider's current value. */
    juce::String getValueText() const;

    /** Changes the caption over the value text; repaints only when it really differs. */
    void setLabel (juce::String newLabel);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider slider;
    juce::RangedAudioParameter* param = nullptr;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::String label;
    ValueToText valueToText;
    juce::String minText;
    juce::String maxText;
    int size;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace vyr
