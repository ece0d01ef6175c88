#include "tests/modules/nebra/NebraTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using mod_nebra::ReverbEngine;
using mod_nebra::ReverbSettings;
using namespace nebra_test;

namespace
{
constexpr double fs = 48000.0;

int samples (double seconds)
{
    return (int) std::lround (seconds * fs);
}
} // namespace

TEST (NebraReverbEngine, PreDelayFollowsTheTempoOrTheFreeTimeAndStopsAtHalfASecond)
{
    struct Case
    {
        bool sync;
        double bpm;
        int preDiv;
        float ms;
        float seconds;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { true, 120.0, 0, 0, 0.03125f },        // 1/64
        { true, 120.0, 1, 0, 0.0625f },         // 1/32
        { true, 120.0, 2, 0, 0.5f / 6.0f },     // 1/16 T
        { true, 120.0, 3, 0, 0.125f },          // 1/16
        { true, 120.0, 6, 0, 0.375f },          // 1/8 D
        { true, 120.0, 7, 0, 0.5f },            // 1/4
        { true, 60.0, 7, 0, 0.5f },             // a whole second, held at 0.5
        { true, 10.0, 0, 0, 0.1875f },          // tempo held at 20
        { true, 1000.0, 7, 0, 0.15f },          // tempo held at 400
        { true, 120.0, -4, 0, 0.03125f },       // division held at 1/64
        { true, 120.0, 12, 0, 0.5f },           // division held at 1/4
        { false, 120.0, 3, 24.0f, 0.024f },     // free time; the division does not matter
        { false, 120.0, 3, 600.0f, 0.5f },
        { false, 120.0, 3, -10.0f, 0.0f },
        { false, 120.0, 3, nan, 0.0f },
    };
    for (const auto& c : cases)
    {
        ReverbSettings s;
        s.sync = c.sync;
        s.bpm = c.bpm;
        s.preDiv = c.preDiv;
        s.predelayMs = c.ms;
        EXPECT_FLOAT_EQ (ReverbEngine::predelaySeconds (s), c.seconds) << c.sync << " " << c.bpm << " " << c.preDiv << " " << c.ms;
    }
}

TEST (NebraReverbEngine, PrepareSizesEveryLineForTheRateAndClearsTheTail)
{
    ReverbEngine engine;
    engine.settings = wetOnly();
    engine.prepare (48000.0, 2);
    EXPECT_EQ (engine.preDelay.buffer.size(), 65536u); // >= 64 + 40800
    EXPECT_EQ (engine.lines[0].buffer.size(), 8192u);  // >= 256 + 4558
    EXPECT_EQ (engine.lines[7].buffer.size(), 16384u); // >= 256 + 11250
    EXPECT_EQ (engine.diffusers[0].length, 229);
    EXPECT_EQ (engine.bloom[1].length, 3422);

    render (engine, vyr_test::whiteNoise (samples (0.5)));

    engine.prepare (96000.0, 1);
    EXPECT_EQ (engine.getChannels(), 1);
    EXPECT_EQ (engine.preDelay.buffer.size(), 131072u);
    EXPECT_EQ (engine.lines[0].buffer.size(), 16384u);
    EXPECT_EQ (engine.lines[7].buffer.size(), 32768u);
    EXPECT_EQ (engine.diffusers[0].length, 458);
    EXPECT_EQ (engine.bloom[1].length, 6845);

    // Smoothing restarts at the targets: the line lengths are those of the new rate at once.
    EXPECT_FLOAT_EQ (engine.lineLen[0], (float) (0.0297 * 1.0 * (0.68 * 1.3 + 0.35) * 96000.0));
    EXPECT_FLOAT_EQ (engine.preDelaySmooth, 0.024f * 96000.0f);

    // Nothing of the old tail is left.
    std::vector<float> mono = silence (samples (1.0));
    float* channels[] = { mono.data() };
    engine.process (channels, 1, (int) mono.size());
    for (float v : mono)
        ASSERT_EQ (v, 0.0f);
}

