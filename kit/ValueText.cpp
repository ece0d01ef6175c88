/*
 * Turns numbers into display text with units: the whole percent and millisecond forms share
 * formatWhole's rounding, and the decibel forms share the two-argument formatDb, so a change to
 * either reaches all its wrappers.
 */
#include "kit/ValueText.h"

#include <cmath>

namespace vyr
{
juce::String formatFrequency (float hz)
{
    if (hz >= 10000.0f)
        return juce::String (hz / 1000.0f, 1) + " kHz";

    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 2) + " kHz";

    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String formatDb (float db, int decimals)
{
    // Zeroing comes before the sign is chosen, so -0.04 with one decimal reads "0.0 dB" with no
    // minus in front. The digits then come from the magnitude, which keeps an ASCII hyphen out of
    // the text.
    if (std::abs (db) < 0.05f)
        db = 0.0f;

    const auto magnitude = std::abs (db);
    const auto number = decimals > 0 ? juce::String (magnitude, decimals) : juce::String (magnitude);

    juce::String sign;
    if (db > 0.0f)
        sign = "+";
    else if (db < 0.0f)
        sign = minusSign();

    return sign + number + " dB";
}

juce::String formatDb (float db)
{
    return formatDb (db, 0);
}

juce::String formatDb1 (float db)
{
    return formatDb (db, 1);
}

juce::String formatWhole (double value, const juce::String& unit)
{
    // The framework's rounding adds 1.5 * 2^52, so a tie takes the FPU's default: to even.
    return juce::String (juce::roundToInt (value)) + unit;
}

juce::String formatPercent (float value)
{
    return formatWhole (value, " %");
}

juce::String formatMilliseconds (float ms)
{
    return formatWhole (ms, " ms");
}

juce::String formatMillisecondsFine (float ms)
{
    return ms < 10.0f ? juce::String (ms, 1) + " ms" : formatMilliseconds (ms);
}

juce::String minusSign()
{
    return juce::String::charToString ((juce::juce_wchar) 0x2212);
}
} // namespace vyr
