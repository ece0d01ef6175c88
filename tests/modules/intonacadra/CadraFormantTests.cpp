/*
 * Measures the formant shift on synthetic voices, mostly through the whole tuner and once on
 * FormantAnalyzer alone. A test sets the formant parameter, sends a vowel or filtered noise
 * through, and compares spectrum, pitch, level or engine state with the input. The tuner's output
 * trails its input by 154 samples, so tests that compare the two shift one window by that amount.
 */
#include "tests/modules/intonacadra/CadraTestHelpers.h"
#include "tests/dsp/FormantPeaks.h"

#include <gtest/gtest.h>

using namespace cadra_test;

namespace
{
constexpr double fs = 48000.0;

// Two broad formants, well apart, so each stays in its own band when moved by 1.41.
const std::vector<vyr_test::Formant> broadVowel { { 600.0, 160.0 }, { 1800.0, 220.0 } };

std::vector<float> vowel (double seconds, double hz = 196.0)
{
    return vyr_test::glottalVowel (vyr_test::steadyPitch (hz, fs, seconds), fs, 0.4f, broadVowel);
}

void runSamples (VyrIntonaAudioProcessor& tuner, const std::vector<float>& input, size_t from, size_t count)
{
    // Sends the whole range as a single block, the same signal on both channels, and drops the
    // output. from + count must stay within input, and count within the block size the tuner was
    // prepared for.
    juce::AudioBuffer<float> buffer (2, (int) count);
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, input.data() + from, (int) count);
    juce::MidiBuffer midi;
    tuner.processBlock (buffer, midi);
}
} // namespace

TEST (CadraFormant, ZeroLeavesTheResynthesisInputIdenticalToTheVoice)
{
    auto tuner = makeTuner();
    const auto input = vowel (0.5);
    runTuner (*tuner, dualMono (input));
    const auto& engine = tuner->getActiveEngine();
    EXPECT_EQ (engine.formant.amount, 0.0);
    for (int64_t k = 1; k <= 8000; ++k)
    {
        // The write count doubles as a position in the input, so i names the same sample in the
        // ring and in the source. The comparison is exact: at amount 0 the samples must pass
        // through untouched, not merely come close.
        const auto i = engine.writeCount - k;
        ASSERT_EQ (engine.sourceRing[(size_t) (i & engine.ringMask)], input[(size_t) i]) << i;
    }
}

TEST (CadraFormant, PlusFiftyRaisesTheFormantsByAboutRootTwoAndKeepsPitchAndLevel)
{
    const int length = 16384;
    // Each band holds its formant both before and after the move: 600 goes to about 849 Hz and
    // 1800 to about 2546 Hz.
    const std::vector<std::pair<double, double>> bands { { 300.0, 1200.0 }, { 1300.0, 4000.0 } };
    {
        // A whispered vowel (noise through two formants) shows the envelope's move plainly.
        auto noise = vyr_test::whiteNoise (48000, 0.3f, 7);
        vyr_test::FormantResonator f1 (600.0, 160.0, fs), f2 (1800.0, 150.0, fs);
        std::vector<float> input (noise.size());
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.5f * (float) f2.process (f1.process (noise[i]));
        auto tuner = makeTuner();
        setPlain (*tuner, "formant", 50.0f);
        const auto out = runTuner (*tuner, dualMono (input));
        // Taken 154 samples earlier than the output window, so both cover the same stretch of
        // sound.
        const auto before = intonapro_test::formantPeaks (input.data() + input.size() - length - 154, length, fs, 18, bands);
        const auto after = intonapro_test::formantPeaks (out.left.data() + out.left.size() - length, length, fs, 18, bands);
        EXPECT_NEAR (after[1] / before[1], 1.414, 0.12) << before[1] << " -> " << after[1] << " Hz";
        EXPECT_GT (after[0] / before[0], 1.15) << before[0] << " -> " << after[0] << " Hz";
        EXPECT_NEAR (vyr_test::rmsDb (out.left.data() + out.left.size() - length, length),
                     vyr_test::rmsDb (input.data() + input.size() - length - 154, length), 6.0);
    }
    {
        // A sung vowel: the envelope's centre moves up, the pitch and the level stay.
        auto tuner = makeTuner();
        tuner->setCustomNotes (0); // no pitch correction: only the formants move
        setPlain (*tuner, "formant", 50.0f);
        const auto input = vowel (1.0);
        const auto out = runTuner (*tuner, dualMono (input));
        const float* in = input.data() + input.size() - length - 154;
        const float* moved = out.left.data() + out.left.size() - length;
        EXPECT_GT (intonapro_test::spectralCentroid (moved, length, fs, 200.0, 4000.0),
                   1.12 * intonapro_test::spectralCentroid (in, length, fs, 200.0, 4000.0));
        EXPECT_NEAR (vyr_test::centsBetween (196.0, intonapro_test::medianPitch (out.left, fs, out.left.size() - length, out.left.size())), 0.0, 5.0);
        EXPECT_NEAR (vyr_test::rmsDb (moved, length), vyr_test::rmsDb (in, length), 6.0);
    }
}

