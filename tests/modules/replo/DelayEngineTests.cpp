/*
 * Tests the delay engine through the audio it returns and the state it exposes. Most tests start
 * from plainEchoes, which strips the sound down to bare echoes, change the one setting under test,
 * call prepare and then pass a signal through render. Settings are set before prepare because a
 * change made afterwards glides instead of jumping. Echoes are then located by peak or
 * correlation, or measured by level over the length of the test burst.
 */
#include "modules/replo/DelayEngine.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using mod_replo::DelayEngine;
using mod_replo::DelaySettings;

namespace
{
constexpr double fs = 48000.0;

// Rounds instead of truncating, so a product that lands just under a whole number, as decimal
// seconds can, does not lose a sample.
int samples (double seconds)
{
    return (int) std::lround (seconds * fs);
}

struct Stereo
{
    std::vector<float> left, right;
};

// Works on copies of the inputs, since the engine writes over its buffers. The caller owns the
// engine, so a second call continues from the state the first one left. The inputs must be equally
// long; the last block may be shorter.
Stereo render (DelayEngine& engine, const std::vector<float>& inL, const std::vector<float>& inR, int block = 512,
               const std::function<void (int)>& beforeBlock = {})
{
    Stereo out { inL, inR };
    const juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < (int) inL.size(); start += block)
    {
        // Receives the index of the block's first sample, so a test can change settings partway
        // through a run.
        if (beforeBlock)
            beforeBlock (start);
        const int n = std::min (block, (int) inL.size() - start);
        float* channels[] = { out.left.data() + start, out.right.data() + start };
        engine.process (channels, 2, n);
    }
    return out;
}

// Echoes only, with nothing in the loop that colours or moves them.
DelaySettings plainEchoes (int mode)
{
    DelaySettings s;
    s.mode = mode;
    s.sync = false;
    // Link is not set here, so a test that needs different times left and right turns it off
    // itself.
    s.msL = 100.0f;
    s.msR = 100.0f;
    // No feedback means a single echo per sound; tests that need repeats raise it.
    s.feedback = 0.0f;
    s.lowCut = 20.0f;
    s.highCut = 20000.0f;
    s.tape = 0.0f;
    s.diffuse = 0.0f;
    s.width = 1.0f;
    s.wet = 1.0f;
    s.dry = 0.0f;
    // Ducking would lower the echoes while the input plays and spoil the level checks.
    s.duck = false;
    return s;
}

// Index of the largest magnitude in [from, to).
int peakIndex (const std::vector<float>& x, int from, int to)
{
    // The strict comparison keeps the first of equal peaks, and an empty range returns its start.
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

// A 5 ms Hann-windowed 1 kHz burst at the start: well inside the loop's filters.
std::vector<float> burst (int length, float height = 0.5f)
{
    // 240 samples hold five whole cycles of 48, and the window is zero at the start, so the burst
    // begins without a click. The length must be at least 240.
    std::vector<float> x ((size_t) length, 0.0f);
    for (int i = 0; i < 240; ++i)
        x[(size_t) i] = height * (float) (std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / fs)
                                          * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / 240.0)));
    return x;
}

// Level of the echo that starts at sample `at`.
double echoDb (const std::vector<float>& x, int at)
{
    // Measures exactly one burst length, so echo levels compare directly with echoDb (in, 0).
    return vyr_test::rmsDb (x.data() + at, 240);
}
} // namespace

