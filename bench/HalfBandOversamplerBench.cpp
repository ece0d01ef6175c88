// The 4x half-band oversampler, up and down on a stereo 512-sample block at 48 kHz, against the
// framework's class with the same filters. "ms/s" is milliseconds of processing per second of audio.

#include "dsp/HalfBandOversampler.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

template <typename Prepare, typename Oversampler>
void runUpAndDown (benchmark::State& state, Oversampler& oversampler, Prepare&& prepare)
{
    prepare();
    auto left = vyr_test::whiteNoise (blockSize, 0.5f, 1), right = vyr_test::whiteNoise (blockSize, 0.5f, 2);
    float* channels[] = { left.data(), right.data() };
    juce::dsp::AudioBlock<float> block (channels, 2, blockSize);
    for (auto _ : state)
    {
        auto up = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampler.processSamplesDown (block);
        benchmark::ClobberMemory();
    }
    const double audioSeconds = (double) state.iterations() * blockSize / 48000.0;
    state.counters["ms/s"] = benchmark::Counter (audioSeconds / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void HalfBandOversamplerUpAndDown (benchmark::State& state)
{
    vyr_dsp::HalfBandOversampler oversampler;
    runUpAndDown (state, oversampler, [&] { oversampler.prepare (2, blockSize); });
}

void FrameworkOversamplerUpAndDown (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, false);
    runUpAndDown (state, oversampler, [&] { oversampler.initProcessing (blockSize); });
}
} // namespace

BENCHMARK (HalfBandOversamplerUpAndDown);
BENCHMARK (FrameworkOversamplerUpAndDown);
