#include "tests/AllocationCounter.h"
#include "tests/dsp/FormantPeaks.h"
#include "tests/dsp/PitchTestHelpers.h"
#include "tests/modules/varion/ReferenceSpectralVoice.h"
#include "tests/modules/varion/VarionTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using mod_varion::DisplayTaps;
using mod_varion::SpectralVoice;
using mod_varion::VarionEngine;
using namespace varion_test;

namespace
{
constexpr double fs = 48000.0;

// Feeds a steady sine at an exact bin frequency for a full frame and leaves the voice just
// after a frame, with its frame state readable.
void settleOnBin (SpectralVoice& v, double bin, double pitchRatio, double formantRatio = 1.0)
{
    v.prepare (fs);
    v.pitchRatio = pitchRatio;
    v.formantRatio = formantRatio;
    const auto s = vyr_test::sine (bin * fs / 2048.0, fs, 4096, 0.5f);
    for (float x : s)
        v.processSample (x);
}

// The lag of b behind a by their mean-removed moving-RMS envelopes (windows of 256 samples).
int envelopeLag (const std::vector<float>& a, const std::vector<float>& b, int from, int maxLag)
{
    auto envelope = [] (const std::vector<float>& x)
    {
        std::vector<double> e (x.size(), 0.0);
        double sum = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            sum += (double) x[i] * x[i];
            if (i >= 256)
                sum -= (double) x[i - 256] * x[i - 256];
            e[i] = std::sqrt (std::max (sum, 0.0) / 256.0);
        }
        double mean = 0.0;
        for (double v : e)
            mean += v;
        mean /= (double) e.size();
        for (double& v : e)
            v -= mean;
        return e;
    };
    const auto ea = envelope (a), eb = envelope (b);
    int best = 0;
    double bestScore = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (size_t i = (size_t) (from + lag); i < eb.size(); ++i)
            score += ea[i - (size_t) lag] * eb[i];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

int loudestBin (const std::vector<float>& magnitudes)
{
    return (int) (std::max_element (magnitudes.begin(), magnitudes.end()) - magnitudes.begin());
}
} // namespace

TEST (VarionSpectralVoice, RatioOneIsTheInputDelayedBy2048)
{
    SpectralVoice v;
    v.prepare (fs);
    const auto input = vyr_test::whiteNoise (20000, 0.5f, 7);
    double worst = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float y = v.processSample (input[i]);
        if (i >= 4096)
            worst = std::max (worst, (double) std::abs (y - input[i - 2048]));
    }
    EXPECT_LT (worst, 1e-5);
}

TEST (VarionSpectralVoice, PeaksMoveWithTheirBinsAndEdgePeaksAreHandled)
{
    SpectralVoice v;

    // Ratio 2: a harmonic at bin 40 lands at bin 80.
    settleOnBin (v, 40.0, 2.0);
    EXPECT_EQ (loudestBin (v.magnitude), 40);
    EXPECT_EQ (loudestBin (v.synthMagnitude), 80);

    // Ratio 2 with the formants following: the level at the target follows the moved envelope.
    settleOnBin (v, 40.0, 2.0, 2.0);
    EXPECT_EQ (loudestBin (v.synthMagnitude), 80);
    EXPECT_NEAR (v.synthMagnitude[80] / v.magnitude[40], 1.0, 0.05);

    // Ratio 0.25: a peak at bin 3 goes to bin 1 (0.75 rounds up).
    settleOnBin (v, 3.0, 0.25);
    ASSERT_FALSE (v.peaks.empty());
    EXPECT_EQ (v.peaks.front(), 3);
    EXPECT_GT (v.synthMagnitude[1], 0.1f * v.magnitude[3]);

    // Ratio 4: a peak at bin 300 would land beyond bin 1023 and is dropped with its region.
    settleOnBin (v, 300.0, 4.0);
    EXPECT_EQ (loudestBin (v.magnitude), 300);
    float largest = 0.0f;
    for (float m : v.synthMagnitude)
        largest = std::max (largest, m);
    EXPECT_LT (largest, 1e-3f * v.magnitude[300]);
}

