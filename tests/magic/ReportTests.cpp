/*
 * Checks the numbers and gates of the take analysis at three depths. Some tests fill an Analyzer's
 * frame records by hand and read the report, so levels and frame counts are exact. Others push
 * synthetic audio and ask createReport for a live report (false) or one with pitch and key (true).
 * One calls analysePitchAndKey directly, with voiced flags it sets itself. In each path prepare
 * comes first, because the sample rate has to be known before samples or frames are judged.
 */
#include "magic/Analyzer.h"
#include "tests/magic/MagicTakes.h"

#include <gtest/gtest.h>

using namespace magic_test;

namespace
{
// The rate must be the one the take was generated at. The whole take goes in as a single push, so
// these tests do not cover splitting it into blocks.
std::shared_ptr<magic::Analyzer> analyse (const std::vector<float>& take, double rate)
{
    auto a = std::make_shared<magic::Analyzer>();
    a->prepare (rate);
    a->push (take.data(), (int) take.size());
    return a;
}

// An analyzer holding only frame records: levels in dB with flat band powers to match.
std::unique_ptr<magic::Analyzer> framesOnly (const std::vector<float>& levels, double rate = 48000.0)
{
    auto a = std::make_unique<magic::Analyzer>();
    a->prepare (rate);
    for (float l : levels)
    {
        a->frameLevels.push_back (l);
        magic::BandPowers p;
        // Bands hold power, not amplitude, so the divisor is 10: a level of -20 dB puts 0.01 in
        // each band. Levels and bands are appended in step, and one index names the same frame in
        // both.
        p.fill (std::pow (10.0f, l / 10.0f));
        a->frameBands.push_back (p);
    }
    return a;
}

// The count must not be negative: the cast to size_t would turn it into a huge length.
std::vector<float> repeated (float level, int count) { return std::vector<float> ((size_t) count, level); }

// Joins the parts in the order given, which is time order. The pause tests depend on it, since a
// quiet stretch counts by its place between voiced ones.
std::vector<float> concat (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}
} // namespace

// The curve is flat below 50 Hz and above 20 kHz, and interpolates over the logarithm of frequency
// in between: 75 Hz lies 0.585 of an octave above 50 Hz, giving -6 + 11 * 0.585 = 0.43 dB. The two
// band centres agree with quarter-octave steps: 100 * 2^(29 / 4) = 15221.8 Hz from band 4 to band
// 33.
TEST (MagicReport, ReferenceCurve)
{
    EXPECT_FLOAT_EQ (magic::referenceDb (30.0f), -6.0f);
    EXPECT_FLOAT_EQ (magic::referenceDb (50.0f), -6.0f);
    EXPECT_NEAR (magic::referenceDb (75.0f), -6.0f + 11.0f * std::log (1.5f) / std::log (2.0f), 1e-5);
    EXPECT_FLOAT_EQ (magic::referenceDb (1700.0f), 0.0f);
    EXPECT_FLOAT_EQ (magic::referenceDb (20000.0f), -26.0f);
    EXPECT_FLOAT_EQ (magic::referenceDb (25000.0f), -26.0f);
    EXPECT_NEAR (magic::bandHz (4), 100.0f, 1e-4);
    EXPECT_NEAR (magic::bandHz (33), 15221.8f, 0.5f);
}

TEST (MagicReport, TooLittleMaterialLeavesTheDefaults)
{
    auto eleven = framesOnly (repeated (-20.0f, 11));
    auto r = eleven->createReport (false);
    EXPECT_EQ (r.voicedSeconds, 0.0) << "11 frames";
    EXPECT_EQ (r.lowCutHz, 80.0f);

    // These 27 frames get past the first gate, so voiced time is reported, about 7 * 1024 / 48000
    // = 0.15 s. The second gate then keeps the voice level at its default of -90 dB.
    auto seven = framesOnly (concat ({ repeated (-80.0f, 20), repeated (-20.0f, 7) }));
    r = seven->createReport (false);
    EXPECT_GT (r.voicedSeconds, 0.0);
    EXPECT_EQ (r.voiceLevelDb, -90.0f) << "fewer than 8 voiced frames";
    EXPECT_EQ (r.lowCutHz, 80.0f);
}

