#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace mod_carvo
{
/** "b" + (bandIndex + 1) + "_" + suffix: b1_freq, b24_dsc. */
juce::String bandParamId (int bandIndex, const juce::String& suffix);

/** The 16 per-band ID suffixes in parameter order. */
const juce::StringArray& bandParamSuffixes();

/** The six global IDs in parameter order. */
const juce::StringArray& globalParamIds();

/** The default frequency of band index 0..23. */
float defaultBandFrequency (int bandIndex);

/** The 390 parameters: 16 per band for 24 bands, then the six globals. */
juce::AudioProcessorValueTreeState::ParameterLayout createCarvoParameterLayout();
} // namespace mod_carvo