TEST (VarionSpectralVoice, At441And48kHzTheOutputIsBitIdenticalToThe2048SampleVoice)
{
    // A sung vowel over noise through every kind of frame: pass-through, shifts both ways with
    // the formants kept, linked and warped, and the edges of both ratio ranges; the ratios change
    // in the middle of hops.
    const std::pair<double, double> ratios[] = { { 1.0, 1.0 },  { 1.4983, 1.0 }, { 0.5, 0.8 },  { 1.4983, 1.4983 },
                                                 { 0.25, 2.0 }, { 4.0, 0.5 },    { 1.00005, 1.0 }, { 0.8909, 1.26 } };
    for (const double rate : { 44100.0, 48000.0 })
    {
        auto input = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 0.0, 0.7 }, { 64.0, 0.0, 0.7 }, { 60.0, 0.0, 0.8 } }, rate, 20.0, 5.5, 0.0), rate, 0.5f);
        const auto noise = vyr_test::whiteNoise ((int) input.size(), 0.02f, 9);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] += noise[i];

        SpectralVoice voice;
        ReferenceSpectralVoice reference;
        voice.prepare (rate);
        reference.prepare (rate);
        const size_t stretch = input.size() / std::size (ratios) + 77;
        size_t differing = 0, firstDifference = 0;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const auto& [pitch, formant] = ratios[std::min (i / stretch, std::size (ratios) - 1)];
            voice.pitchRatio = reference.pitchRatio = pitch;
            voice.formantRatio = reference.formantRatio = formant;
            const float a = voice.processSample (input[i]), b = reference.processSample (input[i]);
            if (std::memcmp (&a, &b, sizeof (float)) != 0 && differing++ == 0)
                firstDifference = i;
        }
        EXPECT_EQ (differing, 0u) << rate << " Hz, first at sample " << firstDifference;
        EXPECT_EQ (voice.lifterCutoff(), reference.lifterCutoff()) << rate;
    }
}

TEST (VarionSpectralVoice, TheEnvelopeIsTheSameInHertzAtEveryRate)
{
    // 140 Hz harmonics up to 8 kHz shaped by two formants given in Hz, the same sound at every
    // rate; the envelope found at a high rate, read at the same frequencies, keeps the shape it
    // has at the base rate from 400 Hz to 4 kHz.
    auto shape = [] (double hz)
    {
        return 1.0 / std::sqrt (1.0 + std::pow ((hz - 700.0) / 150.0, 2.0)) + 0.5 / std::sqrt (1.0 + std::pow ((hz - 2600.0) / 250.0, 2.0)) + 0.02;
    };
    auto envelopeAt = [&] (double rate)
    {
        std::vector<float> vowel ((size_t) rate, 0.0f);
        for (int k = 1; k * 140.0 < 8000.0; ++k)
            for (size_t i = 0; i < vowel.size(); ++i)
                vowel[i] += (float) (0.1 * shape (k * 140.0) * std::sin (2.0 * juce::MathConstants<double>::pi * k * 140.0 * (double) i / rate));
        SpectralVoice v;
        v.prepare (rate);
        v.pitchRatio = 1.5;
        for (float x : vowel)
            v.processSample (x);
        const double binHz = rate / (2.0 * (double) (v.envelope.size() - 1));
        std::vector<double> db;
        double mean = 0.0;
        for (double hz = 400.0; hz <= 4000.0; hz += 50.0)
        {
            const double pos = hz / binHz;
            const auto i = (size_t) pos;
            const double t = pos - (double) i;
            db.push_back (20.0 * std::log10 ((1.0 - t) * v.envelope[i] + t * v.envelope[i + 1]));
            mean += db.back();
        }
        for (double& d : db)
            d -= mean / (double) db.size();
        return db;
    };
    // Each rate against the rate it doubles: the frames line up with the same harmonics.
    const std::pair<double, double> pairs[] = { { 48000.0, 96000.0 }, { 48000.0, 192000.0 }, { 44100.0, 88200.0 }, { 44100.0, 176400.0 } };
    for (const auto& [base, rate] : pairs)
    {
        const auto reference = envelopeAt (base), db = envelopeAt (rate);
        double worst = 0.0;
        for (size_t i = 0; i < db.size(); ++i)
            worst = std::max (worst, std::abs (db[i] - reference[i]));
        EXPECT_LT (worst, 1.5) << rate;
    }
}

