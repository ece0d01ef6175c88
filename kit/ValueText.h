#pragma once

#include <juce_core/juce_core.h>

namespace vyr
{
/** Frequency in the house style: "12.5 kHz" from 10 kHz, "1.00 kHz" from 1 kHz, else "440 Hz". */
juce::String formatFrequency (float hz);

/** Gain with an explicit sign ("+" or U+2212) and " dB"; magnitudes under 0.05 read as 0.
    decimals > 0 gives fixed-point; 0 gives the shortest default number text ("3", "2.5"). */
juce::String formatDb (float db, int decimals);

/** formatDb with no decimals. */
juce::String formatDb (float db);

/** formatDb with one decimal. */
juce::String formatDb1 (float db);

/** The one-character typographic minus sign U+2212. */
juce::String minusSign();
} // namespace vyr
