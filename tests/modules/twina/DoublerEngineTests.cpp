/*
 * Feeds synthetic signals (noise, sines, an impulse) to the doubler engine and checks delay,
 * pitch, level, panning, mutes, the octave clone and Soft S against figures worked out from the
 * settings. The helpers configure an engine, pass the signal through in blocks and measure a
 * frequency or a level; the tests then compare the returned audio or the engine's published
 * readouts. Settings go in before prepare, and prepare comes before the first process call. An
 * engine carries its state from one call to the next, so measurements that need a fresh start
 * build their own engine.
 */
#include "modules/twina/DoublerEngine.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using mod_twina::DoublerEngine;
using mod_twina::DoublerSettings;

namespace
{
constexpr double fs = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

// Runs the engine over the signal in blocks of 512 (the right channel only when two are given).
Stereo run (DoublerEngine& engine, const std::vector<float>& left, const std::vector<float>& right, int channels = 2)
{
    // The engine writes over its input, so it works on copies and the caller's vectors stay intact
    // for comparison. The right vector must be at least as long as the left one, which sets the
    // length.
    Stereo out { left, right };
    for (size_t start = 0; start < left.size(); start += 512)
    {
        const auto n = (int) std::min<size_t> (512, left.size() - start);
        // With one channel the right pointer is passed but not counted, so out.right is then just
        // a copy of the input and tells nothing about the engine.
        float* ptrs[] = { out.left.data() + start, out.right.data() + start };
        engine.process (ptrs, channels, n);
    }
    return out;
}

// Only clone `solo` sounds, centred, no dry, no drift, no Soft S: the wet path is that clone alone.
DoublerSettings soloClone (int solo)
{
    DoublerSettings s;
    s.mode = 0;
    s.voices = 6;
    s.variation = 0.0f;
    s.detune = 0.0f;
    s.dry = 0.0f;
    s.wet = 1.0f;
    s.softS = false;
    s.keepCenter = false;
    // A solo of -1 matches no index, so it mutes all six clones; tests use that as a silent
    // starting point.
    for (int i = 0; i < 6; ++i)
        s.mute[(size_t) i] = i != solo;
    return s;
}

void prepareWith (DoublerEngine& engine, const DoublerSettings& s, double rate = fs, int channels = 2)
{
    // The order matters: smoothed gains can start at their targets only if prepare already sees
    // the settings. The exact comparison in the wet-zero test would fail if a fade from other
    // values came first.
    engine.settings = s;
    engine.prepare (rate, channels);
}

// Average frequency from the first to the last upward zero crossing (interpolated).
double zeroCrossingHz (const std::vector<float>& x, size_t from)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Places the crossing between the two samples by a straight line: -0.25 followed by
            // 0.75 gives -0.25 / -1.0 = 0.25, a quarter sample after i - 1.
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    }
    // The first crossing is not counted, so count is the number of whole periods between first and
    // last. Fewer than two crossings give 0.
    return count > 0 ? count * fs / (last - first) : 0.0;
}

double goertzelDb (const std::vector<float>& x, size_t from, double hz)
{
    // Correlates the signal with a cosine and a sine at hz. Both use the absolute index i, which
    // is fine because a constant phase offset does not change the power.
    const double w = juce::MathConstants<double>::twoPi * hz / fs;
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < x.size(); ++i)
    {
        re += x[i] * std::cos (w * (double) i);
        im += x[i] * std::sin (w * (double) i);
    }
    // Dividing by the squared length makes the result independent of duration: a steady sine of
    // amplitude 0.5 reads about -12 dB. The 1e-30 keeps the logarithm finite on silence. The
    // vector must be longer than from.
    return 10.0 * std::log10 ((re * re + im * im) / std::pow ((double) (x.size() - from), 2.0) + 1e-30);
}
} // namespace

TEST (TwinaDoubler, BaseDelaysFollowTimingAndNeverFallBelowOneMillisecond)
{
    struct Case
    {
        float timing;
        int clone;
        float expectedMs;
    };
    // Timing 1 ms is below the parameter's range: the engine still keeps every clone at 1 ms or more.
    const Case cases[] = { { 5.0f, 2, 2.15f }, { 60.0f, 1, 60.0f }, { 60.0f, 0, 40.2f }, { 21.0f, 2, 9.03f }, { 1.0f, 2, 1.0f },
                           { 1.0f, 1, 1.0f } };
    for (const auto& c : cases)
    {
        DoublerEngine engine;
        auto s = soloClone (c.clone);
        s.timing = c.timing;
        prepareWith (engine, s);
        // Silence is enough, since only the published delay is read. With variation at 0 there is
        // no drift, so the tight tolerance also requires the delay to start at its base value and
        // not glide towards it.
        run (engine, std::vector<float> (1024, 0.0f), std::vector<float> (1024, 0.0f));
        EXPECT_NEAR (engine.voiceDelayMs[(size_t) c.clone].load(), c.expectedMs, 1.0e-3f) << c.timing << " clone " << c.clone + 1;
    }
}