TEST (VarionSpectralVoice, LifterCutoffFollowsTheRateWithinItsBounds)
{
    const std::pair<double, int> rows[] = { { 8000.0, 16 }, { 44100.0, 44 }, { 48000.0, 48 }, { 96000.0, 96 }, { 192000.0, 192 }, { 384000.0, 384 } };
    for (const auto& [rate, cutoff] : rows)
    {
        SpectralVoice v;
        v.prepare (rate);
        EXPECT_EQ (v.lifterCutoff(), cutoff) << rate;
    }
}

TEST (VarionEngine, LatencyPerRateAndEveryPathLinesUpWithTheDry)
{
    struct Row { double rate; int latency; };
    const Row rows[] = { { 44100.0, 2048 }, { 48000.0, 2048 }, { 88200.0, 4096 }, { 96000.0, 4096 }, { 192000.0, 8192 } };
    for (const auto& row : rows)
    {
        // Dry only: each channel its own signal, exactly the latency late.
        auto e = makeEngine (row.rate, 1);
        EXPECT_EQ (e->getLatency(), row.latency) << row.rate;
        e->params.dry = 1.0f;
        e->params.wet = 0.0f;
        e->prepare (row.rate, 2, 512);
        auto left = vyr_test::whiteNoise (12000, 0.5f, 3);
        auto right = vyr_test::whiteNoise (12000, 0.5f, 4);
        const auto inL = left, inR = right;
        DisplayTaps taps;
        run (*e, left, right, taps);
        double worst = 0.0;
        // From the end of the gains' first 30 ms ramp on.
        for (size_t i = 8192; i < left.size(); ++i)
            worst = std::max ({ worst, (double) std::abs (left[i] - inL[i - (size_t) row.latency]),
                                (double) std::abs (right[i] - inR[i - (size_t) row.latency]) });
        EXPECT_LT (worst, 1e-6) << row.rate;
        // The input tap shows the same delayed signal as a mono mix.
        const int n = taps.writeCount.load();
        const int i = n - 1;
        EXPECT_NEAR (taps.inputRing[(size_t) (i & 4095)].load(), 0.5f * (inL[(size_t) i - (size_t) row.latency] + inR[(size_t) i - (size_t) row.latency]), 1e-6);

        // SMOOTH at pitch 0, dry and wet together: twice the input, no comb from a misaligned wet path.
        auto s = makeEngine (row.rate, 1);
        s->params.dry = 1.0f;
        s->params.wet = 1.0f;
        s->prepare (row.rate, 2, 512);
        const auto noise = vyr_test::whiteNoise (16000, 0.25f, 5);
        const auto sum = runMono (*s, noise);
        double residual = 0.0, level = 0.0;
        for (size_t k = (size_t) row.latency + 4096; k < sum.size(); ++k)
        {
            const double expected = 2.0 * noise[k - (size_t) row.latency];
            residual += (sum[k] - expected) * (sum[k] - expected);
            level += expected * expected;
        }
        EXPECT_LT (10.0 * std::log10 (residual / level), -80.0) << row.rate;

        // NATURAL on a vowel sung in syllables: grains follow the pitch marks, so the voice is
        // lined up by its syllable envelope: a grain is centred up to one period after its mark.
        auto nat = makeEngine (row.rate, 0);
        auto vowel = vyr_test::sawVowel (180.0, row.rate, (int) (row.rate * 1.5), 0.5f);
        for (size_t k = 0; k < vowel.size(); ++k)
            vowel[k] *= (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * 3.0 * (double) k / row.rate));
        const auto wet = runMono (*nat, vowel);
        const int lag = envelopeLag (vowel, wet, (int) (row.rate * 0.25), row.latency + 800);
        EXPECT_GE (lag, row.latency - (int) (row.rate * 0.001)) << row.rate;
        EXPECT_LE (lag, row.latency + (int) (row.rate / 180.0)) << row.rate;
    }
}

TEST (VarionEngine, BothRenderersLandOnTheShiftedPitch)
{
    const auto contour = vyr_test::steadyPitch (220.0, fs, 1.6);
    const auto vowel = vyr_test::glottalVowel (contour, fs, 0.5f);
    for (int kind : { 0, 1 })
        for (float shift : { 7.0f, -12.0f, 12.0f })
        {
            auto e = makeEngine (fs, kind, shift);
            const auto out = runMono (*e, vowel);
            const double expected = 220.0 * std::pow (2.0, shift / 12.0);
            const double measured = intonapro_test::medianPitch (out, fs, 28800, out.size(), 4096, 80.0, 1000.0);
            EXPECT_NEAR (vyr_test::centsBetween (expected, measured), 0.0, 5.0) << "engine " << kind << " shift " << shift;
        }
}