TEST (MagicReport, PausesMeasureTheNoiseOnlyWithSixFramesOrMore)
{
    struct Case
    {
        int pauses;
        float noiseFloor;
    };
    // With five pause frames the floor stays at the default of -95 dB and the signal-to-noise
    // ratio reads 75 dB; the sixth frame brings in the real -50 dB and a ratio of 30 dB.
    for (const auto& c : { Case { 5, -95.0f }, Case { 6, -50.0f } })
    {
        // Pauses before the first and after the last voiced frame never count.
        auto a = framesOnly (concat ({ repeated (-50.0f, 10), repeated (-20.0f, 10), repeated (-50.0f, c.pauses), repeated (-20.0f, 10),
                                       repeated (-50.0f, 10) }));
        const auto r = a->createReport (false);
        EXPECT_EQ (r.pauseFrames, c.pauses);
        EXPECT_NEAR (r.noiseFloorDb, c.noiseFloor, 1e-3) << c.pauses;
        EXPECT_NEAR (r.voiceLevelDb, -20.0f, 1e-3);
        EXPECT_NEAR (r.snrDb, r.voiceLevelDb - r.noiseFloorDb, 1e-4);
    }

    // Voice from start to end: no pauses, and the floor is 24 dB under the voice at the most.
    auto continuous = framesOnly (repeated (-20.0f, 40));
    const auto r = continuous->createReport (false);
    EXPECT_EQ (r.pauseFrames, 0);
    EXPECT_NEAR (r.noiseFloorDb, -95.0f, 1e-4);
    // The gap is only 15 dB under the voice, so the limit decides the floor: -20 - 24 = -44 dB,
    // not -35 dB.
    auto loudNoise = framesOnly (concat ({ repeated (-20.0f, 10), repeated (-35.0f, 8), repeated (-20.0f, 10) }));
    EXPECT_NEAR (loudNoise->createReport (false).noiseFloorDb, -44.0f, 1e-3);
}

TEST (MagicReport, ValidFromThreeSecondsOfVoice)
{
    // A frame stands for 1024 / 48000 s at every rate: 140 frames are 2.987 s, 141 are 3.008 s.
    for (const double rate : { 48000.0, 44100.0, 192000.0 })
        for (const int frames : { 140, 141 })
        {
            // The ten quiet frames must not count as voice. With them, 140 voiced frames would
            // make 150 in all, or 3.2 s, and the report would wrongly turn valid.
            auto a = framesOnly (concat ({ repeated (-60.0f, 10), repeated (-20.0f, frames) }), rate);
            const auto r = a->createReport (false);
            EXPECT_EQ (r.valid, frames == 141) << rate << " Hz, " << r.voicedSeconds << " s";
        }
}

TEST (MagicReport, MeasuresARealTake)
{
    const double rate = 48000.0;
    const auto take = sungTake ({ 57, 60, 64, 62 }, 12.0, rate, -60.0f, true);
    const auto r = analyse (take, rate)->createReport (false);
    EXPECT_TRUE (r.valid);
    EXPECT_NEAR (r.noiseFloorDb, -60.0f, 2.0f) << "the noise put in";
    EXPECT_GT (r.voiceLevelDb, -20.0f);
    EXPECT_GT (r.pauseFrames, 50);
    EXPECT_GT (r.essFraction, 0.0f) << "the bursts are sibilant";
    EXPECT_GE (r.essHz, 4500.0f);
    EXPECT_LE (r.essHz, 10500.0f);
    EXPECT_GT (r.essDb, -30.0f);
    EXPECT_GT (r.dynamicsDb, 0.0f);
    EXPECT_FALSE (r.pitched) << "a live report";
    // A live report has no lowest note to derive the low cut from. 85 Hz also differs from the 80
    // Hz that a take with too little material keeps.
    EXPECT_EQ (r.lowCutHz, 85.0f);
    EXPECT_NEAR (magic::bandMean (r.bandsDb, 1000.0f, 2500.0f), 0.0f, 1e-4) << "bands relative to their 1..2.5 kHz mean";

    // Without the bursts (and without a noise floor, whose flat spectrum reads as sibilant) nothing is.
    const auto clean = analyse (sungTake ({ 57, 60, 64, 62 }, 12.0, rate, -200.0f, false), rate)->createReport (false);
    // With nothing sibilant found, the three values keep their defaults. The 7000 Hz is therefore
    // not a measurement, and essFraction is what tells the two apart.
    EXPECT_EQ (clean.essFraction, 0.0f);
    EXPECT_EQ (clean.essDb, -30.0f);
    EXPECT_EQ (clean.essHz, 7000.0f);
}

