// VYR-REPLO at 48 kHz in 512-sample stereo blocks on a sung synthetic vowel, per factory preset,
// through the processor as the rack runs it. "core%" is the share of one core used in real time.

#include "modules/replo/ReploProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The function-local static is synthesised on the first call and reused by every later run, so all
// presets hear the same input. Callers fetch it before their loop, which keeps the synthesis out
// of the timing.
const std::vector<float>& vowel()
{
    static const auto signal = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 57.0, 0.0, 0.5 }, { 60.0, 0.0, 0.5 }, { 64.0, 0.0, 0.5 }, { 62.0, 0.0, 0.5 } }, sampleRate, 20.0),
        sampleRate, 0.4f);
    return signal;
}

void ReploProcess (benchmark::State& state)
{
    mod_replo::ReploProcessor delay;
    delay.setCurrentProgram ((int) state.range (0));
    delay.prepareToPlay (sampleRate, blockSize);

    const auto& input = vowel();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Wraps before a block would run past the end, so a remainder shorter than 512 samples is
        // not played: with 96000 samples, position 95744 goes back to 0.
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;

        // Only processBlock sits between the two clock reads; the input copies count towards the
        // library's own time but not towards the counters below.
        const auto start = std::chrono::steady_clock::now();
        delay.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // For example, 1000 iterations cover 512000 samples, about 10.67 s of audio; 0.1067 s spent
    // processing then gives 1 core% and 10 ms/s.
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["core%"] = 100.0 * seconds / audioSeconds;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (delay.getProgramName ((int) state.range (0)).toStdString());
}
} // namespace

// DenseRange includes both ends, so programs 0 to 9 make ten runs.
BENCHMARK (ReploProcess)->DenseRange (0, 9)->MinTime (1.0);
