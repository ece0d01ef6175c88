// The leveler's rider measured on signals: how fast and how far it rides, what it does in breaths
// and silence, the music-aware target, the output glide, and that the host's block size does not
// change a single sample.

#include "tests/modules/levra/LevraTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace levra_test;
using mod_levra::RiderState;

namespace
{
void prepareMono (RiderState& rider) { rider.prepare (fs, 1); }

/** The time (s) at which the published gain first reaches level, or -1. */
double timeToReach (const Ride& r, float level)
{
    for (size_t i = 0; i < r.gainDb.size(); ++i)
        if (r.gainDb[i] >= level)
            return (double) ((int) (i + 1) * r.block) / fs;
    return -1.0;
}
} // namespace

TEST (LevraRider, ASteadyVoiceIsRiddenToTheTargetWithTheStylesTimeConstant)
{
    struct Case
    {
        float speed;
        int style;
        double tau;
    };
    // tau = style factor x (0.6 - 0.54 speed): SING 1.0, RAP 0.7, SPEECH 1.2.
    for (const auto& c : { Case { 0.5f, 0, 0.33 }, Case { 0.0f, 0, 0.6 }, Case { 1.0f, 1, 0.042 }, Case { 0.5f, 2, 0.396 } })
    {
        SCOPED_TRACE (testing::Message() << "speed " << c.speed << " style " << c.style);
        RiderState rider;
        rider.speed = c.speed;
        rider.style = c.style;
        prepareMono (rider);

        // Measured at -24 dB against the target -18: +6 dB, the top of the range.
        const auto vocal = tone (5.0, -24.0);
        const auto r = ride (rider, vocal, 32);

        EXPECT_NEAR (timeToReach (r, 0.632f * 6.0f), c.tau, 0.08 * c.tau);
        EXPECT_NEAR (r.gainDb.back(), 6.0f, 0.02f);
        EXPECT_NEAR (r.levelDb.back(), -24.0f, 0.1f);
        // The output sits at the target (+6 dB on the input).
        EXPECT_NEAR (rmsDb (r.out, 4.0, 5.0) - rmsDb (vocal, 4.0, 5.0), 6.0, 0.05);
    }
}

TEST (LevraRider, ABlockSizeOf16NeitherSkipsAudioNorSlowsTime)
{
    // Energy only in the second half of every 32 samples: steps that looked at the first 16 samples
    // of each 16-sample block only would hear nothing at all.
    std::vector<float> vocal ((size_t) samples (2.0));
    const auto t = tone (2.0, -24.0);
    for (size_t i = 0; i < vocal.size(); ++i)
        vocal[i] = (i % 32) >= 16 ? t[i] : 0.0f;

    RiderState whole, small;
    prepareMono (whole);
    prepareMono (small);
    const auto a = ride (whole, vocal, 4096);
    const auto b = ride (small, vocal, 16);
    EXPECT_GT (b.gainDb.back(), 5.0f);
    EXPECT_EQ (a.gainDb.back(), b.gainDb.back());
    EXPECT_NEAR (timeToReach (b, 0.632f * 6.0f), 0.33, 0.03);
}

TEST (LevraRider, TheOutputDoesNotDependOnTheBlockSize)
{
    // Voice at two levels, a breath, silence long enough for the drift, and music on the sidechain.
    const auto vocal = join ({ tone (1.0, -30.0), tone (1.0, -12.0), breath (0.3, -20.0), silence (2.2), tone (0.7, -22.0) });
    auto music = vyr_test::whiteNoise ((int) vocal.size(), 0.1f, 3);
    for (size_t i = 0; i < music.size(); ++i)
        music[i] *= i < music.size() / 2 ? 1.0f : 3.0f;

    const auto run = [&] (const std::vector<int>& blockSizes)
    {
        RiderState rider;
        rider.sidechainOn = true;
        rider.music = 0.6f;
        rider.outputDb = -3.0f;
        prepareMono (rider);
        std::vector<float> out = vocal;
        size_t start = 0;
        for (size_t b = 0; start < out.size(); ++b)
        {
            const int n = (int) std::min ((size_t) blockSizes[b % blockSizes.size()], out.size() - start);
            float* channels[] = { out.data() + start };
            const float* sc[] = { music.data() + start };
            rider.process (channels, 1, n, sc, 1);
            start += (size_t) n;
        }
        out.push_back (rider.riderGainDb.load());
        out.push_back (rider.effectiveTargetDb.load());
        out.push_back (rider.vocalLevelDb.load());
        return out;
    };

    const auto reference = run ({ 512 });
    std::mt19937 random (5);
    std::vector<int> uneven;
    for (int i = 0; i < 500; ++i)
        uneven.push_back (1 + (int) (random() % 700));

    for (const auto& sizes : { std::vector<int> { 1 }, { 16 }, { 20 }, { 4096 }, uneven })
    {
        SCOPED_TRACE (sizes.size() > 1 ? -1 : sizes[0]);
        const auto out = run (sizes);
        ASSERT_EQ (out.size(), reference.size());
        size_t firstDifference = out.size();
        for (size_t i = 0; i < out.size() && firstDifference == out.size(); ++i)
            if (out[i] != reference[i])
                firstDifference = i;
        EXPECT_EQ (firstDifference, out.size()) << "first difference at sample " << firstDifference;
    }
}

