/*
 * Checks a stereo drive effect by running known signals through it and asserting on samples,
 * levels, harmonics and meters. Some cases call the per-sample shaper or one DriveStage directly,
 * feeding the stage at four times 48 kHz. The others build a DriveEngine, assign its settings
 * before prepare, and usually push audio through run, which splits it into blocks and publishes
 * the meters after each one. A fresh engine is mostly built per case because smoothers, filters
 * and level averages carry over between blocks.
 */
#include "modules/braxe/DriveEngine.h"
#include "tests/TestSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace mod_braxe;

namespace
{
constexpr double fs = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

// Runs the engine in blocks of `block`, publishing the meters after each as the processor does.
Stereo run (DriveEngine& engine, const std::vector<float>& left, const std::vector<float>& right, int block = 512)
{
    // The engine works in place, so the inputs are copied and the copies overwritten. The length
    // of left drives the loop, so right must be at least as long.
    Stereo out { left, right };
    for (size_t start = 0; start < left.size(); start += (size_t) block)
    {
        // The last block may be short: 9600 samples in blocks of 512 give 18 full blocks and one
        // of 384, which also exercises a block size below the prepared maximum.
        const auto n = (int) std::min<size_t> ((size_t) block, left.size() - start);
        float* ptrs[] = { out.left.data(), out.right.data() };
        engine.process (ptrs, 2, (int) start, n);
        engine.publishMeters();
    }
    return out;
}

// Stage A alone on a neutral path: no vocal safe, no dynamic, open cuts.
DriveSettings plainStage (int type, float drive, float shape = 0.3f)
{
    DriveSettings s;
    s.stageA = { true, type, drive, shape, 0.0f, 1.0f };
    s.stageB.on = false;
    s.vocalSafe = false;
    s.dynamic = 0.0f;
    s.lowCutHz = 20.0f;
    s.highCutHz = 20000.0f;
    return s;
}

// Settings go in before prepare so that smoothed values start at their targets. Several tests read
// the auto-gain target straight after this call, without processing any audio.
void prepareWith (DriveEngine& engine, const DriveSettings& s, int channels = 2, int block = 512)
{
    engine.settings = s;
    engine.prepare (fs, channels, block);
}

// Correlates the signal with a cosine and a sine at one frequency, from sample `from` on. A sine
// of amplitude A gives re² + im² = (A n / 2)², so the factor 4 / n² returns A² and amplitude 1
// reads 0 dB. This is exact only when the span holds whole cycles. The 1e-30 keeps the logarithm
// finite, with a floor at -300 dB.
double harmonicDb (const std::vector<float>& x, size_t from, double hz)
{
    const double w = juce::MathConstants<double>::twoPi * hz / fs;
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < x.size(); ++i)
    {
        re += x[i] * std::cos (w * (double) i);
        im += x[i] * std::sin (w * (double) i);
    }
    const double n = (double) (x.size() - from);
    return 10.0 * std::log10 (4.0 * (re * re + im * im) / (n * n) + 1e-30);
}

// Adds the harmonics as powers (dB / 10) and divides the root by the fundamental's amplitude (dB /
// 20). Harmonics stop strictly below half the sample rate: for 500 Hz at 48 kHz the last is the
// 47th, at 23500 Hz.
double thdPercent (const std::vector<float>& x, size_t from, double f0)
{
    const double fundamental = std::pow (10.0, harmonicDb (x, from, f0) / 20.0);
    double sum = 0.0;
    for (int k = 2; k * f0 < 0.5 * fs; ++k)
        sum += std::pow (10.0, harmonicDb (x, from, k * f0) / 10.0);
    return 100.0 * std::sqrt (sum) / fundamental;
}
} // namespace