TEST (VarionEngine, SmoothKeepsAShiftedHarmonicToneOnItsHarmonicsAtEveryRate)
{
    // 110 Hz with 36 harmonics falling at 6 dB per octave, up a fifth, wet only: the share of
    // the output power within 8 Hz of the shifted harmonics, and the output level.
    const double ratio = std::pow (2.0, 7.0 / 12.0);
    double levelAt48 = 0.0;
    for (const double rate : { 48000.0, 44100.0, 96000.0, 192000.0 })
    {
        const int length = (int) (2.0 * rate);
        std::vector<float> tone ((size_t) length, 0.0f);
        for (int k = 1; k <= 36; ++k)
            for (int i = 0; i < length; ++i)
                tone[(size_t) i] += (float) (0.2 / k * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * k * i / rate));

        auto e = makeEngine (rate, 1, 7.0f);
        const auto out = runMono (*e, tone);

        int order = 1;
        while ((1 << order) < (int) (0.6 * rate))
            ++order;
        const int n = 1 << order;
        std::vector<float> spectrum (2 * (size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
            spectrum[(size_t) i] = out[(size_t) (length - n + i)] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data());
        double total = 0.0, onHarmonics = 0.0;
        for (int j = 1; j < n / 2; ++j)
        {
            const double hz = j * rate / n, power = (double) spectrum[(size_t) j] * spectrum[(size_t) j];
            const double harmonic = hz / (110.0 * ratio);
            total += power;
            if (std::round (harmonic) >= 1.0 && std::abs (harmonic - std::round (harmonic)) * 110.0 * ratio <= 8.0)
                onHarmonics += power;
        }
        EXPECT_GT (onHarmonics / total, 0.97) << rate;

        const double level = vyr_test::rmsDb (out.data() + length - n, n);
        if (rate == 48000.0)
            levelAt48 = level;
        EXPECT_NEAR (level, levelAt48, 1.0) << rate;
    }
}

TEST (VarionEngine, FormantShiftMovesTheEnvelopeWithThePitchHeld)
{
    // Broad formants, the scale the spectral voice's cepstral envelope resolves.
    const std::vector<vyr_test::Formant> formants { { 800.0, 500.0 }, { 2400.0, 700.0 } };
    const std::vector<std::pair<double, double>> bands { { 500.0, 1300.0 }, { 1700.0, 3300.0 } };
    const auto input = vyr_test::sawVowel (140.0, fs, 57600, 0.5f, formants);
    const int length = 16384;
    const auto before = intonapro_test::formantPeaks (input.data() + input.size() - length, length, fs, 40, bands);
    for (int kind : { 0, 1 })
    {
        auto e = makeEngine (fs, kind);
        e->params.formant = 3.0f;
        const auto out = runMono (*e, input);
        const double ratio = std::pow (2.0, 3.0 / 12.0);
        const std::vector<std::pair<double, double>> shifted { { 500.0 * ratio, 1300.0 * ratio }, { 1700.0 * ratio, 3300.0 * ratio } };
        const auto after = intonapro_test::formantPeaks (out.data() + out.size() - length, length, fs, 40, shifted);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR (after[i] / before[i], ratio, 0.05 * ratio) << "engine " << kind << " formant " << i + 1;
        EXPECT_NEAR (intonapro_test::medianPitch (out, fs, 28800, out.size()), 140.0, 140.0 * 0.005) << "engine " << kind;
    }
}

