// VYR-TONIQ at 48 kHz in 512-sample stereo blocks on a chord take with bass (C F G C), per source.
// "ms/s" is milliseconds of processing per second of audio.

#include "modules/toniq/ToniqProcessor.h"
#include "tests/modules/toniq/ToniqSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void ToniqProcess (benchmark::State& state)
{
    // Being static, the take is built once and shared by the runs of all three sources, ahead of
    // the timed loop.
    static const auto take = toniq_test::chordTake ({ { 0, false }, { 5, false }, { 7, false }, { 0, false } }, 10.0, sampleRate);
    mod_toniq::ToniqProcessor toniq;
    auto* source = toniq.parameters.getParameter ("source");
    // setValueNotifyingHost expects a normalised value from 0 to 1, so the parameter's own range
    // converts the plain source index first.
    source->setValueNotifyingHost (source->convertTo0to1 ((float) state.range (0)));
    // The two-in, two-out layout matches the buffer below and is set before prepareToPlay, so
    // preparation runs with the layout already in place.
    toniq.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    toniq.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        if (position + blockSize > take.size())
            position = 0;
        // The input is copied in afresh for each block because processBlock works in place;
        // without this the next pass would process its own output.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, take.data() + position, blockSize);
        position += blockSize;
        // The clock brackets processBlock alone, leaving the copies above out of "ms/s".
        const auto start = std::chrono::steady_clock::now();
        toniq.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (state.range (0) == 0 ? "AUTO" : state.range (0) == 1 ? "BEAT" : "VOZ");
}
} // namespace

// Runs sources 0, 1 and 2, the same indices the label above translates.
BENCHMARK (ToniqProcess)->DenseRange (0, 2)->MinTime (1.0);
