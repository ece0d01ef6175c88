#pragma once

// The two delay records shared by the reverb and the ping-pong delay. Both are sized in their
// engine's prepare (the only operation that allocates) and run inline in the audio loop.

#include <algorithm>
#include <cmath>
#include <vector>

namespace vyr_dsp
{
/** A power-of-two ring read at any distance, also fractional, behind its write position.
    Masked indices make every access branch-free, so the size is rounded up to a power of two. */
struct RingDelay
{
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;

    /** At least minLength zeros (a power of two; 1 for minLength <= 1), write position 0. */
    void resize (int minLength)
    {
        int size = 1;
        while (size < minLength)
            size <<= 1;
        buffer.assign ((size_t) size, 0.0f);
        mask = size - 1;
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    void write (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    /** Positions are relative to writeIndex and may be negative: the mask wraps them. */
    float at (int position) const noexcept { return buffer[(size_t) (position & mask)]; }

    /** Four-point Catmull-Rom read: exactly the stored sample at an integer position. */
    float readCubic (float position) const noexcept
    {
        const int i = floorToInt (position);
        return cubic (at (i - 1), at (i), at (i + 1), at (i + 2), position - (float) i);
    }

    /** The Catmull-Rom cubic through y1 at t = 0 and y2 at t = 1. */
    static float cubic (float y0, float y1, float y2, float y3, float t) noexcept
    {
        return ((((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + (1.5f * (y1 - y2) + 0.5f * (y3 - y0)) * t) * t
                 + 0.5f * (y2 - y0))
                * t)
               + y1;
    }

    /** floor for positions in int range, without a library call (truncation, one down below zero). */
    static int floorToInt (float x) noexcept
    {
        const int i = (int) x;
        return i - ((float) i > x ? 1 : 0);
    }
};

/** A ring of exact length, used as a fixed delay or as a Schroeder allpass. */
struct FixedDelay
{
    std::vector<float> buffer;
    int length = 1;
    int index = 0;

    /** max (1, newLength) zeros, position 0. */
    void resize (int newLength)
    {
        length = std::max (1, newLength);
        buffer.assign ((size_t) length, 0.0f);
        index = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        index = 0;
    }

    void advance() noexcept
    {
        if (++index == length)
            index = 0;
    }

    /** One allpass step with coefficient g: returns the delayed sample minus g times what is stored. */
    float allpass (float x, float g) noexcept
    {
        const float y = buffer[(size_t) index];
        const float v = x + g * y;
        buffer[(size_t) index] = v;
        advance();
        return y - g * v;
    }
};
} // namespace vyr_dsp
