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

/** The value to the nearest whole number, then unit as given: formatWhole (46.4f, " ct") is "46 ct".
    Halves go to the even neighbour ("12" from 12.5, "14" from 13.5), as every whole-number text does. */
juce::String formatWhole (double value, const juce::String& unit);

/** formatWhole with " %": "46 %". */
juce::String formatPercent (float value);

/** formatWhole with " ms": "375 ms". */
juce::String formatMilliseconds (float ms);

/** Milliseconds with one decimal under 10 ms ("9.9 ms"), whole from there ("10 ms", "80 ms"). */
juce::String formatMillisecondsFine (float ms);

/** The one-character typographic minus sign U+2212. */
juce::String minusSign();
} // namespace vyr
