// The optical compressor's engine measured on signals: threshold and ratio per character, attack
// and release on tone bursts, tone, mix, the warmth stage's harmonics and aliasing, the latency of
// the oversampler, stereo-linked and mono detection, silence and non-finite input.

#include "modules/embra/EmbraEngine.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using mod_embra::EmbraEngine;

namespace
{
constexpr double fs = 48000.0;

int samples (double seconds) { return (int) std::lround (seconds * fs); }

struct Settings
{
    float press = 45.0f, makeup = 0.0f, character = 0.0f, warmth = 0.0f, tone = 0.0f, mix = 100.0f, output = 0.0f;
    bool hpf = false;
};

/** An engine prepared for 48 kHz with the settings applied and settled (smoothers at their targets). */
std::unique_ptr<EmbraEngine> makeEngine (const Settings& s, int channels = 2, int block = 512)
{
    auto e = std::make_unique<EmbraEngine>();
    e->setParameters (s.press, s.makeup, s.character, s.warmth, s.tone, s.mix, s.output, s.hpf ? 1.0f : 0.0f);
    e->prepare (fs, channels, block);
    return e;
}

/** Runs a mono signal through both channels in blocks; returns channel 0. perBlock (optional) runs after each block. */
template <typename PerBlock>
std::vector<float> runStereo (EmbraEngine& e, const std::vector<float>& in, int block, PerBlock&& perBlock)
{
    std::vector<float> left = in, right = in;
    for (size_t start = 0; start < in.size(); start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, in.size() - start);
        float* channels[] = { left.data() + start, right.data() + start };
        e.process (channels, 2, n);
        perBlock();
    }
    return left;
}

std::vector<float> runStereo (EmbraEngine& e, const std::vector<float>& in, int block = 512)
{
    return runStereo (e, in, block, [] {});
}

double rmsDbOf (const std::vector<float>& x, int from, int length) { return vyr_test::rmsDb (x.data() + from, length); }

/** Amplitude of the component at hz over data[from, from + length), by correlation with a sine and a cosine. */
double amplitudeAt (const std::vector<float>& x, int from, int length, double hz)
{
    double c = 0.0, s = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * hz * i / fs;
        c += x[(size_t) (from + i)] * std::cos (phase);
        s += x[(size_t) (from + i)] * std::sin (phase);
    }
    return 2.0 * std::sqrt (c * c + s * s) / length;
}

/** A sine whose peak is at peakDb dBFS. */
std::vector<float> sineAtPeak (double hz, double peakDb, double seconds)
{
    return vyr_test::sine (hz, fs, samples (seconds), (float) std::pow (10.0, peakDb / 20.0));
}

/** The reduction (dB) of a steady sine, from input and output levels over the last half second. */
double steadyReduction (const Settings& s, double peakDb)
{
    auto e = makeEngine (s);
    const auto in = sineAtPeak (1000.0, peakDb, 3.0);
    const auto out = runStereo (*e, in);
    const int from = samples (2.5), length = samples (0.5);
    return rmsDbOf (in, from - 38, length) - rmsDbOf (out, from, length);
}
} // namespace

TEST (EmbraEngine, TheOversamplerLatencyIs38SamplesAndCrossCorrelationAgrees)
{
    Settings s;
    s.press = 0.0f; // no reduction for this level
    auto e = makeEngine (s);
    EXPECT_FLOAT_EQ (e->getLatencyInSamples(), 38.0f);

    const auto in = vyr_test::whiteNoise (samples (0.5), 0.05f, 11);
    const auto out = runStereo (*e, in);
    EXPECT_EQ (vyr_test::bestLag (in, out, 200), 38);
}

TEST (EmbraEngine, WithEverythingNeutralTheOutputIsTheInputDelayed)
{
    // Warmth 0, hpf off, mix 0, tone 0, output 0 dB: only the oversampling filters act.
    Settings s;
    s.mix = 0.0f;
    s.press = 100.0f; // the gain computer works, but nothing of it reaches the output
    auto e = makeEngine (s);
    const auto in = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, fs, 1.0), fs, 0.5f);
    const auto out = runStereo (*e, in);

    double residual = 0.0, signal = 0.0;
    for (int i = 2000; i < (int) in.size(); ++i)
    {
        const double d = out[(size_t) i] - in[(size_t) (i - 38)];
        residual += d * d;
        signal += (double) in[(size_t) (i - 38)] * in[(size_t) (i - 38)];
    }
    EXPECT_LT (10.0 * std::log10 (residual / signal), -40.0);
    EXPECT_GT (e->gainReductionPeak.load(), 10.0f); // the meter still shows the computed reduction
}

TEST (EmbraEngine, PressSetsTheThreshold)
{
    // press 0, 45, 100: threshold 0, -18.9 and -42 dBFS. Below the knee nothing is taken; 20 dB over it
    // SMOOTH takes two thirds.
    for (const float press : { 0.0f, 45.0f, 100.0f })
    {
        SCOPED_TRACE (press);
        Settings s;
        s.press = press;
        const double threshold = -42.0 * press / 100.0;
        EXPECT_NEAR (steadyReduction (s, threshold - 6.0), 0.0, 0.02);
        EXPECT_NEAR (steadyReduction (s, threshold + 20.0), 13.33, 0.25);
    }
}

