/*
 * Synthetic takes are fed sample by sample into a KeyAnalyzer, and the key, lock, tempo and tuning
 * are read back from its snapshot and getters. Keys 0 to 11 are the major keys from C upwards, 12
 * to 23 the minor ones, and -1 means none. Each analyzer is prepared with its sample rate before
 * it receives audio. Most takes go through Listen, while tests that need the exact moment of a
 * change run their own loop. A few reach inside the analyzer to check folding and ranking without
 * audio.
 */
#include "modules/toniq/KeyAnalyzer.h"
#include "modules/toniq/KeyNaming.h"
#include "tests/modules/toniq/ToniqSignals.h"

#include <gtest/gtest.h>

using namespace toniq_test;

namespace
{
constexpr double rate = 48000.0;

// Feeds a signal and returns the snapshot after it; also tracks what the snapshot ever showed.
struct Listen
{
    // Both fields only ever grow over a run, so a lock or a peak that is gone by the end of the
    // take is still remembered.
    bool everLockedBefore5s = false;
    float largestConfidence = 0.0f;

    mod_toniq::KeySnapshot run (mod_toniq::KeyAnalyzer& a, const std::vector<float>& signal)
    {
        for (size_t i = 0; i < signal.size(); ++i)
        {
            a.processSample (signal[i]);
            // The snapshot is polled at samples 0, 4096, 8192 and so on, about every 85 ms at 48
            // kHz.
            if (i % 4096 == 0)
            {
                const auto s = a.readSnapshot();
                // The limit applies to the seconds analysed, not the seconds fed, and silence does
                // not count towards them.
                everLockedBefore5s |= s.locked && s.analysedSeconds < 5.0f;
                largestConfidence = std::max (largestConfidence, s.confidence);
            }
        }
        return a.readSnapshot();
    }
};
} // namespace

TEST (ToniqKeyAnalyzer, DerivedRatesFollowTheInputRate)
{
    struct Case
    {
        double rate;
        int decimation;
        double analysisRate;
        int envelopeHop;
    };
    // The rows agree with a decimation of rate / 12000, rounded: 44100 gives 3.675 and so 4, 88200
    // gives 7.35 and so 7. The hop is about a hundredth of the analysis rate, 11025 giving 110,
    // which makes roughly 100 envelope frames per second.
    for (const auto& c : { Case { 44100.0, 4, 11025.0, 110 }, Case { 48000.0, 4, 12000.0, 120 }, Case { 88200.0, 7, 12600.0, 126 },
                           Case { 96000.0, 8, 12000.0, 120 } })
    {
        mod_toniq::KeyAnalyzer a;
        a.prepare (c.rate);
        EXPECT_EQ (a.getDecimation(), c.decimation) << c.rate;
        EXPECT_DOUBLE_EQ (a.getAnalysisRate(), c.analysisRate) << c.rate;
        EXPECT_EQ (a.getEnvelopeHop(), c.envelopeHop) << c.rate;
    }
}

TEST (ToniqKeyAnalyzer, FindsAndLocksTheKeyOfChordTakes)
{
    struct Case
    {
        const char* what;
        std::vector<Chord> chords;
        int key;
    };
    // A chord is a root pitch class and a minor flag, so { 9, true } is A minor. The expected key
    // adds 12 for minor: 9 + 12 = 21.
    const Case cases[] = {
        { "C F G C", { { 0, false }, { 5, false }, { 7, false }, { 0, false } }, 0 },
        { "Am Dm E Am", { { 9, true }, { 2, true }, { 4, false }, { 9, true } }, 21 },
        { "D G A D", { { 2, false }, { 7, false }, { 9, false }, { 2, false } }, 2 },
    };
    for (const auto& c : cases)
    {
        mod_toniq::KeyAnalyzer a;
        a.prepare (rate);
        Listen listen;
        const auto s = listen.run (a, chordTake (c.chords, 10.0, rate));
        EXPECT_EQ (s.key, c.key) << c.what << ": found " << mod_toniq::keyName (s.key);
        EXPECT_TRUE (s.locked) << c.what;
        EXPECT_FALSE (listen.everLockedBefore5s) << c.what;
        EXPECT_LE (listen.largestConfidence, 0.99f) << c.what;
        EXPECT_GT (s.confidence, 0.3f) << c.what;
        EXPECT_GE (s.sectionCount, 1) << c.what;
        EXPECT_EQ (s.sections[0].key, s.key) << c.what;
        EXPECT_NEAR (s.analysedSeconds, 10.0f, 0.5f) << c.what;
    }
}

