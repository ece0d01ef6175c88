// The zero-latency engine measured on real signals: gain smoothing, solo, placement in mono,
// dynamics (with the detector fed across block boundaries) and the auto-gain estimate.

#include "CarvoTestHelpers.h"

#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <complex>

using namespace carvo_test;
using namespace mod_carvo;

namespace
{
// Feeds sines, noise, constant levels and a synthetic voice to carvo::Engine and compares the
// result with closed-form values or with a second engine set up differently. A test builds a
// BandState, prepares an engine and passes both to run, which renders in blocks of the given size.
// An engine keeps its smoothing, detector and auto-gain state from one run to the next, and
// several tests depend on that by changing the state between runs. Steady gains are read from the
// second half of a two-second take, after the start has settled.
constexpr double fs = 48000.0;

/** A voice-like test signal: vowel bursts of changing level with short gaps. */
std::vector<float> phrase (int total)
{
    auto voice = vyr_test::sawVowel (180.0, fs, total, 0.5f);
    for (int i = 0; i < total; ++i)
    {
        // Each part lasts 7000 samples, about 146 ms, so a cycle of quiet, loud, medium and silent
        // takes 28000. The level jumps make the detectors both attack and release.
        const int part = (i / 7000) % 4;
        const float level = part == 0 ? 0.05f : part == 1 ? 0.8f : part == 2 ? 0.25f : 0.0f;
        voice[(size_t) i] *= level;
    }
    return voice;
}

// Mixes the cases that could depend on block boundaries: a bell that is turned down by its
// detector, a Side shelf that is turned up, and a static bell beside them. The threshold of -30 dB
// matters only when autoThreshold is false.
BandState dynamicState (bool autoThreshold)
{
    BandState state;
    auto b = bellBand (700.0f, 2.0f, 1.5f);
    b.dynamic = true;
    b.rangeDb = -9.0f;
    b.autoThreshold = autoThreshold;
    b.thresholdDb = -30.0f;
    b.attackMs = 3.0f;
    b.releaseMs = 60.0f;
    state.bands[2] = b;
    auto shelf = b;
    shelf.type = highShelf;
    shelf.freqHz = 3000.0f;
    shelf.rangeDb = 6.0f;
    shelf.stereo = placeSide;
    state.bands[5] = shelf;
    state.bands[7] = bellBand (2500.0f, -4.0f, 2.0f);
    return state;
}
} // namespace

TEST (CarvoEngine, OutputGainGlidesWithA150msTimeConstant)
{
    carvo::Engine engine;
    engine.prepare (fs, 2, 512);
    BandState state;
    const int total = (int) fs;
    Stereo dc { std::vector<float> ((size_t) total, 1.0f), std::vector<float> ((size_t) total, 1.0f) };
    // A first block at the default output level settles the gain at 1, so the glide measured below
    // has a known start.
    run (engine, state, { std::vector<float> (512, 1.0f), std::vector<float> (512, 1.0f) }, 512);

    state.outputDb = -12.0f;
    const auto out = run (engine, state, dc, 480);
    const double target = std::pow (10.0, -12.0 / 20.0);
    // Index 7199 is the 7200th sample, exactly 150 ms. After one time constant a one-pole glide
    // has covered 1 - 1/e = 0.632 of the way.
    const int at150 = (int) (0.15 * fs) - 1;
    EXPECT_NEAR ((1.0 - out.left[(size_t) at150]) / (1.0 - target), 0.632, 0.002);
    // One second is about 6.7 time constants, which leaves roughly 0.001 of the 0.749 step to go,
    // inside the tolerance.
    EXPECT_NEAR (out.left.back(), target, 2.0e-3);

    float largestStep = 0.0f;
    for (size_t i = 1; i < out.left.size(); ++i)
        largestStep = std::max (largestStep, std::abs (out.left[i] - out.left[i - 1]));
    // The first step is about 0.749 / 7200 = 1.04e-4, just under the bound, so any jump in the
    // gain would show.
    EXPECT_LT (largestStep, 1.1e-4f); // the first step of the glide is the largest

    // Auto gain switched off glides back the same way.
    carvo::Engine boosted;
    boosted.prepare (fs, 2, 512);
    BandState cut;
    cut.autoGain = true;
    cut.bands[0] = bellBand (1000.0f, -12.0f, 0.5f);
    run (boosted, cut, dc, 512);
    EXPECT_GT (boosted.getAutoGainTarget(), 1.5f);
    cut.autoGain = false;
    run (boosted, cut, { std::vector<float> (200, 0.0f), std::vector<float> (200, 0.0f) }, 100);
    // This reads the target and not the smoothed gain, so 200 samples are enough although a 150 ms
    // glide needs thousands.
    EXPECT_FLOAT_EQ (boosted.getAutoGainTarget(), 1.0f);
}

