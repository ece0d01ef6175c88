/*
 * Checks the text that parameter values are shown as: frequencies, gains, percentages and times.
 * Each table pairs an input with its exact text, mostly around rounding limits and unit changes.
 */
#include "kit/ValueText.h"

#include <gtest/gtest.h>

namespace
{
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

TEST (ValueText, FrequencyBranches)
{
    // The unit and decimals are chosen before rounding: 9999 is below 10000, so it keeps two
    // decimals and reads 10.00 kHz, and 999.6 stays in Hz as 1000 Hz.
    const std::pair<float, const char*> cases[] = {
        { 12500.0f, "12.5 kHz" }, { 10000.0f, "10.0 kHz" }, { 9999.0f, "10.00 kHz" },
        { 1000.0f, "1.00 kHz" },  { 1234.0f, "1.23 kHz" },  { 999.6f, "1000 Hz" },
        { 440.4f, "440 Hz" },     { 20.0f, "20 Hz" },
    };

    for (const auto& [hz, expected] : cases)
        EXPECT_EQ (vyr::formatFrequency (hz), juce::String (expected)) << hz;
}

TEST (ValueText, GainSignAndDecimals)
{
    struct Case { float db; int decimals; juce::String expected; };
    // A value that rounds to zero loses its sign. With 0 decimals asked for, a fraction still
    // shows, so 2.5 gives +2.5 dB while 6 gives +6 dB.
    const Case cases[] = {
        { 0.04f, 1, "0.0 dB" },         { -0.04f, 0, "0 dB" },       { -3.0f, 1, minus + "3.0 dB" },
        { 6.0f, 0, "+6 dB" },           { 2.5f, 0, "+2.5 dB" },      { -12.26f, 1, minus + "12.3 dB" },
        { 0.0f, 0, "0 dB" },            { 0.3f, 1, "+0.3 dB" },      { -0.06f, 1, minus + "0.1 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vyr::formatDb (c.db, c.decimals), c.expected) << c.db << " / " << c.decimals;

    EXPECT_FALSE (vyr::formatDb (-3.0f, 1).containsChar ('-'));
    EXPECT_EQ (vyr::formatDb (-7.0f), vyr::formatDb (-7.0f, 0));
    EXPECT_EQ (vyr::formatDb1 (4.25f), vyr::formatDb (4.25f, 1));
    EXPECT_EQ (vyr::minusSign().length(), 1);
    EXPECT_EQ (vyr::minusSign()[0], (juce::juce_wchar) 0x2212);
}
TEST (ValueText, WholeNumbersRoundHalvesToEven)
{
    // Ties go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. Fine milliseconds keep one
    // decimal below 10, judged before rounding, so 9.96 reads 10.0 ms but 10.5 reads 10 ms.
    // Negative whole numbers use the plain hyphen, unlike gains.
    const std::pair<juce::String, const char*> cases[] = {
        { vyr::formatPercent (12.5f), "12 %" },          { vyr::formatPercent (13.5f), "14 %" },
        { vyr::formatPercent (0.5f), "0 %" },            { vyr::formatPercent (99.5f), "100 %" },
        { vyr::formatPercent (46.6f), "47 %" },          { vyr::formatWhole (-2.5f, " ct"), "-2 ct" },
        { vyr::formatWhole (-3.5f, " ct"), "-4 ct" },     { vyr::formatWhole (12.5, "%"), "12%" },
        { vyr::formatMilliseconds (374.5f), "374 ms" },  { vyr::formatMilliseconds (375.5f), "376 ms" },
        { vyr::formatMillisecondsFine (9.94f), "9.9 ms" }, { vyr::formatMillisecondsFine (9.96f), "10.0 ms" },
        { vyr::formatMillisecondsFine (10.5f), "10 ms" }, { vyr::formatMillisecondsFine (0.25f), "0.2 ms" },
    };

    for (const auto& [got, expected] : cases)
        EXPECT_EQ (got, juce::String (expected));
}
} // namespace
