/*
 * Runs made-up signals through CaproEngine and checks the samples that come out and the meter
 * values it publishes. The usual order is prepare(), then params, then run() or runMono(), then
 * the readings. Output lags input by getOutputDelay(), so comparisons shift by it, and dividing
 * output by the delayed input gives the gain at each sample. Many figures rest on e, the ceiling
 * times 0.9995, which is the level samples are really held to. Gain, filters and meters carry over
 * between calls, so settings are compared on separate engines.
 */
#include "tests/modules/capro/CaproTestHelpers.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace capro_test;

namespace
{
// Release, auto release and dither keep the defaults of Params; tests that depend on them set them
// afterwards. A threshold below zero drives the input up by the same amount, so -12 means 12 dB of
// gain before the limiter.
CaproEngine::Params paramsFor (int mode, float threshold, float ceiling, bool truePeak = true)
{
    CaproEngine::Params p;
    p.mode = mode;
    p.threshold = threshold;
    p.ceiling = ceiling;
    p.truePeak = truePeak;
    return p;
}

// Per-sample gain the engine applied: output over the driven input delayed by the latency.
std::vector<double> appliedGain (const std::vector<float>& in, const std::vector<float>& out, int delay, double drive = 1.0)
{
    // The first `delay` samples have no input behind them and stay at 1. So do samples whose input
    // is almost zero, where the division would mean nothing; a signal with a steady offset avoids
    // such gaps.
    std::vector<double> g (out.size(), 1.0);
    for (size_t i = (size_t) delay; i < out.size(); ++i)
    {
        const double x = in[i - (size_t) delay] * drive;
        g[i] = std::abs (x) > 1e-6 ? out[i] / x : 1.0;
    }
    return g;
}
} // namespace

TEST (CaproEngine, LatencyIsTheLookaheadPlusSevenAtEveryRate)
{
    // The lookahead is 1.5 ms in whole samples: 72 at 48 kHz, 66 at 44.1 kHz. A rate of 0 gives
    // the 48 kHz figures, and at 4000 Hz, where 1.5 ms would be 6 samples, it is 8. The ring is a
    // power of two with room beyond the delay: a delay of 15 takes 32, not 16.
    struct Case { double rate; int lookahead, delay, ring; };
    for (auto c : { Case { 48000.0, 72, 79, 128 }, Case { 44100.0, 66, 73, 128 }, Case { 96000.0, 144, 151, 256 },
                    Case { 0.0, 72, 79, 128 }, Case { 4000.0, 8, 15, 32 } })
    {
        CaproEngine engine;
        engine.prepare (c.rate, 2, 512);
        EXPECT_EQ (engine.getLookahead(), c.lookahead) << c.rate;
        EXPECT_EQ (engine.getOutputDelay(), c.delay) << c.rate;
        EXPECT_EQ (engine.getRingSize(), c.ring) << c.rate;
    }

    CaproEngine clamped;
    // Out-of-range arguments are brought into range rather than refused: 7 channels become 2, none
    // becomes 1, and a block of 3 becomes 16.
    clamped.prepare (48000.0, 7, 3);
    EXPECT_EQ (clamped.getChannels(), 2);
    EXPECT_EQ (clamped.getMaxBlock(), 16);
    clamped.prepare (48000.0, 0, 512);
    EXPECT_EQ (clamped.getChannels(), 1);
}

TEST (CaproEngine, BelowTheCeilingTheOutputIsTheInputDelayedByTheReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int mode : { 0, 1 })
        {
            CaproEngine engine;
            engine.prepare (rate, 2, 512);
            engine.params = paramsFor (mode, 0.0f, -1.0f);
            const auto voice = sungPhrase (rate, 1.5, 0.5f);
            // The right channel is a scaled, inverted copy, so swapped or mixed channels would
            // show.
            auto other = voice;
            for (auto& v : other)
                v *= -0.7f;
            const auto out = run (engine, voice, other, 480);
            const int delay = engine.getOutputDelay();

            // The lag is measured from the audio itself, so a wrongly reported delay cannot hide.
            // The search limit of 400 lies well above the longest delay here, 151 samples at 96
            // kHz.
            EXPECT_EQ (vyr_test::bestLag (voice, out.left, 400), delay) << rate;
            for (size_t i = (size_t) delay; i < voice.size(); ++i)
            {
                // Exact equality: with nothing to limit the gain must be exactly 1, and the path
                // may not add even a rounding error.
                ASSERT_EQ (out.left[i], voice[i - (size_t) delay]) << rate << " " << i;
                ASSERT_EQ (out.right[i], other[i - (size_t) delay]) << rate << " " << i;
            }
        }
}

