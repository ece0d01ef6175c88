#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyr
{
/** The one reader of a module state block (binary XML whose root tag is the parameter tree's
    state type, compared without regard to case). Null tree when the block is not such a state.
    Every PARAM value of the returned tree is a finite number (see mendParameterValues), so one
    damaged value never costs the others. The caller reads its own
    properties from the tree (preset name, version, anything else it keeps), migrates it when it
    must, and swaps it in with applyParameterState. */
juce::ValueTree readModuleState (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters);

/** Makes every PARAM value of the state a finite number without touching the good ones: a value
    that is missing, empty, not a number or not finite becomes the live parameter's current value
    (its default in a fresh module). A PARAM naming no parameter loses such a value, so it is never
    saved back. Values already fine keep their text, so a block reads back byte for byte. Ranges
    are left alone here: a migration may still need a value the current range no longer holds. */
void mendParameterValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters);

/** Swaps a read state in: mended once more (for what a migration wrote), every value outside its
    parameter's range set to the nearest end, as the parameter itself would clamp it; every PARAM
    left without a value then takes the live parameter's value, so the next save holds every value. */
void applyParameterState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree state);

/** The finite number a PARAM value holds (not yet clamped to a range); fallback when it holds none. */
double parameterValueIn (const juce::ValueTree& state, const juce::String& id, double fallback);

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
