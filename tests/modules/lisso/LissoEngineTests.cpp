#include "tests/modules/lisso/LissoTestHelpers.h"

#include <gtest/gtest.h>

using mod_lisso::LissoEngine;
using namespace lisso_test;

namespace
{
// Level of a steady sine of freqHz through the listen output (the treated band), dB re. input.
double listenGainDb (double sampleRate, float freq, float width, int mode, double toneHz)
{
    LissoEngine e;
    e.prepare (sampleRate, 1);
    e.freq = freq;
    e.width = width;
    e.mode = mode;
    e.listen = true;
    auto tone = vyr_test::sine (toneHz, sampleRate, (int) (0.2 * sampleRate), 0.1f);
    const auto in = tone;
    run (e, tone);
    const int tail = (int) (0.1 * sampleRate);
    return vyr_test::rmsDb (tone.data() + tone.size() - tail, tail) - vyr_test::rmsDb (in.data() + in.size() - tail, tail);
}

// Steady reduction of channel 0 for a tone at the detector centre whose detector level sits
// overDb above the threshold (the level is calibrated on a first run: the detector is linear).
float steadyReduction (LissoEngine& e, double overDb, float thresholdDb)
{
    const double rate = e.getSampleRate();
    auto probe = vyr_test::sine (e.freq, rate, (int) (0.2 * rate), 0.01f);
    double sum = 0.0;
    int count = 0;
    for (int start = 0; start + 37 <= (int) probe.size(); start += 37)
    {
        float* ch[] = { probe.data() + start };
        e.process (ch, 1, 37);
        if (start > (int) probe.size() / 2)
        {
            sum += e.getDetectorDb (0);
            ++count;
        }
    }
    const double amplitude = 0.01 * std::pow (10.0, (thresholdDb + overDb - sum / count) / 20.0);
    e.prepare (rate, 1); // forget the probe's reduction
    auto tone = vyr_test::sine (e.freq, rate, (int) (0.5 * rate), (float) amplitude);
    sum = 0.0;
    count = 0;
    for (int start = 0; start + 37 <= (int) tone.size(); start += 37)
    {
        float* ch[] = { tone.data() + start };
        e.process (ch, 1, 37);
        if (start > (int) tone.size() / 2)
        {
            sum += e.getReduction (0);
            ++count;
        }
    }
    return (float) (sum / count);
}
} // namespace

TEST (LissoEngine, LookaheadIsOneMillisecondAndRangeZeroIsAPureDelayInEveryMode)
{
    for (const auto& [rate, expected] : { std::pair { 44100.0, 44 }, { 48000.0, 48 }, { 96000.0, 96 } })
        for (const int mode : { 0, 1, 2 })
        {
            LissoEngine e;
            e.prepare (rate, 2);
            ASSERT_EQ (e.getDelayLength(), expected);
            e.range = 0.0f;
            e.mode = mode;
            e.mix = 0.4f;
            e.autoThr = false;
            e.amount = 1.0f; // the lowest threshold: the detector is well over it

            auto left = sibilantNoise (8000, rate, 0.2f, 3), right = vyr_test::whiteNoise (8000, 0.3f, 4);
            const auto inLeft = left, inRight = right;
            run (e, left, &right, 300);
            EXPECT_EQ (vyr_test::bestLag (inLeft, left, 200), expected) << rate << " mode " << mode;
            EXPECT_EQ (left, delayed (inLeft, expected)) << rate << " mode " << mode;
            EXPECT_EQ (right, delayed (inRight, expected)) << rate << " mode " << mode;
        }
}

TEST (LissoEngine, FixedThresholdAndKneeGiveTheSteadyReductionTable)
{
    struct Row { float amount, threshold; double over; float range, expected; };
    const Row rows[] = {
        { 0.0f, -10.0f, 10.0, 24.0f, 8.0f },  { 1.0f, -50.0f, 10.0, 24.0f, 8.0f },
        { 0.58f, -33.2f, 10.0, 24.0f, 8.0f }, { 0.58f, -33.2f, 3.0, 24.0f, 2.4f },
        { 0.58f, -33.2f, 0.0, 24.0f, 0.6f },  { 0.58f, -33.2f, -4.0, 24.0f, 0.0f },
        { 0.58f, -33.2f, 10.0, 6.0f, 6.0f },  { 0.3f, -22.0f, 20.0, 12.0f, 12.0f },
    };
    for (const auto& r : rows)
    {
        LissoEngine e;
        e.prepare (48000.0, 1);
        e.autoThr = false;
        e.amount = r.amount;
        e.range = r.range;
        e.speed = 1.0f;
        EXPECT_NEAR (steadyReduction (e, r.over, r.threshold), r.expected, 0.15f)
            << "amount " << r.amount << " over " << r.over << " range " << r.range;
    }
}