TEST (CaproEngine, ADrivenVocalNeverPassesTheCeilingInAnyModeNorBetweenSamples)
{
    const auto voice = sungPhrase (48000.0, 2.0, 0.9f);
    auto right = voice;
    // Shifted by 37 samples so that the two channels peak at different moments.
    std::rotate (right.begin(), right.begin() + 37, right.end());

    for (int mode : { 0, 1, 2 })
        for (float ceiling : { -1.0f, -0.3f, -6.0f })
        {
            CaproEngine engine;
            engine.prepare (48000.0, 2, 512);
            engine.params = paramsFor (mode, -12.0f, ceiling);
            // A short release lets the gain climb back between peaks, which makes the ceiling
            // harder to keep. RECORD SAFE (mode 0) ignores it.
            engine.params.release = 20.0f;
            const auto out = run (engine, voice, right);
            const double c = dbToGain (ceiling);
            // Samples are held to e, about 0.004 dB under the ceiling c. The 4x interpolated peaks
            // get that small margin and are checked against c itself.
            const float e = (float) c * 0.9995f;

            EXPECT_LE (samplePeak (out.left), e) << mode << " " << ceiling;
            EXPECT_LE (samplePeak (out.right), e) << mode << " " << ceiling;
            EXPECT_LE (truePeak4x (out.left), c) << mode << " " << ceiling;
            EXPECT_LE (truePeak4x (out.right), c) << mode << " " << ceiling;
            // It limits, it does not just attenuate: the loud parts sit near the ceiling.
            EXPECT_GT (samplePeak (out.left), 0.97 * e) << mode;
            EXPECT_GT (engine.grMaxDb.load(), 8.0f) << mode;
        }
}

TEST (CaproEngine, AFullScaleSampleIsMetByALinearRampOverTheLookahead)
{
    CaproEngine engine;
    engine.prepare (48000.0, 1, 512);
    // True peak is off so that detection sees the one high sample and not the interpolated curve
    // around it.
    engine.params = paramsFor (1, 0.0f, -1.0f, false);
    engine.params.autoRelease = false;

    // The steady 0.25 makes the gain readable at each sample, before, during and after the peak.
    std::vector<float> in (8000, 0.25f);
    const size_t peakAt = 1000;
    in[peakAt] = 1.0f;
    const auto out = runMono (engine, in);
    const int M = engine.getLookahead(), delay = engine.getOutputDelay();
    const float e = (float) dbToGain (-1.0) * 0.9995f;

    EXPECT_LE (samplePeak (out), e);
    EXPECT_NEAR (out[peakAt + (size_t) delay], e, 1e-5f);

    const auto g = appliedGain (in, out, delay);
    // The peak is 1.0, so the gain needed is e itself, about 0.891.
    const double required = e / 1.0;
    const size_t peakOut = peakAt + (size_t) delay;
    EXPECT_NEAR (g[peakOut - (size_t) M], 1.0, 1e-6); // untouched before the lookahead
    // The gain falls in equal steps and arrives just as the peak leaves the delay. Halfway, at k =
    // 36 of 72, it is 1 - 0.109 * 36 / 72 = 0.945. Arriving later would let the peak through;
    // starting earlier would dull what comes before it.
    for (int k = 1; k <= M; ++k)
    {
        const double expected = 1.0 - (1.0 - required) * k / M;
        ASSERT_NEAR (g[peakOut - (size_t) M + (size_t) k], expected, 2e-5) << k;
    }
    EXPECT_GT (g[peakOut + 4800], required + 0.05); // recovering afterwards
}

