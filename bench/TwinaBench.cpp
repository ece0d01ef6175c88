// VYR-TWINA at 48 kHz in 512-sample blocks on a sung synthetic vowel, per voice count, with and
// without the octave clone. "ms/s" is processing time per second of audio.

#include "modules/twina/TwinaProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const std::vector<float>& vowel()
{
    // Synthesised once and kept for the life of the program, so the voice counts are compared on
    // the same samples.
    static const auto signal = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 55.0, 30.0, 0.5 }, { 59.0, -20.0, 0.5 }, { 62.0, 15.0, 0.5 }, { 57.0, -35.0, 0.5 } }, sampleRate,
                                25.0, 5.5, 8.0),
        sampleRate, 0.4f);
    return signal;
}

// The first argument is the index of the voice-count choice, not the count itself; the second
// switches the octave clone on when it is not 0.
void TwinaProcess (benchmark::State& state)
{
    mod_twina::TwinaProcessor twina;
    // Captures the processor by reference and looks the parameter up by id on each call; both
    // calls come before prepareToPlay.
    const auto setPlain = [&] (const char* id, float plain)
    { vyr::setParameterPlainValue (*twina.parameters.getParameter (id), plain); };
    setPlain ("voices", (float) state.range (0));
    setPlain ("octave", (float) state.range (1));
    twina.prepareToPlay (sampleRate, blockSize);

    const auto& input = vowel();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Starts over when a full block no longer fits, so the copies below never read past the
        // end of the signal.
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;

        // Sums the time of processBlock only, so "ms/s" leaves out filling the buffer.
        const auto start = std::chrono::steady_clock::now();
        twina.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Audio time follows from the number of blocks run: 1500 blocks of 512 samples are 16 s, so
    // 0.08 s of processing reads as 5 ms/s.
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Maps the choice index to the count shown in the label. The first argument must stay within 0
    // to 2, or the lookup leaves the array.
    const int voices[] = { 2, 4, 6 };
    state.SetLabel (std::to_string (voices[state.range (0)]) + " voices" + (state.range (1) != 0 ? " + octave" : ""));
}
} // namespace

// Three runs, indices 0 to 2, without the octave clone.
BENCHMARK (TwinaProcess)->ArgsProduct ({ { 0, 1, 2 }, { 0 } })->MinTime (0.5);
// One more run with the clone, at index 2, which is labelled six voices.
BENCHMARK (TwinaProcess)->ArgsProduct ({ { 2 }, { 1 } })->MinTime (0.5);