// Pins the static curves to fixed values, with rows chosen for asymmetry, clamps and the ends of
// the shape range. The two fuzz rows at gain 4 sit on its upper and lower limits, crush at gain 10
// must act as at gain 4, and the unknown type 9 must give the same result as radio.
TEST (BraxeDrive, ShapeSampleTable)
{
    const struct
    {
        int type;
        float x, gain, shape, expected;
    } cases[] = {
        { tube, 0.5f, 2.0f, 0.5f, 0.8630986f },         { tube, -0.5f, 2.0f, 0.5f, -0.6600897f },
        { tape, 0.5f, 2.0f, 0.5f, 0.4999845f },         { transistor, 0.5f, 2.0f, 0.0f, 0.7071068f },
        { transistor, 0.5f, 2.0f, 1.0f, 0.9330330f },   { fuzz, 0.3f, 1.0f, 0.0f, 0.4173362f },
        { fuzz, -2.0f, 4.0f, 0.0f, -1.15f },            { fuzz, 2.0f, 4.0f, 0.0f, 0.55f },
        { rectify, -0.4f, 1.0f, 1.0f, 0.4777000f },     { rectify, -0.4f, 1.0f, 0.0f, -0.3799490f },
        { fold, 0.3f, 1.0f, 0.5f, 0.3550265f },         { crush, 0.2f, 10.0f, 0.0f, 0.8f },
        { crush, 0.1f, 2.0f, 0.0f, 0.2f },              { radio, 0.3f, 1.0f, 0.0f, 0.4218990f },
        { 9, 0.3f, 1.0f, 0.0f, 0.4218990f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (shapeSample (c.type, c.x, c.gain, c.shape), c.expected, 2.0e-6f) << c.type << " " << c.x;
}

TEST (BraxeDrive, BothStagesOffIsTheInputDelayedByTheOversamplerLatency)
{
    DriveSettings s = plainStage (tube, 0.5f);
    s.stageA.on = false;
    s.autoGain = false;
    s.mix = 0.0f;
    DriveEngine engine;
    prepareWith (engine, s);
    EXPECT_EQ (engine.latencySamples, 38);

    // Different signals on the two channels make a swap or leak between them show up, and blocks
    // of 300 check that the delay carries across block edges.
    const auto left = vyr_test::whiteNoise (4800, 0.5f, 1), right = vyr_test::sine (440.0, fs, 4800);
    const auto out = run (engine, left, right, 300);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Exact equality is possible because mix 0 leaves the dry sample untouched by any filter.
        // The first 38 samples are the zeros the delay line starts with.
        ASSERT_EQ (out.left[i], i < 38 ? 0.0f : left[i - 38]) << i;
        ASSERT_EQ (out.right[i], i < 38 ? 0.0f : right[i - 38]) << i;
    }

    // Mix 100 %: the wet path alone (70 Hz high-pass, oversampler, open cuts) lines up with it.
    s.mix = 1.0f;
    // A new engine, rather than a changed setting, so the mix starts at 1 instead of gliding there
    // from 0.
    DriveEngine wet;
    prepareWith (wet, s);
    const auto noise = vyr_test::whiteNoise (9600, 0.3f, 2);
    EXPECT_EQ (vyr_test::bestLag (noise, run (wet, noise, noise).left, 60), 38);
    DriveEngine level;
    prepareWith (level, s);
    const auto tone = vyr_test::sine (1000.0, fs, 9600);
    // The first 4800 samples are skipped as settling time. The 4800 compared hold 100 whole cycles
    // of 1 kHz, so the 38-sample shift does not alter the RMS.
    EXPECT_NEAR (vyr_test::rmsDb (run (level, tone, tone).left.data() + 4800, 4800), vyr_test::rmsDb (tone.data(), 4800), 0.1);
}

TEST (BraxeDrive, CrushHoldsForOneTo41SamplesOnFourStepsPerUnitAtFullDrive)
{
    for (const float shape : { 0.0f, 1.0f })
    {
        DriveStage stage;
        stage.prepare (4 * fs);
        const StageSettings settings { true, crush, 1.0f, shape, 0.0f, 1.0f };
        std::vector<float> y;
        // A gain of 63 is about the 36 dB of full drive, but crush limits it to 4, so the input
        // peaks at 0.3 x 4 = 1.2 and is clamped to 1. At full drive the rounding grid is 2^(15 -
        // 13) = 4 steps per unit, hence jumps in multiples of 0.25.
        for (int i = 0; i < 4000; ++i)
            y.push_back (stage.process (0.3f * (float) std::sin (0.01 * i), settings, 63.0f));

        // With the 15 Hz high-pass drifting slowly, the held steps show as jumps of 0.25 (or 0.5).
        std::vector<int> jumps;
        for (int i = 1; i < (int) y.size(); ++i)
        {
            const float step = std::abs (y[(size_t) i] - y[(size_t) i - 1]);
            // The limit lies between the slow drift of the high-pass and the smallest real step of
            // 0.25.
            if (step > 0.1f)
            {
                jumps.push_back (i);
                EXPECT_NEAR (step / 0.25f, std::round (step / 0.25f), 0.02f) << "shape " << shape << " at " << i;
            }
        }
        // Without this, an output with no jumps would pass the loops below by having nothing to
        // check.
        ASSERT_GT (jumps.size(), 10u) << shape;
        if (shape == 1.0f)
            for (int j : jumps)
                EXPECT_EQ ((j + 1) % 41, 0) << j;
        else
            EXPECT_TRUE (std::any_of (jumps.begin(), jumps.end(), [] (int j) { return (j + 1) % 41 != 0; }));
    }
}

TEST (BraxeDrive, FuzzGatesQuietInputOnlyWithShape)
{
    const struct
    {
        float shape;
        float amplitude;
        bool open;
    } cases[] = {
        { 0.0f, 1.0e-5f, true },   // below 0.01: never gates
        { 0.005f, 1.0e-5f, true }, //
        { 0.5f, 1.0e-4f, false },  // -80 dB under a -52.5 dB threshold
        { 0.5f, 0.05f, true },     // well above it
        { 1.0f, 0.01f, false },    // -40 dB under -30 dB
    };
    for (const auto& c : cases)
    {
        DriveStage stage;
        stage.prepare (4 * fs);
        const StageSettings settings { true, fuzz, 0.5f, c.shape, 0.0f, 1.0f };
        // Half a second at 192 kHz. The gate starts open and closes by 0.002 of the gap per
        // sample, so falling below 0.01 takes about ln (100) / 0.002 = 2300 samples once the
        // envelope is low, well inside the run.
        for (int i = 0; i < 96000; ++i)
            stage.process (c.amplitude * (float) std::sin (0.02 * i), settings, 8.0f);
        if (c.open)
            EXPECT_GT (stage.gateGain, 0.99f) << c.shape << " " << c.amplitude;
        else
            EXPECT_LT (stage.gateGain, 0.01f) << c.shape << " " << c.amplitude;
    }
}

TEST (BraxeDrive, DynamicAddsUpTo8dBAboveTheAverageAndIgnoresQuietPassages)
{
    auto level = [] (double db, double seconds)
    { return vyr_test::sine (300.0, fs, (int) (seconds * fs), (float) juce::Decibels::decibelsToGain (db)); };
    auto append = [] (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    DriveSettings s = plainStage (tube, 0.4f);
    s.dynamic = 1.0f;
    DriveEngine engine;
    prepareWith (engine, s);
    const auto rise = append (level (-40.0, 4.0), level (-20.0, 0.05));
    run (engine, rise, rise);
    // The level ends about 20 dB above the old average, and 0.05 s moves an average with a 1.5 s
    // time constant by less than 1 dB. The difference stays beyond the 10 dB where the offset
    // saturates, so the result is exactly 8.
    EXPECT_FLOAT_EQ (engine.dynamicOffsetDb.load(), 8.0f);

    // Half the dynamic amount, 20 dB down: -4 dB.
    s.dynamic = 0.5f;
    DriveEngine down;
    prepareWith (down, s);
    const auto fall = append (level (-20.0, 4.0), level (-40.0, 0.5));
    run (down, fall, fall);
    // Half a second is five release times, so the envelope has reached the new level while the
    // average has moved by less than 6 dB. The gap is still over 10 dB and the offset sits at its
    // limit of 0.5 x -8.
    EXPECT_NEAR (down.dynamicOffsetDb.load(), -4.0f, 1.0e-4f);

    // Three seconds under -50 dB leave the -30 dB average about where it was (only the release
    // through -30..-50 dB moves it); had it followed, the return would give +8 dB.
    s.dynamic = 1.0f;
    DriveEngine quiet;
    prepareWith (quiet, s);
    const auto gap = append (append (level (-30.0, 3.0), level (-70.0, 3.0)), level (-30.0, 0.1));
    run (quiet, gap, gap);
    EXPECT_LT (std::abs (quiet.dynamicOffsetDb.load()), 3.5f);

    // Dynamic 0: a constant drive.
    s.dynamic = 0.0f;
    DriveEngine fixed;
    prepareWith (fixed, s);
    run (fixed, rise, rise);
    EXPECT_EQ (fixed.dynamicOffsetDb.load(), 0.0f);
}

TEST (BraxeDrive, AutoGainStaysWithinItsLimits)
{
    // Every type pair at full drive, input from -24 to +24 dB, both routings: the target stays
    // within -42 dB less 1.5 and +12 dB (the bounded shapers keep the deepest cut near -24 dB).
    float lowest = 1.0e9f, highest = -1.0e9f;
    for (int typeA = 0; typeA < 8; ++typeA)
        for (int typeB = 0; typeB < 8; ++typeB)
            for (const float input : { -24.0f, 0.0f, 24.0f })
                for (const float stageMix : { 0.3f, 1.0f })
                    for (const bool parallel : { false, true })
                    {
                        DriveEngine engine;
                        engine.settings.stageA = { true, typeA, 1.0f, 0.5f, 0.0f, stageMix };
                        engine.settings.stageB = { true, typeB, 1.0f, 0.5f, 0.0f, stageMix };
                        engine.settings.inputDb = input;
                        engine.settings.parallel = parallel;
                        // The target depends on the settings alone, so the 768 combinations need
                        // neither prepare nor audio.
                        engine.updateAutoGain();
                        lowest = std::min (lowest, engine.getAutoGainTargetDb());
                        highest = std::max (highest, engine.getAutoGainTargetDb());
                    }
    EXPECT_GE (lowest, -43.5f);
    EXPECT_LE (highest, 12.0f);
    // Shows that the sweep really reaches deep cuts; otherwise the two bounds above could hold
    // trivially.
    EXPECT_LT (lowest, -20.0f);

    // A quiet input through a clean stage asks for more than +12 dB: clamped.
    DriveEngine engine;
    DriveSettings s;
    s.stageA = { true, tube, 0.0f, 0.0f, 0.0f, 1.0f };
    s.stageB.on = false;
    s.inputDb = -24.0f;
    prepareWith (engine, s);
    // The model compares the output with the signal before input gain, so -24 dB through a nearly
    // linear stage asks for roughly +24 dB and stops at the ceiling.
    EXPECT_FLOAT_EQ (engine.getAutoGainTargetDb(), 12.0f);

    // Both stages off: unity.
    s.stageA.on = false;
    s.inputDb = 0.0f;
    prepareWith (engine, s);
    EXPECT_NEAR (engine.getAutoGainTargetDb(), 0.0f, 1.0e-3f);
}

TEST (BraxeDrive, AutoGainIgnoresSettingsOutsideTheStagesAndInput)
{
    DriveEngine engine;
    prepareWith (engine, DriveSettings {});
    const float target = engine.getAutoGainTargetDb();
    // A baseline clearly away from 0 dB, so that the equality below compares a real computed
    // value.
    EXPECT_LT (target, -1.0f);

    // A reference to the live settings: the edits below reach the engine directly, without another
    // prepare.
    auto& s = engine.settings;
    s.stageA.tone = 0.8f;
    s.stageB.tone = -0.5f;
    s.dynamic = 1.0f;
    s.lowCutHz = 900.0f;
    s.highCutHz = 3000.0f;
    s.mix = 0.3f;
    s.outputDb = -12.0f;
    s.vocalSafe = false;
    engine.updateAutoGain();
    // Exact equality, since none of the changed fields enters the auto-gain model.
    EXPECT_EQ (engine.getAutoGainTargetDb(), target);

    s.stageA.drive = 0.8f;
    engine.updateAutoGain();
    EXPECT_LT (engine.getAutoGainTargetDb(), target - 3.0f);
}

// Settings whose weighted sum of stage fields is the same must still get their own auto gain:
// 101 x 0.017 of drive and 17 x 0.101 of shape weigh alike.
TEST (BraxeDrive, AutoGainFollowsSettingsThatWeighAlike)
{
    DriveSettings first;
    first.stageA = { true, tube, 0.100f, 0.500f, 0.0f, 1.0f };
    first.stageB = { false, tube, 0.0f, 0.0f, 0.0f, 0.0f };
    DriveSettings second = first;
    second.stageA.drive = 0.117f;
    second.stageA.shape = 0.399f;
    const auto weigh = [] (const StageSettings& a) { return 1.37 * (101.0 * a.drive + 17.0 * a.shape); };
    // Confirms the premise: both settings weigh 101 x 0.100 + 17 x 0.500 = 101 x 0.117 + 17 x
    // 0.399 = 18.6.
    ASSERT_LT (std::abs (weigh (first.stageA) - weigh (second.stageA)), 1.0e-5);

    DriveEngine fresh;
    prepareWith (fresh, second);
    DriveEngine engine;
    prepareWith (engine, first);
    // The two targets must differ noticeably, or a stale value would go undetected in the last
    // check.
    ASSERT_GT (std::abs (engine.getAutoGainTargetDb() - fresh.getAutoGainTargetDb()), 0.3f);
    engine.settings = second;
    // The engine already holds a target for the first settings, so this call must notice the
    // change and recompute instead of keeping it.
    engine.updateAutoGain();
    EXPECT_EQ (engine.getAutoGainTargetDb(), fresh.getAutoGainTargetDb());
}

// At a small shape: a larger one gives RECTIFY a level-independent rectified share, which drive
// then compresses.
TEST (BraxeDrive, DistortionRisesWithDriveForEveryType)
{
    const auto tone = vyr_test::sine (500.0, fs, 38400, 0.25f);
    for (int type = 0; type < 8; ++type)
    {
        double previous = -1.0;
        for (const float drive : { 0.1f, 0.4f, 0.8f })
        {
            DriveEngine engine;
            prepareWith (engine, plainStage (type, drive, 0.1f));
            const auto out = run (engine, tone, tone);
            // Only the second half is measured, after the smoothers and filters settle. Its 19200
            // samples are 200 whole cycles of 500 Hz, which keeps the fundamental from leaking
            // into the harmonic readings.
            const double thd = thdPercent (out.left, 19200, 500.0);
            EXPECT_GT (thd, previous) << "type " << type << " drive " << drive;
            previous = thd;
        }
    }
}

TEST (BraxeDrive, FullDriveAliasingStaysBelowMinus60dB)
{
    constexpr int n = 32768;
    // Products folded back from above half the 192 kHz rate miss the 5 kHz grid: the 39th harmonic
    // at 195 kHz lands on 3 kHz. The extra 9600 samples are a lead-in that the analysis drops.
    const auto tone = vyr_test::sine (5000.0, fs, n + 9600, 0.1f);
    DriveEngine engine;
    prepareWith (engine, plainStage (tube, 1.0f));
    const auto out = run (engine, tone, tone);

    juce::dsp::FFT fft (15);
    // JUCE's frequency-only transform works in place and needs room for twice the FFT size. Order
    // 15 gives 32768 points, which must match n.
    std::vector<float> data (2 * n, 0.0f);
    juce::dsp::WindowingFunction<float> window ((size_t) n, juce::dsp::WindowingFunction<float>::blackmanHarris, false);
    std::copy (out.left.end() - n, out.left.end(), data.begin());
    window.multiplyWithWindowingTable (data.data(), (size_t) n);
    fft.performFrequencyOnlyForwardTransform (data.data());

    const auto binHz = fs / n;
    const auto bin = [&] (double hz) { return (int) std::lround (hz / binHz); };
    float fundamental = 0.0f;
    // 5 kHz falls between bins (3413.33), so the peak is searched over the width of the window's
    // main lobe.
    for (int k = bin (5000.0) - 4; k <= bin (5000.0) + 4; ++k)
        fundamental = std::max (fundamental, data[(size_t) k]);

    float worst = 0.0f;
    for (int k = bin (100.0); k <= bin (20000.0); ++k)
    {
        const double hz = k * binHz;
        const double nearestHarmonic = 5000.0 * std::round (hz / 5000.0);
        // Bins within 8 of a harmonic, about 12 Hz, are skipped because the window spreads each
        // harmonic over its neighbours. What remains is aliasing or noise.
        if (std::abs (hz - nearestHarmonic) > 8 * binHz)
            worst = std::max (worst, data[(size_t) k]);
    }
    EXPECT_LT (20.0 * std::log10 (worst / fundamental), -60.0);
}

TEST (BraxeDrive, AutoGainHoldsLoudnessAcrossDrive)
{
    // An amplitude of 0.178 is the level of the sine in the auto-gain model, so the prediction
    // should fit best here. The measured 19200 samples are 120 whole cycles.
    const auto tone = vyr_test::sine (300.0, fs, 28800, 0.178f);
    for (const int type : { tube, tape, transistor })
    {
        double low = 1e9, high = -1e9;
        for (const float drive : { 0.3f, 0.6f, 1.0f })
        {
            DriveEngine engine;
            prepareWith (engine, plainStage (type, drive));
            const auto out = run (engine, tone, tone);
            const double db = vyr_test::rmsDb (out.left.data() + 9600, 19200);
            low = std::min (low, db);
            high = std::max (high, db);
        }
        EXPECT_LT (high - low, 1.0) << "type " << type;
    }
}

TEST (BraxeDrive, AMonoBlockWritesChannelZeroOnly)
{
    const auto input = vyr_test::whiteNoise (2048, 0.3f, 3);
    DriveEngine mono, stereo;
    prepareWith (mono, DriveSettings {}, 1);
    prepareWith (stereo, DriveSettings {}, 2);
    auto one = input;
    std::vector<float> untouched (input.size(), 0.25f);
    // The second pointer is valid but the call announces one channel, so any write to it changes
    // the 0.25 fill.
    float* ptrs[] = { one.data(), untouched.data() };
    for (int start = 0; start < 2048; start += 512)
        mono.process (ptrs, 1, start, 512);
    const auto two = run (stereo, input, input);
    // Mono input feeds both internal channels and their outputs are averaged. With equal channels
    // that is 0.5 (a + a) = a, so the match with stereo is exact.
    EXPECT_EQ (one, two.left);
    EXPECT_EQ (two.left, two.right);
    EXPECT_EQ (untouched, std::vector<float> (input.size(), 0.25f));
}

TEST (BraxeDrive, PeakMetersHoldUntilTaken)
{
    DriveEngine engine;
    prepareWith (engine, DriveSettings {});
    const auto tone = vyr_test::sine (300.0, fs, 2048, 0.5f);
    run (engine, tone, tone);
    // Taking the peak with exchange also zeroes the meter, so the silent block after this must
    // leave it at 0 rather than show the old 0.5.
    EXPECT_NEAR (engine.inputPeak.exchange (0.0f), 0.5f, 1.0e-3f);
    EXPECT_GT (engine.outputPeak.exchange (0.0f), 0.05f);
    run (engine, std::vector<float> (512, 0.0f), std::vector<float> (512, 0.0f));
    EXPECT_EQ (engine.inputPeak.load(), 0.0f);
    EXPECT_LT (engine.getAutoGainTargetDb(), 0.0f);
    // Equal without tolerance because the smoothed gain starts on the target at prepare and no
    // setting has moved since.
    EXPECT_EQ (engine.autoGainDb.load(), engine.getAutoGainTargetDb());
}


TEST (BraxeDrive, ASwitchedOffStageFadesItsShareOutThenPassesItsInput)
{
    DriveStage stage;
    stage.prepare (4 * fs);
    StageSettings settings { true, tube, 0.8f, 0.3f, 0.0f, 1.0f };
    const auto x = [] (int i) { return 0.4f * (float) std::sin (0.003 * i); };
    for (int i = 0; i < 2000; ++i)
        stage.process (x (i), settings, 16.0f);

    settings.on = false;
    // From a share of 1, falling by 0.0005 of itself per sample, it is below 0.0001 after
    // ln (10^-4) / ln (0.9995) ~ 18416 samples.
    int passing = -1;
    for (int i = 0; i < 30000 && passing < 0; ++i)
        if (stage.process (x (i), settings, 16.0f) == x (i) && stage.wetSmooth < 0.0001f)
            passing = i;
    EXPECT_NEAR (passing, 18416, 2);
    EXPECT_EQ (stage.process (0.123f, settings, 16.0f), 0.123f);
}
