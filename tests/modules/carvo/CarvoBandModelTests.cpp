// The band design: analytic magnitudes against the running engine measured on sines, and the
// stated values and clamps of each type.

#include "CarvoTestHelpers.h"

#include "tests/TestSignals.h"

#include <gtest/gtest.h>

using namespace carvo_test;
using namespace mod_carvo;

namespace
{
// Checks the band design functions, bandMagnitude, designStage, stageCount and slopeDbPerOct,
// without relying on one source of truth. The first test renders sines through a fresh
// carvo::Engine and compares the measured gain with bandMagnitude, so design and audio path must
// agree. The other two compare bandMagnitude with values known from filter theory, or with a
// second band whose settings should come out the same after limiting. Magnitudes are linear
// ratios, and toDb converts them where a decibel figure is clearer.
constexpr double fs = 48000.0;

struct ResponseCase
{
    const char* name;
    int type, slope;
    float freq, gain, q;
    std::vector<double> probes;
};

BandState::Band bandOf (const ResponseCase& c)
{
    BandState::Band b;
    b.active = true;
    b.type = c.type;
    b.slopeIndex = c.slope;
    b.freqHz = c.freq;
    b.gainDb = c.gain;
    b.q = c.q;
    return b;
}

/** The engine's steady-state gain at a probe frequency, measured over one second. */
double measuredDb (const BandState::Band& band, double freq)
{
    // Each probe gets its own engine, so no filter memory or glide from an earlier case can leak
    // into the reading.
    carvo::Engine engine;
    engine.prepare (fs, 2, 512);
    BandState state;
    state.bands[0] = band;
    // Two seconds are rendered and the reading starts at sample 48000, which leaves the first
    // second for narrow bands to ring out.
    const int total = 96000;
    auto x = vyr_test::sine (freq, fs, total, 0.25f);
    const auto out = run (engine, state, { x, x }, 512);
    return toDb (amplitudeAt (out.left, freq, fs, 48000, 48000) / 0.25);
}
} // namespace

TEST (CarvoBandModel, MagnitudeMatchesTheRunningEngineOnSines)
{
    // The slope column is an index, not dB/oct: 1 stands for 12 and 7 for 96. The last two rows go
    // past the limits on purpose, 30 kHz against 23.52 kHz and Q 40 against 30, so engine and
    // formula must limit alike.
    const std::vector<ResponseCase> cases {
        { "bell +6 Q1", bell, 1, 1000.0f, 6.0f, 1.0f, { 100, 500, 1000, 2000, 8000 } },
        { "bell -12 Q8", bell, 1, 3000.0f, -12.0f, 8.0f, { 2000, 2900, 3000, 3100 } },
        { "low shelf 12 +6", lowShelf, 1, 300.0f, 6.0f, 0.71f, { 20, 200, 300, 500, 5000 } },
        { "low shelf 18 -9", lowShelf, 2, 500.0f, -9.0f, 1.0f, { 50, 400, 600, 4000 } },
        { "high shelf 24 +4", highShelf, 3, 5000.0f, 4.0f, 0.71f, { 500, 4000, 6000, 15000 } },
        { "high shelf 6 +6", highShelf, 0, 2000.0f, 6.0f, 1.0f, { 200, 2000, 12000 } },
        { "low cut 12 Q.7071", lowCut, 1, 100.0f, 0.0f, 0.7071f, { 50, 100, 200, 1000 } },
        { "low cut 96 Q2", lowCut, 7, 200.0f, 0.0f, 2.0f, { 180, 200, 300, 2000 } },
        { "low cut 18", lowCut, 2, 150.0f, 0.0f, 1.0f, { 100, 150, 400 } },
        { "high cut 48", highCut, 5, 8000.0f, 0.0f, 0.7071f, { 1000, 7000, 8000, 9000 } },
        { "high cut 6", highCut, 0, 4000.0f, 0.0f, 5.0f, { 1000, 4000, 10000 } },
        { "notch Q4", notch, 1, 1000.0f, 0.0f, 4.0f, { 500, 900, 1100, 3000 } },
        { "band pass 12", bandPass, 1, 1000.0f, 0.0f, 2.0f, { 500, 1000, 1500 } },
        { "band pass 48", bandPass, 5, 1000.0f, 0.0f, 1.0f, { 700, 1000, 1300 } },
        { "tilt 36 +12", tiltShelf, 4, 1000.0f, 12.0f, 0.71f, { 30, 500, 1000, 2000, 18000 } },
        { "tilt 18 -6", tiltShelf, 2, 800.0f, -6.0f, 1.0f, { 60, 800, 9000 } },
        { "bell above 0.49 fs", bell, 1, 30000.0f, 6.0f, 2.0f, { 20000, 23000 } },
        { "bell Q 40", bell, 1, 2000.0f, 9.0f, 40.0f, { 1990, 2000, 2010 } },
    };

    // Settled stages run eight or four to a vector depending on the processor: both are measured.
    for (const bool wide : { true, false })
    {
        // The switch is static and outlives this test, so the old setting is kept and put back
        // after the loop.
        const bool previous = carvo::Engine::allowWideLanes (wide);
        for (const auto& c : cases)
            for (double f : c.probes)
            {
                const auto band = bandOf (c);
                // The gain is an argument of its own, so a caller can ask for a gain other than
                // the one stored in the band, as the auto-gain estimate does for dynamic bands.
                const double analytic = toDb (bandMagnitude (band, fs, f, c.gain));
                EXPECT_NEAR (measuredDb (band, f), analytic, 0.01) << c.name << " at " << f << " Hz, wide " << wide;
            }
        carvo::Engine::allowWideLanes (previous);
    }
}

