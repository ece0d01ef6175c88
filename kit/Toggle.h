#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vyr
{
/** On / off switch bound to a parameter, with its label at the right of the track.
    A click released inside it flips the parameter as one gesture. */
class Toggle : public juce::Component
{
public:
    Toggle (juce::AudioProcessorValueTreeState& state, const juce::String& paramID,
            const juce::String& label);
    ~Toggle() override;

    bool isOn() const { return on; }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::String label;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool on = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
};
} // namespace vyr
