/*
 * Checks the audio the engine renders rather than the notes it detects, in its live mode and its
 * studio mode. Correction is switched off, so the pitch ratio follows from the transposition, and
 * outputs can be compared with a delayed input or with a computed frequency. Live tests run the
 * formant stage first, push the raw and the processed sample together, then render one output
 * sample. Studio tests push the input as both samples and look at the marks the engine places as
 * well as at the sound.
 */
#include "tests/dsp/FormantPeaks.h"
#include "tests/dsp/PitchTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace intonapro_test;

namespace
{
std::unique_ptr<PitchEngine> makeShifter (double fs, int voice, int studio, double transpose)
{
    auto engine = std::make_unique<PitchEngine>();
    engine->prepare (fs, voice);
    engine->studioMode = studio;
    engine->noteMask = 0; // no correction targets: the ratio is the transposition alone
    engine->transpose = transpose;
    return engine;
}

// Search ranges in Hz, one for each formant compared; the peaks before and after are matched by
// index.
const std::vector<std::pair<double, double>> formantBands { { 450.0, 950.0 }, { 1000.0, 1700.0 }, { 2200.0, 3100.0 } };
} // namespace

TEST (IntonaLive, RatioOneIsTheSourceDelayedByTheLatencyWithoutJumps)
{
    auto engine = makeShifter (48000.0, 1, 0, 0.0);
    const auto hz = vyr_test::pitchContour ({ { 55.0, 20.0, 0.5 } }, 48000.0, 30.0, 5.5, 20.0);
    const auto input = vyr_test::glottalVowel (hz, 48000.0);

    std::vector<float> out (input.size());
    engine->formant.warp = 1.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        engine->pushSample (input[i], (float) engine->formant.processSample (input[i]));
        out[i] = engine->renderLive();
        ASSERT_FALSE (engine->crossfading) << i;
    }
    // At rate 1 the read position keeps a fixed distance to the write position, so no jump is
    // needed and the samples can match exactly, not just closely. The latency is 154 here, so the
    // comparison starts with out[159] against input[5].
    EXPECT_NEAR (engine->smoothedRate, 1.0, 0.0002);
    const auto latency = (size_t) engine->liveLatency;
    for (size_t i = latency + 5; i < input.size(); ++i)
        ASSERT_EQ (out[i], input[i - latency]) << i;
}

TEST (IntonaLive, SemitoneUpOn200HzLandsAt211_9Hz)
{
    auto engine = makeShifter (48000.0, 1, 0, 1.0);
    const auto input = vyr_test::sine (200.0, 48000.0, 36000, 0.5f);

    int jumps = 0;
    std::vector<float> out (input.size());
    // Reading faster by 2^(1/12) would raise the formants along with the pitch; a warp of about
    // 0.944, the inverse, counters that.
    engine->formant.warp = std::pow (2.0, -1.0 / 12.0);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Taken before rendering, so that a jump is counted once, at the sample where its
        // crossfade starts, and not for each sample of the fade.
        const bool wasFading = engine->crossfading;
        engine->pushSample (input[i], (float) engine->formant.processSample (input[i]));
        out[i] = engine->renderLive();
        if (engine->crossfading && ! wasFading)
        {
            ++jumps;
            EXPECT_EQ (engine->fadeLength, std::max ((int) engine->expectedPeriod, 16));
            const double back = engine->fadePosition - engine->readPosition;
            EXPECT_NEAR (back, 240.0, 2.0) << "a catching-up jump goes back one period of 200 Hz";
            // writeCount - 1 is the index of the newest sample. The slack of 0.06 * 240 = 14.4
            // samples is just above what the reader gains in one period at this transposition,
            // about 14.3.
            const double ahead = (double) (engine->writeCount - 1) - engine->fadePosition;
            EXPECT_LT (ahead, engine->liveMinDistance + 0.06 * 240.0 + 6.0) << "it happens when the head nears the write position";
        }
    }
    const double measured = medianPitch (out, 48000.0, 12000, out.size());
    EXPECT_NEAR (measured, 211.9, 0.01 * 211.9);
    // The reader gains 1/17 of a period per period: about 10 jumps in the last 0.5 s.
    EXPECT_GT (jumps, 6);
    EXPECT_LT (jumps, 20);
}

