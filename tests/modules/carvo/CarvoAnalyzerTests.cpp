// The equaliser's spectrum analyser: rise and fall of the display, freezing, learning and
// fractional-octave smoothing.

#include "modules/carvo/SpectrumAnalyzer.h"

#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mod_carvo;

TEST (CarvoSpectrumAnalyzer, RisesFallsFreezesAndPullsNothingFromAnEmptyFifo)
{
    SpectrumAnalyzer analyzer;
    vyr_dsp::AnalyzerFifo fifo;
    EXPECT_FALSE (analyzer.pull (fifo));
    EXPECT_EQ (analyzer.displayA[100], -140.0f);

    const double fs = 48000.0;
    const int bin = 683; // 4001.4 Hz: a bin centre
    const double freq = bin * fs / SpectrumAnalyzer::fftSize;
    const auto tone = vyr_test::sine (freq, fs, 8192, 0.5f);
    for (float v : tone)
        fifo.push (v, 0.5f * v);
    ASSERT_TRUE (analyzer.pull (fifo));

    // Hann-windowed full-scale bin of a 0.5 sine: (0.5 · 8192/4)² / 8192 / 512.
    const double binDb = 10.0 * std::log10 (std::pow (0.5 * 8192 / 4, 2.0) / 8192 / 512);
    EXPECT_NEAR (analyzer.displayA[(size_t) bin], -140.0 + 0.6 * (binDb + 140.0), 0.01);
    EXPECT_NEAR (analyzer.displayB[(size_t) bin], -140.0 + 0.6 * (binDb - 6.0206 + 140.0), 0.01);

    // Nothing new: the display stays, the answer is that data once arrived.
    const float held = analyzer.displayA[(size_t) bin];
    EXPECT_TRUE (analyzer.pull (fifo));
    EXPECT_EQ (analyzer.displayA[(size_t) bin], held);

    // Frozen: the FIFO is drained but the display keeps still.
    analyzer.frozen = true;
    for (float v : tone)
        fifo.push (v, v);
    EXPECT_TRUE (analyzer.pull (fifo));
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (analyzer.displayA[(size_t) bin], held);
    analyzer.frozen = false;

    // Silence now: the display falls by 0.16 of the way (medium speed), then 0.35 at fast speed.
    for (int i = 0; i < 8192; ++i)
        fifo.push (0.0f, 0.0f);
    analyzer.pull (fifo);
    const float silentDb = -140.0f; // 10·log10(1e-14)
    EXPECT_NEAR (analyzer.displayA[(size_t) bin], held + 0.16f * (silentDb - held), 0.01f);
    const float afterOne = analyzer.displayA[(size_t) bin];
    analyzer.speedIndex = 2;
    for (int i = 0; i < 256; ++i)
        fifo.push (0.0f, 0.0f);
    analyzer.pull (fifo);
    EXPECT_NEAR (analyzer.displayA[(size_t) bin], afterOne + 0.35f * (silentDb - afterOne), 0.01f);
}

TEST (CarvoSpectrumAnalyzer, LearnsTheAverageOfTheOutputChannel)
{
    SpectrumAnalyzer analyzer;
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

TEST (CarvoSpectrumAnalyzer, FractionalOctaveSmoothing)
{
    const double fs = 48000.0;
    std::vector<float> spectrum (4097, -60.0f);
    spectrum[1] = -20.0f;
    spectrum[2] = -30.0f;

    // Below the first bin only bin 1 is used; an empty spectrum gives the floor.
    auto out = smoothToFractionalOctave (spectrum, fs, { 1.0f, 1000.0f }, 1.0f / 3.0f);
    EXPECT_NEAR (out[0], -20.0f, 1.0e-4f);
    EXPECT_NEAR (out[1], -60.0f, 1.0e-4f);
    EXPECT_EQ (smoothToFractionalOctave ({}, fs, { 100.0f }, 0.33f)[0], -140.0f);

    // A power mean, not a dB mean: two bins of -20 and -30 dB around 8.8 Hz.
    const float binHz = (float) (fs / 8192);
    out = smoothToFractionalOctave (spectrum, fs, { 1.5f * binHz }, 0.5f);
    EXPECT_NEAR (out[0], 10.0 * std::log10 ((0.01 + 0.001) / 2.0), 1.0e-3);
}
