/*
 * Feeds sines, noise and synthetic voices through the air enhancer's engine and checks what comes
 * out, along with the gains and readouts the engine reports. Audio is processed in place, so a
 * test that compares with the input keeps its own copy. An engine carries its filters, glides and
 * level tracking from one call to the next. The glide and bypass tests rely on that: they settle
 * the engine in a first run, then change a setting and run again.
 */
#include "tests/modules/nimbra/NimbraTestHelpers.h"

#include <gtest/gtest.h>

using mod_nimbra::NimbraEngine;
using mod_nimbra::NimbraParameters;
using namespace nimbra_test;

namespace
{
constexpr double fs = 48000.0;

// Returns the gain of a one-second sine at 0.1 amplitude, read on the left channel. With sideOnly
// the same reading gives the gain of the side path instead of the mid.
double sineGainDb (const NimbraParameters& p, double hz, bool sideOnly = false, double rate = fs)
{
    NimbraEngine engine;
    engine.prepare (rate, 2);
    const auto in = vyr_test::sine (hz, rate, (int) rate, 0.1f);
    auto s = sideOnly ? Stereo::sideOnly (in) : Stereo::same (in);
    run (engine, s, p);
    return gainDb (in, s.left, (int) rate / 2);
}
} // namespace

TEST (NimbraEngine, MeasuredResponseOfTheFullBoosts)
{
    struct Case { float presence, air; double hz, lowDb, highDb; };
    // At 50/50 the bell alone gives 6 x 0.5 = 3 dB at 4200 Hz. The air shelf already lifts a
    // little below its 9 kHz corner, hence the wider window up to 4.5 dB. At 16 kHz the shelf is
    // still short of its 12 dB, so the lower bound is 10.8.
    const Case cases[] = {
        { 100, 0, 4200, 5.85, 6.15 },     // the bell's full 6 dB
        { 100, 0, 200, -0.1, 0.1 },       // the low end untouched
        { 0, 100, 16000, 10.8, 12.05 },   // the shelf's top
        { 0, 100, 19000, 11.3, 12.05 },
        { 0, 100, 200, -0.1, 0.1 },
        { 0, 0, 4200, -0.01, 0.01 },      // flat at zero
        { 0, 0, 12000, -0.01, 0.01 },
        { 50, 50, 4200, 2.8, 4.5 },
    };
    for (const auto& c : cases)
    {
        const auto db = sineGainDb (fullBoosts (c.presence, c.air), c.hz);
        EXPECT_GE (db, c.lowDb) << c.presence << " " << c.air << " at " << c.hz;
        EXPECT_LE (db, c.highDb) << c.presence << " " << c.air << " at " << c.hz;
    }
}

TEST (NimbraEngine, FullBoostTargetsAndTheWiderSideShelf)
{
    NimbraEngine engine;
    auto s = Stereo::same (vyr_test::whiteNoise (4800, 0.1f));
    run (engine, s, fullBoosts (100, 100, true));
    EXPECT_NEAR (engine.getPresenceDb(), 6.0f, 1.0e-5f);
    EXPECT_NEAR (engine.getAirDb(), 12.0f, 1.0e-5f);
    // Uncapped, the side would get 1.5 x 12 + 2 = 20 dB, so this checks the cap as well as the
    // formula.
    EXPECT_NEAR (engine.getSideAirDb(), 16.0f, 1.0e-5f); // min (1.5 x 12 + 2, 16)

    // Coefficients built directly from frequency, Q and gain pin down the tuning. A shifted corner
    // or Q would leave the dB readouts above unchanged.
    const auto wide = mod_nimbra::highShelfCoefficients (fs, 7650.0f, 0.6f, 16.0f);
    EXPECT_FLOAT_EQ (engine.getSideAirTarget().g, wide.g);
    EXPECT_FLOAT_EQ (engine.getSideAirTarget().m0, wide.m0);
    const auto bell = mod_nimbra::bellCoefficients (fs, 4200.0f, 0.8f, 6.0f);
    EXPECT_FLOAT_EQ (engine.getPresenceTarget().k, bell.k);
    EXPECT_FLOAT_EQ (engine.getPresenceTarget().m1, bell.m1);
}

