// The pitch and formant shifter's processBlock at 48 kHz stereo in 512-sample blocks on a sung
// vowel: both renderers with one voice (a fifth up, formants kept) and two voices (width 40 %).

#include "modules/varion/VarionProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

// Shared body of the four benchmarks below, which differ only in the engine and width values they
// pass; the pitch shift is the same for all of them.
void runVarion (benchmark::State& state, float engine, float width)
{
    mod_varion::VarionProcessor processor;
    const std::pair<const char*, float> values[] = { { "engine", engine }, { "pitch", 7.0f }, { "width", width } };
    for (const auto& [id, v] : values)
        vyr::setParameterPlainValue (*processor.parameters.getParameter (id), v);
    // Follows the parameter writes, so the processor is prepared with the engine and width under
    // test.
    processor.prepareToPlay (rate, blockSize);

    const auto vocal = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 0.0, 0.5 }, { 60.0, 0.0, 0.5 }, { 64.0, 0.0, 0.5 },
                                                                         { 62.0, 0.0, 0.5 } }, rate, 20.0),
                                               rate, 0.4f);
    // Integer division keeps whole blocks only: 96000 samples would give 187 blocks and leave 256
    // samples unused. The count must be at least 1, because the loop takes a remainder by it.
    const int blocks = (int) vocal.size() / blockSize;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int b = 0;
    // There is no separate clock here, so the reported time includes the two buffer copies as well
    // as processBlock.
    for (auto _ : state)
    {
        const auto* source = vocal.data() + (size_t) (b * blockSize);
        buffer.copyFrom (0, 0, source, blockSize);
        // The second channel gets the same samples at a gain of 0.8, so the two channels are not
        // identical.
        buffer.copyFrom (1, 0, source, blockSize, 0.8f);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        // Steps to the next block and returns to block 0 after the last, so consecutive calls hear
        // a continuous signal except at that seam.
        b = (b + 1) % blocks;
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

// Engine 1 is the smooth renderer, and width 0 gives the single-voice case.
static void VarionSmoothOneVoice (benchmark::State& state) { runVarion (state, 1.0f, 0.0f); }
BENCHMARK (VarionSmoothOneVoice);

static void VarionSmoothTwoVoices (benchmark::State& state) { runVarion (state, 1.0f, 40.0f); }
BENCHMARK (VarionSmoothTwoVoices);

// Engine 0 selects the natural renderer, with the same widths as the smooth pair for direct
// comparison.
static void VarionNaturalOneVoice (benchmark::State& state) { runVarion (state, 0.0f, 0.0f); }
BENCHMARK (VarionNaturalOneVoice);

static void VarionNaturalTwoVoices (benchmark::State& state) { runVarion (state, 0.0f, 40.0f); }
BENCHMARK (VarionNaturalTwoVoices);