TEST (LevraRider, ARangeOf1dBHoldsInEveryBranch)
{
    RiderState rider;
    rider.rangeDb = 1.0f;
    prepareMono (rider);

    // Loud (cut), quiet (boost), a breath, and silence long enough for the drift.
    const auto vocal = join ({ tone (3.0, -6.0), tone (3.0, -31.0), breath (0.4, -30.0), silence (3.0), tone (1.0, -32.0) });
    const auto r = ride (rider, vocal, 32);

    float lowest = 0.0f, highest = 0.0f;
    for (auto g : r.gainDb)
    {
        lowest = std::min (lowest, g);
        highest = std::max (highest, g);
    }
    EXPECT_NEAR (lowest, -1.0f, 0.01f);
    EXPECT_NEAR (highest, 1.0f, 0.01f);
    EXPECT_GE (lowest, -1.0f);
    EXPECT_LE (highest, 1.0f);

    // The applied gain too, sample by sample.
    for (size_t i = 0; i < vocal.size(); ++i)
    {
        if (std::abs (vocal[i]) > 1.0e-3f)
        {
            ASSERT_LE (std::abs (20.0 * std::log10 (std::abs (r.out[i] / vocal[i]))), 1.0001) << "sample " << i;
        }
    }
}

TEST (LevraRider, SilenceHoldsTheGainForOneAndAHalfSecondsThenDriftsAt2dBPerSecond)
{
    RiderState rider;
    prepareMono (rider);

    // A phrase measured at -23 dB is lifted to +5 dB, then two seconds of silence.
    const auto r = ride (rider, join ({ tone (4.0, -23.0), silence (2.5) }), 480);
    ASSERT_NEAR (r.gainAt (3.99), 5.0f, 0.05f);

    // The phrase's tail moves the gain a little while it decays; from then on the gain is held.
    const float held = r.gainAt (4.2);
    EXPECT_NEAR (held, 5.0f, 0.35f);
    EXPECT_FLOAT_EQ (r.gainAt (5.5), held);

    // Voice last present within the first 0.1 s of silence: the drift starts 1.5 s after that.
    EXPECT_LT (r.gainAt (5.7), held);
    EXPECT_NEAR (r.gainAt (6.0) - r.gainAt (6.4), 0.8f, 0.02f);
    EXPECT_NEAR (r.gainAt (6.0), held - 0.8f, 0.25f);
}

TEST (LevraRider, TheDriftStopsAt0dBAndACutDriftsUpToIt)
{
    for (const float level : { -23.0f, -13.0f })
    {
        RiderState rider;
        prepareMono (rider);
        const auto r = ride (rider, join ({ tone (4.0, level), silence (6.0) }), 480);
        EXPECT_NEAR (std::abs (r.gainAt (3.99)), 5.0f, 0.05f) << level;
        EXPECT_EQ (r.gainDb.back(), 0.0f) << level;
    }
}

TEST (LevraRider, TheBreathGuardReleasesABoostAndHoldsACut)
{
    struct Case
    {
        float phraseDb;  // gives the gain before the breath
        bool guard;
        float startGain, gainAfter100ms, tolerance;
    };
    const Case cases[] = {
        { -22.0f, true, 4.0f, 0.0f, 0.6f },  // a boost is let go within about 0.1 s
        { -15.0f, true, -3.0f, -3.0f, 0.05f }, // a cut is held
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.phraseDb);
        RiderState rider;
        rider.breathGuard = c.guard;
        prepareMono (rider);
        const auto r = ride (rider, join ({ tone (4.0, c.phraseDb), breath (0.3, c.phraseDb) }), 480);
        ASSERT_NEAR (r.gainAt (3.99), c.startGain, 0.05f);
        EXPECT_NEAR (r.gainAt (4.1), c.gainAfter100ms, c.tolerance);
        EXPECT_NEAR (r.gainAt (4.29), c.gainAfter100ms, 0.05f);
    }

    // Without the guard the breath is ridden like the voice: the boost stays.
    RiderState rider;
    rider.breathGuard = false;
    prepareMono (rider);
    const auto r = ride (rider, join ({ tone (4.0, -22.0), breath (0.3, -22.0) }), 480);
    EXPECT_NEAR (r.gainAt (4.29), 4.0f, 0.3f);
}