TEST (NebraReverbEngine, WetZeroIsExactlyDryTimesInputAndDryZeroIsOnlyTheReverb)
{
    const auto noise = vyr_test::whiteNoise (samples (0.5), 0.5f, 3);
    const auto other = vyr_test::whiteNoise (samples (0.5), 0.5f, 4);

    for (int channels : { 2, 1 })
    {
        ReverbEngine engine;
        engine.settings.wet = 0.0f;
        engine.settings.dry = 0.8f;
        engine.prepare (fs, channels);
        const auto out = render (engine, noise, other);
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (channels == 2)
            {
                ASSERT_EQ (out.left[i], 0.8f * noise[i]) << i;
                ASSERT_EQ (out.right[i], 0.8f * other[i]) << i;
            }
            else
            {
                // One channel: left and right are the same sample.
                ASSERT_EQ (out.left[i], 0.8f * noise[i]) << i;
            }
        }
    }

    // Dry 0 against dry 1: the difference is the input itself.
    ReverbEngine withDry, withoutDry;
    withDry.prepare (fs, 2);
    withoutDry.settings.dry = 0.0f;
    withoutDry.prepare (fs, 2);
    const auto a = render (withDry, noise, other);
    const auto b = render (withoutDry, noise, other);
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max ({ worst, std::abs ((double) a.left[i] - b.left[i] - noise[i]),
                            std::abs ((double) a.right[i] - b.right[i] - other[i]) });
    EXPECT_LT (worst, 1.0e-6);
    EXPECT_GT (vyr_test::rmsDb (b.left.data() + samples (0.2), samples (0.3)), -50.0); // and the reverb is there
}

TEST (NebraReverbEngine, MonoOperationGivesTheAverageOfBothSidesPlusTheDry)
{
    const auto voice = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, fs, 0.6), fs, 0.5f);
    ReverbEngine stereo, mono;
    stereo.prepare (fs, 2);
    mono.prepare (fs, 1);
    const auto s = render (stereo, voice);
    const auto m = render (mono, voice);
    double worst = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
        worst = std::max (worst, std::abs ((double) m.left[i] - 0.5 * (s.left[i] + s.right[i])));
    EXPECT_LT (worst, 1.0e-6);
}

TEST (NebraReverbEngine, DecayTimeOfEverySpaceMatchesTheSetting)
{
    // Damping at its top so that the broadband decay is the set one, not the faster fall of the highs.
    for (int algo = 0; algo < 6; ++algo)
    {
        ReverbEngine engine;
        engine.settings = wetOnly();
        engine.settings.algo = algo;
        engine.settings.decay = 2.4f;
        engine.settings.damp = 20000.0f;
        engine.prepare (fs, 2);
        const auto out = monoSum (render (engine, impulse (samples (6.0))));
        EXPECT_NEAR (decayTime (out, fs), 2.4, 0.15 * 2.4) << "algo " << algo;
    }

    // A decay outside 0.2..20 s behaves as the nearest end.
    const auto renderWithDecay = [] (float decay) {
        ReverbEngine engine;
        engine.settings = wetOnly();
        engine.settings.decay = decay;
        engine.prepare (fs, 2);
        return monoSum (render (engine, impulse (samples (1.0))));
    };
    EXPECT_EQ (renderWithDecay (0.05f), renderWithDecay (0.2f));
    EXPECT_EQ (renderWithDecay (60.0f), renderWithDecay (20.0f));
    EXPECT_NE (renderWithDecay (19.0f), renderWithDecay (20.0f));
}

TEST (NebraReverbEngine, PreDelayMeasuredByCrossCorrelation)
{
    const auto noise = vyr_test::whiteNoise (samples (0.5), 0.5f, 7);
    std::vector<float> input = noise;
    input.resize ((size_t) samples (1.0), 0.0f);

    std::vector<std::vector<float>> outs;
    for (float ms : { 100.0f, 250.0f })
    {
        ReverbEngine engine;
        engine.settings = wetOnly();
        engine.settings.predelayMs = ms;
        engine.prepare (fs, 2);
        outs.push_back (monoSum (render (engine, input)));
    }
    EXPECT_EQ (vyr_test::bestLag (outs[0], outs[1], samples (0.3)), samples (0.15));

    // Nothing comes out before the pre-delay and the first reflection have passed.
    EXPECT_EQ (vyr_test::rms (outs[1].data(), samples (0.25)), 0.0);
}