TEST (EmbraEngine, SteadyReductionFollowsEachCharactersRatioAndKnee)
{
    struct Case
    {
        float character;
        double over20, inKnee; // reduction 20 dB over the threshold, and at the threshold itself
    };
    // At the threshold the knee takes (W/2)^2 (1 - 1/R) / (2 W) = W (1 - 1/R) / 8.
    for (const auto& c : { Case { 0.0f, 13.33, 10.0 * (2.0 / 3.0) / 8.0 }, Case { 1.0f, 15.0, 6.0 * 0.75 / 8.0 },
                           Case { 2.0f, 18.33, 3.0 * (11.0 / 12.0) / 8.0 } })
    {
        SCOPED_TRACE (c.character);
        Settings s;
        s.character = c.character;
        EXPECT_NEAR (steadyReduction (s, -18.9 + 20.0), c.over20, 0.25);
        EXPECT_NEAR (steadyReduction (s, -18.9), c.inKnee, 0.15);
    }
}

TEST (EmbraEngine, AttackAndReleaseOnToneBursts)
{
    struct Case
    {
        float character;
        double attack63Low, attack63High;  // seconds to 63 % of the burst's reduction
        double releaseHalfLow, releaseHalfHigh; // seconds from the burst's end to half of it
    };
    const Case cases[] = {
        { 0.0f, 0.008, 0.012, 0.25, 0.45 },   // SMOOTH: fast follower; its slow one at 60 % holds the release
        { 1.0f, 0.011, 0.017, 0.02, 0.10 },   // PUNCH
        { 2.0f, 0.0, 0.0015, 0.02, 0.10 },    // LIMIT: the 0.8 ms peak follower at full weight
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.character);
        Settings s;
        s.character = c.character;
        auto e = makeEngine (s, 2, 16);
        // 0.5 s below the threshold, a 2 s burst 20 dB over it, then 3 s quiet again.
        const auto burst = [&]
        {
            auto x = sineAtPeak (1000.0, -30.0, 5.5);
            for (int i = samples (0.5); i < samples (2.5); ++i)
                x[(size_t) i] *= 10.0f * std::pow (10.0f, 0.45f); // -30 + 29 = -1 dBFS peak, 17.9 dB over
            return x;
        }();
        std::vector<float> reduction;
        runStereo (*e, burst, 16, [&] { reduction.push_back (e->gainReductionPeak.exchange (0.0f)); });

        const auto timeOfBlock = [] (size_t b) { return (double) (b + 1) * 16.0 / fs; };
        const float full = reduction[(size_t) (samples (2.49) / 16)];
        ASSERT_GT (full, 10.0f);

        size_t b = (size_t) (samples (0.5) / 16);
        while (reduction[b] < 0.632f * full)
            ++b;
        const double attack = timeOfBlock (b) - 0.5;
        EXPECT_GE (attack, c.attack63Low);
        EXPECT_LE (attack, c.attack63High);

        b = (size_t) (samples (2.5) / 16);
        while (b < reduction.size() && reduction[b] > 0.5f * full)
            ++b;
        const double release = timeOfBlock (b) - 2.5;
        EXPECT_GE (release, c.releaseHalfLow);
        EXPECT_LE (release, c.releaseHalfHigh);
        EXPECT_LT (reduction.back(), 0.25f * full); // and it lets go
    }
}

TEST (EmbraEngine, ToneTiltsAroundTheMiddleAndZeroIsFlat)
{
    struct Case
    {
        float tone;
        double low, high; // gain (dB) at 100 Hz and at 10 kHz
    };
    for (const auto& c : { Case { 5.0f, -3.0, 3.0 }, Case { -5.0f, 3.0, -3.0 }, Case { 0.0f, 0.0, 0.0 } })
    {
        SCOPED_TRACE (c.tone);
        Settings s;
        s.press = 0.0f; // a -20 dBFS sine stays far below the threshold
        s.tone = c.tone;
        for (const auto& [hz, expected] : { std::pair { 100.0, c.low }, std::pair { 10000.0, c.high } })
        {
            auto e = makeEngine (s);
            const auto in = sineAtPeak (hz, -20.0, 1.0);
            const auto out = runStereo (*e, in);
            const double gain = rmsDbOf (out, samples (0.5), samples (0.4)) - rmsDbOf (in, samples (0.5), samples (0.4));
            EXPECT_NEAR (gain, expected, expected == 0.0 ? 0.02 : 0.2) << hz;
        }
    }
}