TEST (LissoEngine, AutomaticThresholdIsSilentBelowMinus62AndFollowsTheVoiceAbove)
{
    // With no voice below 2.5 kHz the automatic rule reduces any band above -54 dB hard, and
    // below -62 dB nothing at all, whatever the amount says.
    for (const auto& [over, expectReduction] : { std::pair { -66.0, false }, { -63.0, false }, { -45.0, true } })
    {
        LissoEngine e;
        e.prepare (48000.0, 1);
        e.amount = 1.0f;
        const float r = steadyReduction (e, over, 0.0f);
        if (expectReduction)
            EXPECT_GT (r, 6.0f) << over;
        else
            EXPECT_EQ (r, 0.0f) << over;
    }

    // A strong voice below 2.5 kHz lifts the threshold: the same band level is left alone.
    LissoEngine e;
    e.prepare (48000.0, 1);
    e.amount = 0.3f; // margin -4.6 dB
    auto voice = vyr_test::sine (400.0, 48000.0, 24000, 0.5f);
    const auto band = vyr_test::sine (7100.0, 48000.0, 24000, 0.05f);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] += band[i];
    run (e, voice);
    EXPECT_LT (e.getReduction (0), 0.01f);
}

TEST (LissoEngine, DetectorQFollowsTheWidthAndTheBandsHoldBelowNyquist)
{
    // Q from the zone's edges, and the measured -3 dB points of the treated band where a band-pass
    // of that Q (tuned by the bilinear map) has them.
    struct Row { float width, q; };
    for (const auto& r : { Row { 0.3f, 3.599f }, Row { 0.9f, 1.183f }, Row { 2.0f, 0.5f } })
    {
        const float q = LissoEngine::detectorQ (7100.0f, r.width);
        EXPECT_NEAR (q, r.q, 0.002f) << r.width;
        EXPECT_NEAR (listenGainDb (48000.0, 7100.0f, r.width, 1, 7100.0), 0.0, 0.05) << r.width;
        const double g = std::tan (juce::MathConstants<double>::pi * 7100.0 / 48000.0);
        const double half = 1.0 / (2.0 * q), spread = std::sqrt (1.0 + half * half);
        for (const double edge : { spread - half, spread + half })
        {
            const double hz = std::atan (g * edge) * 48000.0 / juce::MathConstants<double>::pi;
            EXPECT_NEAR (listenGainDb (48000.0, 7100.0f, r.width, 1, hz), -3.01, 0.1) << r.width << " at " << hz;
        }
    }

    // At 32 kHz a zone at 16 kHz is held at 14.4 kHz (detector) and 12.8 kHz (SOFT band).
    for (const auto& [mode, peakHz] : { std::pair { 1, 14400.0 }, { 2, 12800.0 } })
    {
        double best = -1.0e9, bestHz = 0.0;
        for (double hz = 10000.0; hz < 15900.0; hz += 100.0)
            if (const auto db = listenGainDb (32000.0, 16000.0f, 0.9f, mode, hz); db > best)
                best = db, bestHz = hz;
        EXPECT_NEAR (bestHz, peakHz, 100.0) << mode;
        EXPECT_NEAR (best, 0.0, 0.05) << mode;
    }
}

TEST (LissoEngine, ListenPlaysTheBandAtFullLevelWhateverTheMix)
{
    for (const int mode : { 0, 1, 2 })
    {
        std::vector<float> outputs[2];
        for (const float mix : { 1.0f, 0.3f })
        {
            LissoEngine e;
            e.prepare (48000.0, 1);
            e.mode = mode;
            e.listen = true;
            e.mix = mix;
            auto voice = sibilantVoice (48000.0, 2).samples;
            run (e, voice);
            outputs[mix < 1.0f ? 1 : 0] = voice;
        }
        EXPECT_EQ (outputs[0], outputs[1]) << mode;
    }
    EXPECT_NEAR (listenGainDb (48000.0, 7100.0f, 0.9f, 0, 7100.0), 0.0, 0.05);    // WIDE plays the detection band
    EXPECT_NEAR (listenGainDb (48000.0, 7100.0f, 0.9f, 2, 8875.0), 0.0, 0.05);    // SOFT its band at 1.25 x
    EXPECT_LT (listenGainDb (48000.0, 7100.0f, 0.9f, 1, 300.0), -20.0);            // the voice is not heard
}

