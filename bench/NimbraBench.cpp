// The air enhancer's processBlock at 48 kHz stereo in 512-sample blocks on a sung vowel with a
// little hiss: the default preset, and stereo air with full boosts (the side path's wider shelf).

#include "modules/nimbra/NimbraProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

void runNimbra (benchmark::State& state, std::initializer_list<std::pair<const char*, float>> values)
{
    mod_nimbra::NimbraProcessor processor;
    for (const auto& [id, v] : values)
        vyr::setParameterPlainValue (*processor.parameters.getParameter (id), v);
    processor.prepareToPlay (rate, blockSize);

    // One second of vocal, taken block by block so the detector sees a moving signal.
    auto vocal = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, rate, 1.0), rate, 0.4f);
    const auto hiss = vyr_test::whiteNoise ((int) vocal.size(), 0.004f, 3);
    for (size_t i = 0; i < vocal.size(); ++i)
        vocal[i] += hiss[i];
    const int blocks = (int) vocal.size() / blockSize;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int b = 0;
    for (auto _ : state)
    {
        const auto* source = vocal.data() + (size_t) (b * blockSize);
        buffer.copyFrom (0, 0, source, blockSize);
        buffer.copyFrom (1, 0, source, blockSize, 0.8f);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        b = (b + 1) % blocks;
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

static void NimbraDefault (benchmark::State& state)
{
    runNimbra (state, {});
}
BENCHMARK (NimbraDefault);

static void NimbraWideFullAir (benchmark::State& state)
{
    runNimbra (state, { { "presence", 100.0f }, { "air", 100.0f }, { "stereo", 1.0f } });
}
BENCHMARK (NimbraWideFullAir);