TEST (ReploDelayEngine, DelayTimesFromDivisionsFreeTimesAndLink)
{
    // Expected times are in seconds. At 120 bpm a beat lasts 0.5 s, so a dotted eighth is 0.75 *
    // 0.5 = 0.375 s and a triplet eighth is 0.5 / 3 = 1/6 s. The limits cover tempo, division and
    // resulting time separately; the extra 17 ms of WIDE is added after the 4 s limit, which is
    // why 4.017 s is expected.
    struct Case
    {
        int mode;
        bool sync, link;
        double bpm;
        int divL, divR;
        float msL, msR;
        double left, right;
    };
    const Case cases[] = {
        { 2, true, true, 120.0, 7, 3, 375, 375, 0.375, 0.375 },       // 1/8 D, linked
        { 2, true, false, 120.0, 7, 3, 375, 375, 0.375, 1.0 / 6.0 }, // 1/8 T on the right
        { 2, true, true, 400.0, 0, 0, 0, 0, 0.02, 0.02 },            // 1/32 at 400: held at 20 ms
        { 2, true, true, 20.0, 13, 13, 0, 0, 4.0, 4.0 },             // 1/1 at 20: 12 s, held at 4
        { 2, true, true, 1000.0, 8, 8, 0, 0, 0.15, 0.15 },           // tempo held at 400
        { 2, true, true, 5.0, 0, 0, 0, 0, 0.375, 0.375 },            // tempo held at 20
        { 2, true, true, 120.0, -3, 0, 0, 0, 0.0625, 0.0625 },       // division held at 1/32
        { 2, true, true, 120.0, 40, 0, 0, 0, 2.0, 2.0 },             // division held at 1/1
        { 1, false, false, 120.0, 0, 0, 250, 375, 0.25, 0.375 },
        { 1, false, true, 120.0, 0, 0, 250, 375, 0.25, 0.25 },       // link: the right time is ignored
        { 1, false, false, 120.0, 0, 0, 5, 9000, 0.02, 4.0 },
        { 3, false, true, 120.0, 0, 0, 375, 0, 0.375, 0.392 },       // WIDE: 17 ms more on the right
        { 3, true, true, 20.0, 13, 13, 0, 0, 4.0, 4.017 }, // 17 ms more is below the 4.05 s cap
    };
    for (const auto& c : cases)
    {
        DelaySettings s;
        s.mode = c.mode;
        s.sync = c.sync;
        s.link = c.link;
        s.bpm = c.bpm;
        s.divL = c.divL;
        s.divR = c.divR;
        s.msL = c.msL;
        s.msR = c.msR;
        // Called without an engine, so the rules for the times are tested apart from any gliding.
        const auto [l, r] = DelayEngine::computeDelayTimes (s);
        EXPECT_NEAR (l, c.left, 1.0e-7) << c.mode << " " << c.bpm << " " << c.divL << " " << c.msL;
        EXPECT_NEAR (r, c.right, 1.0e-7) << c.mode << " " << c.bpm << " " << c.divR << " " << c.msR;
    }
}

// The two delay lines and two reverse buffers hold 4 * 262144 floats of 4 bytes, which is 4 MiB.
// At 48 kHz, 4.2 s and 64 samples need 201664 places, and the next power of two is 262144.
TEST (ReploDelayEngine, PrepareAllocatesAboutFourMebibytesOfDelayMemory)
{
    DelayEngine engine;
    engine.prepare (fs, 2);
    size_t bytes = 0;
    for (int i = 0; i < 2; ++i)
    {
        bytes += engine.lines[(size_t) i].buffer.size() * sizeof (float);
        bytes += engine.reverse[(size_t) i].buffer.size() * sizeof (float);
    }
    EXPECT_EQ (bytes, 4u * 1024u * 1024u);
    EXPECT_EQ (engine.lines[0].buffer.size(), 262144u); // >= 64 + 4.2 s
    // The diffusion delays differ between the sides, 912 samples on the left and 901 on the right.
    EXPECT_EQ (engine.diffusionDelay[0], 101 + 178 + 254 + 379);
    EXPECT_EQ (engine.diffusionDelay[1], 110 + 158 + 283 + 350);
    // The grain window is silent at its edge and at full height at index 512.
    EXPECT_FLOAT_EQ (engine.reverse[0].window[512], 1.0f);
    EXPECT_FLOAT_EQ (engine.reverse[0].window[0], 0.0f);
}