TEST (NebraReverbEngine, DampingMakesTheHighBandDecayFaster)
{
    const auto bandDrop = [] (float damp) {
        ReverbEngine engine;
        engine.settings = wetOnly();
        engine.settings.damp = damp;
        engine.settings.reverbEq = false;
        engine.prepare (fs, 2);
        const auto out = monoSum (render (engine, impulse (samples (1.6))));

        auto low = out, high = out;
        juce::IIRFilter lp1, lp2, hp1, hp2;
        lp1.setCoefficients (juce::IIRCoefficients::makeLowPass (fs, 600.0));
        lp2.setCoefficients (juce::IIRCoefficients::makeLowPass (fs, 600.0));
        hp1.setCoefficients (juce::IIRCoefficients::makeHighPass (fs, 5000.0));
        hp2.setCoefficients (juce::IIRCoefficients::makeHighPass (fs, 5000.0));
        lp1.processSamples (low.data(), (int) low.size());
        lp2.processSamples (low.data(), (int) low.size());
        hp1.processSamples (high.data(), (int) high.size());
        hp2.processSamples (high.data(), (int) high.size());

        const double early = rmsDb (high, 0.15, 0.35, fs) - rmsDb (low, 0.15, 0.35, fs);
        const double late = rmsDb (high, 1.2, 1.4, fs) - rmsDb (low, 1.2, 1.4, fs);
        return early - late; // how much more the high band has fallen
    };

    const double dark = bandDrop (2000.0f);
    const double bright = bandDrop (20000.0f);
    EXPECT_GT (dark, 10.0);
    EXPECT_GT (dark, bright + 8.0);
}

TEST (NebraReverbEngine, WidthDecorrelatesAMonoInputOrCollapsesIt)
{
    const auto voice = vyr_test::whiteNoise (samples (1.0), 0.5f, 11);
    for (float width : { 1.0f, 0.0f })
    {
        ReverbEngine engine;
        engine.settings = wetOnly();
        engine.settings.width = width;
        engine.prepare (fs, 2);
        const auto out = render (engine, voice);
        if (width > 0.5f)
        {
            EXPECT_LT (std::abs (correlation (out.left, out.right, (size_t) samples (0.3), out.size())), 0.3);
        }
        else
        {
            EXPECT_EQ (out.left, out.right);
        }
    }
}

TEST (NebraReverbEngine, DuckOffSettlesAtUnityWhateverTheAmount)
{
    const auto loud = vyr_test::whiteNoise (samples (0.5), 0.9f, 5);
    for (bool duck : { false, true })
    {
        ReverbEngine engine;
        engine.settings.duck = duck;
        engine.settings.duckAmount = 30.0f;
        engine.settings.duckThreshold = -60.0f;
        engine.prepare (fs, 2);
        render (engine, loud);
        if (duck)
            EXPECT_NEAR (engine.duckGainDb.load(), -30.0f, 0.1f);
        else
            EXPECT_EQ (engine.duckGainDb.load(), 0.0f);
        // The detector's envelope of |noise| at its highest in the block: near the peaks of 0.9.
        EXPECT_GT (engine.inputLevelDb.load(), -8.0f);
        EXPECT_LT (engine.inputLevelDb.load(), 20.0f * std::log10 (0.9f));
    }
}

TEST (NebraReverbEngine, DuckingLetsTheTailRiseInTheVoicesPausesByTheSetAmount)
{
    // Three sung phrases of 0.6 s, each followed by 1 s of silence.
    std::vector<float> input;
    const auto phrase = vyr_test::glottalVowel (vyr_test::steadyPitch (196.0, fs, 0.6), fs, 0.3f);
    for (int i = 0; i < 3; ++i)
    {
        input.insert (input.end(), phrase.begin(), phrase.end());
        const auto pause = silence (samples (1.0));
        input.insert (input.end(), pause.begin(), pause.end());
    }

    std::vector<std::vector<float>> outs;
    for (bool duck : { false, true })
    {
        ReverbEngine engine;
        engine.settings = wetOnly();
        engine.settings.duck = duck;
        engine.settings.duckAmount = 8.0f;
        engine.settings.duckThreshold = -42.0f;
        engine.settings.duckRelease = 0.3f;
        engine.prepare (fs, 2);
        outs.push_back (monoSum (render (engine, input)));
    }

    for (int i = 1; i < 3; ++i)
    {
        const double start = 1.6 * i;
        const double inVoice = rmsDb (outs[1], start + 0.3, start + 0.6, fs) - rmsDb (outs[0], start + 0.3, start + 0.6, fs);
        const double inPause = rmsDb (outs[1], start + 1.1, start + 1.5, fs) - rmsDb (outs[0], start + 1.1, start + 1.5, fs);
        EXPECT_NEAR (inVoice, -8.0, 1.0) << i;
        EXPECT_NEAR (inPause, 0.0, 1.0) << i;
    }
}

