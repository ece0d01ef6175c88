// VYR-CAPRO at 48 kHz stereo in 512-sample blocks on a loud sung phrase (driven into the limiter),
// per mode, true peak and dither. "ms/s" is the processing time per second of audio.

#include "modules/capro/CaproProcessor.h"
#include "tests/modules/capro/CaproTestHelpers.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const std::vector<float>& loudVocal()
{
    static const auto signal = capro_test::sungPhrase (sampleRate, 4.0, 0.9f);
    return signal;
}

// The three arguments are mode, true peak and dither, in that order. Threshold and ceiling are the
// same in each run, so differences in cost come from these three.
void CaproProcess (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const bool truePeak = state.range (1) == 1;
    const bool dither = state.range (2) == 1;
    mod_capro::CaproProcessor limiter;
    auto setPlain = [&] (const char* id, float v) { vyr::setParameterPlainValue (*limiter.parameters.getParameter (id), v); };
    setPlain ("mode", (float) mode);
    setPlain ("threshold", -8.0f);
    setPlain ("ceiling", -1.0f);
    setPlain ("truepeak", truePeak ? 1.0f : 0.0f);
    setPlain ("dither", dither ? 1.0f : 0.0f);
    // Called after the parameters are set, so preparation already sees the configuration being
    // measured.
    limiter.prepareToPlay (sampleRate, blockSize);

    const auto& input = loudVocal();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        if (position + blockSize > input.size())
            position = 0;
        // processBlock overwrites the buffer with its output, so both channels are refilled from
        // the source each time; otherwise the limiter would be fed its own result.
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        // Only channel 1 is scaled, so the two channels carry the same waveform at different
        // levels.
        buffer.applyGain (1, 0, blockSize, 0.8f);
        position += blockSize;

        const auto start = std::chrono::steady_clock::now();
        limiter.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    // The std::string is needed for the joins: the conditionals yield plain character pointers,
    // which cannot be added to each other.
    state.SetLabel (std::string (mode == 0 ? "RECORD SAFE" : mode == 1 ? "MIX" : "LOUD") + (truePeak ? ", true peak" : ", sample peak")
                    + (dither ? ", dither" : ""));
}
} // namespace

// Four chosen combinations, not the full product. { 1, 0, 0 }, for instance, is MIX with sample
// peak and no dither.
BENCHMARK (CaproProcess)->Args ({ 1, 1, 1 })->Args ({ 0, 1, 0 })->Args ({ 1, 0, 0 })->Args ({ 2, 1, 1 })->MinTime (1.0);
