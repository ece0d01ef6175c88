#include "dsp/DelayLines.h"

#include <gtest/gtest.h>

#include <cmath>

using vyr_dsp::FixedDelay;
using vyr_dsp::RingDelay;

TEST (DelayLines, RingSizesArePowersOfTwo)
{
    struct Case
    {
        int minLength, size;
    };
    for (const auto c : { Case { -5, 1 }, Case { 0, 1 }, Case { 1, 1 }, Case { 2, 2 }, Case { 3, 4 }, Case { 1000, 1024 },
                          Case { 1024, 1024 }, Case { 1025, 2048 }, Case { 40864, 65536 } })
    {
        RingDelay ring;
        ring.resize (c.minLength);
        EXPECT_EQ ((int) ring.buffer.size(), c.size) << c.minLength;
        EXPECT_EQ (ring.mask, c.size - 1) << c.minLength;
        EXPECT_EQ (ring.writeIndex, 0) << c.minLength;
        for (float v : ring.buffer)
            ASSERT_EQ (v, 0.0f);
    }
}

TEST (DelayLines, AOneSampleRingReadsBackTheLastWrite)
{
    RingDelay ring;
    ring.resize (0);
    for (float x : { 0.25f, -3.0f, 7.5f })
    {
        ring.write (x);
        EXPECT_EQ (ring.writeIndex, 0);
        for (int position : { -7, -1, 0, 1, 12345 })
            EXPECT_EQ (ring.at (position), x);
        EXPECT_EQ (ring.readCubic (-1.5f), x);
    }
}

TEST (DelayLines, RingReadsBehindTheWritePositionAcrossTheWrap)
{
    RingDelay ring;
    ring.resize (16);
    for (int i = 0; i < 40; ++i) // wraps twice, so negative positions must be masked
        ring.write ((float) i);
    for (int distance = 1; distance <= 16; ++distance)
        EXPECT_EQ (ring.at (ring.writeIndex - distance), (float) (40 - distance)) << distance;

    ring.clear();
    EXPECT_EQ (ring.writeIndex, 0);
    EXPECT_EQ (ring.at (-3), 0.0f);
}

TEST (DelayLines, CubicReadIsExactAtSamplesAndFollowsAParabolaBetweenThem)
{
    RingDelay ring;
    ring.resize (64);
    const auto parabola = [] (double n) { return 0.01 * n * n - 0.3 * n + 2.0; };
    for (int i = 0; i < 64; ++i)
        ring.write ((float) parabola (i));

    // Integer positions give the stored sample itself.
    for (int i = 1; i < 62; ++i)
        EXPECT_EQ (ring.readCubic ((float) i), ring.at (i)) << i;

    // Catmull-Rom's tangents are exact for a second-order curve, so it reproduces it between samples;
    // negative positions (behind the write position) land on the same samples.
    for (float position : { 10.25f, 20.5f, 33.75f, 50.125f, -20.5f, -40.875f })
    {
        const double expected = parabola (position < 0 ? position + 64.0 : position);
        EXPECT_NEAR (ring.readCubic (position), expected, 2.0e-5) << position;
    }

    // A cubic curve is not reproduced: the read is four-point Catmull-Rom, not Lagrange.
    RingDelay cubic;
    cubic.resize (8);
    for (int i = 0; i < 8; ++i)
        cubic.write ((float) (i * i * i));
    // y0..y3 = 1, 8, 27, 64 and t = 0.25: ((3 + 3 t) t + 13) t + 8 = 11.484375 (the curve has 11.390625).
    EXPECT_NEAR (cubic.readCubic (2.25f), 11.484375f, 1.0e-5f);
}

TEST (DelayLines, FixedDelayOfLengthOneAsAnAllpass)
{
    FixedDelay line;
    EXPECT_EQ (line.length, 1);
    line.resize (0);
    EXPECT_EQ (line.length, 1);

    // Each output is the previous stored value minus g times the new stored value.
    const float g = 0.6f;
    float stored = 0.0f;
    for (float x : { 1.0f, 0.0f, -0.5f, 2.0f, 0.0f })
    {
        const float v = x + g * stored;
        const float expected = stored - g * v;
        EXPECT_FLOAT_EQ (line.allpass (x, g), expected);
        stored = v;
        EXPECT_EQ (line.index, 0);
    }
}

TEST (DelayLines, FixedDelayAllpassPassesEnergyUnchangedAndDelaysByItsLength)
{
    for (int length : { 3, 17, 229 })
    {
        FixedDelay line;
        line.resize (length);
        EXPECT_EQ ((int) line.buffer.size(), length);

        // Impulse response of the allpass: -g at once, then (1 - g^2) g^(k-1) every length samples.
        const float g = 0.7f;
        double energy = 0.0;
        int firstLate = -1;
        for (int n = 0; n < length * 200; ++n)
        {
            const float y = line.allpass (n == 0 ? 1.0f : 0.0f, g);
            energy += (double) y * y;
            if (n > 0 && firstLate < 0 && std::abs (y) > 1.0e-6f)
                firstLate = n;
        }
        EXPECT_NEAR (energy, 1.0, 1.0e-4) << length;
        EXPECT_EQ (firstLate, length);

        line.clear();
        EXPECT_EQ (line.index, 0);
        EXPECT_EQ (line.allpass (0.0f, g), 0.0f);
    }
}