TEST (NebraReverbEngine, ReverbEqOnASteadySibilantSineLowersItsFeed)
{
    const auto sine = vyr_test::sine (5500.0, fs, samples (1.0), 0.5f);
    double feedDb[2] {};
    for (bool eq : { true, false })
    {
        ReverbEngine engine;
        engine.settings.reverbEq = eq;
        engine.prepare (fs, 2);
        render (engine, sine);
        if (eq)
        {
            EXPECT_NEAR (engine.eqGain, 0.45f / 0.709f, 0.05f);
        }

        // What the last 0.1 s wrote into the pre-delay, against the sine's own level.
        const auto& ring = engine.preDelay;
        std::vector<float> written;
        for (int k = samples (0.1); k >= 1; --k)
            written.push_back (ring.at (ring.writeIndex - k));
        feedDb[eq ? 0 : 1] = vyr_test::rmsDb (written.data(), (int) written.size()) - vyr_test::rmsDb (sine.data(), (int) sine.size());
    }
    EXPECT_NEAR (feedDb[0], -12.0, 1.5);
    EXPECT_NEAR (feedDb[1], 0.0, 1.0); // only the input filters
}

TEST (NebraReverbEngine, ReverbEqNotchesTheFeedAtItsCentreEvenWithoutSibilance)
{
    // The band is rebuilt from its low and high halves only, so a quiet tone at 5500 Hz vanishes from
    // the feed while 3 kHz and 10 kHz lose about 3.5 dB. A loud low tone keeps the sibilance detector
    // quiet (eqGain stays 1), so the feed is a fixed filter and each tone is read from it by a DFT.
    const auto feedLevelAt = [] (double hz, bool eq) {
        const auto probe = vyr_test::sine (hz, fs, samples (0.5), 0.001f);
        auto input = vyr_test::sine (300.0, fs, samples (0.5), 0.3f);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] += probe[i];

        ReverbEngine engine;
        engine.settings.reverbEq = eq;
        engine.settings.damp = 20000.0f; // the input low-pass out of the way
        engine.prepare (fs, 2);
        render (engine, input);
        EXPECT_NEAR (engine.eqGain, 1.0f, 1.0e-3f) << hz; // a short dip at the tone's onset is nearly gone

        // 0.1 s holds a whole number of cycles of every tone here.
        const int n = samples (0.1);
        double re = 0.0, im = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const double v = engine.preDelay.at (engine.preDelay.writeIndex - n + k);
            const double phase = juce::MathConstants<double>::twoPi * hz * k / fs;
            re += v * std::cos (phase);
            im += v * std::sin (phase);
        }
        return 20.0 * std::log10 (std::sqrt (re * re + im * im) + 1.0e-30);
    };

    EXPECT_LT (feedLevelAt (5500.0, true) - feedLevelAt (5500.0, false), -30.0);
    EXPECT_NEAR (feedLevelAt (3000.0, true) - feedLevelAt (3000.0, false), -3.5, 1.0);
    EXPECT_NEAR (feedLevelAt (10000.0, true) - feedLevelAt (10000.0, false), -3.5, 1.0);
}

TEST (NebraReverbEngine, FreezeHoldsTheTailAndTakesNoNewInput)
{
    const auto noise = vyr_test::whiteNoise (samples (4.0), 0.5f, 9);

    // Frozen from the start: no input ever reaches the reverb.
    {
        ReverbEngine engine;
        engine.settings.freeze = true;
        engine.prepare (fs, 2);
        const auto out = render (engine, noise);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out.left[i], noise[i]) << i;
    }

    // Frozen after 1 s of noise with a short decay: the tail stays, while the unfrozen one is gone.
    std::vector<std::vector<float>> outs;
    for (bool freeze : { true, false })
    {
        ReverbEngine engine;
        engine.settings = wetOnly();
        engine.settings.decay = 0.5f;
        engine.prepare (fs, 2);
        outs.push_back (monoSum (render (engine, noise, 512, [&] (int start) {
            engine.settings.freeze = freeze && start >= samples (1.0);
        })));
    }
    const double held = rmsDb (outs[0], 1.2, 1.4, fs);
    EXPECT_NEAR (rmsDb (outs[0], 3.6, 4.0, fs), held, 1.0);
    EXPECT_GT (held, rmsDb (outs[1], 3.6, 4.0, fs) - 6.0); // unfrozen it keeps following the noise
}

