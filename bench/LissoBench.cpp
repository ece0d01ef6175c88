// The de-esser's processBlock at 48 kHz stereo in 512-sample blocks on a sung line with
// sibilants: the default preset (SPLIT, automatic threshold), WIDE with a fixed threshold, and
// SOFT; plus the engine with the library logarithm and power in place of the cheap forms.

#include "modules/lisso/LissoProcessor.h"
#include "tests/modules/lisso/LissoTestHelpers.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

void runLisso (benchmark::State& state, std::initializer_list<std::pair<const char*, float>> values)
{
    mod_lisso::LissoProcessor processor;
    for (const auto& [id, v] : values)
        vyr::setParameterPlainValue (*processor.parameters.getParameter (id), v);
    processor.prepareToPlay (rate, blockSize);

    const auto voice = lisso_test::sibilantVoice (rate, 4).samples;
    const int blocks = (int) voice.size() / blockSize;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> before (8192), after (8192);
    int b = 0;
    for (auto _ : state)
    {
        const auto* source = voice.data() + (size_t) (b * blockSize);
        buffer.copyFrom (0, 0, source, blockSize);
        buffer.copyFrom (1, 0, source, blockSize, 0.8f);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        // An open editor drains the analyser feed every 33 ms; doing it here keeps the feed's
        // copying in the measurement.
        if (b % 3 == 0)
            processor.engine.fifo.read (before.data(), after.data(), 8192);
        b = (b + 1) % blocks;
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

static void LissoDefault (benchmark::State& state)
{
    runLisso (state, {});
}
BENCHMARK (LissoDefault);

static void LissoWideFixed (benchmark::State& state)
{
    runLisso (state, { { "mode", 0.0f }, { "autoThr", 0.0f }, { "amount", 80.0f } });
}
BENCHMARK (LissoWideFixed);

static void LissoSoft (benchmark::State& state)
{
    runLisso (state, { { "mode", 2.0f } });
}
BENCHMARK (LissoSoft);

// The per-sample conversions alone: the cheap forms against the library's, on the level range
// the detector sees.
static void LissoCheapLog (benchmark::State& state)
{
    float x = 1.0e-9f, sum = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            sum += mod_lisso::fastPowerToDb (x) + mod_lisso::fastDbToGain (sum * 1.0e-6f);
            x = x * 1.037f + 1.0e-12f;
            if (x > 1.0f)
                x = 1.0e-9f;
        }
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (LissoCheapLog);

static void LissoLibraryLog (benchmark::State& state)
{
    float x = 1.0e-9f, sum = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            sum += 10.0f * std::log10 (x) + std::pow (10.0f, -(sum * 1.0e-6f) / 20.0f);
            x = x * 1.037f + 1.0e-12f;
            if (x > 1.0f)
                x = 1.0e-9f;
        }
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (LissoLibraryLog);
