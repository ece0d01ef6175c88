#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace mod_common::tuner
{
/** Key names C .. B. */
extern const char* const keyNames[12];
/** Scale names in parameter order. */
extern const char* const scaleNames[12];

/** Pitch-class mask (bit 0 = C) of a scale on a key; the scale index is clamped to 0..11. */
uint16_t scaleMask (int key, int scale);
/** "C4" for 60, "A4" for 69, "-" for a negative note. */
juce::String noteName (int midiNote);
} // namespace mod_common::tuner
