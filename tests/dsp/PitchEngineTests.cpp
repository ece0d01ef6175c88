/*
 * Drives the pitch engine with synthetic tones, noise and pitch contours and checks three layers:
 * the sizes it derives from sample rate and voice, the detector's locking and release, and the
 * correction towards allowed notes. An engine is prepared first, then given its settings, then fed
 * sample by sample, which publishes pitch frames into a history ring. The tests read those frames
 * back, either one hop at a time together with the engine's internal state, or all at once after
 * the signal has run. A negative detected or target value in a frame means that there was none.
 */
#include "tests/dsp/PitchTestHelpers.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>

using namespace intonapro_test;
using vyr_dsp::PitchFrame;

namespace
{
/** C major: C D E F G A B. */
constexpr uint16_t cMajorMask = 0x0AB5;

// The note mask, retune time and humanize amount keep their defaults here; tests that need others
// set them before pushing the first sample.
std::unique_ptr<PitchEngine> makeEngine (double fs, int voice, int studio = 0)
{
    auto engine = std::make_unique<PitchEngine>();
    engine->prepare (fs, voice);
    engine->studioMode = studio;
    return engine;
}

// A copy of the state at one hop, needed because the engine overwrites its lock and miss counter
// as later samples arrive.
struct HopState
{
    bool locked;
    int missCount;
    PitchFrame frame;
};

// Feeds samples until the next frame is published; returns the engine state right after it.
HopState stepToNextFrame (PitchEngine& engine, const std::vector<float>& signal, size_t& position)
{
    // historyWrite counts published frames without wrapping, so the count seen before feeding is
    // also the index of the next frame, and its remainder by historySize is the slot. If the
    // signal ends before another frame appears, that slot was not written by this call, so only
    // locked and missCount can be relied on in the last result.
    const int before = engine.historyWrite.load();
    while (position < signal.size() && engine.historyWrite.load() == before)
    {
        engine.pushSample (signal[position], signal[position]);
        ++position;
    }
    return { engine.locked, engine.missCount, engine.history[(size_t) (before % PitchEngine::historySize)] };
}
} // namespace

struct SizeCase
{
    double fs;
    int voice;
    int decimation, yinHop, minLag, maxLag, liveLatency, studioLatency;
    int formantOrder, formantHop, formantWindow;
};

class IntonaEngineSizes : public testing::TestWithParam<SizeCase>
{
};

// Produces names such as 48000HzAltoTenor. The test framework wants them unique and alphanumeric,
// and voice must be 0, 1 or 2 to index the table.
std::string sizeCaseName (const testing::TestParamInfo<SizeCase>& param)
{
    static const char* const voices[] = { "Soprano", "AltoTenor", "LowMale" };
    return std::to_string ((int) param.param.fs) + "Hz" + voices[param.param.voice];
}

TEST_P (IntonaEngineSizes, DerivedFromRateAndVoice)
{
    const auto c = GetParam();
    auto engine = makeEngine (c.fs, c.voice);
    EXPECT_EQ (engine->decimation, c.decimation);
    // At 48 kHz the factor 4 gives 12000 Hz, and 96 kHz by 8 or 384 kHz by 32 gives the same. That
    // is why those rows share hop and lag values for the same voice, while the latencies grow with
    // the input rate: 154, 308 and 1232 for voice 1.
    EXPECT_DOUBLE_EQ (engine->analysisRate, c.fs / c.decimation);
    EXPECT_EQ (engine->yinHop, c.yinHop);
    EXPECT_EQ (engine->minLag, c.minLag);
    EXPECT_EQ (engine->maxLag, c.maxLag);
    EXPECT_EQ (engine->yinWindow, c.maxLag);
    EXPECT_EQ (engine->liveLatency, c.liveLatency);
    EXPECT_EQ (engine->studioLatency, c.studioLatency);
    EXPECT_EQ (engine->formant.order, c.formantOrder);
    EXPECT_EQ (engine->formant.hop, c.formantHop);
    EXPECT_EQ (engine->formant.window, c.formantWindow);
    EXPECT_GE ((double) engine->ringSize, 2.0 * engine->studioLatency + 8.0 * engine->maxPeriod + 8192.0);
    // True for a power of two only, given a positive size: 8192 & 8191 is 0, while 8190 & 8189 is
    // not.
    EXPECT_EQ (engine->ringSize & (engine->ringSize - 1), 0);
    EXPECT_GE ((int) engine->formant.inputRing.size(), engine->formant.window + engine->formant.hop);
}