TEST (NimbraEngine, SideIsLiftedLikeTheMidUnlessStereoAirWidensIt)
{
    const auto mid = sineGainDb (fullBoosts (0, 100, false), 8000.0);
    const auto sideNarrow = sineGainDb (fullBoosts (0, 100, false), 8000.0, true);
    const auto sideWide = sineGainDb (fullBoosts (0, 100, true), 8000.0, true);
    const auto midWide = sineGainDb (fullBoosts (0, 100, true), 8000.0);

    EXPECT_NEAR (sideNarrow, mid, 0.02);
    EXPECT_NEAR (midWide, mid, 0.02);    // stereo air leaves the mid alone
    EXPECT_GT (sideWide, mid + 3.0);     // +16 dB from 7650 Hz against +12 dB from 9 kHz
}

TEST (NimbraEngine, MonoProcessingWritesChannelZeroOnlyAndIgnoresStereoAir)
{
    std::vector<std::vector<float>> outputs;
    for (bool stereo : { false, true })
    {
        NimbraEngine engine;
        engine.prepare (fs, 1);
        auto s = Stereo::same (vyr_test::whiteNoise (24000, 0.2f));
        // A constant marks the right channel: if mono processing wrote there, even a single
        // sample, the check below would fail.
        s.right.assign (s.right.size(), 0.25f);
        run (engine, s, fullBoosts (60, 80, stereo));
        for (auto v : s.right)
            ASSERT_EQ (v, 0.25f);
        outputs.push_back (s.left);
    }
    // Exact equality holds because stereo air acts on the side signal alone, and one channel has
    // no side.
    EXPECT_EQ (outputs[0], outputs[1]);
}

TEST (NimbraEngine, SilkPullsTheAirBackOnAHarshBurstAndReleases)
{
    // A vowel, then a loud 7 kHz burst on top, then the vowel alone again.
    const int n = (int) (fs * 4.0);
    auto in = breathyVowel (fs, 4.0, 0.3f);
    const auto burst = vyr_test::sine (7000.0, fs, n, 0.5f);
    const int burstStart = (int) (fs * 2.0), burstEnd = (int) (fs * 2.3);
    for (int i = burstStart; i < burstEnd; ++i)
        in[(size_t) i] += burst[(size_t) i];

    // leastDuring starts at 100, above any gain expected here, so the first reading in the burst
    // replaces it. after is overwritten on each block and ends as the last reading.
    struct Trace { float before = 0, leastDuring = 100, harshDuring = 0, after = 0; };
    auto trace = [&] (float silk)
    {
        NimbraEngine engine;
        auto p = fullBoosts (100, 100);
        p.silk = silk;
        Trace t;
        for (int start = 0; start < n; start += 256)
        {
            const int len = std::min (256, n - start);
            // The input is copied block by block because process overwrites its buffers, and the
            // same input serves all three silk settings.
            std::vector<float> l (in.begin() + start, in.begin() + start + len), r = l;
            float* ch[] = { l.data(), r.data() };
            engine.process (ch, 2, len, 2, 2, p);
            // The burst starts at sample 96000, which is 375 x 256, so a block boundary falls
            // exactly there and no reading mixes vowel and burst at the start.
            if (start + len <= burstStart)
                t.before = engine.getAirDb();
            else if (start < burstEnd)
            {
                t.leastDuring = std::min (t.leastDuring, engine.getAirDb());
                t.harshDuring = std::max (t.harshDuring, engine.getHarshness());
            }
            t.after = engine.getAirDb();
        }
        return t;
    };

    // With silk at 0 the burst must leave the air at its full 12 dB, which shows that the drops
    // below come from silk and nothing else.
    const auto noSilk = trace (0.0f);
    EXPECT_NEAR (noSilk.leastDuring, 12.0f, 1.0e-4f);

    const auto fullSilk = trace (100.0f);
    EXPECT_GT (fullSilk.before, 10.0f);
    EXPECT_GT (fullSilk.harshDuring, 0.95f);
    EXPECT_LT (fullSilk.leastDuring, 2.5f);     // 12 x (1 - 0.85) once fully harsh
    EXPECT_GT (fullSilk.after, 10.0f);          // released within 1.7 s

    auto halfSilk = trace (50.0f);
    // Silk scales the pull-back: 0.85 x 0.5 = 0.425, so about 12 x 0.575 = 6.9 dB remains. Full
    // silk leaves 12 x 0.15 = 1.8 dB.
    EXPECT_NEAR (halfSilk.leastDuring, 12.0f * (1.0f - 0.425f), 0.6f);
}