TEST (ToniqKeyAnalyzer, TheEarlyChordKeyWaitsForTwoAndAHalfSeconds)
{
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    // Four seconds are too short for a lock, which needs five, but long enough for the chord key.
    const auto take = chordTake ({ { 0, false }, { 5, false }, { 7, false }, { 0, false } }, 4.0, rate);
    for (size_t i = 0; i < take.size(); ++i)
    {
        a.processSample (take[i]);
        // Stopping at 2.4 leaves a margin of 0.1 s before the key may appear. The assertion ends
        // the test at the first failure; otherwise one early key could be reported for thousands
        // of samples.
        if (a.readSnapshot().analysedSeconds < 2.4f)
        {
            ASSERT_EQ (a.getChordKey(), -1) << "at sample " << i;
        }
    }
    EXPECT_EQ (a.getChordKey(), 0);
}

TEST (ToniqKeyAnalyzer, ASungMelodyGivesItsKeyWhenListeningToTheVoice)
{
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    // Source 2 listens to the voice, whereas 0 is AUTO.
    a.source = 2;
    // G major: the scale, then the tonic triad leaning on G.
    const auto s = Listen().run (a, sungMelody ({ 67, 69, 71, 72, 74, 76, 78, 79, 74, 71, 67, 67, 71, 74, 79, 74, 67 }, 14.0, rate));
    // 67 modulo 12 is 7, G. The take also contains 78, an F sharp, the note that sets G major
    // apart from C major.
    EXPECT_EQ (s.key, 7) << mod_toniq::keyName (s.key);
}

TEST (ToniqKeyAnalyzer, DrumsAloneAndSilenceDoNotLock)
{
    mod_toniq::KeyAnalyzer drums;
    drums.prepare (rate);
    // Drums only have to stay unlocked; a tentative key is allowed. Silence below must not even
    // produce that.
    EXPECT_FALSE (Listen().run (drums, drumLoop (10.0, rate)).locked);

    mod_toniq::KeyAnalyzer silent;
    silent.prepare (rate);
    const auto s = Listen().run (silent, std::vector<float> ((size_t) (10.0 * rate), 0.0f));
    EXPECT_EQ (s.key, -1);
    EXPECT_FALSE (s.locked);
    EXPECT_EQ (s.confidence, 0.0f);
    EXPECT_EQ (s.analysedSeconds, 0.0f);
}

TEST (ToniqKeyAnalyzer, AClickEveryHalfSecondIsTempo120FromThe400thEnvelopeFrame)
{
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    // Clicks 0.5 s apart are 60 / 0.5 = 120 BPM. At 48 kHz there are 100 envelope frames per
    // second, so frame 400 arrives after about 4 s.
    const auto clicks = clickTrack (12.0, 0.5, rate);
    bool seenAt400 = false;
    for (float x : clicks)
    {
        // The count is taken before the sample goes in, so the step from 399 to 400 is caught on
        // exactly one sample.
        const auto before = a.getOnsetFrames();
        a.processSample (x);
        if (a.getOnsetFrames() < 400)
            ASSERT_EQ (a.getTempoBpm(), 0.0);
        else if (before == 399)
        {
            EXPECT_EQ (a.getTempoBpm(), 120.0);
            seenAt400 = true;
        }
    }
    // Without this flag the test could pass although frame 400 never came.
    EXPECT_TRUE (seenAt400);
    EXPECT_EQ (a.getTempoBpm(), 120.0);
}

