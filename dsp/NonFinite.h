#pragma once

#include <cstdint>
#include <cstring>

namespace vyr_dsp
{
namespace detail
{
    // Tests the exponent bits rather than calling std::isfinite, so it survives fast-math and
    // compiles to a mask without a branch.
    inline void zeroIfNonFinite (float* x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, x, sizeof bits);
        bits &= (bits & 0x7f800000u) == 0x7f800000u ? 0u : 0xffffffffu;
        std::memcpy (x, &bits, sizeof bits);
    }

    inline std::uint32_t nonFiniteBit (const float* x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, x, sizeof bits);
        return (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }
} // namespace detail

/** Replaces every NaN and infinity in x with silence, in place. */
inline void replaceNonFinite (float* x, int numSamples) noexcept
{
    // Runs of eight with a fixed length, so the compiler vectorises them at -O2 as well.
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
        for (int k = 0; k < 8; ++k)
            detail::zeroIfNonFinite (x + i + k);
    for (; i < numSamples; ++i)
        detail::zeroIfNonFinite (x + i);
}

/** The same over the first numChannels channels of a channel array. */
inline void replaceNonFinite (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr)
            replaceNonFinite (channels[c], numSamples);
}

/** True when no sample of the first numChannels channels is a NaN or an infinity. */
inline bool allFinite (const float* const* channels, int numChannels, int numSamples) noexcept
{
    std::uint32_t bad = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c];
        if (x == nullptr)
            continue;
        int i = 0;
        for (; i + 8 <= numSamples; i += 8)
            for (int k = 0; k < 8; ++k)
                bad |= detail::nonFiniteBit (x + i + k);
        for (; i < numSamples; ++i)
            bad |= detail::nonFiniteBit (x + i);
    }
    return bad == 0;
}
} // namespace vyr_dsp