TEST (NimbraEngine, CleanGuardHoldsAirBackOverHissAndOpensOnACleanVoice)
{
    // Returns the air gain at the end of the run and the hiss limit. The limit follows the tracked
    // noise floor 9 dB above it, so a floor of -38 gives -29.
    auto airAfter = [] (const std::vector<float>& in, bool clean)
    {
        NimbraEngine engine;
        auto p = fullBoosts (50, 100);
        p.clean = clean ? 1.0f : 0.0f;
        auto s = Stereo::same (in);
        run (engine, s, p);
        return std::pair<float, float> (engine.getAirDb(), engine.readout.hissLimitDb.load());
    };

    // Steady hiss around -40 dBFS: the floor climbs to the level, the guard closes.
    const auto hiss = vyr_test::whiteNoise ((int) (fs * 10.0), 0.02f, 5);
    const auto [hissAir, hissLimit] = airAfter (hiss, true);
    EXPECT_LT (hissAir, 1.0f);
    EXPECT_GT (hissLimit, -40.0f);
    EXPECT_LE (hissLimit, -29.0f + 1.0e-4f);      // the floor never passes -38
    // The same hiss with the guard off gets the full 12 dB, so the low figure above is the guard's
    // doing.
    EXPECT_NEAR (airAfter (hiss, false).first, 12.0f, 1.0e-4f);

    // A clean voice in phrases with pauses: the floor stays low, the air goes through.
    auto voice = breathyVowel (fs, 5.0, 0.4f);
    // Cuts the voice into quarter-second slots of 12000 samples and mutes every fourth one: 0.75 s
    // of voice, then a 0.25 s pause.
    for (size_t i = 0; i < voice.size(); ++i)
        if ((i / (size_t) (fs * 0.25)) % 4 == 3)
            voice[i] = 0.0f;
    voice.resize (voice.size() - (size_t) (fs * 0.2));  // end inside a phrase
    const auto [voiceAir, voiceLimit] = airAfter (voice, true);
    EXPECT_GT (voiceAir, 11.5f);
    EXPECT_LT (voiceLimit, -40.0f);                // the pauses keep the floor down
}

TEST (NimbraEngine, SilenceAndASteadyToneSetTheFloorAsExpected)
{
    {
        NimbraEngine engine;
        Stereo s { std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f) };
        // Silence reads as -100 dB and the limit stands at -91, so the level is below the limit
        // and the guard closes. It holds back presence as well as air.
        run (engine, s, NimbraParameters {});     // clean on
        EXPECT_NEAR (engine.getAirDb(), 0.0f, 1.0e-6f);
        EXPECT_NEAR (engine.getPresenceDb(), 0.0f, 1.0e-6f);
        EXPECT_EQ (engine.readout.levelDb.load(), -100.0f);
        EXPECT_NEAR (engine.readout.hissLimitDb.load(), -91.0f, 0.01f);

        auto off = NimbraParameters {};
        off.clean = 0.0f;
        // The same engine runs on with the guard off, and the default boosts must return although
        // the input is still silent.
        run (engine, s, off);
        EXPECT_NEAR (engine.getAirDb(), 6.0f, 1.0e-5f);      // 12 dB x 50 %
        EXPECT_NEAR (engine.getPresenceDb(), 2.4f, 1.0e-5f); // 6 dB x 40 %
        EXPECT_EQ (engine.getHarshness(), 0.0f);
    }
    {
        NimbraEngine engine;
        // A tone that never pauses looks like noise to the floor tracker, which climbs to its -38
        // cap. The tone, about -23 dB RMS, still lies above the resulting -29 limit, so the guard
        // stays fully open.
        auto s = Stereo::same (vyr_test::sine (1000.0, fs, (int) (fs * 10.0), 0.1f));
        run (engine, s, NimbraParameters {});
        EXPECT_NEAR (engine.readout.hissLimitDb.load(), -29.0f, 0.05f);
        EXPECT_NEAR (engine.getGuard(), 1.0f, 1.0e-4f);
    }
}

