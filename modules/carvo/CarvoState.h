#pragma once

// The equaliser's state block format and the conversions from the earlier eight-band format of
// state blocks and user preset files.

#include <juce_data_structures/juce_data_structures.h>

namespace mod_carvo
{
class CarvoProcessor;

/** False exactly for a tree of the earlier format: "format" 1 or less (1 when missing), a major
    "version" of 1 or less ("1.0.0" when missing), and none of the PARAM ids phase, lpres, scale,
    b9_on, b1_st. */
bool isCurrentStateFormat (const juce::ValueTree& tree);

/** Converts an earlier-format tree in place, before it is applied. */
void migrateStateTree (juce::ValueTree& tree);

/** True when a preset file's root is of the earlier format (no "carvo" attribute below 2). */
bool isEarlierPresetFile (const juce::XmlElement& root);

/** Converts the live parameters after an earlier-format preset file was applied. */
void migratePresetParameters (CarvoProcessor& processor);
} // namespace mod_carvo
