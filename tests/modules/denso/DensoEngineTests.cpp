/*
 * Checks the compressor-gate's engine against figures worked out by hand. Most tests set the
 * parameters, prepare an engine, run a synthetic signal through it and read the gain sample by
 * sample as output against input, or as a level difference for sines and voice. Square waves are
 * used wherever timing or exact gain matters, since their magnitude is constant within a stretch
 * and the gain shows at every sample. Parameters go in before the engine is prepared unless a test
 * is about changing them while it runs.
 */
#include "tests/TestSignals.h"
#include "tests/modules/denso/DensoTestHelpers.h"

#include <gtest/gtest.h>

using namespace denso_test;
using mod_denso::DensoEngine;
using mod_denso::gainReductionDb;

namespace
{
// Settings that make the reduction on a square wave plain arithmetic: with a hard knee, -10 dB is
// 20 over the threshold and gives 20 x 0.75 = 15 dB. The side-chain filter is off because it would
// bend the square and the detector would no longer see a constant level.
DensoEngine::Params squareParams (int style, bool autoRelease = false)
{
    DensoEngine::Params p;
    p.style = style;
    p.threshold = -30.0f;
    p.ratio = 4.0f;
    p.knee = 0.0f;
    p.autoRelease = autoRelease;
    p.sidechainHpf = false;
    return p;
}

// Reduction in dB (positive) at every sample of a square-wave run.
std::vector<float> reduction (DensoEngine& engine, const std::vector<float>& in)
{
    // The helper gives gain, which is negative while compressing; the sign is turned so that the
    // tests can compare rising and falling amounts of reduction.
    auto g = gainDb (in, runEngine (engine, in));
    for (auto& v : g)
        v = -v;
    return g;
}

double msBetween (int from, int to) { return (to - from) * 1000.0 / fs; }
} // namespace