TEST (NimbraEngine, OutputDoesNotDependOnTheHostBlockSize)
{
    auto in = breathyVowel (fs, 1.5, 0.4f);
    const auto noise = vyr_test::whiteNoise ((int) in.size(), 0.05f, 3);
    Stereo source { in, in };
    // The right channel differs from the left, so there is a side signal and the stereo air path
    // takes part.
    for (size_t i = 0; i < in.size(); ++i)
        source.right[i] = 0.7f * in[i] + noise[i];

    NimbraParameters p;
    p.presence = 70;
    p.air = 90;
    p.silk = 60;
    p.stereo = 1;

    // Renders the source with the given block sizes and repeats the last one until the end: { 5,
    // 16 } gives 5, 16, 16 and so on. The list must not be empty and its last size must be above
    // zero, or the loop would never advance.
    auto render = [&] (std::vector<int> sizes)
    {
        NimbraEngine engine;
        auto s = source;
        int start = 0;
        for (size_t b = 0; start < s.size(); ++b)
        {
            const int n = std::min (sizes[std::min (b, sizes.size() - 1)], s.size() - start);
            float* ch[] = { s.left.data() + start, s.right.data() + start };
            engine.process (ch, 2, n, 2, 2, p);
            start += n;
        }
        return s;
    };

    const auto reference = render ({ 512 });
    // The results must match bit for bit, so the engine's control updates have to follow the
    // sample position and not the start of a block. Sizes such as 17 and { 5, 16 } put the block
    // edges at shifting offsets.
    for (const auto& sizes : { std::vector<int> { 1 }, { 16 }, { 17 }, { 5, 16 }, { 100, 3, 511 } })
    {
        const auto out = render (sizes);
        ASSERT_EQ (out.left, reference.left) << sizes[0];
        ASSERT_EQ (out.right, reference.right) << sizes[0];
    }
}

TEST (NimbraEngine, TrimAndMixGlideAndMixZeroIsTheInputTimesTrim)
{
    // Flat boosts: the path is the identity, so a constant input shows the gain directly.
    NimbraEngine engine;
    auto p = fullBoosts (0, 0);
    Stereo s { std::vector<float> (9600, 0.25f), std::vector<float> (9600, 0.25f) };
    run (engine, s, p);
    p.trim = 6.0f;
    // Fresh buffers are needed because the first run overwrote the old ones. That run also settled
    // the engine, so only the trim changes from here.
    s = { std::vector<float> (9600, 0.25f), std::vector<float> (9600, 0.25f) };
    run (engine, s, p);
    float largestStep = 0.0f;
    for (size_t i = 1; i < s.left.size(); ++i)
        largestStep = std::max (largestStep, std::abs (s.left[i] - s.left[i - 1]));
    // The limit is 0.0005 per sample. An instant jump of 6 dB would move the output by about 0.249
    // at once.
    EXPECT_LT (largestStep, 0.25f * 0.002f);                         // no step, only a glide
    EXPECT_NEAR (s.left.back() / 0.25f, std::pow (10.0f, 0.3f), 1.0e-3f);

    // Mix 0 with full boosts: the dry input times the trim.
    auto dry = fullBoosts (100, 100, true);
    dry.mix = 0.0f;
    dry.trim = -6.0f;
    NimbraEngine second;
    const auto in = vyr_test::whiteNoise (24000, 0.3f, 9);
    auto t = Stereo::same (in);
    run (second, t, dry);
    // Skips the first 20000 samples so that the mix and trim glides have finished. The tolerance
    // grows with the sample, as the error of a gain does.
    for (size_t i = 20000; i < in.size(); ++i)
        ASSERT_NEAR (t.left[i], in[i] * std::pow (10.0f, -0.3f), 1.0e-4f * std::abs (in[i]) + 1.0e-7f) << i;

    // A mix step glides too: the boost's share of the output moves over milliseconds.
    auto wetRun = fullBoosts (0, 100);
    NimbraEngine third;
    const auto tone = vyr_test::sine (15000.0, fs, 48000, 0.1f);
    auto u = Stereo::same (tone);
    run (third, u, wetRun);
    wetRun.mix = 0.0f;
    // The phase continues from the end of the first tone, so the input itself has no jump that
    // would disturb the measurement.
    auto v = Stereo::same (vyr_test::sine (15000.0, fs, 4800, 0.1f, juce::MathConstants<double>::twoPi * 15000.0 * 48000 / fs));
    run (third, v, wetRun);
    // The dry tone has an RMS of 0.0707 and the full 12 dB shelf can bring it to about 0.28. A
    // reading above 0.2 therefore means most of the boost is still in the output.
    EXPECT_GT (vyr_test::rms (v.left.data(), 48), 0.2);               // still mostly wet after 1 ms
    EXPECT_LT (vyr_test::rms (v.left.data() + 4000, 800), 0.075);     // dry (0.0707) by 90 ms
}