INSTANTIATE_TEST_SUITE_P (Rates, IntonaEngineSizes,
                          testing::Values (SizeCase { 44100, 0, 4, 28, 9, 81, 113, 634, 29, 221, 1411 },
                                           SizeCase { 44100, 1, 4, 28, 12, 132, 142, 1042, 40, 221, 1411 },
                                           SizeCase { 44100, 2, 4, 28, 18, 180, 180, 1427, 40, 221, 1411 },
                                           SizeCase { 48000, 0, 4, 30, 10, 88, 123, 690, 32, 240, 1536 },
                                           SizeCase { 48000, 1, 4, 30, 13, 144, 154, 1134, 44, 240, 1536 },
                                           SizeCase { 48000, 2, 4, 30, 20, 196, 196, 1553, 44, 240, 1536 },
                                           SizeCase { 96000, 0, 8, 30, 10, 88, 245, 1376, 56, 480, 3072 },
                                           SizeCase { 96000, 1, 8, 30, 13, 144, 308, 2263, 56, 480, 3072 },
                                           SizeCase { 96000, 2, 8, 30, 20, 196, 392, 3101, 56, 480, 3072 },
                                           SizeCase { 8000, 1, 1, 20, 8, 97, 26, 193, 12, 40, 256 },
                                           SizeCase { 384000, 1, 32, 30, 13, 144, 1232, 9040, 56, 1920, 12288 }),
                          sizeCaseName);

TEST (IntonaDetector, LocksOnSecondVoicedHopAndReleasesOnFifthMiss)
{
    auto engine = makeEngine (48000.0, 1);
    auto signal = vyr_test::sine (200.0, 48000.0, 24000, 0.5f);
    const auto quiet = vyr_test::whiteNoise (24000, 0.0015f, 3); // below the voicing floor
    signal.insert (signal.end(), quiet.begin(), quiet.end());

    size_t position = 0;
    const auto first = stepToNextFrame (*engine, signal, position);
    EXPECT_FALSE (first.locked);
    EXPECT_EQ (first.frame.detected, -1.0f);
    // The first voiced hop leaves a candidate period behind without locking; the next hop turns it
    // into a lock.
    EXPECT_NE (engine->candidateLogPeriod, 0.0);

    const auto second = stepToNextFrame (*engine, signal, position);
    ASSERT_TRUE (second.locked);
    // For 200 Hz this is 69 - 13.65 = 55.35, and the tolerance is two cents.
    EXPECT_NEAR (second.frame.detected, 12.0 * std::log2 (200.0 / 440.0) + 69.0, 0.02);

    std::vector<HopState> hops;
    while (position < signal.size())
        hops.push_back (stepToNextFrame (*engine, signal, position));

    // drop becomes the index of the first unlocked hop, which is the fifth miss. If it is 100, hop
    // 95 is the last good one with missCount 0, and hops 96 to 99 carry counts 1 to 4 while still
    // locked. The check for at least 5 keeps drop - 5 from wrapping below zero.
    size_t drop = 0;
    while (drop < hops.size() && hops[drop].locked)
        ++drop;
    ASSERT_LT (drop, hops.size());
    ASSERT_GE (drop, 5u);
    EXPECT_EQ (hops[drop].frame.detected, -1.0f);
    EXPECT_EQ (hops[drop].frame.target, -1.0f);
    EXPECT_EQ (hops[drop - 5].missCount, 0);
    for (int miss = 1; miss <= 4; ++miss)
    {
        const auto& hop = hops[drop - 5 + (size_t) miss];
        EXPECT_TRUE (hop.locked);
        EXPECT_EQ (hop.missCount, miss);
        EXPECT_EQ (hop.frame.detected, hops[drop - 5].frame.detected) << "the period is held while the lock survives";
    }
    for (size_t i = drop; i < hops.size(); ++i)
        EXPECT_FALSE (hops[i].locked);
}