TEST (LevraRider, TheTargetFollowsTheMusicAroundItsRecentAverage)
{
    const auto runWithStep = [] (double stepDb, bool sidechainOn, bool withSidechain)
    {
        RiderState rider;
        rider.sidechainOn = sidechainOn;
        rider.music = 0.6f;
        prepareMono (rider);
        // The music steady at -20 dB long enough for its 8 s average to settle, then the step.
        auto music = join ({ tone (60.0, -20.0, 150.0), tone (3.0, -20.0 + stepDb, 150.0) });
        const auto vocal = tone (63.0, -24.0);
        return ride (rider, vocal, 480, withSidechain ? &music : nullptr);
    };

    const auto highestTargetAfter = [] (const Ride& r, double from)
    {
        float highest = -100.0f;
        for (size_t i = (size_t) (samples (from) / r.block); i < r.targetDb.size(); ++i)
            highest = std::max (highest, r.targetDb[i]);
        return highest;
    };

    const auto settled = runWithStep (0.0, true, true);
    EXPECT_NEAR (settled.targetAt (59.9), -18.0f, 0.1f);

    // 20 dB up: clamped to 9 dB x 0.6.
    const auto loud = runWithStep (20.0, true, true);
    EXPECT_NEAR (highestTargetAfter (loud, 60.0), -18.0f + 5.4f, 0.01f);

    // 5 dB up: about 3 dB, the average having moved a little towards the new level meanwhile.
    const auto up5 = runWithStep (5.0, true, true);
    EXPECT_GT (highestTargetAfter (up5, 60.0), -18.0f + 2.4f);
    EXPECT_LT (highestTargetAfter (up5, 60.0), -18.0f + 0.6f * 5.0f);

    // Switched off, or no sidechain: the plain target.
    EXPECT_EQ (highestTargetAfter (runWithStep (20.0, false, true), 0.0), -18.0f);
    EXPECT_EQ (highestTargetAfter (runWithStep (20.0, true, false), 0.0), -18.0f);
}

TEST (LevraRider, AQuietSidechainLeavesTheTargetAlone)
{
    RiderState rider;
    rider.sidechainOn = true;
    rider.music = 1.0f;
    prepareMono (rider);
    auto music = tone (4.0, -65.0, 150.0);
    const auto r = ride (rider, tone (4.0, -24.0), 480, &music);
    for (auto t : r.targetDb)
        ASSERT_EQ (t, -18.0f);
}

TEST (LevraRider, TheOutputGainGlidesWith30ms)
{
    // prepare starts the output gain where the settings put it.
    RiderState rider;
    rider.outputDb = -12.0f;
    prepareMono (rider);
    std::vector<float> dc ((size_t) samples (0.1), 0.001f);
    auto r = ride (rider, dc, 64);
    EXPECT_NEAR (r.out.back() / 0.001f, 0.2512f, 0.001f);

    // From 0 dB: a faint DC is silence to the detector (its high-passed onset lies far below the
    // voice floor), so only the output gain moves.
    RiderState fresh;
    prepareMono (fresh);
    fresh.outputDb = -12.0f;
    r = ride (fresh, std::vector<float> ((size_t) samples (0.3), 0.001f), 64);
    const auto gainAt = [&] (double t) { return r.out[(size_t) samples (t)] / 0.001f; };
    EXPECT_NEAR (gainAt (0.03), 1.0f - 0.632f * (1.0f - 0.2512f), 0.005f);
    EXPECT_NEAR (gainAt (0.29), 0.2512f, 0.001f);
    EXPECT_EQ (fresh.riderGainDb.load(), 0.0f);
}

TEST (LevraRider, StereoIsMeasuredAsTheMidAndMonoTouchesOnlyItsChannel)
{
    const auto t = tone (2.0, -24.0);
    auto inverted = t;
    for (auto& v : inverted)
        v = -v;

    // Left and right in opposite phase cancel in the detector: no voice, no riding.
    {
        RiderState rider;
        rider.prepare (fs, 2);
        auto l = t, r = inverted;
        float* channels[] = { l.data(), r.data() };
        rider.process (channels, 2, (int) l.size(), nullptr, 0);
        EXPECT_EQ (rider.riderGainDb.load(), 0.0f);
    }

    // One channel processed: the second is left as it was.
    RiderState rider;
    rider.prepare (fs, 2);
    auto l = t, r = inverted;
    float* channels[] = { l.data(), r.data() };
    rider.process (channels, 1, (int) l.size(), nullptr, 0);
    EXPECT_GT (rider.riderGainDb.load(), 5.0f);
    EXPECT_EQ (r, inverted);
    EXPECT_NE (l, t);
}