namespace
{
// Gain reduction (dB) over time after `burstMs` of a signal 12 dB over the ceiling, on a DC bed.
std::vector<double> recovery (int mode, float release, bool autoRelease, double burstMs)
{
    // Threshold and ceiling are 0 dB, so there is no drive and output over input is the limiter's
    // gain alone. The low bed of 0.05 needs no limiting itself and serves to read the gain once
    // the burst is over.
    CaproEngine engine;
    engine.prepare (48000.0, 1, 512);
    engine.params = paramsFor (mode, 0.0f, 0.0f, false);
    engine.params.release = release;
    engine.params.autoRelease = autoRelease;

    std::vector<float> in (48000 * 3, 0.05f);
    // The burst starts after 100 ms, and 48 samples make a millisecond: 5 ms are 240 samples. Even
    // after a burst of 1000 ms, about 1.9 s remain for the recovery.
    const size_t burstStart = 4800, burstEnd = burstStart + (size_t) (burstMs * 48.0);
    for (size_t i = burstStart; i < burstEnd; ++i)
        in[i] = 0.05f * 80.0f; // 4.0: about 12 dB over
    const auto out = runMono (engine, in);
    const auto g = appliedGain (in, out, engine.getOutputDelay());
    std::vector<double> gr;
    // Starts at the first output sample after the burst, so index 0 holds the reduction at the
    // moment the release begins.
    for (size_t i = burstEnd + (size_t) engine.getOutputDelay(); i < g.size(); ++i)
        gr.push_back (-gainToDb (g[i]));
    return gr;
}

// Milliseconds until the remaining reduction (1 - gain, linear) falls to 1/e of its start.
double timeConstantMs (const std::vector<double>& grDb)
{
    // Measured on 1 - gain, not on dB. After 12 dB the gain is 0.25 and the missing part 0.75; the
    // time runs until that has shrunk to 0.276. A recovery that never gets there returns 1e9,
    // which fails the near and less-than checks. The list must not be empty.
    const double start = 1.0 - dbToGain (-grDb.front());
    for (size_t i = 0; i < grDb.size(); ++i)
        if (1.0 - dbToGain (-grDb[i]) <= start / std::exp (1.0))
            return (double) i / 48.0;
    return 1e9;
}
} // namespace

TEST (CaproEngine, ReleaseFollowsTheSettingAndAutoReleaseSlowsAfterLongLimiting)
{
    // Auto release off: the reduction decays with the set time constant (plus half the boxcar).
    for (float release : { 20.0f, 100.0f, 400.0f })
    {
        // The gain is smoothed over the 72-sample lookahead, and half of that, 36 samples or 0.75
        // ms, delays the curve. A release of 100 ms is therefore expected at 100.75.
        const double tau = timeConstantMs (recovery (1, release, false, 20.0));
        EXPECT_NEAR (tau, release + 0.75, release * 0.08 + 1.0) << release;
    }
    // LOUD releases at 0.6 of the setting.
    EXPECT_NEAR (timeConstantMs (recovery (2, 100.0f, false, 20.0)), 60.75, 6.0);

    // Auto release: a short catch lets go quickly, a long stretch of limiting slowly.
    const double shortCatch = timeConstantMs (recovery (1, 50.0f, true, 5.0));
    // Same setting as the short catch, but 1000 ms of limiting instead of 5: only the duration can
    // make the difference.
    const double longStretch = timeConstantMs (recovery (1, 50.0f, true, 1000.0));
    EXPECT_LT (shortCatch, 80.0);
    EXPECT_GT (longStretch, 2.0 * shortCatch);
    // Without auto release the length of the stretch does not matter.
    EXPECT_NEAR (timeConstantMs (recovery (1, 50.0f, false, 5.0)), timeConstantMs (recovery (1, 50.0f, false, 1000.0)), 1.0);
}

TEST (CaproEngine, RecordSafeIgnoresReleaseAndAutoRelease)
{
    const auto voice = sungPhrase (48000.0, 1.0, 0.9f);
    // The first of the six combinations supplies the reference, so the other five are the real
    // comparison. They must match sample for sample.
    std::vector<float> reference;
    bool first = true;
    for (float release : { 1.0f, 60.0f, 1000.0f })
        for (bool autoRelease : { false, true })
        {
            CaproEngine engine;
            engine.prepare (48000.0, 1, 512);
            engine.params = paramsFor (0, -10.0f, -1.0f);
            engine.params.release = release;
            engine.params.autoRelease = autoRelease;
            const auto out = runMono (engine, voice);
            if (first)
                reference = out;
            first = false;
            ASSERT_EQ (out, reference) << release << " " << autoRelease;
        }
    // MIX does follow the setting.
    CaproEngine mixEngine;
    mixEngine.prepare (48000.0, 1, 512);
    mixEngine.params = paramsFor (1, -10.0f, -1.0f);
    mixEngine.params.release = 1000.0f;
    // Guards against a test that proves nothing: the same voice in MIX must come out differently.
    EXPECT_NE (runMono (mixEngine, voice), reference);
}