TEST (IntonaDetector, DetectedNoteMatchesToneAcrossVoicesAndRates)
{
    struct Case
    {
        double fs;
        int voice;
        double hz;
    };
    for (const auto c : { Case { 48000, 0, 440.0 }, Case { 48000, 1, 200.0 }, Case { 48000, 2, 98.0 }, Case { 44100, 1, 311.0 },
                          Case { 96000, 2, 130.0 } })
    {
        auto engine = makeEngine (c.fs, c.voice);
        runEngine (*engine, vyr_test::sine (c.hz, c.fs, (int) (0.25 * c.fs), 0.4f));
        ASSERT_TRUE (engine->locked) << c.hz;
        EXPECT_NEAR (engine->detectedNote.load(), 12.0 * std::log2 (c.hz / 440.0) + 69.0, 0.02) << c.fs << " " << c.hz;
    }
}

TEST (IntonaDetector, NeverLocksAtOrBelowTheVoicingFloor)
{
    struct Case
    {
        const char* what;
        std::vector<float> signal;
        bool locks;
    };
    // The two sines bracket the floor: their RMS levels are about 0.0017 and 0.0023.
    const Case cases[] = {
        { "quiet sine", vyr_test::sine (200.0, 48000.0, 24000, 0.0024f), false },
        { "quiet noise", vyr_test::whiteNoise (24000, 0.003f, 5), false },
        { "sine just above the floor", vyr_test::sine (200.0, 48000.0, 24000, 0.0032f), true },
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (48000.0, 1);
        runEngine (*engine, c.signal);
        // Looks through the published frames instead of the final locked flag, since a lock that
        // formed and was released again would not show in the flag.
        bool everLocked = false;
        for (const auto& frame : framesOf (*engine, 0))
            everLocked = everLocked || frame.detected >= 0.0f;
        EXPECT_EQ (everLocked, c.locks) << c.what;
    }
}

TEST (IntonaCorrection, HysteresisHoldsTheOldTargetUntilItIsClearlyFarther)
{
    auto engine = makeEngine (48000.0, 1);
    engine->noteMask = cMajorMask;
    // No glide, so the target changes are not mixed with a slow approach to them.
    engine->retuneMs = 0.0;

    // A tone rising slowly from note 64.45 to 64.70.
    std::vector<double> hz ((size_t) 38400);
    // The contour crosses the midpoint 64.5 after a fifth of its 0.8 s. The switch must come
    // between 64.56 and 64.58: at 64.56, E is 0.56 away and F 0.44, so the old target survives
    // until it is farther by at least 0.12 of a semitone.
    for (size_t i = 0; i < hz.size(); ++i)
        hz[i] = noteToHz (64.45 + 0.25 * (double) i / (double) hz.size());
    runEngine (*engine, vyr_test::sineFromContour (hz, 48000.0, 0.4f));

    const auto frames = framesOf (*engine, 0);
    float lastOnE = -1.0f, firstOnF = -1.0f;
    bool heldPastMidpoint = false;
    for (const auto& frame : frames)
    {
        // Frames without a pitch have target -1 and match neither branch, so they leave both
        // records alone.
        if (frame.target == 64.0f)
        {
            EXPECT_LT (firstOnF, 0.0f) << "no return to E once F is the target";
            lastOnE = frame.detected;
            heldPastMidpoint = heldPastMidpoint || frame.detected > 64.52f;
        }
        else if (frame.target == 65.0f && firstOnF < 0.0f)
            firstOnF = frame.detected;
    }
    EXPECT_TRUE (heldPastMidpoint) << "F is nearer from 64.5 on, E is kept";
    EXPECT_LT (lastOnE, 64.56f);
    EXPECT_GE (firstOnF, 64.56f);
    EXPECT_LT (firstOnF, 64.58f);
}

