/*
 * Checks two guards against NaN and infinity in sample buffers: one overwrites bad samples with
 * zero in place, over a single buffer or several channels, and the other reports whether a range
 * is finite. Buffers are filled with legal but extreme values, such as the largest float and a
 * denormal, and a bad value is planted at a known index. The count passed in matters as much as
 * the values, because samples beyond it must have no effect and stay untouched.
 */
#include "dsp/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using limits = std::numeric_limits<float>;

// Comparing bits instead of floats tells -0.0f from 0.0f, which == treats as equal. The memcpy
// reads the representation without breaking the aliasing rules.
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}
} // namespace

TEST (ReplaceNonFinite, SilencesNaNAndInfinityAnywhereAndKeepsEveryFiniteValueBitForBit)
{
    const float bad[] = { limits::quiet_NaN(), -limits::quiet_NaN(), limits::signaling_NaN(), limits::infinity(),
                          -limits::infinity() };
    const float kept[] = { 0.25f, -0.0f, limits::max(), -limits::max(), limits::denorm_min(), -limits::min() };

    // Lengths and positions on both sides of the runs the loop handles together.
    for (int length = 1; length <= 19; ++length)
        for (int at = 0; at < length; ++at)
            for (const float b : bad)
            {
                std::vector<float> x ((size_t) length);
                for (int i = 0; i < length; ++i)
                    x[(size_t) i] = kept[(size_t) i % std::size (kept)];
                // Copied before the bad value goes in, so it holds what the neighbours must still
                // contain afterwards.
                const auto expected = x;
                x[(size_t) at] = b;
                vyr_dsp::replaceNonFinite (x.data(), length);
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (bitsOf (x[(size_t) i]), i == at ? 0u : bitsOf (expected[(size_t) i]))
                        << "length " << length << " at " << at << " value " << b;
            }
}

TEST (ReplaceNonFinite, ReachesEveryChannelAndNothingPastTheCount)
{
    // Nine bad samples per channel against a count of eight: index 8 must still be bad at the end.
    std::vector<float> left (9, limits::infinity()), right (9, limits::quiet_NaN());
    float* channels[] = { left.data(), right.data() };
    vyr_dsp::replaceNonFinite (channels, 2, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (left[(size_t) i], 0.0f);
        EXPECT_EQ (right[(size_t) i], 0.0f);
    }
    EXPECT_TRUE (std::isinf (left[8]));
    EXPECT_TRUE (std::isnan (right[8]));
}

TEST (AllFinite, FindsABadSampleAtAnyPlaceOfAnyChannelAndPassesTheFiniteExtremes)
{
    const float extremes[] = { limits::max(), -limits::max(), limits::denorm_min(), -0.0f, 0.0f };
    std::vector<float> left (13), right (13);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = extremes[i % std::size (extremes)];
    const float* channels[] = { left.data(), right.data() };
    EXPECT_TRUE (vyr_dsp::allFinite (channels, 2, 13));

    for (auto* channel : { &left, &right })
        for (size_t at = 0; at < channel->size(); ++at)
            for (const float b : { limits::quiet_NaN(), limits::infinity(), -limits::infinity() })
            {
                const float kept = (*channel)[at];
                (*channel)[at] = b;
                EXPECT_FALSE (vyr_dsp::allFinite (channels, 2, 13)) << at << " " << b;
                // With at as the count, the bad sample of this channel lies just beyond the range.
                // At 0 the range is empty and must pass as finite.
                EXPECT_TRUE (vyr_dsp::allFinite (channels, 2, (int) at)); // nothing past the count is read
                (*channel)[at] = kept;
            }
}