TEST (LissoEngine, DeEssesASibilantVoiceAndLeavesTheVowels)
{
    // The S zone at the defaults: 7.1 kHz / 2^0.45 to 7.1 kHz x 2^0.45.
    const double rate = 48000.0, zoneLo = 5198.0, zoneHi = 9699.0;
    for (const int mode : { 1, 0, 2 })
    {
        LissoEngine e;
        e.prepare (rate, 1);
        e.mode = mode;
        const auto voice = sibilantVoice (rate);
        auto out = voice.samples;
        run (e, out);
        const auto aligned = delayed (voice.samples, e.getDelayLength());

        for (const auto& [start, end] : voice.sibilants)
        {
            const double drop = bandPowerDb (aligned, start, end, rate, zoneLo, zoneHi) - bandPowerDb (out, start, end, rate, zoneLo, zoneHi);
            EXPECT_GE (drop, 6.0) << "mode " << mode << " burst at " << start;
        }
        // The vowels after the first (which starts the detector from rest), below 4 kHz. WIDE
        // turns the whole voice down, so the start of a vowel after an "s" lies in its release.
        if (mode == 0)
            continue;
        for (size_t v = 1; v < voice.vowels.size(); ++v)
        {
            const auto [start, end] = voice.vowels[v];
            for (const auto& [lo, hi] : { std::pair { 100.0, 500.0 }, { 500.0, 1000.0 }, { 1000.0, 2000.0 }, { 2000.0, 4000.0 } })
                EXPECT_NEAR (bandPowerDb (out, start, end, rate, lo, hi), bandPowerDb (aligned, start, end, rate, lo, hi), 0.5)
                    << "mode " << mode << " vowel " << v << " " << lo << ".." << hi;
        }
    }
}

TEST (LissoEngine, SplitLeavesTheVoiceOutsideTheZoneWhereWideTakesItDown)
{
    // Loud esses over a steady 300 Hz tone: WIDE lowers the tone with them, SPLIT does not.
    const double rate = 48000.0;
    const int n = (int) (0.5 * rate);
    const auto tone = vyr_test::sine (300.0, rate, n, 0.1f);
    const auto esses = sibilantNoise (n, rate, 0.2f, 9);
    std::vector<float> in ((size_t) n);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = tone[i] + esses[i];

    double toneChange[2] {};
    for (const int mode : { 0, 1 })
    {
        LissoEngine e;
        e.prepare (rate, 1);
        e.mode = mode;
        auto out = in;
        run (e, out);
        ASSERT_GT (e.getReduction (0), 6.0f);
        const auto aligned = delayed (in, e.getDelayLength());
        toneChange[mode] = bandPowerDb (out, n / 2, n, rate, 250.0, 350.0) - bandPowerDb (aligned, n / 2, n, rate, 250.0, 350.0);
    }
    EXPECT_LT (toneChange[0], -6.0);
    EXPECT_NEAR (toneChange[1], 0.0, 0.1);
}

TEST (LissoEngine, StereoLinkReducesBothChannelsAlikeAndMonoTouchesOnlyChannelZero)
{
    const double rate = 48000.0;
    const int n = (int) (0.4 * rate);
    for (const bool link : { true, false })
    {
        LissoEngine e;
        e.prepare (rate, 2);
        e.mode = 0;
        e.link = link;
        auto left = sibilantNoise (n, rate, 0.2f, 2);
        auto right = vyr_test::sine (300.0, rate, n, 0.1f);
        const auto inLeft = delayed (left, 48), inRight = delayed (right, 48);
        run (e, left, &right);
        const int tail = n / 4;
        const auto gainOf = [&] (const std::vector<float>& out, const std::vector<float>& in)
        { return vyr_test::rmsDb (out.data() + n - tail, tail) - vyr_test::rmsDb (in.data() + n - tail, tail); };
        const double l = gainOf (left, inLeft), r = gainOf (right, inRight);
        EXPECT_LT (l, -6.0) << link;
        if (link)
        {
            EXPECT_NEAR (r, l, 0.05);
            EXPECT_EQ (e.getReduction (0), e.getReduction (1));
        }
        else
            EXPECT_NEAR (r, 0.0, 0.01);
    }

    LissoEngine mono;
    mono.prepare (rate, 1);
    auto left = sibilantNoise (4096, rate, 0.2f, 2), right = left;
    const auto untouched = right;
    float* ch[] = { left.data(), right.data() };
    mono.process (ch, 2, 4096);
    EXPECT_EQ (right, untouched);
    EXPECT_NE (left, untouched);
    EXPECT_GT (mono.fifo.getNumReady(), 0);
}