TEST (IntonaCorrection, RetuneTimeConstantWithAndWithoutHumanize)
{
    struct Case
    {
        // With tau = 0.02 s, full humanize gives 0.02 + 1.0 * (0.04 + 0.3) = 0.36, and half gives
        // 0.02 + 0.5 * 0.34 = 0.19. Without humanize, 400 ms stays 0.4.
        double retuneMs, humanize, expectedTau;
    };
    // A held note lengthens the time constant by humanize * (2 tau + 0.3) once held for 470 ms.
    for (const auto c : { Case { 400.0, 0.0, 0.4 }, Case { 20.0, 1.0, 0.36 }, Case { 20.0, 0.5, 0.19 } })
    {
        auto engine = makeEngine (48000.0, 1);
        engine->noteMask = 0x0FFF;
        engine->retuneMs = c.retuneMs;
        engine->humanize = c.humanize;

        // 0.6 s on E4, then a phase-continuous step 30 cents up that keeps E4 as the target.
        const auto hz = vyr_test::pitchContour ({ { 64.0, 0.0, 0.6 }, { 64.0, 30.0, 0.6 } }, 48000.0, 0.0, 5.5, 0.0, 0.0);
        runEngine (*engine, vyr_test::sineFromContour (hz, 48000.0, 0.4f));

        const auto frames = framesOf (*engine, 0);
        const double hop = engine->getHopSeconds();
        const int firstLocked = (int) (std::find_if (frames.begin(), frames.end(), [] (auto& f) { return f.detected >= 0.0f; })
                                       - frames.begin());
        // Frame index of a time in the signal: frames start once the detector has a full frame.
        auto errorAt = [&] (double seconds)
        {
            // For this voice and rate it is (144 + 144) / 12000 = 0.024 s. Leaving it out would
            // shift both readings to later frames.
            const double startSeconds = (engine->yinWindow + engine->maxLag) / engine->analysisRate;
            const auto index = (size_t) std::lround ((seconds - startSeconds) / hop);
            const auto& f = frames.at (index);
            EXPECT_EQ (f.target, 64.0f);
            return (double) f.corrected - f.target;
        };
        ASSERT_LT (firstLocked, 5);
        // Both times lie after the step at 0.6 s and before the end at 1.2 s. They also come after
        // the note has been held for 470 ms, so the lengthened time constant applies over the
        // whole interval.
        const double t1 = 0.7, t2 = 1.1;
        const double e1 = errorAt (t1), e2 = errorAt (t2);
        ASSERT_GT (e1, 0.0);
        ASSERT_GT (e2, 0.0);
        // The error decays as exp(-t / tau), so two readings give tau without knowing the starting
        // error. For tau = 0.4 the ratio e1 / e2 over 0.4 s is about 2.72. Both errors must be
        // positive for the logarithm, hence the assertions before it.
        const double tau = (t2 - t1) / std::log (e1 / e2);
        EXPECT_NEAR (tau, c.expectedTau, 0.02 * c.expectedTau) << c.retuneMs << " ms, humanize " << c.humanize;
    }
}

TEST (IntonaCorrection, RetuneZeroLandsOnTheTargetEveryHop)
{
    auto engine = makeEngine (48000.0, 1);
    engine->noteMask = cMajorMask;
    engine->retuneMs = 0.0;
    const auto hz = vyr_test::pitchContour ({ { 60.0, 35.0, 0.3 }, { 64.0, -30.0, 0.3 } }, 48000.0, 20.0, 5.5, 10.0);
    runEngine (*engine, vyr_test::glottalVowel (hz, 48000.0));
    int locked = 0;
    for (const auto& frame : framesOf (*engine, 0))
    {
        if (frame.detected < 0.0f)
            continue;
        ++locked;
        EXPECT_NEAR (frame.corrected, frame.target, 1e-4);
        // Bit n of the mask stands for the pitch class n, with C at 0: target 64 gives 64 % 12 =
        // 4, and bit 4 of 0x0AB5 is set.
        EXPECT_TRUE ((cMajorMask >> ((int) frame.target % 12)) & 1) << frame.target;
    }
    // Unlocked frames are skipped above, so without this count an engine that never locked would
    // pass.
    EXPECT_GT (locked, 200);
}
