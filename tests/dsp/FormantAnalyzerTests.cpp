/*
 * Checks the formant stage through both its output and its exposed internals: bypass at unit warp,
 * fades, silence, a very high rate and idling. Each test prepares its own analyzer, feeds it one
 * sample at a time and then compares samples, coefficients or the analysis frame. State carries
 * over between calls, so the order of feeding and of warp changes is part of what is tested.
 * Comparisons are exact where the input must come back untouched, and use a tolerance or bound
 * where filtering or rounding is involved.
 */
#include "dsp/FormantAnalyzer.h"
#include "tests/TestSignals.h"
#include "tests/dsp/FormantPeaks.h"

#include <gtest/gtest.h>

#include <algorithm>

using vyr_dsp::FormantAnalyzer;

namespace
{
// The analyzer is taken by reference and not reset, so a second call continues the same stream.
// The silence test relies on this.
std::vector<float> process (FormantAnalyzer& analyzer, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = (float) analyzer.processSample (input[i]);
    return out;
}

// The index runs over analysisK only, so both coefficient sets must have the same length. The sign
// is dropped because stability depends on magnitude.
double largestCoefficient (const FormantAnalyzer& analyzer)
{
    double largest = 0.0;
    for (size_t j = 0; j < analyzer.analysisK.size(); ++j)
        largest = std::max ({ largest, std::abs (analyzer.analysisK[j]), std::abs (analyzer.synthesisK[j]) });
    return largest;
}

std::vector<float> vowel (double fs, double seconds)
{
    return vyr_test::glottalVowel (vyr_test::pitchContour ({ { 50.0, 0.0, seconds } }, fs, 10.0), fs, 0.4f);
}
} // namespace

TEST (IntonaFormant, UnitWarpPassesTheInputAndNeverAnalyses)
{
    FormantAnalyzer analyzer;
    analyzer.prepare (48000.0, false);
    const auto input = vowel (48000.0, 0.2);
    const auto out = process (analyzer, input);
    // Equality is exact on purpose: a filter and its inverse would leave rounding differences, so
    // only a true bypass passes.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (out[i], input[i]) << i;
    // Targets that are still zero after real signal show that no analysis has written a model.
    for (const double k : analyzer.analysisTarget)
        ASSERT_EQ (k, 0.0);
}

TEST (IntonaFormant, WarpFadesInMovesTheFormantsAndFadesOutToTheExactInput)
{
    FormantAnalyzer analyzer;
    analyzer.prepare (48000.0, false);
    analyzer.warp = 1.2;
    const auto input = vowel (48000.0, 0.8);
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        out[i] = (float) analyzer.processSample (input[i]);
        // Index 999 is the thousandth sample, so the expected amount is 1 - 0.998^1000, about
        // 0.865.
        if (i == 999)
        {
            EXPECT_NEAR (analyzer.amount, 1.0 - std::pow (0.998, 1000.0), 1e-9) << "0.2 % of the remaining distance per sample";
        }
    }

    // The envelope is smoothed by the 150 Hz lag window before warping, so sharp formants move by
    // less than the warp; the envelope's centre of mass moves clearly.
    const int length = 16384;
    // The last 16384 of 38400 samples are measured, long after the fade-in has settled. The length
    // is a power of two because spectralCentroid needs one.
    const double before = intonapro_test::spectralCentroid (input.data() + input.size() - length, length, 48000.0, 200.0, 4000.0);
    const double after = intonapro_test::spectralCentroid (out.data() + out.size() - length, length, 48000.0, 200.0, 4000.0);
    EXPECT_GT (after, 1.05 * before) << before << " -> " << after << " Hz";
    EXPECT_NEAR (vyr_test::rmsDb (out.data() + out.size() - length, length), vyr_test::rmsDb (input.data() + input.size() - length, length), 1.5);

    analyzer.warp = 1.0;
    const double start = analyzer.amount;
    const auto tail = vowel (48000.0, 0.2);
    // The amount shrinks by the factor 0.998 per sample, so this solves start * 0.998^n = 1e-4 for
    // n. From a start near 1 that is 4601 after rounding up, and one sample is added as margin;
    // the 9600-sample tail leaves plenty to compare.
    const int fadeSamples = (int) std::ceil (std::log (1e-4 / start) / std::log (0.998)) + 1;
    for (size_t i = 0; i < tail.size(); ++i)
    {
        const double y = analyzer.processSample (tail[i]);
        if ((int) i > fadeSamples)
        {
            ASSERT_EQ (y, (double) tail[i]) << i;
        }
    }
    // Decay by a constant factor only approaches zero, so an exact zero requires the stage to snap
    // the amount at its threshold.
    EXPECT_EQ (analyzer.amount, 0.0);
}

