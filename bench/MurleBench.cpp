// The noise suppressor's processBlock at 48 kHz stereo in 512-sample blocks on a sung vowel over
// pink and white noise with a little hum: LIVE (512-sample frames) and STUDIO (1024).

#include "modules/murle/MurleProcessor.h"
#include "tests/modules/murle/MurleTestHelpers.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

void runMurle (benchmark::State& state, bool studio)
{
    mod_murle::MurleProcessor processor;
    vyr::setParameterPlainValue (*processor.parameters.getParameter ("quality"), studio ? 1.0f : 0.0f);
    processor.prepareToPlay (rate, blockSize);

    const auto track = murle_test::noisyVoice (rate, 3.0, 0.05f, 0.002f, 0.0005f);
    const int blocks = (int) track.mix.size() / blockSize;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int b = 0;
    for (auto _ : state)
    {
        const auto* source = track.mix.data() + (size_t) (b * blockSize);
        buffer.copyFrom (0, 0, source, blockSize);
        buffer.copyFrom (1, 0, source, blockSize, 0.8f);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        b = (b + 1) % blocks;
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

static void MurleLive (benchmark::State& state)
{
    runMurle (state, false);
}
BENCHMARK (MurleLive);

static void MurleStudio (benchmark::State& state)
{
    runMurle (state, true);
}
BENCHMARK (MurleStudio);