TEST (TwinaDoubler, EachCloneIsADelayedCopyAtItsMeasuredDelay)
{
    const auto noise = vyr_test::whiteNoise (24000, 0.3f, 7);
    for (int clone = 0; clone < 6; ++clone)
    {
        DoublerEngine engine;
        auto s = soloClone (clone);
        s.timing = 40.0f;
        prepareWith (engine, s);
        const auto out = run (engine, noise, noise);
        // In samples: at 40 ms a factor of 0.43 gives 48000 * 0.040 * 0.43 = 825.6. The lag found
        // by the search is allowed to be one sample off, and the search limit of 3000 leaves room
        // above the 1920 samples of a factor of 1.
        const double expected = fs * 0.040 * DoublerEngine::delayFactor[clone];
        EXPECT_NEAR (vyr_test::bestLag (noise, out.left, 3000), expected, 1.0) << "clone " << clone + 1;

        // Centred at 1.0 on both sides, scaled by 1.65 / sqrt(6) (a low tone: the line's linear
        // interpolation dulls noise at fractional delays).
        DoublerEngine levelEngine;
        prepareWith (levelEngine, s);
        const auto tone = vyr_test::sine (200.0, fs, 24000);
        const auto toneOut = run (levelEngine, tone, tone);
        // 1.65 / sqrt (6) is 0.674, or -3.43 dB. The 6 is the voices setting, not the number of
        // clones that sound, so muting five of them must not raise the sixth. The first 0.1 s is
        // left out while the delayed tone arrives; both stretches hold whole periods of 200 Hz
        // (240 samples), so the RMS values compare fairly.
        EXPECT_NEAR (vyr_test::rmsDb (toneOut.left.data() + 4800, 19200) - vyr_test::rmsDb (tone.data(), 24000),
                     20.0 * std::log10 (1.65 / std::sqrt (6.0)), 0.05)
            << "clone " << clone + 1;
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (TwinaDoubler, WithoutVariationEachCloneSitsAtItsDetuneAndSoundsThere)
{
    DoublerEngine engine;
    DoublerSettings s;
    s.voices = 6;
    s.variation = 0.0f;
    prepareWith (engine, s);
    run (engine, std::vector<float> (512, 0.1f), std::vector<float> (512, 0.1f));
    // Detune is left at its default here, so this table depends on that default as well as on the
    // clone factors.
    const float expected[] = { -8.0f, 7.0f, -4.0f, 5.0f, -2.4f, 3.2f };
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (engine.voiceCents[(size_t) i].load(), expected[i]) << "clone " << i + 1;

    // The pitch shifter moves the sound by the clone's cents: measured on a sine, detune 30.
    const auto tone = vyr_test::sine (1000.0, fs, 96000, 0.5f);
    for (int clone = 0; clone < 6; ++clone)
    {
        DoublerEngine shifter;
        auto solo = soloClone (clone);
        solo.detune = 30.0f;
        prepareWith (shifter, solo);
        const auto out = run (shifter, tone, tone);
        // Turns the frequency ratio into cents: 1017.5 Hz against 1000 Hz is 30 cents up.
        // Measuring from sample 4800 skips the start, before the delayed tone has settled.
        const double cents = 1200.0 * std::log2 (zeroCrossingHz (out.left, 4800) / 1000.0);
        EXPECT_NEAR (cents, 30.0 * DoublerEngine::detuneFactor[clone], 1.5) << "clone " << clone + 1;
    }
}

TEST (TwinaDoubler, MonoCentresEveryCloneAndIgnoresKeepCenter)
{
    const auto left = vyr_test::whiteNoise (24000, 0.3f, 1), right = vyr_test::whiteNoise (24000, 0.3f, 2);
    // Each call builds a new engine with the same inputs, so two renders differ only through mode
    // and keepCenter. Variation stays at its default, so the comparisons also need the drift to
    // repeat from one engine to the next.
    auto render = [&] (int mode, bool keepCenter)
    {
        DoublerEngine engine;
        DoublerSettings s;
        s.mode = mode;
        s.voices = 6;
        s.dry = 0.0f;
        s.keepCenter = keepCenter;
        prepareWith (engine, s);
        return run (engine, left, right);
    };
    // The comparison below starts at sample 19200, which is 0.4 s or 20 time constants; what is
    // left of the glide by then is about 2e-9, far under the tolerance.
    const auto monoKeep = render (0, true), monoFree = render (0, false);
    EXPECT_EQ (monoKeep.left, monoKeep.right);
    // Keep-center starts at its switch and glides to off within a few time constants of 20 ms.
    for (size_t i = 19200; i < left.size(); ++i)
        ASSERT_NEAR (monoKeep.left[i], monoFree.left[i], 1.0e-6f) << i;

    // In STEREO the clones spread, and keep-center changes the wet signal.
    const auto stereoKeep = render (1, true), stereoFree = render (1, false);
    EXPECT_NE (stereoKeep.left, stereoKeep.right);
    EXPECT_NE (stereoKeep.left, stereoFree.left);
    // Keep-center pulls the middle of the wet signal down by more than it lifts the sides, so the
    // left channel gets quieter overall.
    EXPECT_LT (vyr_test::rmsDb (stereoKeep.left.data(), 9600), vyr_test::rmsDb (stereoFree.left.data(), 9600));
}

TEST (TwinaDoubler, WetZeroPassesTheDryStereoInputExactly)
{
    const auto left = vyr_test::whiteNoise (4096, 0.5f, 3), right = vyr_test::sine (300.0, fs, 4096);
    DoublerEngine engine;
    DoublerSettings s;
    s.wet = 0.0f;
    prepareWith (engine, s);
    const auto out = run (engine, left, right);
    // Bit-exact equality leaves no room for a wet remainder or a dry gain other than 1, so the
    // test also depends on the default dry level.
    EXPECT_EQ (out.left, left);
    EXPECT_EQ (out.right, right);
}

TEST (TwinaDoubler, TwoVoicesSoundOnlyTheOuterPairWhateverTheOtherMutesSay)
{
    std::vector<float> impulse (9600, 0.0f);
    impulse[100] = 1.0f;
    DoublerEngine engine;
    DoublerSettings s = soloClone (-1);
    s.voices = 2;
    s.timing = 40.0f;
    s.mute = {}; // nothing muted: clones 3 to 6 still stay silent
    prepareWith (engine, s);
    const auto out = run (engine, impulse, impulse);

    std::vector<int> peaks;
    // A peak is a local maximum above 0.2. At a fractional delay interpolation splits the impulse
    // over two neighbours: 1286.4 samples gives shares of 0.6 and 0.4, and only the larger one
    // counts. Subtracting 100 turns the position into a delay.
    for (int i = 1; i + 1 < (int) out.left.size(); ++i)
        if (std::abs (out.left[(size_t) i]) > 0.2f && std::abs (out.left[(size_t) i]) >= std::abs (out.left[(size_t) i - 1])
            && std::abs (out.left[(size_t) i]) >= std::abs (out.left[(size_t) i + 1]))
            peaks.push_back (i - 100);
    ASSERT_EQ (peaks.size(), 2u);
    EXPECT_NEAR (peaks[0], fs * 0.040 * 0.67, 1.0);
    EXPECT_NEAR (peaks[1], fs * 0.040 * 1.0, 1.0);
    // Exactly 0, not merely small: a clone beyond the voice count must start at zero gain and
    // never move towards 1.
    for (int clone = 2; clone < 6; ++clone)
        EXPECT_EQ (engine.getCloneGain (clone), 0.0f);
}

TEST (TwinaDoubler, AMutedCloneFadesOutAndStopsAfterAbout150Milliseconds)
{
    DoublerEngine engine;
    auto s = soloClone (0);
    prepareWith (engine, s);
    const auto noise = vyr_test::whiteNoise (16, 0.3f, 4);
    auto block = [&]
    {
        // Fresh copies for each block, because process overwrites them and the next block must get
        // the same input.
        auto l = noise, r = noise;
        float* ptrs[] = { l.data(), r.data() };
        engine.process (ptrs, 2, 16);
    };
    block();
    engine.settings.mute[0] = true;
    int samples = 0;
    // The limit of 48000 samples ends the loop if the gain never falls, and the check below then
    // fails instead of hanging.
    while (engine.getCloneGain (0) >= 0.0005f && samples < 48000)
    {
        block();
        samples += 16;
    }
    // A fade with a 20 ms time constant reaches 0.0005 after 20 ms * ln (2000) = 152 ms. Blocks of
    // 16 samples resolve this to a third of a millisecond.
    EXPECT_NEAR (samples / fs, 0.152, 0.01);

    // While silent it is not computed: a new timing does not move its published delay.
    const float frozen = engine.voiceDelayMs[0].load();
    engine.settings.timing = 50.0f;
    for (int i = 0; i < 100; ++i)
        block();
    EXPECT_EQ (engine.voiceDelayMs[0].load(), frozen);
}

TEST (TwinaDoubler, OneChannelTakesRAsLAndWritesTheAverage)
{
    const auto input = vyr_test::whiteNoise (9600, 0.3f, 5);
    DoublerEngine mono, stereo;
    DoublerSettings s;
    s.voices = 6;
    prepareWith (mono, s, fs, 1);
    prepareWith (stereo, s, fs, 2);
    const auto one = run (mono, input, input, 1);
    // The stereo engine gets the same signal on both sides, which is what the one-channel engine
    // should make of its single input. Only the left result of the one-channel run is meaningful.
    const auto two = run (stereo, input, input, 2);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (one.left[i], 0.5f * (two.left[i] + two.right[i]), 1.0e-6f) << i;
}

TEST (TwinaDoubler, OctaveCloneSoundsAnOctaveDownInTheLowBand)
{
    DoublerEngine engine;
    auto s = soloClone (-1);
    s.mute.fill (true);
    s.octave = true;
    prepareWith (engine, s);
    const auto tone = vyr_test::sine (300.0, fs, 48000, 0.5f);
    const auto out = run (engine, tone, tone);
    // The stretch of 38400 samples holds whole periods of both 150 Hz and 300 Hz, so neither tone
    // leaks into the other's reading.
    EXPECT_GT (goertzelDb (out.left, 9600, 150.0), goertzelDb (out.left, 9600, 300.0) + 10.0);
    // Guards against passing on near silence, where a 10 dB difference would mean little.
    EXPECT_GT (vyr_test::rmsDb (out.left.data() + 9600, 38400), -30.0);
}

TEST (TwinaDoubler, SoftSSoftensSibilanceInTheClonesOnly)
{
    auto level = [] (const std::vector<float>& input, bool softS, float dry, float wet)
    {
        DoublerEngine engine;
        auto s = soloClone (1);
        s.softS = softS;
        s.dry = dry;
        s.wet = wet;
        prepareWith (engine, s);
        const auto out = run (engine, input, input);
        // Measures from 0.2 s on, when the clone has arrived and the Soft S gain has settled.
        return vyr_test::rmsDb (out.left.data() + 9600, 14400);
    };
    const auto hiss = vyr_test::sine (8000.0, fs, 24000, 0.3f), voice = vyr_test::sine (300.0, fs, 24000, 0.3f);
    EXPECT_GT (level (hiss, false, 0.0f, 1.0f) - level (hiss, true, 0.0f, 1.0f), 1.0);
    EXPECT_NEAR (level (voice, false, 0.0f, 1.0f), level (voice, true, 0.0f, 1.0f), 0.05);
    // The dry voice passes untouched.
    EXPECT_NEAR (level (hiss, true, 1.0f, 0.0f), vyr_test::rmsDb (hiss.data() + 9600, 14400), 1.0e-4);
}

TEST (TwinaDoubler, NinetySixKilohertzDoublesTheLineAndStaysFinite)
{
    DoublerEngine engine;
    DoublerSettings s;
    s.voices = 6;
    s.octave = true;
    s.timing = 60.0f;
    prepareWith (engine, s, 96000.0);
    const auto input = vyr_test::whiteNoise (96000, 0.5f, 6);
    const auto out = run (engine, input, input);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    // Clone 2 has a delay factor of 1, so its base is 60 ms. Drift may move it by a quarter of the
    // variation, 60 * 0.55 * 0.25 = 8.25 ms either way, and 0.5 ms is slack.
    EXPECT_NEAR (engine.voiceDelayMs[1].load(), 60.0f, 60.0f * 0.55f * 0.25f + 0.5f);
}