TEST (EmbraEngine, WarmthAddsHarmonicsAndKeepsAliasingLow)
{
    // THD of a -6 dBFS 200 Hz sine rises with warmth.
    double previous = -1.0;
    for (const float warmth : { 0.0f, 30.0f, 60.0f, 100.0f })
    {
        Settings s;
        s.press = 0.0f; // -6 dBFS peak lies below SMOOTH's knee at 0 dBFS
        s.warmth = warmth;
        auto e = makeEngine (s);
        const auto out = runStereo (*e, sineAtPeak (200.0, -6.0, 1.0));
        const int from = samples (0.5), length = 240 * 100; // 100 whole periods
        const double fundamental = amplitudeAt (out, from, length, 200.0);
        double harmonics = 0.0;
        for (int h = 2; h <= 10; ++h)
            harmonics += std::pow (amplitudeAt (out, from, length, 200.0 * h), 2.0);
        const double thd = std::sqrt (harmonics) / fundamental;
        EXPECT_GT (thd, previous) << warmth;
        if (warmth == 0.0f)
        {
            EXPECT_LT (thd, 1.0e-3);
        }
        if (warmth == 100.0f)
        {
            EXPECT_GT (thd, 0.01);
        }
        previous = thd;
    }

    // A 5 kHz sine at full warmth: every component that is not a harmonic of 5 kHz (an alias of one
    // above 24 kHz folded back) stays 60 dB under the fundamental.
    Settings s;
    s.press = 0.0f;
    s.warmth = 100.0f;
    auto e = makeEngine (s);
    const auto out = runStereo (*e, sineAtPeak (5000.0, -6.0, 1.0));
    const int from = samples (0.5), length = 9600; // 1000 periods, every 5 Hz bin whole
    const double fundamental = amplitudeAt (out, from, length, 5000.0);
    double worst = 0.0, worstHz = 0.0;
    for (int harmonic = 5; harmonic <= 19; harmonic += 1)
    {
        // Harmonics 5..19 of 5 kHz fold to multiples of 1 kHz: 25 kHz -> 23 kHz, 30 -> 18, 35 -> 13 ...
        double folded = std::fmod (5000.0 * harmonic, fs);
        if (folded > fs / 2)
            folded = fs - folded;
        if (std::fmod (folded, 5000.0) < 1.0)
            continue;
        const double a = amplitudeAt (out, from, length, folded);
        if (a > worst)
        {
            worst = a;
            worstHz = folded;
        }
    }
    EXPECT_LT (20.0 * std::log10 (worst / fundamental), -60.0) << "at " << worstHz << " Hz";
}

TEST (EmbraEngine, DetectionIsStereoLinkedAndMonoUsesItsOneChannel)
{
    Settings s;
    auto quiet = sineAtPeak (1000.0, -40.0, 2.0);
    const auto loud = sineAtPeak (1000.0, 0.0, 2.0);

    // The loud left channel sets the reduction for the quiet right one too.
    {
        auto e = makeEngine (s);
        auto left = loud, right = quiet;
        for (size_t start = 0; start < left.size(); start += 512)
        {
            float* channels[] = { left.data() + start, right.data() + start };
            e->process (channels, 2, (int) std::min ((size_t) 512, left.size() - start));
        }
        const double gain = rmsDbOf (right, samples (1.5), samples (0.4)) - rmsDbOf (quiet, samples (1.5), samples (0.4));
        EXPECT_LT (gain, -10.0);
    }

    // Prepared for one channel: only channel 0 is processed, and it alone is detected.
    auto e = makeEngine (s, 1);
    auto left = quiet, right = loud;
    for (size_t start = 0; start < left.size(); start += 512)
    {
        float* channels[] = { left.data() + start, right.data() + start };
        e->process (channels, 2, (int) std::min ((size_t) 512, left.size() - start));
    }
    EXPECT_EQ (right, loud);
    EXPECT_NEAR (rmsDbOf (left, samples (1.5), samples (0.4)) - rmsDbOf (quiet, samples (1.5), samples (0.4)), 0.0, 0.02);
    EXPECT_EQ (e->gainReductionPeak.load(), 0.0f);
}

TEST (EmbraEngine, SilenceStaysSilentWithNoReduction)
{
    Settings s;
    s.press = 100.0f;
    s.makeup = 24.0f;
    s.warmth = 100.0f;
    s.hpf = true;
    auto e = makeEngine (s);
    const std::vector<float> silence ((size_t) samples (1.0), 0.0f);
    const auto out = runStereo (*e, silence);
    for (auto v : out)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (e->gainReductionPeak.load(), 0.0f);
    EXPECT_EQ (e->outputPeak.load(), 0.0f);
}

TEST (EmbraEngine, ANonFiniteSampleDoesNotLeaveTheCompressorStuck)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        Settings s;
        s.warmth = 30.0f;
        s.hpf = true;
        auto e = makeEngine (s);
        auto in = sineAtPeak (1000.0, -10.0, 3.0);
        in[(size_t) samples (0.5)] = bad;
        const auto out = runStereo (*e, in);

        // Within the release time of the damaged block everything is finite and compressed as before.
        const int from = samples (0.5) + 512 + 4800;
        for (int i = from; i < (int) out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out[(size_t) i])) << i;
        auto clean = makeEngine (s);
        const auto reference = runStereo (*clean, sineAtPeak (1000.0, -10.0, 3.0));
        EXPECT_NEAR (rmsDbOf (out, samples (2.5), samples (0.4)), rmsDbOf (reference, samples (2.5), samples (0.4)), 0.05);
    }
}