TEST (DensoCurve, StaticCurveAndKneeTable)
{
    struct Case { float level, threshold, ratio, knee, expected; };
    // With the slope 1 - 1 / ratio, the reduction inside the knee is slope x (over + knee / 2)^2 /
    // (2 x knee). At 4 : 1 and a 6 dB knee the threshold gives 0.75 x 9 / 12 = 0.5625. At 6 dB
    // over, the straight part gives 0.75 x 6 = 4.5.
    const Case cases[] = {
        { -18.0f, -18.0f, 4.0f, 6.0f, 0.5625f },   // knee x slope / 8 at the threshold
        { -12.0f, -18.0f, 4.0f, 6.0f, 4.5f },      // above the knee: over x slope
        { -21.0f, -18.0f, 4.0f, 6.0f, 0.0f },      // knee starts half its width below
        { -19.5f, -18.0f, 4.0f, 6.0f, 1.5f * 1.5f * 0.75f / 12.0f },
        { -17.0f, -18.0f, 4.0f, 0.0f, 0.75f },     // hard knee
        { -17.0f, -18.0f, 4.0f, 0.01f, 0.75f },    // 0.01 dB still counts as hard
        { -19.0f, -18.0f, 4.0f, -3.0f, 0.0f },     // a negative knee acts as 0
        { 0.0f, -18.0f, 1.0f, 6.0f, 0.0f },        // ratio 1 never reduces
        { 0.0f, -18.0f, 0.5f, 0.0f, 0.0f },        // below 1 acts as 1
        { -8.0f, -18.0f, 20.0f, 0.0f, 9.5f },      // 0.95 dB per dB at 20 : 1
        { 0.0f, -18.0f, 4.0f, 6.0f, 13.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (gainReductionDb (c.level, c.threshold, c.ratio, c.knee), c.expected, 1e-4f)
            << c.level << " " << c.threshold << " " << c.ratio << " " << c.knee;
}

TEST (DensoEngine, SteadyReductionOnSinesFollowsTheCurveForEveryDetector)
{
    for (int style : { DensoEngine::clean, DensoEngine::punch, DensoEngine::opto })
    {
        for (float level : { -30.0f, -20.0f, -18.0f, -12.0f, -6.0f })
        {
            DensoEngine engine;
            prepareEngine (engine, DensoEngine::Params {});
            // The character is switched after prepare, so the engine has to take it up while
            // running.
            engine.params.style = style;
            const auto in = vyr_test::sine (1000.0, fs, (int) fs * 2, dbToAmp (level));
            const auto out = runEngine (engine, in);
            // Only the last half second of two is measured, when the attack has settled.
            const int tail = (int) fs / 2;
            const double measured = vyr_test::rmsDb (in.data() + in.size() - tail, tail)
                                    - vyr_test::rmsDb (out.data() + out.size() - tail, tail);
            // One curve serves all three detectors because each is expected to read a sine at its
            // peak level; at -6 dB that is 12 over, so 9 dB of reduction.
            EXPECT_NEAR (measured, gainReductionDb (level, -18.0f, 4.0f, 6.0f), 0.4) << "style " << style << " at " << level;
        }
    }
}

TEST (DensoEngine, AttackAndReleaseTimesOnToneBursts)
{
    // A step from 10 dB below to 20 dB above the threshold (15 dB of reduction at 4 : 1), and back.
    const auto in = squareLevels ({ { -40.0f, ms (200) }, { -10.0f, ms (1000) }, { -40.0f, ms (1500) } });
    // The sample positions where the level steps up and back down.
    const int rise = ms (200), fall = ms (1200);

    // Square waves: PUNCH's mean-square detector reads 3 dB above the peak (its +3 dB is for sines).
    struct Case { int style; float attack, release, full; double attack63Lo, attack63Hi, release37Lo, release37Hi; };
    // The third row's 17.25 dB follows from the 3 dB extra reading: (20 + 3) x 0.75. Its attack
    // window starts at 10 x 1.8 = 18 ms.
    const Case cases[] = {
        { DensoEngine::clean, 10.0f, 100.0f, 15.0f, 9.5, 10.5, 100.0, 125.0 },
        { DensoEngine::clean, 2.0f, 300.0f, 15.0f, 1.9, 2.1, 300.0, 330.0 },
        { DensoEngine::punch, 10.0f, 100.0f, 17.25f, 18.0, 21.0, 100.0, 125.0 },   // attack stretched by 1.8
    };
    for (const auto& c : cases)
    {
        DensoEngine engine;
        auto p = squareParams (c.style);
        p.attack = c.attack;
        p.release = c.release;
        prepareEngine (engine, p);
        const auto r = reduction (engine, in);
        // The last loud sample, by which time the reduction has settled; the 63 % and 37 % marks
        // are taken from this measured value.
        const float full = r[(size_t) fall - 1];
        EXPECT_NEAR (full, c.full, 0.05f) << c.style << " attack " << c.attack;
        // A one-pole rise reaches 63.2 % of its goal after one time constant, and a fall is down
        // to 36.8 %. For 15 dB the marks are 9.48 and 5.52 dB.
        const int a = firstWhere (r, rise, [&] (float v) { return v >= full * 0.632f; });
        const int b = firstWhere (r, fall, [&] (float v) { return v <= full * 0.368f; });
        EXPECT_GE (msBetween (rise, a), c.attack63Lo) << c.style << " attack " << c.attack;
        EXPECT_LE (msBetween (rise, a), c.attack63Hi) << c.style << " attack " << c.attack;
        EXPECT_GE (msBetween (fall, b), c.release37Lo) << c.style << " release " << c.release;
        EXPECT_LE (msBetween (fall, b), c.release37Hi) << c.style << " release " << c.release;
    }
}

TEST (DensoEngine, TimeFloorsAndOptoAlwaysUsesAutoRelease)
{
    const auto in = squareLevels ({ { -40.0f, ms (100) }, { -10.0f, ms (500) }, { -40.0f, ms (600) } });
    // Each call uses a new engine on the same input, so two outputs can differ only through the
    // settings.
    auto run = [&] (int style, float attack, float release, bool autoRel)
    {
        DensoEngine engine;
        auto p = squareParams (style, autoRel);
        p.attack = attack;
        p.release = release;
        prepareEngine (engine, p);
        return runEngine (engine, in);
    };

    // Below the floors the times act as 0.05 ms and 5 ms.
    EXPECT_EQ (run (DensoEngine::clean, 0.0f, 80.0f, false), run (DensoEngine::clean, 0.05f, 80.0f, false));
    EXPECT_EQ (run (DensoEngine::clean, 5.0f, 0.0f, false), run (DensoEngine::clean, 5.0f, 5.0f, false));
    // Shows that the comparison can tell attacks apart: above the floor a different time must
    // change the output, or the equalities before it would prove nothing.
    EXPECT_NE (run (DensoEngine::clean, 0.05f, 80.0f, false), run (DensoEngine::clean, 0.5f, 80.0f, false));

    // OPTO ignores the switch; the other characters do not.
    EXPECT_EQ (run (DensoEngine::opto, 5.0f, 80.0f, false), run (DensoEngine::opto, 5.0f, 80.0f, true));
    // The counterpart to the line above: the same switch on another character has to make a
    // difference.
    EXPECT_NE (run (DensoEngine::punch, 5.0f, 80.0f, false), run (DensoEngine::punch, 5.0f, 80.0f, true));
}

TEST (DensoEngine, AutoReleaseHoldsSixtyPercentOfTheSlowEnvelope)
{
    // After a long loud passage the reduction falls with the release time until it meets
    // 0.6 x the slow envelope, which then falls six times slower.
    const auto in = squareLevels ({ { -10.0f, ms (3000) }, { -45.0f, ms (1000) } });
    const int drop = ms (3000);
    for (bool autoRel : { false, true })
    {
        DensoEngine engine;
        auto p = squareParams (DensoEngine::clean, autoRel);
        p.release = 100.0f;
        prepareEngine (engine, p);
        const auto r = reduction (engine, in);
        const float full = r[(size_t) drop - 1];
        // Full reduction is 15 dB. After 300 ms the release alone leaves 15 x e^-3 = 0.75 dB,
        // while the slow envelope, at 600 ms, holds 0.6 x 15 x e^-0.5 = 5.5 dB, so the two
        // settings are far apart here.
        const float at300 = r[(size_t) (drop + ms (300))];
        if (autoRel)
            EXPECT_NEAR (at300, 0.6f * full * std::exp (-300.0f / 600.0f), 0.4f);   // 0.6 x grSlow
        else
            EXPECT_LT (at300, full * std::exp (-3.0f) * 1.6f);                        // release alone
    }
}

TEST (DensoEngine, SidechainHighPassKeepsRumbleFromPumpingTheVoice)
{
    const int n = (int) fs * 2;
    // The voice is made at -30 dB and the rumble at -14, on either side of the -20 dB threshold.
    // The rumble is 6 dB over, which at 4 : 1 asks for about 4.5 dB of reduction on the whole mix.
    auto voice = vyr_test::sawVowel (220.0, fs, n, dbToAmp (-30.0f));
    const auto rumble = vyr_test::sine (60.0, fs, n, dbToAmp (-14.0f));
    for (int i = 0; i < n; ++i)
        voice[(size_t) i] += rumble[(size_t) i];

    for (bool hpf : { true, false })
    {
        DensoEngine engine;
        DensoEngine::Params p;
        p.threshold = -20.0f;
        p.sidechainHpf = hpf;
        prepareEngine (engine, p);
        const auto out = runEngine (engine, voice);
        // The second half alone is compared, after the start has settled.
        const int tail = n / 2;
        const double gain = vyr_test::rmsDb (out.data() + tail, tail) - vyr_test::rmsDb (voice.data() + tail, tail);
        if (hpf)
            EXPECT_GT (gain, -0.3) << "the filtered key still pumps";
        else
            EXPECT_LT (gain, -3.0) << "without the filter the rumble should drive the compressor";
    }
}

TEST (DensoEngine, GateOpensClosesWithRangeOnABurstTrain)
{
    std::vector<Stretch> train;
    // Each round lasts 250 + 400 = 650 ms, with -30 dB above the gate's -52 dB threshold and -70
    // below it.
    for (int k = 0; k < 3; ++k)
    {
        train.push_back ({ -30.0f, ms (250) });
        train.push_back ({ -70.0f, ms (400) });
    }
    const auto in = squareLevels (train);

    for (float range : { 10.0f, 30.0f, 60.0f })
    {
        DensoEngine engine;
        DensoEngine::Params p;
        p.mode = DensoEngine::gate;
        p.sidechainHpf = false;
        p.gateRange = range;
        prepareEngine (engine, p);
        const auto g = gainDb (in, runEngine (engine, in));
        for (int k = 0; k < 3; ++k)
        {
            // The readings come 10 ms before the end of the burst and of the pause, when opening
            // and closing are complete; a closed gate stops at the range and goes no lower.
            const int burst = k * ms (650);
            EXPECT_NEAR (g[(size_t) (burst + ms (240))], 0.0f, 0.05f) << "burst " << k << " range " << range;
            EXPECT_NEAR (g[(size_t) (burst + ms (640))], -range, 0.1f) << "pause " << k << " range " << range;
        }
    }
}

TEST (DensoEngine, GateHoldIsCountedInSamplesAfterTheLevelFalls)
{
    const auto in = squareLevels ({ { -30.0f, ms (300) }, { -70.0f, ms (600) } });
    // Finds the first sample after the fall where the gate has begun to close, taken as 0.005 dB
    // of loss.
    auto closingSample = [&] (float hold)
    {
        DensoEngine engine;
        DensoEngine::Params p;
        p.mode = DensoEngine::gate;
        p.sidechainHpf = false;
        p.gateHold = hold;
        prepareEngine (engine, p);
        const auto g = gainDb (in, runEngine (engine, in));
        return firstWhere (g, ms (300), [] (float v) { return v < -0.005f; });
    };
    const int noHold = closingSample (0.0f);
    EXPECT_GT (noHold, ms (300));
    // Subtracting the run without hold cancels the delay both runs share, leaving the hold alone:
    // 60 ms x 48 samples = 2880, and 250 ms gives 12000.
    EXPECT_NEAR (closingSample (60.0f) - noHold, 2880, 1);
    EXPECT_NEAR (closingSample (250.0f) - noHold, 12000, 1);
}

TEST (DensoEngine, GateHysteresisIsThreeDecibels)
{
    // Threshold -52: open above it, stay open 2 dB under it, close 4 dB under it, and stay
    // closed 2 dB under it until the level is above the threshold again.
    const auto in = squareLevels ({ { -40.0f, ms (300) }, { -54.0f, ms (1500) }, { -56.0f, ms (800) },
                                    { -54.0f, ms (800) }, { -51.0f, ms (300) } });
    // The level changes at 300, 1800, 2600 and 3400 ms, and the run ends at 3700; the windows
    // below stay clear of those steps.
    DensoEngine engine;
    DensoEngine::Params p;
    p.mode = DensoEngine::gate;
    p.sidechainHpf = false;
    prepareEngine (engine, p);
    const auto g = gainDb (in, runEngine (engine, in));
    auto minIn = [&] (int from, int to) { return *std::min_element (g.begin() + from, g.begin() + to); };
    // The window starts at 200 ms so that the gate's first opening is left out, and runs to the
    // end of the -54 dB stretch.
    EXPECT_GT (minIn (ms (200), ms (1800)), -0.01f) << "2 dB under the threshold keeps it open";
    EXPECT_NEAR (g[(size_t) ms (2590)], -30.0f, 0.1f) << "4 dB under closes it";
    EXPECT_NEAR (minIn (ms (2700), ms (3400)), -30.0f, 0.1f);
    // The maximum is checked as well as the minimum, so that not even a brief reopening can pass.
    EXPECT_LT (*std::max_element (g.begin() + ms (2700), g.begin() + ms (3400)), -29.9f) << "reopened below the threshold";
    EXPECT_NEAR (g[(size_t) ms (3690)], 0.0f, 0.05f) << "above the threshold it opens";
}

TEST (DensoEngine, GateStartsClosedAndReportsItsState)
{
    DensoEngine engine;
    DensoEngine::Params p;
    p.mode = DensoEngine::gate;
    prepareEngine (engine, p);
    std::vector<float> silence ((size_t) ms (500), 0.0f);
    runEngine (engine, silence);
    // The gate rests at its full 30 dB range without having heard a signal, and silence reads as
    // the detector's floor of -120 dB.
    EXPECT_FLOAT_EQ (engine.getGateDb(), -30.0f);
    EXPECT_FALSE (engine.gateOpen.load());
    EXPECT_FLOAT_EQ (engine.gateGainDb.load(), -30.0f);
    EXPECT_FLOAT_EQ (engine.detectorDb.load(), -120.0f);

    // COMP mode reports an open gate and no gate gain whatever the input.
    engine.params.mode = DensoEngine::comp;
    runEngine (engine, silence);
    EXPECT_TRUE (engine.gateOpen.load());
    EXPECT_FLOAT_EQ (engine.gateGainDb.load(), 0.0f);
}

TEST (DensoEngine, GateModeAddsNoCompressionAndReportsTheKeyPeak)
{
    DensoEngine engine;
    DensoEngine::Params p;
    p.mode = DensoEngine::gate;
    p.sidechainHpf = false;
    // A threshold this low would bring 34 x 0.75 = 25.5 dB of reduction if the compressor took
    // part, so a maximum of 0 shows that it does not.
    p.threshold = -40.0f;
    prepareEngine (engine, p);
    const auto in = squareLevels ({ { -6.0f, ms (300) } });
    runEngine (engine, in);
    EXPECT_FLOAT_EQ (engine.grMaxDb.exchange (0.0f), 0.0f);
    EXPECT_NEAR (engine.detectorDb.load(), -6.0f, 1e-4f);
    EXPECT_NEAR (engine.inPeak.load(), dbToAmp (-6.0f), 1e-6f);
    EXPECT_NEAR (engine.outPeak.load(), dbToAmp (-6.0f), 1e-4f);
}

TEST (DensoEngine, MixAndOutputActOnTheGatedWetPath)
{
    const auto in = squareLevels ({ { -70.0f, ms (1000) } });   // the gate stays closed
    struct Case { int mode; float mix, output, expectedDb; };
    // In the second row dry and wet add in phase: 0.5 x (1 + 0.0316) = 0.516, or -5.75 dB. In the
    // third the closed gate's -30 and the output's -3 add up.
    const Case cases[] = {
        // Mix 0 hides gate, compression and makeup: the input scaled by the output alone.
        { DensoEngine::compGate, 0.0f, 6.0f, 6.0f },
        // Dry half plus a wet half 30 dB down.
        { DensoEngine::gate, 0.5f, 0.0f, 20.0f * std::log10 (0.5f * (1.0f + dbToAmp (-30.0f))) },
        { DensoEngine::gate, 1.0f, -3.0f, -33.0f },
    };
    for (const auto& c : cases)
    {
        DensoEngine engine;
        DensoEngine::Params p;
        p.mode = c.mode;
        p.sidechainHpf = false;
        p.mix = c.mix;
        p.output = c.output;
        // Makeup and the -90 dB threshold are there to be hidden: at mix 0 neither 12 dB of makeup
        // nor the compression of a signal 20 dB over may show, and GATE must not compress at all.
        p.makeup = c.mode == DensoEngine::gate ? 0.0f : 12.0f;
        p.threshold = -90.0f;
        prepareEngine (engine, p);
        const auto g = gainDb (in, runEngine (engine, in));
        EXPECT_NEAR (g.back(), c.expectedDb, 0.01f) << c.mode << " mix " << c.mix;
        if (c.mix == 0.0f)
        {
            // The lowest gain of the whole run is checked, so the output has to stand at 6 dB from
            // the first sample, with no ramp after prepare.
            EXPECT_NEAR (*std::min_element (g.begin(), g.end()), c.expectedDb, 1e-3f);
        }
    }
}

TEST (DensoEngine, ExternalKeyDrivesTheGainAndTheInputMeterStaysOnTheMain)
{
    const auto main = squareLevels ({ { -40.0f, ms (500) } });
    const auto key = squareLevels ({ { -6.0f, ms (500) } });
    for (bool external : { false, true })
    {
        for (int scChannels : { 1, 2 })
        {
            DensoEngine engine;
            DensoEngine::Params p;
            p.externalSidechain = external;
            p.sidechainHpf = false;
            prepareEngine (engine, p, 2);
            // The engine writes into its buffers, so it gets copies and main stays as the
            // reference for the gain.
            auto left = main, right = main;
            for (size_t pos = 0; pos < main.size(); pos += 500)
            {
                const int len = (int) std::min<size_t> (500, main.size() - pos);
                float* ch[] = { left.data() + pos, right.data() + pos };
                const float* sc[] = { key.data() + pos, key.data() + pos };
                engine.process (ch, 2, sc, scChannels, len);
            }
            const float gainL = 20.0f * std::log10 (std::abs (left.back() / main.back()));
            const float gainR = 20.0f * std::log10 (std::abs (right.back() / main.back()));
            // The key is 12 dB over the threshold, which gives 9 dB of reduction; the main signal
            // at -40 dB gives none. The result must be the same on both outputs whether the key
            // has one channel or two.
            const float expected = external ? -gainReductionDb (-6.0f, -18.0f, 4.0f, 6.0f) : 0.0f;
            EXPECT_NEAR (gainL, expected, 0.05f) << external << " " << scChannels;
            EXPECT_NEAR (gainR, expected, 0.05f) << external << " " << scChannels;
            // The input meter shows the main signal's -40 dB even while the -6 dB key drives the
            // gain.
            EXPECT_NEAR (engine.inPeak.load(), dbToAmp (-40.0f), 1e-6f);
        }
    }
}

TEST (DensoEngine, PrepareClampsAndProcessStaysInsideItsBlock)
{
    DensoEngine engine;
    // All three arguments are out of range: a rate of 0 becomes 48000, five channels become two
    // and a block of 3 becomes 16.
    engine.prepare (0.0, 5, 3);
    EXPECT_EQ (engine.getSampleRate(), 48000.0);
    EXPECT_EQ (engine.getNumChannels(), 2);
    EXPECT_EQ (engine.getBlockSize(), 16);

    // More samples than the block: only the block is processed; a third channel is not touched.
    engine.params.output = 6.0f;
    // Ratio 1 takes the compressor out, so the output's 6 dB is the only gain left to measure.
    engine.params.ratio = 1.0f;
    engine.prepare (48000.0, 2, 16);
    std::vector<float> a (40, 0.1f), b (40, 0.1f), c (40, 0.1f);
    float* ch[] = { a.data(), b.data(), c.data() };
    // Asks for 40 samples on three channels after preparing for 16 on two. Sample 15 is the last
    // one scaled; sample 16 and the third channel must keep exactly 0.1.
    engine.process (ch, 3, nullptr, 0, 40);
    EXPECT_NEAR (a[15], 0.1f * dbToAmp (6.0f), 1e-6f);
    EXPECT_EQ (a[16], 0.1f);
    EXPECT_EQ (c[0], 0.1f);
}

TEST (DensoEngine, RampsLastThirtyMilliseconds)
{
    DensoEngine engine;
    prepareEngine (engine, DensoEngine::Params {});
    engine.outputGain.setTargetValue (2.0f);
    int steps = 0;
    // The smoother is stepped directly, without audio, until it reports that it has arrived: 0.030
    // s x 48000 = 1440 steps, ending exactly on the target.
    while (engine.outputGain.isSmoothing())
    {
        engine.outputGain.getNextValue();
        ++steps;
    }
    EXPECT_EQ (steps, 1440);
    EXPECT_EQ (engine.outputGain.getCurrentValue(), 2.0f);
}