TEST (CarvoEngine, SoloPlaysTheBandPassWithoutAutoGain)
{
    carvo::Engine engine;
    engine.prepare (fs, 2, 512);
    BandState state;
    state.autoGain = true;
    // The output level still counts during solo while auto gain does not, so -6 dB is the only
    // offset expected on top of the band pass.
    state.outputDb = -6.0f;
    state.bands[0] = bellBand (1000.0f, -12.0f, 1.0f);
    state.bands[0].solo = true;
    state.bands[1] = bellBand (1000.0f, 12.0f, 1.0f); // not heard while band 1 is soloed

    const int total = 96000;
    for (double f : { 1000.0, 4000.0 })
    {
        engine.prepare (fs, 2, 512);
        auto x = vyr_test::sine (f, fs, total, 0.25f);
        const auto out = run (engine, state, { x, x }, 512);
        const double measured = toDb (amplitudeAt (out.right, f, fs, 48000, 48000) / 0.25);
        // p is the probe frequency relative to the 1 kHz centre after the bilinear transform's tan
        // warping. At 1 kHz p = 1 and the band pass gives 0 dB, so -6 dB is expected. At 4 kHz p
        // is about 4.09, the band pass gives about -12 dB and the total is about -18 dB. The
        // formula holds for Q 1 only, where the damping term is p itself.
        const double p = std::tan (juce::MathConstants<double>::pi * f / fs) / std::tan (juce::MathConstants<double>::pi * 1000.0 / fs);
        const double bandPass = std::abs (std::complex<double> (0.0, p) / std::complex<double> (1.0 - p * p, p));
        EXPECT_NEAR (measured, toDb (bandPass) - 6.0, 0.01) << f;
    }
}

TEST (CarvoEngine, MonoSkipsSideBandsAndRunsMidBands)
{
    const int total = 96000;
    auto x = vyr_test::sine (1000.0, fs, total, 0.25f);
    for (int placement : { (int) placeSide, (int) placeMid, (int) placeLeft, (int) placeRight })
    {
        carvo::Engine engine;
        engine.prepare (fs, 1, 512);
        BandState state;
        state.bands[3] = bellBand (1000.0f, 9.0f, 1.0f);
        state.bands[3].stereo = placement;
        const auto out = run (engine, state, { x, x }, 512, 1);
        const double measured = toDb (amplitudeAt (out.left, 1000.0, fs, 48000, 48000) / 0.25);
        // With one channel there is no side signal, so a Side band must leave the sine at 0 dB,
        // while Left, Right and Mid bands act on that channel in full.
        EXPECT_NEAR (measured, placement == placeSide ? 0.0 : 9.0, 0.01) << placement;
    }

    // In stereo, a Side band leaves a centred signal alone and a Mid band takes it all.
    for (int placement : { (int) placeSide, (int) placeMid })
    {
        carvo::Engine engine;
        engine.prepare (fs, 2, 512);
        BandState state;
        state.bands[3] = bellBand (1000.0f, 9.0f, 1.0f);
        state.bands[3].stereo = placement;
        // Both channels carry the same sine, so their difference is zero and a Side band has
        // nothing to work on.
        const auto out = run (engine, state, { x, x }, 512);
        EXPECT_NEAR (toDb (amplitudeAt (out.right, 1000.0, fs, 48000, 48000) / 0.25), placement == placeSide ? 0.0 : 9.0, 0.01);
    }
}