TEST (CaproEngine, LoudSaturatesAboveTheKneeOnly)
{
    const float e = 0.9995f; // ceiling 0 dB
    struct Case { float level; int mode; double expectedGrDb; };
    // 2e is shaped to about 1.736e before detection, so LOUD reduces by 4.79 dB where MIX needs 6.02.
    for (auto c : { Case { 2.0f * e, 2, gainToDb (1.7361) }, Case { 2.0f * e, 1, gainToDb (2.0) }, Case { 0.5f * e, 2, 0.0 } })
    {
        CaproEngine engine;
        engine.prepare (48000.0, 1, 512);
        engine.params = paramsFor (c.mode, 0.0f, 0.0f, false);
        // A constant level needs a constant gain, so the largest reduction is also the settled one
        // and output samples can be read without aligning them.
        std::vector<float> in (4800, c.level);
        const auto out = runMono (engine, in);
        EXPECT_NEAR (engine.grMaxDb.load(), c.expectedGrDb, 0.01) << c.mode << " " << c.level;
        if (c.expectedGrDb == 0.0)
            EXPECT_EQ (out[2000], c.level); // under the knee: untouched
        else
            EXPECT_NEAR (out[4000], e, 1e-4);
    }
}

TEST (CaproEngine, TruePeakDetectionCatchesPeaksBetweenSamples)
{
    // A quarter-rate sine sampled at 45 degrees: its samples reach only 0.7071 of its amplitude.
    const int n = 9600;
    std::vector<float> in ((size_t) n);
    // The phase moves a quarter turn per sample from 45 degrees, so each sample is plus or minus
    // 1.414 while the curve between them reaches 2.
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = (float) (2.0 * std::sin (juce::MathConstants<double>::pi * (0.5 * i + 0.25)));

    double reduction[2], outTruePeak[2];
    for (bool tp : { false, true })
    {
        CaproEngine engine;
        engine.prepare (48000.0, 1, 512);
        engine.params = paramsFor (1, 0.0f, 0.0f, tp);
        const auto out = runMono (engine, in);
        // Drops the first 100 ms, so the onset of the tone does not count as an overshoot.
        const std::vector<float> settled (out.begin() + 4800, out.end());
        // Index 0 is sample peak detection, index 1 true peak.
        reduction[tp ? 1 : 0] = engine.grMaxDb.load();
        outTruePeak[tp ? 1 : 0] = gainToDb (truePeak4x (settled));
    }
    // Sample peaks of 1.414 need 3 dB; the interpolated points see most of the amplitude of 2.
    EXPECT_NEAR (reduction[0], gainToDb (1.41421 / 0.9995), 0.02);
    // Seeing the full amplitude of 2 would take 3 dB more than the samples ask for. The wide
    // tolerance allows for interpolated points that miss the exact top.
    EXPECT_NEAR (reduction[1] - reduction[0], 3.0, 1.0);
    EXPECT_NEAR (outTruePeak[0], 3.0, 0.1);          // sample peaks only: 3 dB over between samples
    EXPECT_LE (outTruePeak[1], 0.0);                  // with true peak on the ceiling holds between samples
}