TEST (LevraRider, PeaksArePublishedPerBlockAndHoldsUntilCollected)
{
    RiderState rider;
    prepareMono (rider);
    std::vector<float> a (256, 0.0f), b (256, 0.0f);
    a[10] = 0.8f;
    b[20] = -0.3f;
    float* ca[] = { a.data() };
    float* cb[] = { b.data() };
    rider.process (ca, 1, 256, nullptr, 0);
    rider.process (cb, 1, 256, nullptr, 0);

    EXPECT_FLOAT_EQ (rider.inputPeak.load(), 0.3f);
    EXPECT_FLOAT_EQ (rider.inputPeakHold.exchange (0.0f), 0.8f);
    EXPECT_FLOAT_EQ (rider.outputPeakHold.exchange (0.0f), std::abs (a[10]));
    rider.process (cb, 1, 0, nullptr, 0); // an empty block publishes nothing
    EXPECT_EQ (rider.inputPeakHold.load(), 0.0f);
    EXPECT_FLOAT_EQ (rider.inputPeak.load(), 0.3f);
}

TEST (LevraRider, ANonFiniteSampleDoesNotStopTheRiding)
{
    RiderState rider;
    prepareMono (rider);
    auto vocal = tone (4.0, -24.0);
    vocal[1000] = std::numeric_limits<float>::quiet_NaN();
    vocal[1001] = std::numeric_limits<float>::infinity();
    const auto r = ride (rider, vocal, 512);
    EXPECT_NEAR (r.gainDb.back(), 6.0f, 0.05f);
    EXPECT_NEAR (r.levelDb.back(), -24.0f, 0.1f);
}

TEST (LevraRider, PhrasesAtMinus30AndMinus12ComeOutLevelled)
{
    // A sung vowel whose phrases alternate between -30 and -12 dB, with short gaps, and one sudden
    // loud word inside a quiet phrase.
    const double phrase = 2.5, gap = 0.25;
    const auto voice = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 57.0, 0.0, 1.0 }, { 60.0, 10.0, 1.0 }, { 62.0, -10.0, 1.0 } }, fs, 20.0), fs, 0.5f);
    const auto voiceDb = rmsDb (voice, 0.0, 3.0);

    std::vector<float> vocal;
    std::vector<double> levels;
    for (int p = 0; p < 8; ++p)
    {
        const double db = p % 2 == 0 ? -30.0 : -12.0;
        levels.push_back (db);
        for (int i = 0; i < samples (phrase); ++i)
            vocal.push_back (voice[(size_t) (i % (int) voice.size())] * (float) std::pow (10.0, (db - voiceDb) / 20.0));
        const auto quiet = silence (gap);
        vocal.insert (vocal.end(), quiet.begin(), quiet.end());
    }
    // The loud word: 150 ms at +18 dB in the middle of the seventh (quiet) phrase.
    const double wordAt = 6 * (phrase + gap) + 1.2;
    for (int i = samples (wordAt); i < samples (wordAt + 0.15); ++i)
        vocal[(size_t) i] *= 8.0f;

    for (const float range : { 9.0f, 12.0f })
    {
        SCOPED_TRACE (range);
        RiderState rider;
        rider.rangeDb = range;
        prepareMono (rider);
        const auto r = ride (rider, vocal, 512);

        // Phrase levels over each phrase's second half, leaving out the first two phrases (warm-up)
        // and the one with the loud word.
        double inLow = 1.0e9, inHigh = -1.0e9, outLow = 1.0e9, outHigh = -1.0e9;
        for (int p = 2; p < 8; ++p)
        {
            if (p == 6)
                continue;
            const double from = p * (phrase + gap) + phrase * 0.5, to = p * (phrase + gap) + phrase;
            const double in = rmsDb (vocal, from, to), out = rmsDb (r.out, from, to);
            inLow = std::min (inLow, in);
            inHigh = std::max (inHigh, in);
            outLow = std::min (outLow, out);
            outHigh = std::max (outHigh, out);
        }
        EXPECT_NEAR (inHigh - inLow, 18.0, 0.5);
        EXPECT_LE (outHigh - outLow, (inHigh - inLow) / 3.0 + 0.1);

        // Within the range at every sample, the loud word included.
        for (auto g : r.gainDb)
            ASSERT_LE (std::abs (g), range + 1.0e-4f);
        const double wordGain = rmsDb (r.out, wordAt, wordAt + 0.15) - rmsDb (vocal, wordAt, wordAt + 0.15);
        EXPECT_GE (wordGain, -range - 0.01);
        EXPECT_LE (wordGain, range + 0.01);
    }
}
