#include "rack/RackProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/intonacadra/CadraTestHelpers.h"

#include <gtest/gtest.h>

using namespace cadra_test;

namespace
{
constexpr double fs = 48000.0;

std::vector<float> sineAt (double hz, double seconds, float amplitude = 0.5f)
{
    return vyr_test::sine (hz, fs, (int) std::lround (seconds * fs), amplitude);
}

double outputPitch (const std::vector<float>& out, double fromSeconds, double toSeconds)
{
    return intonapro_test::medianPitch (out, fs, (size_t) (fromSeconds * fs), (size_t) (toSeconds * fs));
}

std::vector<vyr_dsp::PitchFrame> framesOf (const VyrIntonaAudioProcessor& tuner)
{
    return intonapro_test::framesOf (tuner.getActiveEngine(), 0);
}

// Largest |a[i] - b[i - lag]| over [from, to).
float largestDifference (const std::vector<float>& a, const std::vector<float>& b, int lag, size_t from, size_t to)
{
    float worst = 0.0f;
    for (size_t i = from; i < to; ++i)
        worst = std::max (worst, std::abs (a[i] - b[i - (size_t) lag]));
    return worst;
}
} // namespace

TEST (CadraCorrection, LatencyOfEachVoiceIsReportedMeasuredAndCompensatedInBypass)
{
    // Noise under the voicing floor keeps the ratio at 1: the wet path is a pure delay.
    const auto noise = vyr_test::whiteNoise (12000, 0.0015f, 5);
    const int expected[] = { 123, 154, 196 };
    for (int voice = 0; voice < 3; ++voice)
    {
        auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
        setPlain (*tuner, "voice", (float) voice);
        tuner->prepareToPlay (fs, 512);
        EXPECT_EQ (tuner->getLatencySamples(), expected[voice]) << voice;
        const auto out = runTuner (*tuner, dualMono (noise));
        EXPECT_EQ (vyr_test::bestLag (noise, out.left, 400), expected[voice]) << voice;
    }

    // Changed while playing: the dry path follows from the next block, the host learns it after.
    auto tuner = makeTuner();
    setPlain (*tuner, "mix", 0.0f);
    runTuner (*tuner, dualMono (noise));
    setPlain (*tuner, "voice", 2.0f);
    const auto out = runTuner (*tuner, dualMono (noise));
    EXPECT_EQ (vyr_test::bestLag (noise, out.left, 400), 196);
    EXPECT_EQ (tuner->getLatencySamples(), 154);
    tuner->handlePendingChanges();
    EXPECT_EQ (tuner->getLatencySamples(), 196);

    // In the rack, the bypassed tuner is replaced by a delay of the same length.
    RackProcessor rack;
    rack.prepareToPlay (fs, 256);
    ASSERT_TRUE (rack.getChain().addSlot ("INTONACADRA"));
    EXPECT_EQ (rack.getLatencySamples(), 154);
    rack.getChain().setSlotBypassed (0, true);
    const auto bypassed = runTuner (rack, dualMono (noise), 256);
    EXPECT_EQ (largestDifference (bypassed.left, noise, 154, 154, noise.size()), 0.0f);
}

TEST (CadraCorrection, InTuneSineLocksOnTheSecondHopAndComesOutDelayed)
{
    auto tuner = makeTuner();
    setPlain (*tuner, "retune", 0.0f);
    const auto input = sineAt (220.0, 0.6);
    const auto out = runTuner (*tuner, dualMono (input));

    const auto frames = framesOf (*tuner);
    ASSERT_GT (frames.size(), 10u);
    EXPECT_EQ (frames[0].detected, -1.0f) << "the first hop only proposes the period";
    EXPECT_NEAR (frames[1].detected, 57.0f, 0.01f);
    for (size_t i = 1; i < frames.size(); ++i)
    {
        ASSERT_EQ (frames[i].target, 57.0f) << i;
        ASSERT_NEAR (frames[i].corrected, 57.0f, 1e-3f) << i;
    }
    EXPECT_EQ (vyr_test::bestLag (input, out.left, 400), 154);
    EXPECT_LT (largestDifference (out.left, input, 154, 12000, input.size()), 0.01f);
}