TEST (CarvoEngine, DynamicsGiveTheSameOutputForAnyBlockSize)
{
    // The detectors hear every input sample whatever the host's block boundaries; only the
    // redesign keeps to the 32-sample grid.
    const int total = 60000;
    const auto left = phrase (total);
    // Scaling the right channel to 0.6 leaves a real difference between the channels. With equal
    // channels the Side shelf would process silence and its detector would go untested.
    auto right = phrase (total);
    for (auto& v : right)
        v *= 0.6f;

    for (bool autoThreshold : { true, false })
    {
        std::vector<Stereo> outputs;
        // A block of 1 is the reference. 17 does not divide the 32-sample grid, so its boundaries
        // fall at shifting places within a step, and 4096 spans 128 steps and is the largest block
        // the engine was prepared for.
        for (int block : { 1, 17, 512, 4096 })
        {
            carvo::Engine engine;
            engine.prepare (fs, 2, 4096);
            outputs.push_back (run (engine, dynamicState (autoThreshold), { left, right }, block));
        }
        for (size_t k = 1; k < outputs.size(); ++k)
            for (size_t i = 0; i < (size_t) total; ++i)
            {
                // The match is exact, not within a tolerance, and ASSERT stops at the first
                // differing sample instead of reporting thousands.
                ASSERT_EQ (outputs[k].left[i], outputs[0].left[i]) << "auto " << autoThreshold << " run " << k << " sample " << i;
                ASSERT_EQ (outputs[k].right[i], outputs[0].right[i]) << "auto " << autoThreshold << " run " << k << " sample " << i;
            }
    }
}

TEST (CarvoEngine, DynamicBandMovesItsGainByTheDetector)
{
    const int total = 96000;
    const auto loud = vyr_test::sine (700.0, fs, total, 0.5f);

    // Range 0 never moves: the output equals the same band without dynamics, sample for sample.
    {
        carvo::Engine dynamicEngine, staticEngine;
        dynamicEngine.prepare (fs, 2, 512);
        staticEngine.prepare (fs, 2, 512);
        BandState dyn, still;
        dyn.bands[0] = bellBand (700.0f, 3.0f, 1.0f);
        dyn.bands[0].dynamic = true;
        dyn.bands[0].autoThreshold = false;
        dyn.bands[0].thresholdDb = -60.0f;
        still.bands[0] = bellBand (700.0f, 3.0f, 1.0f);
        const auto a = run (dynamicEngine, dyn, { loud, loud }, 512);
        const auto b = run (staticEngine, still, { loud, loud }, 512);
        EXPECT_EQ (a.left, b.left);
        // Makes sure the equality above was not reached with an idle detector. The sine's mean
        // power is 0.5²/2 = 0.125, or about -9 dB, so the detector must have heard it.
        EXPECT_GT (dynamicEngine.bandDetectorDb[0].load(), -10.0f);
    }

    // A fixed threshold far below a steady sine applies the whole range: +3 - 9 = -6 dB.
    {
        carvo::Engine engine;
        engine.prepare (fs, 2, 512);
        BandState dyn;
        dyn.bands[0] = bellBand (700.0f, 3.0f, 1.0f);
        dyn.bands[0].dynamic = true;
        dyn.bands[0].autoThreshold = false;
        // A fixed threshold gives the full range from 8 dB above it, here -32 dB, and the sine
        // sits far over that.
        dyn.bands[0].thresholdDb = -40.0f;
        dyn.bands[0].rangeDb = -9.0f;
        const auto out = run (engine, dyn, { loud, loud }, 512);
        EXPECT_NEAR (toDb (amplitudeAt (out.left, 700.0, fs, 48000, 48000) / 0.5), -6.0, 0.01);
        EXPECT_FLOAT_EQ (engine.bandAmount[0].load(), 1.0f);
        // The displayed gain is the band's gain plus amount times range: 3 + 1 · (-9) = -6.
        EXPECT_NEAR (engine.bandDisplayGain[0].load(), -6.0f, 1.0e-4f);
    }

    // The automatic threshold follows the band's own level: a steady sine does nothing.
    {
        carvo::Engine engine;
        engine.prepare (fs, 2, 512);
        BandState dyn;
        dyn.bands[0] = bellBand (700.0f, 0.0f, 1.0f);
        dyn.bands[0].dynamic = true;
        dyn.bands[0].rangeDb = -9.0f;
        const auto out = run (engine, dyn, { loud, loud }, 512);
        // Fast and slow levels agree on a steady tone, so the 3 dB excess at which movement starts
        // is not reached. The reading begins after one second, when the slow level has had time to
        // catch up.
        EXPECT_NEAR (toDb (amplitudeAt (out.left, 700.0, fs, 48000, 48000) / 0.5), 0.0, 0.05);
    }

    // A dynamic bell with the sidechain switch on and no sidechain listens to its own signal.
    {
        carvo::Engine withSwitch, without;
        withSwitch.prepare (fs, 2, 512);
        without.prepare (fs, 2, 512);
        auto state = dynamicState (false);
        const auto a0 = run (without, state, { loud, loud }, 512);
        state.bands[2].externalSidechain = true;
        const auto a1 = run (withSwitch, state, { loud, loud }, 512);
        // Two engines are needed because each run leaves detector and filter memory behind. Only
        // the switch on band 2 differs between them.
        EXPECT_EQ (a0.left, a1.left);
    }
}