TEST (CaproEngine, DitherOnlyWhenOnAsTriangularNoiseOnThe16BitGrid)
{
    const auto voice = sungPhrase (48000.0, 1.0, 0.3f);
    CaproEngine plain, dithered;
    plain.prepare (48000.0, 1, 512);
    dithered.prepare (48000.0, 1, 512);
    plain.params = paramsFor (1, 0.0f, -1.0f);
    // Copied, so that dither is the one difference between the two engines.
    dithered.params = plain.params;
    dithered.params.dither = true;

    const auto a = runMono (plain, voice);
    const auto b = runMono (dithered, voice);
    // 79 is the output delay at 48 kHz.
    EXPECT_EQ (a[5000], voice[5000 - 79]); // off: untouched

    double sum = 0.0, sumSq = 0.0;
    int outside = 0;
    for (size_t i = 0; i < b.size(); ++i)
    {
        // Scaling by a power of two is exact in double, so a sample on the 16-bit grid gives a
        // whole number and can be compared without tolerance.
        const double q = b[i] * 32768.0;
        ASSERT_EQ (q, std::round (q)) << i;
        // Measured against the undithered engine, so the delay and any gain cancel and only noise
        // and rounding remain.
        const double err = q - a[i] * 32768.0;
        sum += err;
        sumSq += err * err;
        // The noise spans one step either way and rounding adds at most half a step, so 1.5 is the
        // bound.
        outside += std::abs (err) > 1.5 ? 1 : 0;
    }
    const double mean = sum / (double) b.size();
    const double variance = sumSq / (double) b.size() - mean * mean;
    EXPECT_NEAR (mean, 0.0, 0.01);
    EXPECT_NEAR (variance, 0.25, 0.02); // triangular noise (1/6 step^2) plus rounding (1/12)
    EXPECT_EQ (outside, 0);

    // Silence: about a quarter of the samples become one step, never more.
    CaproEngine silent;
    silent.prepare (48000.0, 2, 512);
    silent.params.dither = true;
    // On silence a sample leaves zero when the noise passes half a step. For a triangular spread
    // that happens with a chance of 1/8 on each side, a quarter in all.
    const auto s = run (silent, std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f));
    int nonZero = 0;
    for (auto v : s.left)
    {
        ASSERT_TRUE (v == 0.0f || std::abs (v) == 1.0f / 32768.0f);
        nonZero += v != 0.0f ? 1 : 0;
    }
    EXPECT_NEAR (nonZero / 48000.0, 0.25, 0.02);
    EXPECT_NE (s.left, s.right); // independent draws per channel

    // The sequence restarts with every prepare.
    dithered.prepare (48000.0, 1, 512);
    // Equality needs more than the same noise: gain and delay line must also start afresh in
    // prepare().
    EXPECT_EQ (runMono (dithered, voice), b);
}

TEST (CaproEngine, SilenceWithoutDitherStaysSilentAndReadsMinus70)
{
    CaproEngine engine;
    engine.prepare (48000.0, 2, 512);
    const auto s = run (engine, std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f));
    EXPECT_EQ (samplePeak (s.left), 0.0f);
    // Silence reads as a finite -70, not minus infinity, so the value can be compared and
    // formatted like any other.
    EXPECT_EQ (engine.lufs.load(), -70.0f);
    EXPECT_EQ (engine.grMaxDb.load(), 0.0f);
    EXPECT_EQ (engine.outPeak.load(), 0.0f);
}

TEST (CaproEngine, KWeightingMatchesThePublishedFilterAtTheCheckFrequencies)
{
    // Steady sines at -20 dBFS in both channels (no limiting); the reading minus the level is the
    // filter's gain there, which must match the published 48 kHz coefficients' response.
    for (double hz : { 25.0, 50.0, 100.0, 200.0, 500.0, 997.0, 2000.0, 4000.0, 8000.0, 12000.0, 16000.0 })
    {
        CaproEngine engine;
        engine.prepare (48000.0, 2, 512);
        engine.params = paramsFor (1, 0.0f, 0.0f);
        const auto tone = vyr_test::sine (hz, 48000.0, 48000 * 4, 0.1f);
        const auto out = run (engine, tone, tone);
        // The reference is computed from the engine's own output, so delay and gain affect both
        // sides alike and the difference comes from the loudness measurement.
        const double expected = referenceLoudness (out, 3.1);
        EXPECT_NEAR (engine.lufs.load(), expected, 0.05) << hz;
    }
    // The anchor of the scale: 997 Hz at -20 dBFS in both channels reads -20.0.
    CaproEngine engine;
    engine.prepare (48000.0, 2, 512);
    const auto tone = vyr_test::sine (997.0, 48000.0, 48000 * 4, 0.1f);
    run (engine, tone, tone);
    // A sine's mean power lies 3 dB below its peak, and adding two equal channels gives those 3 dB
    // back, so a peak of -20 dBFS reads -20.
    EXPECT_NEAR (engine.lufs.load(), -20.0, 0.1);

    // And the filter at the extremes: low frequencies cut, highs lifted by about 4 dB.
    auto shelf = engine.kShelf();
    auto hp = engine.kHighPass();
    auto gainAt = [&] (double hz) {
        // Fresh copies for each frequency, so no ringing from the previous one is carried over.
        // The shelf runs first and feeds the high-pass.
        auto s = shelf;
        auto h = hp;
        double peak = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            const double y = h.process (s.process (std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0)));
            // The first half second is left out, so the filters' settling is not taken for the
            // steady peak.
            if (i > 24000)
                peak = std::max (peak, std::abs (y));
        }
        return gainToDb (peak);
    };
    EXPECT_LT (gainAt (20.0), -10.0);
    EXPECT_NEAR (gainAt (10000.0), 4.0, 0.3);
}