TEST (CadraCorrection, DetunedSineGoesToTheNearestAllowedNote)
{
    // 226 Hz is note 57.47: A (220 Hz) is nearest in Chromatic and in D major, C4 when only C is on.
    struct Case
    {
        const char* what;
        int key, scale, onlyMask; // onlyMask 0: the scale's switches
        float style, retune;
        double expectedHz;
    };
    const Case cases[] = {
        { "chromatic", 0, 0, 0, 0.0f, 0.0f, 220.0 },
        { "D major", 2, 1, 0, 0.0f, 0.0f, 220.0 },
        { "only C", 0, 0, 1, 0.0f, 0.0f, 261.63 },
    };
    const auto input = sineAt (226.0, 0.8);
    for (const auto& c : cases)
    {
        auto tuner = makeTuner();
        setKeyAndScale (*tuner, c.key, c.scale);
        if (c.onlyMask != 0)
            tuner->setCustomNotes ((uint16_t) c.onlyMask);
        setPlain (*tuner, "style", c.style);
        setPlain (*tuner, "retune", c.retune);
        const auto out = runTuner (*tuner, dualMono (input));
        EXPECT_NEAR (vyr_test::centsBetween (c.expectedHz, outputPitch (out.left, 0.3, 0.8)), 0.0, 3.0) << c.what;
    }

}

TEST (CadraCorrection, HardStyleIgnoresASlowRetune)
{
    // In tune at A3 (the onset jumps to the target at any speed), then drifting to 57.47: a slow
    // retune follows the drift for a while, Hard holds A3 at once.
    const auto contour = vyr_test::pitchContour ({ { 57, 0.0, 0.3 }, { 57, 47.0, 0.5 } }, fs);
    const auto input = vyr_test::sineFromContour (contour, fs);
    for (const bool hard : { false, true })
    {
        auto tuner = makeTuner();
        setPlain (*tuner, "retune", 400.0f);
        setPlain (*tuner, "style", hard ? 1.0f : 0.0f);
        const auto out = runTuner (*tuner, dualMono (input));
        const double cents = vyr_test::centsBetween (220.0, outputPitch (out.left, 0.36, 0.52));
        if (hard)
            EXPECT_NEAR (cents, 0.0, 3.0);
        else
            EXPECT_GT (cents, 15.0);
    }
}

TEST (CadraCorrection, TargetKeepsItsNoteUntilTheNextIsNearerByATenthAndMore)
{
    auto tuner = makeTuner();
    setPlain (*tuner, "retune", 0.0f);
    // 57.40, then 57.52 (still A: 0.48 + 0.12 > 0.52), then 57.60 (A#: 0.40 + 0.12 < 0.60).
    const auto contour = vyr_test::pitchContour ({ { 57, 40.0, 0.3 }, { 57, 52.0, 0.3 }, { 57, 60.0, 0.3 } }, fs);
    const auto input = vyr_test::sineFromContour (contour, fs);
    runTuner (*tuner, dualMono (input));

    const auto frames = framesOf (*tuner);
    const double hop = tuner->getActiveEngine().getHopSeconds();
    auto targetAt = [&] (double seconds) { return frames[(size_t) (seconds / hop)].target; };
    EXPECT_EQ (targetAt (0.25), 57.0f);
    EXPECT_EQ (targetAt (0.55), 57.0f);
    EXPECT_NEAR (frames[(size_t) (0.55 / hop)].detected, 57.52f, 0.01f);
    EXPECT_EQ (targetAt (0.85), 58.0f);
}

TEST (CadraCorrection, MixZeroIsTheDelayedDryOfEachChannelAndFullMixTheCorrectedAverage)
{
    Stereo input { sineAt (226.0, 0.5, 0.4f), vyr_test::whiteNoise (24000, 0.2f, 9) };
    {
        auto tuner = makeTuner();
        setPlain (*tuner, "mix", 0.0f);
        tuner->prepareToPlay (fs, 512);
        const auto out = runTuner (*tuner, input);
        EXPECT_EQ (largestDifference (out.left, input.left, 154, 154, input.left.size()), 0.0f);
        EXPECT_EQ (largestDifference (out.right, input.right, 154, 154, input.right.size()), 0.0f);
    }
    {
        // Two unrelated noises: nothing voiced, so the wet signal is the average, only delayed.
        const Stereo noises { vyr_test::whiteNoise (24000, 0.3f, 3), vyr_test::whiteNoise (24000, 0.3f, 4) };
        auto tuner = makeTuner();
        const auto out = runTuner (*tuner, noises);
        EXPECT_EQ (out.left, out.right) << "one mono wet signal on every channel";
        std::vector<float> average (noises.left.size());
        for (size_t i = 0; i < average.size(); ++i)
            average[i] = 0.5f * (noises.left[i] + noises.right[i]);
        EXPECT_LT (largestDifference (out.left, average, 154, 2000, average.size()), 1e-6f);
    }
}