TEST (CarvoEngine, DetectorTargetLaw)
{
    // Turns a level in dB into the power the law expects. The 1e-12 taken off matters little: even
    // at -90 dB, a power of 1e-9, it shifts the level by about 0.004 dB.
    const auto power = [] (double db) { return std::pow (10.0, db / 10.0) - 1.0e-12; };
    BandState::Band b = bellBand (1000.0f, 0.0f, 1.0f);
    b.dynamic = true;

    struct Row { bool autoThreshold; double levelDb, slowDb; float threshold, expected; };
    // With the automatic threshold the amount is (level - slow - 3) / 6, held to 0..1: 6 dB above
    // gives 0.5. The -62 dB limit is a gate and not a raised threshold, since -61 dB against a
    // slow level of -90 dB gives the full 1. With a fixed threshold the amount is (level -
    // threshold) / 8, so 4 dB above gives 0.5, and the slow level plays no part.
    const Row rows[] = {
        { true, -20.0, -20.0, 0, 0.0f },   // at its own level
        { true, -20.0, -23.0, 0, 0.0f },   // 3 dB above: starts
        { true, -20.0, -26.0, 0, 0.5f },
        { true, -20.0, -29.0, 0, 1.0f },   // 9 dB above: full range
        { true, -20.0, -40.0, 0, 1.0f },
        { true, -62.5, -90.0, 0, 0.0f },   // never below -62 dB
        { true, -61.0, -90.0, 0, 1.0f },
        { false, -30.0, -90.0, -30.0f, 0.0f },
        { false, -26.0, -90.0, -30.0f, 0.5f },
        { false, -22.0, -90.0, -30.0f, 1.0f },
        { false, -10.0, 0.0, -30.0f, 1.0f },
        { false, -50.0, 0.0, -30.0f, 0.0f },
    };
    for (const auto& r : rows)
    {
        b.autoThreshold = r.autoThreshold;
        b.thresholdDb = r.threshold;
        EXPECT_NEAR (carvo::Engine::detectorTarget (b, power (r.levelDb), power (r.slowDb)), r.expected, 1.0e-3f)
            << r.autoThreshold << " " << r.levelDb << " " << r.slowDb;
    }
}

