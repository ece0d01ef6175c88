#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vyr
{
/** A row of choices bound to a choice (or two-state) parameter. A click released inside it
    selects the choice under the mouse; a twoState row flips between choices 0 and 1. */
class Segmented : public juce::Component
{
public:
    Segmented (juce::AudioProcessorValueTreeState& state, const juce::String& paramID,
               const juce::StringArray& labels, bool twoState = false);
    ~Segmented() override;

    /** The choice shown. */
    int getIndex() const { return index; }

    /** Choice under x for a row of width w with n choices: floor (x n / w), limited to 0..n-1. */
    static int choiceAt (float x, int width, int n);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::StringArray labels;
    bool twoState;
    juce::RangedAudioParameter* param = nullptr;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;
    int index = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
} // namespace vyr