TEST (VarionEngine, OctaverMixesTwoVoicesAnOctaveApartAcrossTheStereoField)
{
    const auto input = vyr_test::sine (440.0, fs, 48000, 0.4f);
    struct Row { float width; double leftRatio, rightRatio; };
    // amplitude of the octave up over the octave down, per channel
    const Row rows[] = { { 0.0f, 0.5 / 0.75, 0.5 / 0.75 }, { 1.0f, 0.55 * 0.5 / (1.45 * 0.75), 1.45 * 0.5 / (0.55 * 0.75) } };
    for (const auto& row : rows)
    {
        // Formants linked: a sine's envelope is its own peak, so it has to move with it.
        auto e = makeEngine (fs, 1);
        e->params.mode = VarionEngine::octaverMode;
        e->params.width = row.width;
        e->params.link = true;
        std::vector<float> right;
        const auto left = runMono (*e, input, &right);
        const int length = 8192;

        // While voice B warms up (three latencies) both octave voices are the octave below.
        const float* early = left.data() + 2048 + 1024;
        EXPECT_LT (amplitudeAt (early, 2048, 880.0, fs), 0.02 * amplitudeAt (early, 2048, 220.0, fs));

        const float* l = left.data() + left.size() - length;
        const float* r = right.data() + right.size() - length;
        EXPECT_NEAR (amplitudeAt (l, length, 880.0, fs) / amplitudeAt (l, length, 220.0, fs), row.leftRatio, 0.05 * row.leftRatio);
        EXPECT_NEAR (amplitudeAt (r, length, 880.0, fs) / amplitudeAt (r, length, 220.0, fs), row.rightRatio, 0.05 * row.rightRatio);
        EXPECT_LT (amplitudeAt (l, length, 440.0, fs), 0.02);
    }
}

TEST (VarionEngine, WidthSpreadsTheVoicesAndGlideFollowsItsTimeConstant)
{
    // Width 100: left 12 cents above, right 12 cents below.
    auto e = makeEngine (fs, 1, 0.0f);
    e->params.width = 1.0f;
    const auto input = vyr_test::sawVowel (200.0, fs, 96000, 0.5f);
    std::vector<float> right;
    const auto left = runMono (*e, input, &right);
    EXPECT_NEAR (vyr_test::centsBetween (200.0, intonapro_test::medianPitch (left, fs, 48000, left.size())), 12.0, 2.0);
    EXPECT_NEAR (vyr_test::centsBetween (200.0, intonapro_test::medianPitch (right, fs, 48000, right.size())), -12.0, 2.0);

    // Glide 500 ms after a jump of 12 semitones: 63 % of the way after 500 ms; glide 0 jumps.
    auto g = makeEngine (fs, 1, 0.0f);
    std::vector<float> block (512, 0.0f), other (512, 0.0f);
    DisplayTaps taps;
    g->process (block.data(), other.data(), 2, 512, taps);
    g->params.glide = 500.0f;
    g->params.pitch = 12.0f;
    for (int i = 0; i < 48000 / 2 / 480; ++i)
        g->process (block.data(), other.data(), 2, 480, taps);
    EXPECT_NEAR (g->getGlidedA(), 12.0 * (1.0 - std::exp (-1.0)), 0.01);
    g->params.glide = 0.0f;
    g->process (block.data(), other.data(), 2, 1, taps);
    EXPECT_EQ (g->getGlidedA(), 12.0);
}

TEST (VarionEngine, LowCutShapesOnlyTheWetSignalAndIgnoresADamagedValue)
{
    struct Row { float lowcut; double hz; double expectedDb; double tolerance; };
    const Row rows[] = { { 100.0f, 100.0, -3.01, 0.2 }, { 100.0f, 1000.0, 0.0, 0.1 }, { 100.0f, 25.0, -24.0, 1.0 },
                         { 21.0f, 30.0, 0.0, 0.1 },     { 22.0f, 22.0, -3.01, 0.3 } };
    for (const auto& row : rows)
    {
        auto e = makeEngine (fs, 1);
        e->params.lowcut = row.lowcut;
        const auto input = vyr_test::sine (row.hz, fs, 48000, 0.5f);
        const auto out = runMono (*e, input);
        const int length = 16384;
        const double db = 20.0 * std::log10 (amplitudeAt (out.data() + out.size() - length, length, row.hz, fs) / 0.5);
        EXPECT_NEAR (db, row.expectedDb, row.tolerance) << row.lowcut << " Hz cut, " << row.hz << " Hz tone";
    }

    // A NaN low cut keeps the filter it had: the 100 Hz tone stays 3 dB down.
    auto e = makeEngine (fs, 1);
    e->params.lowcut = 100.0f;
    auto input = vyr_test::sine (100.0, fs, 48000, 0.5f);
    std::vector<float> first (input.begin(), input.begin() + 4096);
    runMono (*e, first);
    e->params.lowcut = std::numeric_limits<float>::quiet_NaN();
    const auto out = runMono (*e, input);
    const double db = 20.0 * std::log10 (amplitudeAt (out.data() + out.size() - 16384, 16384, 100.0, fs) / 0.5);
    EXPECT_NEAR (db, -3.01, 0.2);
}