TEST (MagicPitch, ASteady220HzTakeIsSungInAMajor)
{
    const double rate = 48000.0;
    const auto tone = vyr_test::sawVowel (220.0, rate, (int) (6.0 * rate), 0.4f);
    const auto r = analyse (tone, rate)->createReport (true);
    ASSERT_TRUE (r.pitched);
    EXPECT_NEAR (r.pitchMedianHz, 220.0f, 1.0f);
    EXPECT_TRUE (r.sung);
    // Key roots count semitones from C, so A is 9, just as MIDI note 57 modulo 12 is 9.
    EXPECT_EQ (r.keyRoot, 9);
    EXPECT_FALSE (r.keyMinor);
    EXPECT_NEAR (r.keyConfidence, 0.6845f, 0.001f);
    // The low cut stays a quarter below the lowest pitch, within 60 to 150 Hz. If that pitch is
    // near 220 Hz, 0.75 * 220 = 165 and the upper limit gives 150 Hz.
    EXPECT_NEAR (r.lowCutHz, juce::jlimit (60.0f, 150.0f, 0.75f * r.pitchLowHz), 1e-4);
}

TEST (MagicPitch, CountsOfConfidentWindowsGatePitchAndKey)
{
    // At 51200 Hz a frame lasts 20 ms, one pitch window: the voiced flags choose the windows.
    const double rate = 51200.0;
    const auto tone = vyr_test::sawVowel (220.0, rate, (int) (4.0 * rate), 0.4f);
    struct Case
    {
        int windows;
        bool pitched;
        bool keyed;
    };
    // Pitch needs 25 windows, or 0.5 s, and the key needs 60, or 1.2 s. Each pair of cases sits
    // directly on both sides of one limit.
    for (const auto& c : { Case { 24, false, false }, Case { 25, true, false }, Case { 59, true, false }, Case { 60, true, true } })
    {
        // One flag for each frame of the take: 4 s * 51200 / 1024 = 200.
        std::vector<bool> voiced (200, false);
        // Skip the first frames: the filters settle.
        for (int k = 10; k < 10 + c.windows; ++k)
            voiced[(size_t) k] = true;
        magic::Report r;
        magic::analysePitchAndKey (tone, rate, 1024, voiced, 3.0, r);
        EXPECT_EQ (r.pitched, c.pitched) << c.windows;
        EXPECT_EQ (r.keyConfidence > 0.0f, c.keyed) << c.windows;
        if (c.keyed)
        {
            // The same confidence as for the six-second take: on one steady note it does not grow
            // with length once the key gate is passed.
            EXPECT_NEAR (r.keyConfidence, 0.6845f, 0.001f);
        }
    }
}

TEST (MagicPitch, KeyOfASungMelodyAndAStyleForSpeech)
{
    const double rate = 48000.0;
    // D major: up the scale, then the tonic triad.
    const auto sung = analyse (sungTake ({ 62, 64, 66, 67, 69, 71, 73, 74, 69, 66, 62, 62 }, 16.0, rate), rate)->createReport (true);
    ASSERT_TRUE (sung.pitched);
    EXPECT_TRUE (sung.sung);
    // MIDI note 62 modulo 12 is 2, which is D.
    EXPECT_EQ (sung.keyRoot, 2);
    EXPECT_FALSE (sung.keyMinor);
    EXPECT_GT (sung.keyConfidence, 0.55f);

    const auto spoken = analyse (spokenTake (12.0, rate), rate)->createReport (true);
    // Speech passes the pitch gate as well, so pitched alone does not mean singing; callers have
    // to look at sung.
    EXPECT_TRUE (spoken.pitched);
    EXPECT_FALSE (spoken.sung);
}

TEST (MagicPitch, TheRateOfTheTakeHardlyMatters)
{
    // One slot for each rate in the loop below; a third rate needs a larger array.
    float medians[2];
    int i = 0;
    for (const double rate : { 44100.0, 96000.0 })
    {
        const auto r = analyse (sungTake ({ 57, 60, 64, 62 }, 8.0, rate), rate)->createReport (true);
        // Stops the test here, since a median from an unpitched report would make the ratio below
        // meaningless.
        ASSERT_TRUE (r.pitched) << rate;
        medians[i++] = r.pitchMedianHz;
    }
    EXPECT_NEAR (medians[1] / medians[0], 1.0f, 0.01f);
}
