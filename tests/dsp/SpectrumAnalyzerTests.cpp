// The views' spectrum analyser: its display points, smoothing, ballistics, how much a pull takes,
// learning and fractional-octave smoothing.

#include "dsp/SpectrumAnalyzer.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using vyr_dsp::SpectrumAnalyzer;

namespace
{
// The two views' settings: the noise suppressor's and the de-esser's.
struct Row { const char* name; SpectrumAnalyzer::Settings settings; };
const Row rows[] = { { "noise view", { 12, 32768, -92.0f, true } }, { "s-zone screen", { 12, 8192, -120.0f, false } } };

// A spectrum of 4096 points equal to its bin number shows which bins a display point reads.
std::vector<float> ramp()
{
    std::vector<float> s (2049);
    for (size_t k = 0; k < s.size(); ++k)
        s[k] = (float) k;
    return s;
}
} // namespace

TEST (SpectrumAnalyzer, ColumnsInterpolateBelowOneBinAndTakeTheLoudestAbove)
{
    const std::pair<int, int> counts[] = { { 698, 350 }, { 699, 350 }, { 2, 2 }, { 1, 1 }, { 0, 1 }, { -4, 1 } };
    for (const auto& [width, count] : counts)
        EXPECT_EQ (SpectrumAnalyzer::columnCount (width), count) << width;

    const auto s = ramp();
    struct Case { double lo, hi; float value; };
    const Case cases[] = { { 3.1, 3.5, 3.3f },         // narrower than a bin: between two
                           { 100.2, 104.6, 105.0f },   // wider: the loudest bin touched
                           { 2500.0, 2600.0, 2048.0f }, // beyond the end: the last bin
                           { 2047.8, 2048.4, 2048.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (SpectrumAnalyzer::columnValue (s, c.lo, c.hi), c.value) << c.lo;
    std::vector<float> peak (2049, -90.0f);
    peak[1500] = -20.0f;
    EXPECT_FLOAT_EQ (SpectrumAnalyzer::columnValue (peak, 1490.3, 1510.0), -20.0f) << "a narrow peak survives";

    // At 48 kHz on 698 px the low points interpolate and the high ones take maxima.
    SpectrumAnalyzer a ({ 12, 8192, -120.0f, false });
    a.spectrumA = a.spectrumB = s;
    std::vector<float> curveA, curveB;
    a.buildDisplayCurves (698, 48000.0, -1000.0f, 1000.0f, curveA, curveB);
    ASSERT_EQ (curveA.size(), 350u);
    const double bin = 48000.0 / 4096.0;
    int narrow = 0, wide = 0;
    for (int j = 0; j < 350; ++j)
    {
        const double lo = 20.0 * std::pow (1000.0, std::max (2.0 * j - 1.0, 0.0) / 698.0) / bin;
        const double hi = 20.0 * std::pow (1000.0, (2.0 * j + 1.0) / 698.0) / bin;
        const bool interpolates = hi - lo < 1.0;
        (interpolates ? narrow : wide)++;
        const double expected = interpolates ? (lo + hi) / 2.0 : std::min (std::ceil (hi), 2048.0);
        EXPECT_NEAR (SpectrumAnalyzer::pointValue (a.spectrumA, j, 698, 48000.0), expected, 1.0e-3) << j;
        if (interpolates)
        {
            EXPECT_LT (20.0 * std::pow (1000.0, 2.0 * j / 698.0), 600.0) << j; // only the low points
        }
    }
    EXPECT_GT (narrow, 100);
    EXPECT_GT (wide, 100);

    // The curves are clamped, then smoothed.
    a.buildDisplayCurves (698, 48000.0, -92.0f, -8.0f, curveA, curveB);
    EXPECT_EQ (curveA.front(), -8.0f);
    EXPECT_EQ (curveB.back(), -8.0f);
    std::fill (a.spectrumB.begin(), a.spectrumB.end(), -300.0f);
    a.buildDisplayCurves (698, 48000.0, -92.0f, -8.0f, curveA, curveB);
    EXPECT_EQ (curveB[100], -92.0f);
}

TEST (SpectrumAnalyzer, SmoothingWeighsNeighboursOneTwoOne)
{
    struct Case { std::vector<float> in, out; };
    const Case cases[] = { { { 0.0f, 4.0f, 0.0f, 8.0f }, { 0.0f, 2.0f, 3.0f, 8.0f } },
                           { { 1.0f, 5.0f }, { 1.0f, 5.0f } },
                           { { 7.0f }, { 7.0f } },
                           { {}, {} } };
    for (const auto& c : cases)
    {
        auto curve = c.in;
        vyr_dsp::smoothCurve (curve);
        EXPECT_EQ (curve, c.out) << c.in.size();
    }
}

TEST (SpectrumAnalyzer, SpectraRiseBySevenTenthsAndFallByTwentyTwoHundredthsOfTheGap)
{
    const std::tuple<float, float, float> steps[] = { { -92.0f, -22.0f, -92.0f + 0.7f * 70.0f },
                                                      { -20.0f, -92.0f, -20.0f - 0.22f * 72.0f },
                                                      { -50.0f, -50.0f, -50.0f } };
    const SpectrumAnalyzer views (rows[0].settings);
    for (const auto& [from, level, to] : steps)
        EXPECT_FLOAT_EQ (views.follow (from, level), to) << from << " " << level;

    // Measured through the feed: a full-scale tone in channel A, silence in B.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const float start = row.settings.startDb;
        vyr_dsp::AnalyzerFifo fifo;
        SpectrumAnalyzer fresh (row.settings);
        EXPECT_FALSE (fresh.pull (fifo)) << "nothing arrived";
        EXPECT_EQ (fresh.spectrumA[300], start);

        for (const auto v : vyr_test::sine (48000.0 / 4096.0 * 300.0, 48000.0, 4096, 1.0f))
            fifo.push (v, 0.0f);
        ASSERT_TRUE (fresh.pull (fifo));

        SpectrumAnalyzer settled (row.settings);
        settled.ringA = fresh.ringA;
        settled.ringIndex = fresh.ringIndex;
        for (int i = 0; i < 60; ++i)
            settled.analyse();
        const float level = settled.spectrumA[300];
        EXPECT_NEAR (level, 0.0f, 0.1f) << "a full-scale sine reads about 0 dB";
        EXPECT_NEAR (fresh.spectrumA[300], start + 0.7f * (level - start), 0.01f);
        EXPECT_NEAR (fresh.spectrumB[300], start + 0.22f * (-140.0f - start), 0.01f);

        // A pull that brings nothing re-analyses only in the noise view.
        const float was = fresh.spectrumA[300];
        EXPECT_TRUE (fresh.pull (fifo));
        const float expected = row.settings.analyseWhenIdle ? was + 0.7f * (level - was) : was;
        EXPECT_NEAR (fresh.spectrumA[300], expected, 0.01f);

        // Silence falls by 0.22 of the gap.
        std::fill (settled.ringA.begin(), settled.ringA.end(), 0.0f);
        settled.analyse();
        EXPECT_NEAR (settled.spectrumA[300], level + 0.22f * (-140.0f - level), 0.01f);
    }
}

TEST (SpectrumAnalyzer, APullTakesAtMostItsShareOfTheFeed)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        vyr_dsp::AnalyzerFifo fifo;
        for (int i = 0; i < 20480; ++i)
            fifo.push ((float) i, -(float) i);
        SpectrumAnalyzer a (row.settings);
        a.pull (fifo);
        const int taken = std::min (20480, row.settings.maxRead);
        EXPECT_EQ (fifo.getNumReady(), 20480 - taken);
        // The rings hold the latest 4096 pairs taken, oldest at the write position.
        EXPECT_EQ (a.ringA[(size_t) a.ringIndex], (float) (taken - 4096));
        EXPECT_EQ (a.ringB[(size_t) ((a.ringIndex + 4095) & 4095)], -(float) (taken - 1));
    }
}