TEST (VarionEngine, GuardsResetOnBlowUpsAndTheOutputStaysFinite)
{
    for (int kind : { 0, 1 })
    {
        auto e = makeEngine (fs, kind, 5.0f);
        e->params.dry = 1.0f;
        e->params.width = 0.5f;
        auto input = vyr_test::sawVowel (200.0, fs, 96000, 0.5f);
        // A burst far above full scale and a stretch of NaN and infinity.
        for (size_t i = 20000; i < 20400; ++i)
            input[i] *= 400.0f;
        for (size_t i = 30000; i < 30010; ++i)
            input[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        const auto out = runMono (*e, input);
        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out[i])) << "engine " << kind << " at " << i;
            ASSERT_LE (std::abs (out[i]), 4.0f);
        }
        // The shifted voice comes back afterwards.
        const double expected = 200.0 * std::pow (2.0, 5.0 / 12.0);
        e->params.dry = 0.0f;
        e->params.width = 0.0f;
        const auto clean = vyr_test::sawVowel (200.0, fs, 48000, 0.5f);
        const auto after = runMono (*e, clean);
        EXPECT_GT (vyr_test::rms (after.data() + 24000, 24000), 0.05) << "engine " << kind;
        EXPECT_NEAR (vyr_test::centsBetween (expected, intonapro_test::medianPitch (after, fs, 24000, after.size())), 0.0, 5.0);
    }
}

TEST (VarionEngine, ProcessingNeverTouchesTheHeap)
{
    auto e = makeEngine (fs, 1, 7.0f);
    e->params.formant = 2.0f;
    const auto vowel = vyr_test::sawVowel (200.0, fs, 512, 0.5f);
    std::vector<float> left (512), right (512);
    DisplayTaps taps;
    // Long enough for the mark lists to reach their pruning size and beyond.
    const float lowcuts[] = { 100.0f, 150.0f, std::numeric_limits<float>::quiet_NaN(), 22.0f, 600.0f };
    vyr_test::ScopedAllocationCounter counter;
    for (int block = 0; block < 2000; ++block)
    {
        e->params.engine = (block / 400) % 2;
        e->params.robot = block >= 1600;
        e->params.mode = (block / 150) % 3;
        e->params.width = (block / 70) % 2 == 0 ? 0.0f : 0.8f;
        e->params.lowcut = lowcuts[(block / 50) % 5];
        e->params.pitch = (float) ((block / 30) % 25 - 12);
        std::copy (vowel.begin(), vowel.end(), left.begin());
        std::copy (vowel.begin(), vowel.end(), right.begin());
        e->process (left.data(), right.data(), 2, 512, taps);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

TEST (VarionTracker, LocksAtTheSecondDetectionAndKeepsItsMarksWithinTheReservedBound)
{
    vyr_dsp::PitchEngine t;
    mod_varion::prepareTracker (t, fs);
    EXPECT_EQ (t.studioLatency, 1134);
    EXPECT_EQ (t.ringSize, 16384);

    // A steady 200 Hz tone: the first detection needs 288 decimated samples (the hop after them
    // ends at sample 1200); two agreeing detections lock, one hop (120 samples) later.
    const auto tone = vyr_test::sine (200.0, fs, 4800, 0.5f);
    float y = 0.0f;
    int64_t lockedAt = -1;
    for (size_t i = 0; i < tone.size() && lockedAt < 0; ++i)
    {
        mod_varion::renderTracked (t, &tone[i], &y, 1);
        if (t.locked)
            lockedAt = t.writeCount;
    }
    EXPECT_EQ (lockedAt, 1320);

    // The highest voice the tracker follows places the most marks: the list is pruned in bulk and
    // never outgrows what was reserved.
    mod_varion::prepareTracker (t, fs);
    const size_t capacity = t.marks.capacity();
    const auto high = vyr_test::sine (880.0, fs, 144000, 0.4f);
    std::vector<float> out (512);
    size_t largest = 0;
    for (size_t i = 0; i + 512 <= high.size(); i += 512)
    {
        mod_varion::renderTracked (t, high.data() + i, out.data(), 512);
        largest = std::max (largest, t.marks.size());
    }
    EXPECT_TRUE (t.locked);
    EXPECT_EQ (t.marks.capacity(), capacity);
    EXPECT_LT (largest, capacity);
    EXPECT_GT (largest, 256u);
}