TEST (CarvoEngine, AutoGainMatchesTheEstimateAndIgnoresDetectorSettings)
{
    carvo::Engine engine;
    engine.prepare (fs, 2, 512);
    BandState state;
    state.autoGain = true;
    state.bands[0] = bellBand (1000.0f, 6.0f, 1.0f);
    state.bands[1] = bellBand (100.0f, -4.0f, 0.7f);
    state.bands[1].stereo = placeSide;
    state.bands[2] = bellBand (3000.0f, 3.0f, 2.0f);
    state.bands[2].dynamic = true;
    state.bands[2].rangeDb = -8.0f;

    // The estimate, derived here from the band magnitudes.
    double weighted = 0.0, weights = 0.0;
    for (int i = 0; i < 48; ++i)
    {
        // 48 points spaced evenly in pitch from 80 Hz to 80 · 125 = 10000 Hz.
        const double f = 80.0 * std::pow (125.0, i / 47.0);
        // Band gains add in dB. The Side band counts for 0.3 of its gain, and the dynamic band is
        // taken with half its range applied: 3 + (-8) / 2 = -1 dB.
        const double sum = 20.0 * std::log10 (bandMagnitude (state.bands[0], fs, f, 6.0f))
                           + 0.3 * 20.0 * std::log10 (bandMagnitude (state.bands[1], fs, f, -4.0f))
                           + 20.0 * std::log10 (bandMagnitude (state.bands[2], fs, f, 3.0f - 4.0f));
        const double w = f < 200.0 ? 0.6 : f > 6000.0 ? 0.7 : 1.0;
        // The mean is taken over power, so boosts weigh more than cuts of the same size. The sign
        // is turned below: a flat +6 dB response would give -6 dB.
        weighted += w * std::pow (10.0, sum / 10.0);
        weights += w;
    }
    const double expectedDb = -10.0 * std::log10 (weighted / weights);
    EXPECT_NEAR (engine.computeAutoGainDb (state), expectedDb, 1.0e-4);

    const auto quiet = vyr_test::whiteNoise (4096, 0.1f);
    run (engine, state, { quiet, quiet }, 256);
    // computeAutoGainDb works out the estimate at once, while the running engine spreads it over
    // its steps. 4096 samples make 128 steps, enough for it to finish.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (engine.getAutoGainTarget()), expectedDb, 1.0e-3);

    const auto started = engine.getAutoGainEstimatesStarted();
    // None of these settings enters the sum above, so changing them must not start another
    // estimate.
    auto edited = state;
    edited.bands[2].thresholdDb = -12.0f;
    edited.bands[2].attackMs = 30.0f;
    edited.bands[2].releaseMs = 300.0f;
    edited.bands[2].autoThreshold = false;
    edited.bands[0].solo = true;
    edited.bands[0].externalSidechain = true;
    run (engine, edited, { quiet, quiet }, 256);
    EXPECT_EQ (engine.getAutoGainEstimatesStarted(), started);

    edited.bands[0].gainDb = 5.0f;
    run (engine, edited, { quiet, quiet }, 256);
    // The new gain is held for 16 blocks but may start only one estimate. Band 0 is still soloed,
    // so the target keeps following the state even while solo playback leaves auto gain out.
    EXPECT_EQ (engine.getAutoGainEstimatesStarted(), started + 1);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (engine.getAutoGainTarget()), engine.computeAutoGainDb (edited), 1.0e-3);
}

TEST (CarvoEngine, AutoGainUnderAutomationCostsABoundedAmountPerBlock)
{
    // A gain automated every block changes the state every block; the estimate is spread over
    // the 32-sample steps instead of running in full each time.
    carvo::Engine engine;
    engine.prepare (fs, 2, 64);
    BandState state;
    state.autoGain = true;
    for (int b = 0; b < numBands; ++b)
        state.bands[(size_t) b] = bellBand (100.0f * (float) (b + 1), 3.0f, 1.0f);

    const auto noise = vyr_test::whiteNoise (64, 0.1f);
    const auto before = engine.getAutoGainPointsEvaluated();
    const int blocks = 300;
    for (int k = 0; k < blocks; ++k)
    {
        // The gain moves by 0.01 dB per block, so no two blocks share a state and an estimate
        // could be wanted in each.
        state.bands[0].gainDb = 3.0f + 0.01f * (float) k;
        run (engine, state, { noise, noise }, 64);
    }
    const auto evaluated = engine.getAutoGainPointsEvaluated() - before;
    // A block of 64 samples holds two 32-sample steps, and a step may evaluate at most
    // autoGainPointsPerStep points. The check after it rules out meeting the bound by doing no
    // work.
    EXPECT_LE (evaluated, (std::int64_t) blocks * 2 * carvo::Engine::autoGainPointsPerStep);
    EXPECT_GT (evaluated, 0);

    // Once the automation stops, the target settles on the estimate of the final state.
    for (int k = 0; k < 40; ++k)
        run (engine, state, { noise, noise }, 64);
    // The 40 still blocks give 80 more steps in which the estimate for the last gain, 5.99 dB, can
    // complete.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (engine.getAutoGainTarget()), engine.computeAutoGainDb (state), 1.0e-3);
}