TEST (NimbraEngine, BypassFadesToTheInputAtUnityAndReadsNoAir)
{
    NimbraEngine engine;
    auto p = fullBoosts (100, 100, true);
    // The trim is set so that the return to unity also proves that bypass takes the trim out.
    p.trim = 6.0f;
    const auto in = vyr_test::whiteNoise (48000, 0.2f, 4);
    auto s = Stereo { in, vyr_test::whiteNoise (48000, 0.2f, 8) };
    const auto inRight = s.right;
    run (engine, s, p);
    EXPECT_GT (engine.readout.airDb.load(), 11.0f);

    p.bypass = 1.0f;
    auto b = Stereo { in, inRight };
    run (engine, b, p);
    EXPECT_EQ (engine.readout.airDb.load(), 0.0f);

    // The residual is output minus input, that is, whatever the engine still adds. It must remain
    // large for the first 2 ms and have vanished after half a second.
    std::vector<float> residual (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        residual[i] = b.left[i] - in[i];
    EXPECT_GT (vyr_test::rms (residual.data(), 96), 0.5 * vyr_test::rms (in.data(), 96)); // a fade, not a cut
    EXPECT_LT (vyr_test::rmsDb (residual.data() + 24000, 24000), -100.0);
    for (size_t i = 24000; i < in.size(); ++i)
        ASSERT_NEAR (b.right[i], inRight[i], 1.0e-6f);
}

TEST (NimbraEngine, FiniteAtEveryRateAHostMayUse)
{
    // Full boosts everywhere, stereo air on: the stages would be tuned at or past Nyquist at
    // low rates without the 0.45 fs ceiling.
    for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        NimbraEngine engine;
        engine.prepare (rate, 2);
        const int n = (int) rate;
        auto noise = vyr_test::whiteNoise (n, 0.3f, 2);
        // A tone at 0.4 of the rate stays below Nyquist at every rate and still falls in the top
        // of the band. Set against noise on the left, it gives the side path a signal too.
        const auto tone = vyr_test::sine (rate * 0.4, rate, n, 0.3f);
        Stereo s { noise, tone };
        run (engine, s, fullBoosts (100, 100, true));

        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (std::isfinite (s.left[(size_t) i]) && std::isfinite (s.right[(size_t) i])) << rate << " at " << i;
            peak = std::max ({ peak, std::abs (s.left[(size_t) i]), std::abs (s.right[(size_t) i]) });
        }
        // Catches a filter that grows out of hand while its values are still finite.
        EXPECT_LT (peak, 6.0f) << rate;
        EXPECT_TRUE (std::isfinite (engine.readout.levelDb.load())) << rate;
    }

    // The ceiling is 0.45 of the rate: 19845 Hz at 44.1 kHz leaves 9000 alone, while 0.45 x 16000
    // = 7200 and 0.45 x 8000 = 3600 replace the requested values.
    EXPECT_EQ (mod_nimbra::stageFrequency (44100.0, 9000.0), 9000.0);
    EXPECT_EQ (mod_nimbra::stageFrequency (16000.0, 9000.0), 7200.0);
    EXPECT_EQ (mod_nimbra::stageFrequency (8000.0, 4200.0), 3600.0);
}

TEST (NimbraEngine, ClearsChannelsWithoutInputAndSkipsEmptyBlocks)
{
    NimbraEngine engine;
    std::vector<float> a (64, 0.5f), b (64, 0.5f), c (64, 0.5f);
    float* ch[] = { a.data(), b.data(), c.data() };
    // Channel 2 is only cleared and must be exactly zero. Channels 0 and 1 also pass through the
    // processing, so they are compared with a small tolerance.
    engine.process (ch, 3, 64, 1, 3, fullBoosts (0, 0));   // mono in: channels 1 and 2 cleared
    EXPECT_EQ (c, std::vector<float> (64, 0.0f));
    EXPECT_NEAR (a.back(), 0.5f, 1.0e-6f);                 // flat boosts: L and R come back as they were
    EXPECT_NEAR (b.back(), 0.0f, 1.0e-6f);

    // A block without samples or without channels must return before it touches the level readout.
    const auto levelBefore = engine.readout.levelDb.load();
    engine.process (ch, 3, 0, 2, 2, fullBoosts (0, 0));
    engine.process (ch, 0, 64, 2, 2, fullBoosts (0, 0));
    EXPECT_EQ (engine.readout.levelDb.load(), levelBefore);
}