TEST (SpectrumAnalyzer, LearnsTheAveragePowerOfEachChannel)
{
    SpectrumAnalyzer analyzer ({ 13, 32768, -140.0f, false, true });
    auto before = analyzer.getAverageDb();
    ASSERT_EQ (before.size(), 4097u);
    for (float v : before)
        ASSERT_EQ (v, -140.0f);

    vyr_dsp::AnalyzerFifo fifo;
    const double fs = 48000.0;
    const int bin = 200;
    const auto tone = vyr_test::sine (bin * fs / 8192, fs, 8192 * 3, 0.25f);
    analyzer.startLearning();
    for (int frame = 0; frame < 3; ++frame)
    {
        for (int i = 0; i < 8192; ++i)
            fifo.push (0.0f, tone[(size_t) (frame * 8192 + i)]);
        analyzer.pull (fifo);
    }
    EXPECT_EQ (analyzer.learnedFrames, 3);
    const auto learned = analyzer.getAverageDb();
    const double binDb = 10.0 * std::log10 (std::pow (0.25 * 8192 / 4, 2.0) / 8192 / 512);
    EXPECT_NEAR (learned[(size_t) bin], binDb, 0.01);
    EXPECT_LT (analyzer.getAverageDbOfInput()[(size_t) bin], -130.0f);

    analyzer.startLearning();
    EXPECT_EQ (analyzer.getAverageDb()[(size_t) bin], -140.0f);
}

TEST (SpectrumAnalyzer, FractionalOctaveSmoothingAveragesPower)
{
    const double fs = 48000.0;
    std::vector<float> spectrum (4097, -60.0f);
    spectrum[1] = -20.0f;
    spectrum[2] = -30.0f;

    // Below the first bin only bin 1 is used; an empty spectrum gives the floor.
    auto out = vyr_dsp::smoothToFractionalOctave (spectrum, fs, { 1.0f, 1000.0f }, 1.0f / 3.0f);
    EXPECT_NEAR (out[0], -20.0f, 1.0e-4f);
    EXPECT_NEAR (out[1], -60.0f, 1.0e-4f);
    EXPECT_EQ (vyr_dsp::smoothToFractionalOctave ({}, fs, { 100.0f }, 0.33f)[0], -140.0f);

    // A power mean, not a dB mean: two bins of -20 and -30 dB around 8.8 Hz.
    const float binHz = (float) (fs / 8192);
    out = vyr_dsp::smoothToFractionalOctave (spectrum, fs, { 1.5f * binHz }, 0.5f);
    EXPECT_NEAR (out[0], 10.0 * std::log10 ((0.01 + 0.001) / 2.0), 1.0e-3);
}