TEST (LissoEngine, AnalyserFeedDropsWhenNobodyReadsWithoutTouchingTheAudio)
{
    const double rate = 48000.0;
    const auto voice = sibilantVoice (rate, 4).samples; // 2.2 s: far more than the feed holds
    LissoEngine drained, ignored;
    drained.prepare (rate, 1);
    ignored.prepare (rate, 1);
    auto a = voice, b = voice;
    std::vector<float> before (32768), after (32768);
    for (int start = 0; start + 512 <= (int) voice.size(); start += 512)
    {
        float* chA[] = { a.data() + start };
        float* chB[] = { b.data() + start };
        drained.process (chA, 1, 512);
        ignored.process (chB, 1, 512);
        const int got = drained.fifo.read (before.data(), after.data(), 32768);
        EXPECT_EQ (got % 256, 0);
        // The feed carries channel 0 before (the delayed input) and after (the output).
        for (int i = 0; i < got; ++i)
            ASSERT_EQ (after[(size_t) i], a[(size_t) (start + 512 - got + i)]) << start;
    }
    EXPECT_EQ (a, b);
    EXPECT_EQ (ignored.fifo.getNumReady(), 32768 - 256); // full: later blocks were dropped

    EXPECT_EQ (ignored.fifo.read (before.data(), after.data(), 32768), 32768 - 256);
    std::vector<float> more (512, 0.1f);
    float* ch[] = { more.data() };
    ignored.process (ch, 1, 512);
    EXPECT_EQ (ignored.fifo.getNumReady(), 512);
}

TEST (LissoEngine, PublishedValuesAndPeakHandOff)
{
    LissoEngine e;
    e.prepare (48000.0, 1);
    auto esses = sibilantNoise (24000, 48000.0, 0.2f, 6);
    float peak = 0.0f;
    for (const auto v : esses)
        peak = std::max (peak, std::abs (v));
    run (e, esses, nullptr, 24000);
    EXPECT_FLOAT_EQ (e.inputPeak.load(), peak);
    EXPECT_GT (e.outputPeak.load(), 0.0f);
    EXPECT_LT (e.outputPeak.load(), peak);
    EXPECT_FLOAT_EQ (e.currentReduction.load(), e.getReduction (0));
    const float taken = e.peakReduction.exchange (0.0f);
    EXPECT_GE (taken, e.getReduction (0));
    EXPECT_LE (taken, 12.0f + 1e-4f);

    // Silence lets the reduction fall; once taken, the peak starts again from what new blocks reach.
    std::vector<float> silence (24000, 0.0f), more (24000, 0.0f);
    run (e, silence);
    EXPECT_EQ (e.peakReduction.exchange (0.0f), taken); // the first silent sample still held it
    run (e, more);
    EXPECT_LT (e.peakReduction.load(), 0.01f);
    EXPECT_EQ (e.inputPeak.load(), 0.0f);
}

TEST (LissoEngine, CheapLogarithmAndPowerStayWithinAHundredthOfADecibel)
{
    double worstLog = 0.0, worstGain = 0.0;
    for (double e = -13.0; e <= 1.0; e += 0.0013)
    {
        const auto x = (float) std::pow (10.0, e);
        worstLog = std::max (worstLog, std::abs (mod_lisso::fastPowerToDb (x) - 10.0 * std::log10 ((double) x)));
    }
    for (double db = 0.0; db <= 60.0; db += 0.0037)
    {
        const double exact = std::pow (10.0, -db / 20.0);
        worstGain = std::max (worstGain, std::abs (20.0 * std::log10 (mod_lisso::fastDbToGain ((float) db) / exact)));
    }
    EXPECT_LT (worstLog, 0.01);
    EXPECT_LT (worstGain, 0.01);
    EXPECT_EQ (mod_lisso::fastDbToGain (0.0f), 1.0f);
}
