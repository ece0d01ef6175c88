// VYR-EMBRA at 48 kHz, stereo, 512-sample blocks on a sung vowel with level swings, per character,
// warmth 30 % (the default) and warmth 0. "ms/s" is milliseconds of processing per second of audio.

#include "modules/embra/EmbraProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const std::vector<float>& vocal()
{
    static const auto signal = []
    {
        auto sung = vyr_test::glottalVowel (
            vyr_test::pitchContour ({ { 57.0, 0.0, 0.8 }, { 60.0, 0.0, 0.6 }, { 64.0, 0.0, 0.8 } }, sampleRate, 20.0),
            sampleRate, 0.7f);
        // Multiplies the vowel by a gain between 0.4 and 1.0, a swing of about 8 dB. The absolute
        // value of the sine repeats every pi / 3 s, so the level dips about once a second and
        // keeps the gain control moving.
        for (size_t i = 0; i < sung.size(); ++i)
            sung[i] *= 0.4f + 0.6f * (float) std::abs (std::sin (3.0 * (double) i / sampleRate));
        return sung;
    }();
    return signal;
}

void EmbraProcess (benchmark::State& state)
{
    const int character = (int) state.range (0);
    const float warmth = (float) state.range (1);
    mod_embra::EmbraProcessor embra;
    // Both pairs must have the same type for the braced list to be deduced, hence the cast of
    // character to float. Values are in the parameters' own units and converted below.
    for (const auto& [id, value] : { std::pair { "character", (float) character }, std::pair { "warmth", warmth } })
    {
        auto* p = embra.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    // Follows the parameter writes, so preparation runs with the final character and warmth.
    embra.prepareToPlay (sampleRate, blockSize);

    const auto& input = vocal();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        if (position + blockSize > input.size())
            position = 0;
        // Refilled for each block because processing happens in place; the same mono signal feeds
        // both channels.
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;

        // Timed apart from the copies, so "ms/s" covers processBlock alone.
        const auto start = std::chrono::steady_clock::now();
        embra.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (std::string (character == 0 ? "SMOOTH" : character == 1 ? "PUNCH" : "LIMIT") + ", warmth "
                    + std::to_string ((int) warmth) + " %");
}
} // namespace

// The argument pairs are character and warmth in percent. Warmth 0 is run only for SMOOTH, so
// comparing it with { 0, 30 } shows what the warmth costs.
BENCHMARK (EmbraProcess)->Args ({ 0, 30 })->Args ({ 1, 30 })->Args ({ 2, 30 })->Args ({ 0, 0 })->MinTime (1.0);
