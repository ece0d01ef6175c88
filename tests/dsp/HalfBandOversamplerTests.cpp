// The polyphase oversampler held against the framework's half-band equiripple oversampler it
// replaces: the same up-sampled block and the same output, block by block, on noise and sweeps, for
// one and two channels, at one sample per block, at the largest block and at sizes in between.

#include "dsp/HalfBandOversampler.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Framework = juce::dsp::Oversampling<float>;

constexpr int maxBlock = 512;

std::vector<float> sweep (int numSamples, double sampleRate)
{
    // Exponential from 20 Hz to just under Nyquist, where the half-band filters work hardest.
    std::vector<float> out ((size_t) numSamples);
    const double f0 = 20.0, f1 = 0.49 * sampleRate, T = numSamples / sampleRate, k = std::log (f1 / f0);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        out[(size_t) i] = 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * f0 * T / k * (std::exp (k * t / T) - 1.0));
    }
    return out;
}

enum class Blocks
{
    single,  // one sample per block
    largest, // maxBlock every time
    mixed    // random sizes from 1 to maxBlock
};

struct Case
{
    const char* name;
    bool noise;
    int channels;
    Blocks blocks;
    bool alternateChannelCount = false; // stereo prepared, every other block mono
};

class HalfBandOversamplerMatch : public ::testing::TestWithParam<Case>
{
};

TEST_P (HalfBandOversamplerMatch, UpAndDownMatchTheFrameworkSampleForSample)
{
    const auto& p = GetParam();
    const int length = p.blocks == Blocks::single ? 3000 : 24000;
    std::vector<std::vector<float>> input;
    for (int c = 0; c < p.channels; ++c)
        input.push_back (p.noise ? vyr_test::whiteNoise (length, 0.7f, 11 + c) : sweep (length, 48000.0));
    if (! p.noise && p.channels == 2)
        std::reverse (input[1].begin(), input[1].end());

    Framework reference ((size_t) p.channels, 2, Framework::filterHalfBandFIREquiripple, false, false);
    reference.initProcessing ((size_t) maxBlock);
    vyr_dsp::HalfBandOversampler ours;
    ours.prepare (p.channels, maxBlock);
    ASSERT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());
    EXPECT_EQ (ours.getLatencyInSamples(), 38.0f);

    auto expected = input, actual = input;
    juce::Random sizes (5);
    double worstUp = 0.0, worstDown = 0.0, energy = 0.0;
    int blockIndex = 0;
    for (int start = 0; start < length; ++blockIndex)
    {
        const int wanted = p.blocks == Blocks::single ? 1 : p.blocks == Blocks::largest ? maxBlock : 1 + sizes.nextInt (maxBlock);
        const int n = std::min (wanted, length - start);
        const int channels = p.alternateChannelCount && blockIndex % 2 == 1 ? 1 : p.channels;

        // Halfway through, both start again from empty filters.
        if (start <= length / 2 && start + n > length / 2)
        {
            reference.reset();
            ours.reset();
        }

        float* e[2] = { expected[0].data() + start, channels > 1 ? expected[1].data() + start : nullptr };
        float* a[2] = { actual[0].data() + start, channels > 1 ? actual[1].data() + start : nullptr };
        juce::dsp::AudioBlock<float> expectedBlock (e, (size_t) channels, (size_t) n);
        juce::dsp::AudioBlock<float> actualBlock (a, (size_t) channels, (size_t) n);

        auto upExpected = reference.processSamplesUp (expectedBlock);
        auto upActual = ours.processSamplesUp (actualBlock);
        ASSERT_EQ (upActual.getNumSamples(), upExpected.getNumSamples());
        ASSERT_EQ (upActual.getNumSamples(), (size_t) (4 * n));
        for (int c = 0; c < channels; ++c)
        {
            float* x = upExpected.getChannelPointer ((size_t) c);
            float* y = upActual.getChannelPointer ((size_t) c);
            for (int i = 0; i < 4 * n; ++i)
            {
                worstUp = std::max (worstUp, (double) std::abs (x[i] - y[i]));
                // A curve between the stages, so the way down filters something the way up did not make.
                x[i] = y[i] = std::tanh (2.0f * x[i]);
            }
        }
        reference.processSamplesDown (expectedBlock);
        ours.processSamplesDown (actualBlock);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                worstDown = std::max (worstDown, (double) std::abs (e[c][i] - a[c][i]));
                energy += (double) e[c][i] * e[c][i];
            }
        start += n;
    }

    ASSERT_GT (energy, 1.0);
    // Float rounding at most (in practice the two agree bit for bit); a wrong tap or a history one
    // sample off leaves differences of the signal's own size.
    EXPECT_LT (worstUp, 1.0e-6) << p.name;
    EXPECT_LT (worstDown, 1.0e-6) << p.name;
}

INSTANTIATE_TEST_SUITE_P (
    Signals, HalfBandOversamplerMatch,
    ::testing::Values (Case { "NoiseMonoSingle", true, 1, Blocks::single }, Case { "NoiseMonoLargest", true, 1, Blocks::largest },
                       Case { "NoiseStereoMixed", true, 2, Blocks::mixed }, Case { "SweepStereoSingle", false, 2, Blocks::single },
                       Case { "SweepStereoLargest", false, 2, Blocks::largest }, Case { "SweepMonoMixed", false, 1, Blocks::mixed },
                       Case { "NoiseStereoMixedChannelCounts", true, 2, Blocks::mixed, true }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST (HalfBandOversampler, ImpulseComesBackAfterTheLatencyAndTheStopBandHoldsAliasesDown)
{
    vyr_dsp::HalfBandOversampler ours;
    ours.prepare (1, 256);

    // Up and down: a unit impulse returns centred on the reported latency with unity DC gain.
    std::vector<float> x (256, 0.0f);
    x[0] = 1.0f;
    float* p[] = { x.data() };
    juce::dsp::AudioBlock<float> block (p, 1, 256);
    ours.processSamplesUp (block);
    ours.processSamplesDown (block);
    const auto peak = std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    EXPECT_EQ (peak - x.begin(), (long) ours.getLatencyInSamples());
    double sum = 0.0;
    for (float v : x)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1.0e-3);

    // Up alone: a 15 kHz tone at 48 kHz leaves its images at 33 kHz and beyond at least 60 dB down.
    ours.reset();
    auto tone = vyr_test::sine (15000.0, 48000.0, 256, 0.5f);
    const float* q[] = { tone.data() };
    auto up = ours.processSamplesUp (juce::dsp::AudioBlock<const float> (q, 1, 256));
    const float* y = up.getChannelPointer (0);
    const auto amplitude = [y] (double hz)
    {
        double c = 0.0, s = 0.0;
        for (int i = 256; i < 1024; ++i)
        {
            c += y[i] * std::cos (juce::MathConstants<double>::twoPi * hz * i / 192000.0);
            s += y[i] * std::sin (juce::MathConstants<double>::twoPi * hz * i / 192000.0);
        }
        return 2.0 * std::sqrt (c * c + s * s) / 768.0;
    };
    EXPECT_NEAR (amplitude (15000.0), 0.5, 0.01);
    EXPECT_LT (juce::Decibels::gainToDecibels (amplitude (33000.0) / 0.5), -60.0);
}
} // namespace
