#include "magic/Analyzer.h"
#include "tests/magic/MagicTakes.h"

#include <gtest/gtest.h>

using namespace magic_test;

namespace
{
std::shared_ptr<magic::Analyzer> analyse (const std::vector<float>& take, double rate)
{
    auto a = std::make_shared<magic::Analyzer>();
    a->prepare (rate);
    // In ticks of about 33 ms, as the panel drains the capture ring.
    const auto tick = (size_t) (rate / 30.0);
    for (size_t start = 0; start < take.size(); start += tick)
        a->push (take.data() + start, (int) std::min (tick, take.size() - start));
    return a;
}
} // namespace

TEST (MagicAnalyzer, FrameGeometryFollowsTheRate)
{
    // Frames of 42.7 ms at half-frame hops at every rate, in the smallest transform that holds them.
    struct Case
    {
        double rate, expectedRate;
        int size, frame, hop;
    };
    for (const auto& c : { Case { 0.0, 48000.0, 2048, 2048, 1024 }, Case { -1.0, 48000.0, 2048, 2048, 1024 },
                           Case { 44100.0, 44100.0, 2048, 1882, 941 }, Case { 60000.0, 60000.0, 4096, 2560, 1280 },
                           Case { 96000.0, 96000.0, 4096, 4096, 2048 }, Case { 192000.0, 192000.0, 8192, 8192, 4096 } })
    {
        magic::Analyzer a;
        a.prepare (c.rate);
        EXPECT_EQ (a.sampleRate, c.expectedRate) << c.rate;
        EXPECT_EQ (a.fftSize, c.size) << c.rate;
        EXPECT_EQ (a.frameLength, c.frame) << c.rate;
        EXPECT_EQ (a.hop, c.hop) << c.rate;
        EXPECT_GE (a.samples.capacity(), (size_t) (c.expectedRate * 70.0)) << c.rate;
    }
}

TEST (MagicAnalyzer, FramesAndBlocksAreCutAsSamplesArrive)
{
    magic::Analyzer a;
    a.prepare (48000.0);
    const auto tone = vyr_test::sine (440.0, 48000.0, 8000, 1.0f);
    a.push (tone.data(), 2047);
    EXPECT_EQ (a.frameLevels.size(), 0u);
    a.push (tone.data() + 2047, 1);
    EXPECT_EQ (a.frameLevels.size(), 1u);
    a.push (tone.data() + 2048, 351);
    EXPECT_EQ (a.blockLevels.size(), 0u) << "2399 samples";
    EXPECT_EQ (a.lastBlockDb, -90.0f);
    a.push (tone.data() + 2399, 1);
    ASSERT_EQ (a.blockLevels.size(), 1u);
    EXPECT_NEAR (a.lastBlockDb, -3.01f, 0.02f) << "a full-scale sine";
    a.push (tone.data() + 2400, 671);
    EXPECT_EQ (a.frameLevels.size(), 1u);
    a.push (tone.data() + 3071, 1);
    EXPECT_EQ (a.frameLevels.size(), 2u) << "1024 samples after the first frame";
    EXPECT_NEAR (a.frameLevels[0], -3.01f, 0.02f);
    a.push (nullptr, 10);
    a.push (tone.data(), 0);
    EXPECT_EQ (a.samples.size(), 3072u);
}

TEST (MagicAnalyzer, SilenceIsNoVoice)
{
    const auto a = analyse (std::vector<float> (48000 * 2, 0.0f), 48000.0);
    EXPECT_EQ (a->frameLevels.front(), -120.0f);
    EXPECT_EQ (a->blockLevels.front(), -120.0f);
    EXPECT_EQ (a->getVoicedSeconds(), 0.0);
    const auto report = a->createReport (true);
    EXPECT_FALSE (report.valid);
    EXPECT_EQ (report.voicedSeconds, 0.0);
    EXPECT_DOUBLE_EQ (report.capturedSeconds, 2.0);
}

TEST (MagicAnalyzer, VoicedTimeNeedsEightFramesAndFindsTheVoiceInPausedAndDenseTakes)
{
    const auto tone = vyr_test::sine (220.0, 48000.0, 48000 * 4, 0.3f);
    magic::Analyzer a;
    a.prepare (48000.0);
    a.push (tone.data(), 2048 + 6 * 1024);
    EXPECT_EQ (a.frameLevels.size(), 7u);
    EXPECT_EQ (a.getVoicedSeconds(), 0.0);
    a.push (tone.data() + 2048 + 6 * 1024, 1024);
    EXPECT_DOUBLE_EQ (a.getVoicedSeconds(), 8 * 1024 / 48000.0) << "a steady tone: every frame is voice";

    // A dense take: the voice runs without pauses and with little dynamics (less than 10 dB
    // between its quietest and loudest frames); every sung frame is voice.
    const auto dense = sungTake ({ 57, 59, 60, 62, 64, 62, 60, 59 }, 10.0, 48000.0, -70.0f, false, 0.4, 0.0);
    const auto d = analyse (dense, 48000.0);
    EXPECT_GT (d->getVoicedSeconds(), 9.5);
    EXPECT_TRUE (d->createReport (false).valid);

    // Phrases with pauses over room noise: the pauses are not voice.
    const auto paused = analyse (sungTake ({ 57, 60, 64 }, 10.0, 48000.0), 48000.0);
    EXPECT_GT (paused->getVoicedSeconds(), 5.5);
    EXPECT_LT (paused->getVoicedSeconds(), 7.5);
}

TEST (MagicAnalyzer, DisplayBarsComeFromTheLastThreeFrames)
{
    magic::Analyzer a;
    a.prepare (48000.0);
    float bars[96];
    a.getDisplaySpectrum (bars);
    for (float b : bars)
        EXPECT_EQ (b, 0.0f);

    // One frame of a 1 kHz tone: the bars near 1 kHz stand up, the low ones do not.
    const auto tone = vyr_test::sine (1000.0, 48000.0, 2048, 0.5f);
    a.push (tone.data(), 2048);
    a.getDisplaySpectrum (bars);
    const int bar1k = (int) std::round (4.0 * std::log2 (1000.0 / 50.0) / 33.0 * 95.0);
    EXPECT_GT (bars[bar1k], 0.8f);
    EXPECT_LT (bars[0], bars[bar1k] - 0.3f);

    // Ten frames of silence after it: only the last three count, so everything falls.
    const std::vector<float> silence (10 * 1024, 0.0f);
    a.push (silence.data(), (int) silence.size());
    a.getDisplaySpectrum (bars);
    EXPECT_EQ (bars[bar1k], 0.0f);
}