TEST (IntonaFormant, SilenceAfterSpeechGlidesBothLatticesToIdentityWithinAHop)
{
    FormantAnalyzer analyzer;
    analyzer.prepare (48000.0, false);
    analyzer.warp = 0.8;
    process (analyzer, vowel (48000.0, 0.2));
    ASSERT_GT (largestCoefficient (analyzer), 0.1);

    // The first analysis that sees only silence starts the glide; it ends one hop later.
    const int silent = analyzer.window + analyzer.hop - analyzer.hopCounter;
    // Analyses fall on hop boundaries, which need not line up with the start of the silence. Up to
    // a hop beyond a full window may pass before one sees only zeros, and this length covers that
    // wait.
    process (analyzer, std::vector<float> ((size_t) silent, 0.0f));
    process (analyzer, std::vector<float> ((size_t) analyzer.hop, 0.0f));
    EXPECT_LT (largestCoefficient (analyzer), 1e-9);
}

TEST (IntonaFormant, AnalysesTheNewestWindowAtVeryHighRates)
{
    // At 384 kHz the window is 12288 samples: longer than an 8192-sample ring could hold.
    FormantAnalyzer analyzer;
    analyzer.prepare (384000.0, false);
    ASSERT_EQ (analyzer.window, 12288);
    analyzer.warp = 1.2;
    const auto input = vyr_test::whiteNoise (analyzer.window * 2 + analyzer.hop, 0.3f, 9);
    const int samples = (int) input.size() / analyzer.hop * analyzer.hop; // ends right on an analysis
    for (int i = 0; i < samples; ++i)
        analyzer.processSample (input[(size_t) i]);

    // The expected frame is rebuilt from the input itself. The first sample of the window has no
    // predecessor, so previous starts at 0 here just as it must in the analyzer; any shift in the
    // ring position would show up as a large error.
    double previous = 0.0, worst = 0.0;
    for (int j = 0; j < analyzer.window; ++j)
    {
        const double s = input[(size_t) (samples - analyzer.window + j)];
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (j + 0.5) / analyzer.window);
        worst = std::max (worst, std::abs (analyzer.frame[(size_t) j] - (s - 0.97 * previous) * w));
        previous = s;
    }
    EXPECT_LT (worst, 1e-12);
}

TEST (IntonaFormant, IdleStageKeepsAStableIdentityModel)
{
    // A vowel whose first formant glides, so consecutive analyses differ; then the warp returns to 1.
    const int n = 48000 * 4;
    std::vector<float> input ((size_t) n);
    {
        std::vector<double> hz ((size_t) n, 147.0);
        const auto source = vyr_test::sineFromContour (hz, 48000.0, 1.0f);
        double y1 = 0.0, y2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // The resonance swings between 400 and 1000 Hz three times a second.
            const double f1 = 700.0 + 300.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * i / 48000.0);
            const double r = 0.99, theta = 2.0 * juce::MathConstants<double>::pi * f1 / 48000.0;
            const double pulse = source[(size_t) i] > 0.0f ? source[(size_t) i] : 0.0f;
            // Two-pole resonator with poles at radius r and angle theta. With r = 0.99 it is
            // stable and rings at f1, driven by the positive half-waves of the source.
            const double y = 0.01 * pulse + 2.0 * r * std::cos (theta) * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            input[(size_t) i] = (float) (0.3 * y);
        }
    }
    FormantAnalyzer analyzer;
    analyzer.prepare (48000.0, false);
    analyzer.warp = 1.2;
    for (int i = 0; i < 48000; ++i)
        analyzer.processSample (input[(size_t) i]);
    analyzer.warp = 1.0;
    double largest = 0.0;
    for (int i = 48000; i < n; ++i)
    {
        const double y = analyzer.processSample (input[(size_t) i]);
        // One second after the warp returns to 1 is far more than the fade-out needs, so from here
        // each sample must match exactly.
        if (i > 48000 * 2)
        {
            ASSERT_EQ (y, (double) input[(size_t) i]) << "past the fade-out the stage is bypassed";
        }
        // Ten checks per second for three seconds: a coefficient that kept adding a leftover step
        // would have time to drift past the bound.
        if (i % 4800 == 0)
            largest = std::max (largest, largestCoefficient (analyzer));
    }
    EXPECT_LE (largest, 0.995) << "reflection coefficients must stay inside the unit circle";
    EXPECT_TRUE (analyzer.latticeIdle);
}