TEST (ToniqKeyAnalyzer, PeaksFoldIntoPitchClassesAndTheTuningFollowsTheTrack)
{
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    double chroma[12] {}, bass[12] {};
    // 440 Hz is A, pitch class 9. With the tuning still at zero it sits in the centre of its
    // class, so the whole weight lands there and nothing spills into the neighbours.
    a.foldPeakForTest (440.0, 1.0, chroma, bass);
    EXPECT_DOUBLE_EQ (chroma[9], 1.0);
    for (int k = 0; k < 12; ++k)
        if (k != 9)
        {
            EXPECT_NEAR (chroma[k], 0.0, 1e-12) << k;
        }

    // 445 Hz is about +19.6 cents: the reference moves up, at most 2 cents per voiced frame.
    std::vector<float> tone ((size_t) (6.0 * rate), 0.0f);
    addTone (tone, 0, tone.size(), 445.0, 0.3f, rate);
    double previous = 0.0;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        a.processSample (tone[i]);
        if (i % 4096 == 0)
        {
            // The bound holds per poll only while at most one voiced frame falls between two
            // polls, so a longer polling step could break it. The 1e-9 absorbs rounding.
            EXPECT_LE (a.getTuningCents() - previous, 2.0 + 1e-9);
            previous = a.getTuningCents();
        }
    }
    // The window encloses 19.6 without asking for full convergence within six seconds.
    EXPECT_GT (a.getTuningCents(), 12.0);
    EXPECT_LT (a.getTuningCents(), 21.0);
}