// Both runs share the first-echo checks. Without feedback nothing may follow that echo; with it
// the repeats must change sides.
TEST (ReploDelayEngine, PingPongWithoutFeedbackGivesOneEchoFromTheLeftThenAlternatesWithFeedback)
{
    const int tL = samples (0.1);
    for (float feedback : { 0.0f, 0.5f })
    {
        DelayEngine engine;
        engine.settings = plainEchoes (mod_replo::pingPong);
        engine.settings.feedback = feedback;
        engine.prepare (fs, 2);
        const auto in = burst (samples (0.5));
        const auto out = render (engine, in, in);

        // The first echo at tL, on the left only; the right line is empty until something is fed back.
        const double first = echoDb (out.left, tL);
        EXPECT_NEAR (first, echoDb (in, 0), 0.3) << feedback;
        // The stretch just before the echo must be quiet, which rules out an early arrival.
        EXPECT_LT (echoDb (out.left, tL - 300), first - 40.0);
        // Stops 10 samples short of 2 tL, where the right side's first echo is due when there is
        // feedback.
        EXPECT_LT (vyr_test::rmsDb (out.right.data(), 2 * tL - 10), -120.0);
        if (feedback == 0.0f)
        {
            EXPECT_LT (vyr_test::rmsDb (out.left.data() + tL + 300, (int) in.size() - tL - 300), first - 50.0);
            EXPECT_LT (vyr_test::rmsDb (out.right.data(), (int) in.size()), -120.0);
        }
        else
        {
            // Then right at 2 tL, left at 3 tL, each fb x 0.98 down.
            const double second = echoDb (out.right, 2 * tL);
            const double third = echoDb (out.left, 3 * tL);
            // 0.5 * 0.98 = 0.49, about 6.2 dB down per crossing.
            EXPECT_NEAR (second - first, juce::Decibels::gainToDecibels (0.49), 0.3);
            EXPECT_NEAR (third - second, juce::Decibels::gainToDecibels (0.49), 0.3);
            EXPECT_LT (echoDb (out.left, 2 * tL), second - 30.0); // the left is quiet while the right echoes
            EXPECT_LT (echoDb (out.right, 3 * tL), third - 30.0);
        }
    }
}

TEST (ReploDelayEngine, MonoUsesTheLeftTapOnBothOutputsAndLeavesTheRightLineSilent)
{
    DelayEngine engine;
    engine.settings = plainEchoes (mod_replo::mono);
    engine.settings.feedback = 0.4f;
    engine.prepare (fs, 2);
    // Two unrelated noises: with the same input on both sides, equal outputs would prove nothing.
    const auto a = vyr_test::whiteNoise (samples (0.4), 0.5f, 1);
    const auto b = vyr_test::whiteNoise (samples (0.4), 0.5f, 2);
    const auto out = render (engine, a, b);
    EXPECT_EQ (out.left, out.right);
    // Starts after the 100 ms delay and makes sure the outputs are not equal merely because both
    // are silent.
    EXPECT_GT (vyr_test::rms (out.left.data() + samples (0.15), samples (0.2)), 0.05);
    // The line must hold exact zeros, so nothing at all was written to it. ASSERT stops at the
    // first bad sample instead of reporting thousands.
    for (float v : engine.lines[1].buffer)
        ASSERT_EQ (v, 0.0f);
}

// Noise gives one sharp correlation peak, and the silence after it leaves room for the whole echo.
// Different times on the two sides show which one a mode uses.
TEST (ReploDelayEngine, EchoTimesByCrossCorrelationInEveryMode)
{
    const auto noise = vyr_test::whiteNoise (samples (0.3), 0.5f, 4);
    std::vector<float> input = noise;
    input.resize ((size_t) samples (1.0), 0.0f);
    for (int mode : { 0, 1, 2, 3 })
    {
        DelayEngine engine;
        engine.settings = plainEchoes (mode);
        engine.settings.msL = 250.0f;
        engine.settings.msR = 180.0f;
        engine.settings.link = false;
        engine.prepare (fs, 2);
        const auto out = render (engine, input, input);
        const int expectedLeft = samples (0.25);
        // The left output follows the left time in all four modes.
        EXPECT_EQ (vyr_test::bestLag (input, out.left, samples (0.5)), expectedLeft) << mode;
        if (mode == mod_replo::stereo)
        {
            EXPECT_EQ (vyr_test::bestLag (input, out.right, samples (0.5)), samples (0.18));
        }
        if (mode == mod_replo::wide)
        {
            // The right time of 180 ms plus the 17 ms that WIDE adds.
            EXPECT_EQ (vyr_test::bestLag (input, out.right, samples (0.5)), samples (0.197));
        }
    }
}