TEST (NebraReverbEngine, FrozenTailIgnoresNewInputAndGlidesToANewSpace)
{
    const auto noise = vyr_test::whiteNoise (samples (1.0), 0.5f, 21);
    auto withVoice = noise;
    auto withSilence = noise;
    const auto more = vyr_test::whiteNoise (samples (2.0), 0.5f, 22);
    withVoice.insert (withVoice.end(), more.begin(), more.end());
    withSilence.resize (withVoice.size(), 0.0f);

    // Freeze 0.3 s before the inputs part: what comes later cannot reach the frozen tail.
    std::vector<std::vector<float>> outs;
    for (const auto* input : { &withVoice, &withSilence })
    {
        ReverbEngine engine;
        engine.settings = wetOnly();
        engine.prepare (fs, 2);
        outs.push_back (monoSum (render (engine, *input, 512, [&] (int start) {
            engine.settings.freeze = start >= samples (0.7);
        })));
    }
    double worst = 0.0;
    for (int i = samples (1.0); i < (int) outs[0].size(); ++i)
        worst = std::max (worst, (double) std::abs (outs[0][(size_t) i] - outs[1][(size_t) i]));
    EXPECT_LT (worst, 1.0e-5);

    // A space change while frozen moves the line lengths at most 0.05 samples per sample.
    ReverbEngine engine;
    engine.settings = wetOnly();
    engine.prepare (fs, 2);
    render (engine, noise);
    engine.settings.freeze = true;
    render (engine, silence (samples (0.2)));
    const auto before = engine.lineLen;
    engine.settings.algo = 5; // NEBRA, almost twice as long
    const auto out = render (engine, silence (512));
    for (int i = 0; i < ReverbEngine::numLines; ++i)
        EXPECT_NEAR (engine.lineLen[(size_t) i] - before[(size_t) i], 0.05f * 512, 0.3f) << i; // float steps of 0.05 on ~4000
    const auto later = render (engine, silence (samples (4.0)));
    EXPECT_TRUE (allFinite (later));
    EXPECT_GT (vyr_test::rmsDb (later.left.data() + samples (3.5), samples (0.5)), -40.0); // still held
}

TEST (NebraReverbEngine, HostileInputLeavesTheOutputFiniteAndTheTailRecovers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : { nan, inf, -inf, 3.0e38f, 1.0e30f })
    {
        ReverbEngine engine;
        engine.settings.decay = 1.0f;
        engine.prepare (fs, 2);
        auto input = vyr_test::whiteNoise (samples (0.2), 0.5f, 2);
        for (size_t i = 100; i < input.size(); i += 97)
            input[i] = bad;
        const auto hit = render (engine, input);
        for (size_t i = 0; i < hit.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (hit.left[i]) && std::isfinite (hit.right[i])) << bad << " at " << i;
        }

        // Seconds later the reverb answers a normal voice normally again.
        render (engine, silence (samples (6.0)));
        ReverbEngine fresh;
        fresh.settings.decay = 1.0f;
        fresh.prepare (fs, 2);
        const auto voice = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, fs, 0.5), fs, 0.5f);
        const auto a = monoSum (render (engine, voice));
        const auto b = monoSum (render (fresh, voice));
        EXPECT_NEAR (rmsDb (a, 0.2, 0.5, fs), rmsDb (b, 0.2, 0.5, fs), 0.5) << bad;
    }
}

TEST (NebraReverbEngine, MetersReportPeaksAndLevelOncePerBlock)
{
    ReverbEngine engine;
    engine.prepare (fs, 2);
    auto input = silence (512);
    input[10] = 0.75f;
    input[11] = -0.9f;
    render (engine, input);
    EXPECT_FLOAT_EQ (engine.inputPeakHold.exchange (0.0f), 0.9f);
    EXPECT_GT (engine.inputLevelDb.load(), -100.0f);
    render (engine, silence (512));
    EXPECT_EQ (engine.inputPeakHold.load(), 0.0f); // the editor took it; silence raised nothing
    EXPECT_EQ (engine.duckGainDb.load(), 0.0f);    // the click was far too short to duck
}