TEST (CaproEngine, LoudnessFollowsTheLevelAndReadsPinkNoiseAsDefined)
{
    double readings[3];
    int k = 0;
    for (double level : { -10.0, -20.0, -30.0 })
    {
        CaproEngine engine;
        engine.prepare (48000.0, 2, 512);
        const auto tone = vyr_test::sine (1000.0, 48000.0, 48000 * 4, (float) dbToGain (level));
        run (engine, tone, tone);
        readings[k++] = engine.lufs.load();
    }
    // Ten dB less input must read ten less, so no reading may be bent by limiting or by the floor.
    EXPECT_NEAR (readings[0] - readings[1], 10.0, 0.05);
    EXPECT_NEAR (readings[1] - readings[2], 10.0, 0.05);
    EXPECT_NEAR (readings[1], -20.0, 0.15);

    CaproEngine engine;
    engine.prepare (48000.0, 2, 512);
    engine.params = paramsFor (1, 0.0f, 0.0f);
    // Each channel gets its own noise, so their powers add without being copies of each other.
    // Noise varies over the window, hence a wider tolerance than for the sines.
    const auto left = pinkNoise (48000 * 5, 0.05, 3);
    const auto right = pinkNoise (48000 * 5, 0.05, 4);
    const auto out = run (engine, left, right);
    EXPECT_NEAR (engine.lufs.load(), referenceLoudness (out, 3.1), 0.5);
}

TEST (CaproEngine, OneTakeReadsTheSameLoudnessAtEveryRate)
{
    // Quiet for 3.5 s, then loud for 1.5 s: the reading at the end depends on the window length.
    float reading[3];
    int k = 0;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        CaproEngine engine;
        engine.prepare (rate, 2, 512);
        engine.params = paramsFor (1, 0.0f, 0.0f);
        const int n = (int) std::lround (5.0 * rate);
        auto take = vyr_test::sine (440.0, rate, n, 0.3f);
        // The quiet part is 0.3 * 0.03 = 0.009, some 30 dB below the rest. A window longer than
        // 1.5 s holds both parts, so its length in seconds sets the reading; a window fixed in
        // samples would give another value at each rate.
        for (int i = 0; i < (int) std::lround (3.5 * rate); ++i)
            take[(size_t) i] *= 0.03f;
        run (engine, take, take);
        reading[k++] = engine.lufs.load();
    }
    EXPECT_NEAR (reading[0], reading[1], 0.1);
    EXPECT_NEAR (reading[2], reading[1], 0.1);
}

TEST (CaproEngine, PublishesPeaksOfTheLastCallAndTheLargestReductionSinceRead)
{
    CaproEngine engine;
    engine.prepare (48000.0, 1, 512);
    engine.params = paramsFor (1, -6.0f, -1.0f, false);
    std::vector<float> loud (512, 0.8f), quiet (512, 0.1f);
    // Run twice, so the second pass starts with a full delay line and the gain already down.
    runMono (engine, loud);
    runMono (engine, loud);
    // The input peak is taken before the drive: 0.8, not the 1.6 that reaches the limiter.
    EXPECT_FLOAT_EQ (engine.inPeak.load(), 0.8f);
    const float gr = engine.grMaxDb.load();
    // 0.8 driven by 6 dB is 1.596; over e = 0.891 that is a ratio of 1.79, or 5.07 dB.
    EXPECT_NEAR (gr, gainToDb (0.8 * dbToGain (6.0) / (dbToGain (-1.0) * 0.9995)), 0.01);
    runMono (engine, quiet);
    EXPECT_FLOAT_EQ (engine.inPeak.load(), 0.1f);
    EXPECT_EQ (engine.grMaxDb.load(), gr); // held until the reader takes it
    // Reading and clearing in one atomic step, so a reduction stored between a separate read and
    // write could not be lost.
    EXPECT_EQ (engine.grMaxDb.exchange (0.0f), gr);
    // The quiet pass still puts out the last 79 loud samples from the delay, and these must stay
    // under the ceiling too.
    EXPECT_LE (engine.outPeak.load(), (float) dbToGain (-1.0) * 0.9995f);
}