TEST (CadraCorrection, NonFiniteInputIsSilenceAndNoSwitchMeansNoTarget)
{
    auto tuner = makeTuner();
    auto input = sineAt (226.0, 0.6);
    for (size_t i = 0; i < 4000; i += 3)
        input[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    tuner->setCustomNotes (0);
    const auto out = runTuner (*tuner, dualMono (input));
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::abs (out.left[i]) <= 8.0f) << i;

    // Later, the clean sine is neither silenced nor moved: no note is allowed.
    EXPECT_NEAR (vyr_test::centsBetween (226.0, outputPitch (out.left, 0.3, 0.6)), 0.0, 3.0);
    const auto frames = framesOf (*tuner);
    ASSERT_FALSE (frames.empty());
    EXPECT_GT (frames.back().detected, 57.0f);
    EXPECT_EQ (frames.back().target, -1.0f);
    EXPECT_EQ (tuner->getActiveEngine().targetNote.load(), -1.0f);
}

// A runaway block is replaced by the mono input delayed like the dry path: the output stays one
// aligned copy of the voice (the undelayed mono would sit 154 samples off the dry signal).
TEST (CadraCorrection, RunawayBlockFallsBackToTheDelayedMono)
{
    auto tuner = makeTuner();
    setPlain (*tuner, "mix", 50.0f);
    tuner->prepareToPlay (fs, 512);
    const auto input = sineAt (220.0, 0.2, 6.0f) ;
    auto loud = input;
    for (auto& v : loud)
        v *= 20.0f; // the wet read reaches 64 within every block
    const auto out = runTuner (*tuner, dualMono (loud));
    for (size_t i = 154; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], std::clamp (loud[i - 154], -8.0f, 8.0f)) << i;
}

TEST (CadraCorrection, ProcessBlockDoesNotAllocate)
{
    auto tuner = makeTuner (44100.0, 480);
    setKeyAndScale (*tuner, 2, 1);
    setPlain (*tuner, "formant", 30.0f);
    setPlain (*tuner, "humanize", 50.0f);
    const auto input = vyr_test::glottalVowel (vyr_test::steadyPitch (233.0, 44100.0, 0.5), 44100.0);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    size_t allocations = 0;
    for (size_t start = 0; start + 480 <= input.size(); start += 480)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, 480);
        if (start == 4800)
            setPlain (*tuner, "mix", 40.0f); // a mix ramp on the way
        const vyr_test::ScopedAllocationCounter counter;
        tuner->processBlock (buffer, midi);
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (CadraCorrection, DetunedSungVowelLandsOnTheScaleOfDMajor)
{
    // D4 35 cents sharp, E4 30 cents flat, F#4 25 cents sharp, A4 40 cents flat, with vibrato.
    const auto contour = vyr_test::pitchContour ({ { 62, 35.0, 0.6 }, { 64, -30.0, 0.6 }, { 66, 25.0, 0.6 }, { 69, -40.0, 0.6 } },
                                                 fs, 8.0, 5.0);
    const auto input = vyr_test::glottalVowel (contour, fs, 0.45f);
    auto tuner = makeTuner();
    setKeyAndScale (*tuner, 2, 1);
    setPlain (*tuner, "retune", 5.0f);
    const auto out = runTuner (*tuner, dualMono (input));

    const int notes[] = { 62, 64, 66, 69 };
    for (int n = 0; n < 4; ++n)
    {
        const double from = 0.6 * n + 0.2, to = 0.6 * n + 0.58;
        const double measured = outputPitch (out.left, from, to);
        EXPECT_NEAR (vyr_test::centsBetween (midiToHz (notes[n]), measured), 0.0, 5.0) << notes[n];
        EXPECT_GT (std::abs (vyr_test::centsBetween (midiToHz (notes[n]), outputPitch (input, from, to))), 20.0) << "detuned input";
    }
}