TEST (CarvoBandModel, StatedValuesOfEachType)
{
    auto b = bellBand (1000.0f, 6.0f, 1.0f);
    // A bell reaches its full gain at its centre: 10^(6/20) = 1.99526.
    EXPECT_NEAR (bandMagnitude (b, fs, 1000.0, 6.0f), 1.99526, 1.0e-4);

    b.type = notch;
    EXPECT_LT (bandMagnitude (b, fs, 1000.0, 0.0f), 1.0e-3);
    EXPECT_NEAR (bandMagnitude (b, fs, 1000.0, 12.0f), bandMagnitude (b, fs, 1000.0, 0.0f), 1.0e-9); // gain is ignored

    b.type = bandPass;
    // The peak stays at unity for every slope, so stacking more stages narrows the band without
    // changing its level at the centre.
    for (int slope = 0; slope < 8; ++slope)
    {
        b.slopeIndex = slope;
        EXPECT_NEAR (bandMagnitude (b, fs, 1000.0, 0.0f), 1.0, 1.0e-4) << slope;
    }
    // At index 5 a band pass already has 8 stages, the most it gets, so 72 and 96 dB/oct must
    // design the very same filter. That is why the comparison below is exact.
    auto b48 = b, b72 = b, b96 = b;
    b48.slopeIndex = 5, b72.slopeIndex = 6, b96.slopeIndex = 7;
    EXPECT_EQ (stageCount (b72), 8);
    for (double f : { 300.0, 800.0, 1200.0, 4000.0 })
    {
        EXPECT_EQ (bandMagnitude (b72, fs, f, 0.0f), bandMagnitude (b48, fs, f, 0.0f));
        EXPECT_EQ (bandMagnitude (b96, fs, f, 0.0f), bandMagnitude (b48, fs, f, 0.0f));
    }

    BandState::Band cut = bellBand (100.0f, 0.0f, 0.7071f);
    cut.type = lowCut;
    // With Q 0.7071 the gain at the corner equals Q, and 20·log10(0.7071) = -3.01 dB. The next
    // line passes 9 dB and expects no change, because a cut has no gain.
    EXPECT_NEAR (toDb (bandMagnitude (cut, fs, 100.0, 0.0f)), -3.01, 0.01);
    EXPECT_NEAR (toDb (bandMagnitude (cut, fs, 100.0, 9.0f)), -3.01, 0.01);

    BandState::Band shelf = bellBand (500.0f, 6.0f, 0.71f);
    shelf.type = lowShelf;
    // The probes lie far from the 500 Hz corner, where the shelf has flattened out at either the
    // full gain or unity.
    EXPECT_NEAR (bandMagnitude (shelf, fs, 1.0, 6.0f), 1.99526, 1.0e-3);
    EXPECT_NEAR (bandMagnitude (shelf, fs, 20000.0, 6.0f), 1.0, 2.0e-3);
    shelf.type = highShelf;
    EXPECT_NEAR (bandMagnitude (shelf, fs, 1.0, 6.0f), 1.0, 1.0e-3);
    EXPECT_NEAR (bandMagnitude (shelf, fs, 23900.0, 6.0f), 1.99526, 2.0e-3);

    BandState::Band tilt = bellBand (1000.0f, 12.0f, 0.71f);
    tilt.type = tiltShelf;
    // A tilt splits its gain about the centre: 12 dB gives -6 dB far below it and +6 dB far above
    // it.
    EXPECT_NEAR (toDb (bandMagnitude (tilt, fs, 5.0, 12.0f)), -6.0, 0.05);
    EXPECT_NEAR (toDb (bandMagnitude (tilt, fs, 23000.0, 12.0f)), 6.0, 0.1);

    BandState::Band off = bellBand (1000.0f, 12.0f, 3.0f);
    off.active = false;
    // An inactive band must return exactly 1, not nearly 1, right up to the edge of the 24 kHz
    // Nyquist limit.
    for (double f : { 1.0, 100.0, 1000.0, 23999.0 })
        EXPECT_EQ (bandMagnitude (off, fs, f, 12.0f), 1.0);
}