TEST (CadraFormant, FadesInOverAbout1150SamplesAndOutOverAbout4600)
{
    // The 8000-sample block below has to fit within the 8192 given here.
    auto tuner = makeTuner (fs, 8192);
    const auto input = vowel (1.2);
    setPlain (*tuner, "formant", 50.0f);
    runSamples (*tuner, input, 0, 1150);
    EXPECT_NEAR (tuner->getActiveEngine().formant.amount, 0.9, 0.01);

    // Each start continues where the last call ended (1150, 9150, 13650), so the engine hears one
    // unbroken voice and only the parameter changes.
    runSamples (*tuner, input, 1150, 8000);
    EXPECT_GT (tuner->getActiveEngine().formant.amount, 0.9999);
    setPlain (*tuner, "formant", 0.0f);
    runSamples (*tuner, input, 9150, 4500);
    // Still above zero 4500 samples after the change shows a fade rather than a jump. 200 samples
    // later it must be exactly 0, the value at which the input passes unchanged.
    EXPECT_GT (tuner->getActiveEngine().formant.amount, 0.0);
    runSamples (*tuner, input, 13650, 200);
    EXPECT_EQ (tuner->getActiveEngine().formant.amount, 0.0) << "transparent again";
}

TEST (CadraFormant, SuddenSilenceDuringAShiftLeavesNoClick)
{
    auto tuner = makeTuner();
    tuner->setCustomNotes (0);
    setPlain (*tuner, "formant", -40.0f);
    auto input = vowel (0.6);
    // The voice ends at this index and 12000 zeros follow, which leaves room to watch the filter
    // ring out.
    const size_t cut = input.size();
    input.resize (cut + 12000, 0.0f);
    const auto out = runTuner (*tuner, dualMono (input));

    float voicePeak = 0.0f, silencePeak = 0.0f, late = 0.0f;
    for (size_t i = cut - 2400; i < cut + 154; ++i)
        voicePeak = std::max (voicePeak, std::abs (out.left[i]));
    for (size_t i = cut + 154; i < out.left.size(); ++i)
        silencePeak = std::max (silencePeak, std::abs (out.left[i]));
    // 960 samples are 20 ms at 48 kHz.
    for (size_t i = cut + 154 + 960; i < out.left.size(); ++i)
        late = std::max (late, std::abs (out.left[i]));
    EXPECT_LT (silencePeak, voicePeak);
    EXPECT_LT (late, 1e-3f) << "rung out within 20 ms";
}

TEST (CadraFormant, CorrectedSampleOf1000OrMoreRestartsTheModelAndStaysBounded)
{
    vyr_dsp::FormantAnalyzer analyzer;
    analyzer.prepare (fs, false);
    analyzer.warp = std::pow (2.0, 0.5);
    auto loud = vowel (0.2);
    float peak = 0.0f;
    for (auto& v : loud)
    {
        v *= 5000.0f;
        peak = std::max (peak, std::abs (v));
    }
    for (size_t i = 0; i < loud.size(); ++i)
    {
        const double y = analyzer.processSample (loud[i]);
        // The output may reach 2.2 times the loudest input sample. The finite check comes with it
        // because one NaN in a recursive filter's state would persist.
        ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 2.2 * peak + 1e-3) << i;
    }

    // A sane voice afterwards is analysed and shifted again.
    const auto normal = vowel (0.3);
    std::vector<float> out (normal.size());
    for (size_t i = 0; i < normal.size(); ++i)
        out[i] = (float) analyzer.processSample (normal[i]);
    double largest = 0.0;
    for (const double k : analyzer.synthesisK)
        largest = std::max (largest, std::abs (k));
    // Coefficients near zero would mean a flat model that shapes nothing, and the level check
    // alone would still pass.
    EXPECT_GT (largest, 0.1);
    // The 0.3 s hold 14400 samples, so this compares the last 4800, after 9600 samples in which
    // the model can settle.
    EXPECT_NEAR (vyr_test::rmsDb (out.data() + 9600, 4800), vyr_test::rmsDb (normal.data() + 9600, 4800), 6.0);
}