TEST (ReploDelayEngine, FeedbackSetsTheDecayPerRepeat)
{
    for (float feedback : { 0.25f, 0.6f, 0.9f })
    {
        DelayEngine engine;
        engine.settings = plainEchoes (mod_replo::stereo);
        engine.settings.feedback = feedback;
        engine.prepare (fs, 2);
        const auto in = burst (samples (0.8), 0.2f);
        const auto out = render (engine, in, in);
        const int t = samples (0.1);
        for (int k = 1; k <= 5; ++k)
            EXPECT_NEAR (echoDb (out.left, (k + 1) * t) - echoDb (out.left, k * t), juce::Decibels::gainToDecibels (feedback * 0.98), 0.3)
                << feedback << " repeat " << k;
    }
}

TEST (ReploDelayEngine, TheLoopsLowAndHighCutShapeTheRepeats)
{
    // Uses a fresh engine for each measurement. The 50 ms tone returns from 100 to 150 ms, and
    // measuring from 110 to 140 ms leaves out its edges, where the filters are still settling.
    const auto echoLevel = [] (double hz, float lowCut, float highCut) {
        DelayEngine engine;
        engine.settings = plainEchoes (mod_replo::stereo);
        engine.settings.lowCut = lowCut;
        engine.settings.highCut = highCut;
        engine.prepare (fs, 2);
        auto tone = vyr_test::sine (hz, fs, samples (0.05), 0.3f);
        tone.resize ((size_t) samples (0.2), 0.0f);
        const auto out = render (engine, tone, tone);
        return vyr_test::rmsDb (out.left.data() + samples (0.11), samples (0.03));
    };
    // Both sides use the same tone, so the 20 dB difference can only come from moving the cut.
    EXPECT_LT (echoLevel (100.0, 1000.0f, 20000.0f), echoLevel (100.0, 20.0f, 20000.0f) - 20.0);
    EXPECT_LT (echoLevel (10000.0, 20.0f, 1500.0f), echoLevel (10000.0, 20.0f, 20000.0f) - 20.0);
    // With both cuts wide open a tone in the middle must come back at almost its own level.
    EXPECT_NEAR (echoLevel (1000.0, 20.0f, 20000.0f), vyr_test::rmsDb (vyr_test::sine (1000.0, fs, 4800, 0.3f).data(), 4800), 0.5);
}

TEST (ReploDelayEngine, TapeWobblesTheEchoTimeByItsDepth)
{
    // A click every 50 ms for 2 s: each echo's arrival shows the delay at that moment.
    std::vector<float> in ((size_t) samples (2.5), 0.0f);
    // The gap of 2400 samples is longer than the 1440-sample delay plus its wobble, so each echo
    // lands before the next click and belongs to one click only.
    const int spacing = samples (0.05);
    for (int i = 0; i < samples (2.0); i += spacing)
        in[(size_t) i] = 0.2f;
    for (float tape : { 0.0f, 1.0f })
    {
        DelayEngine engine;
        engine.settings = plainEchoes (mod_replo::stereo);
        engine.settings.msL = engine.settings.msR = 30.0f;
        engine.settings.tape = tape;
        engine.prepare (fs, 2);
        const auto out = render (engine, in, in);
        int lo = 1 << 30, hi = -1;
        for (int i = 0; i < samples (2.0); i += spacing)
        {
            // Searches one gap between clicks, less 100 samples at either end, and subtracts the
            // click's position to get the delay.
            const int lag = peakIndex (out.left, i + 100, i + spacing - 100) - i;
            lo = std::min (lo, lag);
            hi = std::max (hi, lag);
        }
        if (tape == 0.0f)
        {
            // Without tape the delay must not move by even one sample.
            EXPECT_EQ (lo, samples (0.03));
            EXPECT_EQ (hi, samples (0.03));
        }
        else
        {
            // wow 0.0012 fs and flutter 0.00012 fs: up to 63 samples either way.
            EXPECT_GT (hi - lo, 80);
            // The full swing is about 127 samples, and the limit leaves a few for rounding to
            // whole peaks. The lower limit is looser because clicks 50 ms apart can miss the
            // extremes of the wobble.
            EXPECT_LT (hi - lo, 2 * 64 + 4);
        }
    }
}