TEST (ToniqKeyAnalyzer, NonFiniteInputCountsAsSilence)
{
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    // One second of NaN and infinity comes first, and the same analyzer must then still find C
    // major. A single such value kept in a filter or running sum would spoil everything after it.
    for (int i = 0; i < 48000; ++i)
        a.processSample (i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
    const auto s = Listen().run (a, chordTake ({ { 0, false }, { 5, false }, { 7, false }, { 0, false } }, 8.0, rate));
    EXPECT_EQ (s.key, 0);
    EXPECT_TRUE (std::isfinite (s.level));
    EXPECT_TRUE (std::isfinite (s.score));
}

TEST (ToniqKeyAnalyzer, TheRelativeKeyTakesTheLeadWhenTheEarlyChordsPointAtIt)
{
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    // The notes of C major with more and more weight on A: somewhere C major and A minor are close.
    const double noChords[24] {};
    int keys[4];
    double scores[4];
    double profile[12] { 1.0, 0, 0.5, 0, 0.8, 0.4, 0, 0.9, 0, 0.0, 0, 0.3 };
    bool close = false;
    // Raises the weight of A in steps of 0.01 until the two best keys are C major and A minor, in
    // either order, with scores less than 0.06 apart.
    for (double weight = 0.5; weight < 3.0 && ! close; weight += 0.01)
    {
        profile[9] = weight;
        a.rankKeys (profile, false, keys, scores);
        close = keys[1] == mod_toniq::relativeKey (keys[0]) && scores[0] - scores[1] < 0.06 && (keys[0] == 0 || keys[0] == 21);
    }
    // Without such a close pair the rest of the test would have nothing to swap.
    ASSERT_TRUE (close);
    const int first = keys[0], second = keys[1];

    // The chord state now names the runner-up. The profile stays the same, so the new order can
    // only come from that.
    a.setChordStateForTest (second, noChords);
    a.rankKeys (profile, false, keys, scores);
    EXPECT_EQ (keys[0], second);
    EXPECT_EQ (keys[1], first);
    EXPECT_GT (scores[0], scores[1]) << "the scores keep their places";
}

TEST (ToniqKeyAnalyzer, ASeedShowsAtOnceAndAResetForgetsIt)
{
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    // No sample has been processed yet: the seed alone fills the snapshot, with its score also
    // used as the confidence.
    a.seed (7, 0.8f, 96.0f);
    auto s = a.readSnapshot();
    EXPECT_EQ (s.key, 7);
    EXPECT_FLOAT_EQ (s.score, 0.8f);
    EXPECT_FLOAT_EQ (s.confidence, 0.8f);
    EXPECT_TRUE (s.locked);
    EXPECT_FLOAT_EQ (s.bpm, 96.0f);

    // Silence keeps the seed on show once the audio thread has taken it over.
    a.takePendingSeed();
    for (int i = 0; i < 96000; ++i)
        a.processSample (0.0f);
    s = a.readSnapshot();
    EXPECT_EQ (s.key, 7);
    EXPECT_TRUE (s.locked);
    EXPECT_FLOAT_EQ (s.bpm, 96.0f);

    a.reset();
    s = a.readSnapshot();
    EXPECT_EQ (s.key, -1);
    EXPECT_FALSE (s.locked);

    // A seed without a key clears the confidence too, so the 0.5 passed in does not show.
    a.seed (-1, 0.5f, 0.0f);
    s = a.readSnapshot();
    EXPECT_EQ (s.key, -1);
    EXPECT_EQ (s.confidence, 0.0f);
    EXPECT_FALSE (s.locked);
}

TEST (ToniqKeyAnalyzer, AResetAlsoForgetsThePitchOfWhatCameBefore)
{
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    Listen().run (a, sungMelody ({ 67, 71, 74 }, 1.0, rate));
    a.reset();
    // Samples left over from before the reset would only surface once more frames are analysed, so
    // silence is run through before looking.
    for (int i = 0; i < 8192; ++i)
        a.processSample (0.0f);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ (a.getMelodySlow()[k], 0.0) << "pitch class " << k;
}

TEST (ToniqKeyAnalyzer, ALoneVoiceGivesTheKeyOfItsMelodyInAuto)
{
    // A line in D major sung with nothing under it, every note off its pitch by up to 35
    // cents. Its overtones alone lead the spectral chroma to the dominant.
    const auto voice = sungMelody ({ 67.0 - 0.35, 69.30, 67.27, 61.0 - 0.15, 52.0 - 0.34, 62.33, 67.02, 74.0 - 0.11, 74.0 - 0.08,
                                     52.0 - 0.26, 69.12, 57.21, 73.0 - 0.12 },
                                   20.0, rate, 0.31);
    // AUTO has to recognise the lone voice by itself and reach the same key, 2, as listening to
    // the voice explicitly.
    for (const int source : { 0, 2 })
    {
        mod_toniq::KeyAnalyzer a;
        a.prepare (rate);
        a.source = source;
        const auto s = Listen().run (a, voice);
        EXPECT_TRUE (a.isLoneVoice()) << "source " << source;
        EXPECT_EQ (s.key, 2) << "source " << source << ": " << mod_toniq::keyName (s.key);
    }

    // Under the same voice a D G A D accompaniment with its bass is no lone voice, and AUTO
    // still hears the harmony.
    auto accompanied = chordTake ({ { 2, false }, { 7, false }, { 9, false }, { 2, false } }, 20.0, rate);
    // The chords are mixed in at half level. Both takes last 20 s at the same rate, so the index
    // fits both.
    for (size_t i = 0; i < accompanied.size(); ++i)
        accompanied[i] = 0.5f * accompanied[i] + voice[i];
    mod_toniq::KeyAnalyzer a;
    a.prepare (rate);
    const auto s = Listen().run (a, accompanied);
    EXPECT_FALSE (a.isLoneVoice());
    EXPECT_EQ (s.key, 2) << mod_toniq::keyName (s.key);
}
