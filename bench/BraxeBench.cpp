// VYR-BRAXE at 48 kHz in 512-sample blocks on a sung synthetic vowel: the default (stage A TUBE),
// both stages serial, and the heaviest shapers. "ms/s" is processing time per second of audio.

#include "modules/braxe/BraxeProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The static local is synthesised on the first call and kept until the program ends, so the
// returned reference stays valid and later setups read the very same samples.
const std::vector<float>& vowel()
{
    static const auto signal = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 55.0, 30.0, 0.5 }, { 59.0, -20.0, 0.5 }, { 62.0, 15.0, 0.5 }, { 57.0, -35.0, 0.5 } }, sampleRate,
                                25.0, 5.5, 8.0),
        sampleRate, 0.4f);
    return signal;
}

struct Setup
{
    const char* label;
    float bOn, aType, bType;
};

// The benchmark argument indexes this table, so the range registered at the end must match its
// rows. The first row still gives a b_type, though b_on is 0.
const Setup setups[] = {
    { "A TUBE", 0.0f, 0.0f, 1.0f },
    { "A TUBE + B TAPE", 1.0f, 0.0f, 1.0f },
    { "A TRANSISTOR + B RADIO", 1.0f, 2.0f, 7.0f },
};

void BraxeProcess (benchmark::State& state)
{
    const auto& setup = setups[state.range (0)];
    mod_braxe::BraxeProcessor braxe;
    const auto setPlain = [&] (const char* id, float plain)
    { vyr::setParameterPlainValue (*braxe.parameters.getParameter (id), plain); };
    setPlain ("b_on", setup.bOn);
    setPlain ("a_type", setup.aType);
    setPlain ("b_type", setup.bType);
    braxe.prepareToPlay (sampleRate, blockSize);

    const auto& input = vowel();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Wraps before copying, so a tail shorter than a block is skipped. With 1300 samples the
        // blocks start at 0 and 512, then 1024 + 512 > 1300 returns to 0.
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;

        // The clock brackets processBlock alone, which keeps the copying out of "ms/s". The
        // library's own time column includes it.
        const auto start = std::chrono::steady_clock::now();
        braxe.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // For example, 1000 iterations are about 10.67 s of audio, so 0.032 s of processing gives 3
    // ms/s.
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (setup.label);
}
} // namespace

BENCHMARK (BraxeProcess)->DenseRange (0, 2)->MinTime (0.5);