// Demands exact equality, so the echoes must add a true zero and not just something very quiet.
// The other settings keep their defaults.
TEST (ReploDelayEngine, WetZeroIsExactlyTheDrySignal)
{
    DelayEngine engine;
    engine.settings.wet = 0.0f;
    engine.settings.dry = 0.7f;
    engine.prepare (fs, 2);
    const auto a = vyr_test::whiteNoise (samples (0.5), 0.5f, 1);
    const auto b = vyr_test::whiteNoise (samples (0.5), 0.5f, 2);
    const auto out = render (engine, a, b);
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (out.left[i], 0.7f * a[i]) << i;
        ASSERT_EQ (out.right[i], 0.7f * b[i]) << i;
    }
}

TEST (ReploDelayEngine, DuckingFollowsTheVoiceEnvelopeAboveTheThreshold)
{
    // A steady level: the detector's envelope settles exactly on it.
    struct Case
    {
        // At -36 dB the reduction is half its full depth, while -30 and -20 dB both reach the full
        // 11 dB and -50 dB gives none.
        double levelDb, duckDb;
    };
    for (const auto c : { Case { -30.0, -11.0 }, Case { -20.0, -11.0 }, Case { -36.0, -5.5 }, Case { -50.0, 0.0 } })
    {
        DelayEngine engine;
        engine.prepare (fs, 2);
        // A constant value has no ripple, so after a second the envelope can be compared to within
        // 0.05 dB.
        const std::vector<float> level ((size_t) samples (1.0), (float) juce::Decibels::decibelsToGain (c.levelDb));
        render (engine, level, level);
        EXPECT_NEAR (engine.duckGainDb.load(), c.duckDb, 0.05) << c.levelDb;
        EXPECT_NEAR (engine.detectorDb.load(), c.levelDb, 0.05) << c.levelDb;
    }

    // Duck off: no reduction at any level.
    DelayEngine engine;
    // Loud enough to be ducked fully if the switch were ignored.
    engine.settings.duck = false;
    engine.prepare (fs, 2);
    const std::vector<float> loud ((size_t) samples (0.5), 0.5f);
    render (engine, loud, loud);
    EXPECT_EQ (engine.duckGainDb.load(), 0.0f);
}

// The noise block first gives the readouts values to lose. The empty block then passes null
// pointers, so the engine may not touch a sample, yet it still has to update its level readout.
TEST (ReploDelayEngine, AnEmptyBlockPublishesTheFloorAndKeepsTheHolds)
{
    DelayEngine engine;
    engine.prepare (fs, 2);
    auto x = vyr_test::whiteNoise (512, 0.6f, 3);
    render (engine, x, x);
    const float held = engine.inputPeakHold.load();
    EXPECT_GT (held, 0.5f);
    EXPECT_GT (engine.detectorDb.load(), -40.0f);
    float* none[] = { nullptr, nullptr };
    engine.process (none, 2, 0);
    EXPECT_EQ (engine.detectorDb.load(), -100.0f);
    // Exact equality: a block with no samples must not let the hold decay.
    EXPECT_EQ (engine.inputPeakHold.load(), held);
}

// Only the left time changes, to 48000 samples. After one block of 512 it may have moved by 0.25 *
// 512 = 128 samples, to 4928, while the right stays put because link is off.
TEST (ReploDelayEngine, ATimeJumpGlidesAtMostAQuarterSamplePerSample)
{
    DelayEngine engine;
    engine.settings = plainEchoes (mod_replo::stereo);
    engine.settings.link = false;
    engine.prepare (fs, 2);
    EXPECT_FLOAT_EQ (engine.delaySamples[0], 4800.0f); // no glide after a reset
    engine.settings.msL = 1000.0f;
    std::vector<float> silence (512, 0.0f);
    render (engine, silence, silence);
    EXPECT_NEAR (engine.delaySamples[0], 4800.0f + 0.25f * 512, 0.01f);
    EXPECT_FLOAT_EQ (engine.delaySamples[1], 4800.0f);
}