TEST (IntonaLive, RateIsLimitedTo2_5)
{
    auto engine = makeShifter (48000.0, 1, 0, 24.0);
    runEngine (*engine, vyr_test::sine (200.0, 48000.0, 9600, 0.5f));
    // 24 semitones are two octaves, a ratio of 4. The ratio keeps that value; the limit shows in
    // the reading rate alone.
    EXPECT_NEAR (engine->pitchRatio, 4.0, 1e-9);
    EXPECT_NEAR (engine->smoothedRate, 2.5, 1e-6);
}

TEST (IntonaStudio, UnvoicedInputIsTheInputDelayedByTheLatency)
{
    auto engine = makeShifter (48000.0, 1, 1, 0.0);
    const auto input = vyr_test::whiteNoise (24000, 0.0025f, 11); // under the voicing floor
    const auto out = runEngine (*engine, input);
    ASSERT_FALSE (engine->locked);
    const auto latency = (size_t) engine->studioLatency;
    double worst = 0.0;
    // From the second grain on: the first one comes before any mark.
    for (size_t i = latency + 2 * 240; i < input.size(); ++i)
        worst = std::max (worst, (double) std::abs (out[i] - input[i - latency]));
    EXPECT_LT (worst, 1e-6);
    // Unvoiced marks are 5 ms apart.
    ASSERT_GE (engine->marks.size(), 2u);
    EXPECT_DOUBLE_EQ (engine->marks.back().position - engine->marks[engine->marks.size() - 2].position, 240.0);
    EXPECT_FALSE (engine->marks.back().hasRatio);
}

TEST (IntonaStudio, TwoSemitonesUpOn150HzSawKeepsTheFormants)
{
    auto engine = makeShifter (48000.0, 2, 1, 2.0);
    const auto input = vyr_test::sawVowel (150.0, 48000.0, 38400);
    const auto out = runEngine (*engine, input);

    // 150 * 2^(2/12) is 168.4 Hz. The first 0.2 s are left out of the measurement.
    EXPECT_NEAR (medianPitch (out, 48000.0, 9600, out.size()), 168.4, 0.01 * 168.4);

    const int length = 16384;
    // Both stretches are the last 16384 samples of their signals. They are not aligned for the
    // latency, which does not matter because the vowel holds a constant pitch.
    const auto before = formantPeaks (input.data() + input.size() - length, length, 48000.0, 40, formantBands);
    const auto after = formantPeaks (out.data() + out.size() - length, length, 48000.0, 40, formantBands);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i], before[i], 0.05 * before[i]) << "formant " << i + 1;
}

TEST (IntonaStudio, MarksNeverOutgrowTheirReservedCapacity)
{
    // The highest voice at its highest pitch places the most marks.
    auto engine = makeShifter (48000.0, 0, 1, 0.0);
    // Read after prepare and compared at the end: a vector that has to grow changes its capacity,
    // so an equal value shows that no reallocation took place.
    const size_t capacity = engine->marks.capacity();
    ASSERT_GT (capacity, 0u);
    const auto input = vyr_test::sine (1150.0, 48000.0, 144000, 0.4f);
    size_t largest = 0;
    engine->formant.warp = 1.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        engine->pushSample (input[i], input[i]);
        engine->renderStudio();
        // Tracked at each sample, because trimming shrinks the vector and the final size would
        // hide the peak.
        largest = std::max (largest, engine->marks.size());
    }
    EXPECT_TRUE (engine->locked);
    EXPECT_EQ (engine->marks.capacity(), capacity);
    EXPECT_LT (largest, capacity);
    EXPECT_GT (largest, 256u) << "stale marks were trimmed in bulk";
}