TEST (CarvoBandModel, ClampsOfFrequencyQAndSlope)
{
    // Frequency is held between 10 Hz and 0.49 fs, here 23520 Hz. After limiting, both bands of a
    // pair have identical inputs, so exact equality is fair.
    auto high = bellBand (40000.0f, 6.0f, 2.0f), atLimit = bellBand ((float) (0.49 * fs), 6.0f, 2.0f);
    auto low = bellBand (2.0f, 6.0f, 2.0f), atTen = bellBand (10.0f, 6.0f, 2.0f);
    for (double f : { 5.0, 100.0, 15000.0, 23000.0 })
    {
        EXPECT_EQ (bandMagnitude (high, fs, f, 6.0f), bandMagnitude (atLimit, fs, f, 6.0f));
        EXPECT_EQ (bandMagnitude (low, fs, f, 6.0f), bandMagnitude (atTen, fs, f, 6.0f));
    }

    // Q is held between 0.1 and 30 in the same way.
    const auto q005 = bellBand (1000.0f, 6.0f, 0.05f), q01 = bellBand (1000.0f, 6.0f, 0.1f);
    const auto q40 = bellBand (1000.0f, 6.0f, 40.0f), q30 = bellBand (1000.0f, 6.0f, 30.0f);
    for (double f : { 200.0, 990.0, 1000.0, 5000.0 })
    {
        EXPECT_EQ (bandMagnitude (q005, fs, f, 6.0f), bandMagnitude (q01, fs, f, 6.0f));
        EXPECT_EQ (bandMagnitude (q40, fs, f, 6.0f), bandMagnitude (q30, fs, f, 6.0f));
    }

    // A cut's last pole pair takes its resonance from Q; at 6 dB/oct there is none.
    BandState::Band cut = bellBand (1000.0f, 0.0f, 18.0f);
    cut.type = lowCut;
    // The stage stores damping k = 1/Q, so its reciprocal gives back 18.
    EXPECT_NEAR (1.0f / designStage (cut, fs, 0, 0.0f).k, 18.0f, 1.0e-3f);
    // A second-order cut has a gain of Q at its corner: a ratio of 18, about 25.1 dB.
    EXPECT_NEAR (bandMagnitude (cut, fs, 1000.0, 0.0f), 18.0, 0.01);
    cut.slopeIndex = 0;
    EXPECT_TRUE (designStage (cut, fs, 0, 0.0f).firstOrder);
    EXPECT_NEAR (toDb (bandMagnitude (cut, fs, 1000.0, 0.0f)), -3.01, 0.01);

    const int expected[] = { 6, 12, 18, 24, 36, 48, 72, 96 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (slopeDbPerOct (i), expected[i]);
    // An index outside 0 to 7 takes the nearest end of the table.
    EXPECT_EQ (slopeDbPerOct (-1), 6);
    EXPECT_EQ (slopeDbPerOct (8), 96);

    // A cut stage covers 12 dB/oct, so 18 dB/oct needs 2 stages and 96 needs 8. A band-pass stage
    // gives only 6 dB/oct on each side and needs twice as many, capped at 8. The notch keeps one
    // stage whatever the slope.
    const int shelfStages[] = { 1, 1, 2, 2, 3, 4, 6, 8 }, passStages[] = { 1, 2, 3, 4, 6, 8, 8, 8 };
    for (int i = 0; i < 8; ++i)
    {
        BandState::Band b;
        b.slopeIndex = i;
        b.type = highCut;
        EXPECT_EQ (stageCount (b), shelfStages[i]);
        b.type = bandPass;
        EXPECT_EQ (stageCount (b), passStages[i]);
        b.type = notch;
        EXPECT_EQ (stageCount (b), 1);
    }
}