TEST (ReploDelayEngine, ReverseGrainsLastTheEchoTimeWithin50MsAnd2s)
{
    // 4000 ms is cut to 2 s, or 96000 samples; 20 ms is raised to 50 ms, or 2400; 500 ms passes
    // unchanged as 24000.
    for (const auto& [ms, grain] : { std::pair { 4000.0f, 96000 }, std::pair { 20.0f, 2400 }, std::pair { 500.0f, 24000 } })
    {
        DelayEngine engine;
        engine.settings = plainEchoes (mod_replo::stereo);
        engine.settings.msL = engine.settings.msR = ms;
        engine.settings.reverse = true;
        engine.prepare (fs, 2);
        // Longer than the longest grain, so even the 2 s case runs past the end of a grain.
        const auto noise = vyr_test::whiteNoise (samples (2.5), 0.3f, 8);
        const auto out = render (engine, noise, noise);
        for (const auto& g : engine.reverse[0].grains)
            EXPECT_EQ (g.length, grain) << ms;
        for (float v : out.left)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (ReploDelayEngine, FreezeHoldsTheRepeatsAndTakesNoNewInput)
{
    DelayEngine engine;
    engine.settings = plainEchoes (mod_replo::stereo);
    engine.settings.msL = engine.settings.msR = 200.0f;
    engine.settings.feedback = 0.3f;
    engine.prepare (fs, 2);
    auto noise = vyr_test::whiteNoise (samples (3.0), 0.3f, 5);
    for (int i = samples (0.15); i < (int) noise.size(); ++i) // a short phrase, then freeze; what comes later is not heard
        noise[(size_t) i] = i > samples (0.5) ? 0.3f * std::sin (0.01f * (float) i) : 0.0f;
    // The flag changes only at block starts, so freeze begins at sample 12288, the first multiple
    // of 512 after 0.25 s. By then the phrase is over, and the sine at 0.5 s has not yet started.
    const auto out = render (engine, noise, noise, 512, [&] (int start) { engine.settings.freeze = start >= samples (0.25); });
    // Both windows last two 200 ms passes and lie 2 s apart, so they hear the same material ten
    // passes later. At 0.9995 per pass that loses about 0.04 dB, while the normal feedback of 0.3
    // would lose more than 100 dB. A sine let into the loop would change the level too.
    const double early = vyr_test::rmsDb (out.left.data() + samples (0.6), samples (0.4));
    const double late = vyr_test::rmsDb (out.left.data() + samples (2.6), samples (0.4));
    EXPECT_NEAR (late, early, 0.3); // 10 passes at 0.9995
    // Two silent windows would also match, so the held sound must be clearly there.
    EXPECT_GT (early, -30.0);
}

TEST (ReploDelayEngine, HostileInputKeepsTheOutputFiniteAndTheEchoesReturn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The last value is finite, so it gets past a plain check for NaN and infinity, but doubling
    // it overflows a float.
    for (float bad : { nan, inf, 3.0e38f })
    {
        DelayEngine engine;
        engine.settings.feedback = 0.9f;
        engine.prepare (fs, 2);
        auto x = vyr_test::whiteNoise (samples (0.3), 0.5f, 6);
        for (size_t i = 50; i < x.size(); i += 301)
            x[i] = bad;
        const auto out = render (engine, x, x);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << bad << " at " << i;
        std::vector<float> silence ((size_t) samples (1.0), 0.0f);
        // The same engine goes on with silence, so a bad value left in the delay memory or a
        // filter would surface here.
        const auto later = render (engine, silence, silence);
        for (size_t i = 0; i < later.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (later.left[i])) << bad;
        // A NaN in the readout would fail this comparison as well.
        EXPECT_GT (engine.duckGainDb.load(), -0.5f) << bad; // the detector recovered
    }
}
