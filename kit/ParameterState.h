#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyr
{
/** False when a PARAM child of the state holds a value that is not a finite number ("nan", "inf"):
    such a value would reach the audio as it is, so the block counts as damaged. */
bool hasFiniteParameterValues (const juce::ValueTree& state);

/** Removes every PARAM value that is empty text, so its parameter takes its default rather than 0. */
void dropEmptyParameterValues (juce::ValueTree& state);

/** After a state was read: every PARAM of the tree's state that has no value (a block written by an
    older version or by hand) takes the live parameter's value, so the next save holds every value. */
void completeParameterValues (juce::AudioProcessorValueTreeState& parameters);

/** A module's automation output: a parameter the module writes itself, so that a host can record
    it. Its moves are not edits, and nothing reports them as changes of a saved state. */
class AutomationOutputParameter : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;
};

/** True when the module's parameter at that index is an automation output. */
bool isAutomationOutput (const juce::AudioProcessor& module, int parameterIndex);
} // namespace vyr
