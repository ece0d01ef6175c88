// The equaliser's analysis: its level scale, the rise and fall of its three speeds, freezing.

#include "modules/carvo/CarvoAnalyzer.h"

#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mod_carvo;

TEST (CarvoAnalyzer, RisesFallsFreezesAndPullsNothingFromAnEmptyFifo)
{
    CarvoAnalyzer analyzer;
    vyr_dsp::AnalyzerFifo fifo;
    EXPECT_FALSE (analyzer.pull (fifo));
    EXPECT_EQ (analyzer.spectrumA[100], -140.0f);

    const double fs = 48000.0;
    const int bin = 683; // 4001.4 Hz: a bin centre
    const double freq = bin * fs / CarvoAnalyzer::fftSize;
    const auto tone = vyr_test::sine (freq, fs, 8192, 0.5f);
    for (float v : tone)
        fifo.push (v, 0.5f * v);
    ASSERT_TRUE (analyzer.pull (fifo));

    // Hann-windowed full-scale bin of a 0.5 sine: (0.5 · 8192/4)² / 8192 / 512.
    const double binDb = 10.0 * std::log10 (std::pow (0.5 * 8192 / 4, 2.0) / 8192 / 512);
    EXPECT_NEAR (analyzer.spectrumA[(size_t) bin], -140.0 + 0.6 * (binDb + 140.0), 0.01);
    EXPECT_NEAR (analyzer.spectrumB[(size_t) bin], -140.0 + 0.6 * (binDb - 6.0206 + 140.0), 0.01);

    // Nothing new: the display stays, the answer is that data once arrived.
    const float held = analyzer.spectrumA[(size_t) bin];
    EXPECT_TRUE (analyzer.pull (fifo));
    EXPECT_EQ (analyzer.spectrumA[(size_t) bin], held);

    // Frozen: the FIFO is drained but the display keeps still.
    analyzer.frozen = true;
    for (float v : tone)
        fifo.push (v, v);
    EXPECT_TRUE (analyzer.pull (fifo));
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (analyzer.spectrumA[(size_t) bin], held);
    analyzer.frozen = false;

    // Silence now: the display falls by 0.16 of the way (medium speed), then 0.35 at fast speed.
    for (int i = 0; i < 8192; ++i)
        fifo.push (0.0f, 0.0f);
    analyzer.pull (fifo);
    const float silentDb = -140.0f; // 10·log10(1e-14)
    EXPECT_NEAR (analyzer.spectrumA[(size_t) bin], held + 0.16f * (silentDb - held), 0.01f);
    const float afterOne = analyzer.spectrumA[(size_t) bin];
    analyzer.setSpeed (2);
    for (int i = 0; i < 256; ++i)
        fifo.push (0.0f, 0.0f);
    analyzer.pull (fifo);
    EXPECT_NEAR (analyzer.spectrumA[(size_t) bin], afterOne + 0.35f * (silentDb - afterOne), 0.01f);
}
