// VYR-INTONA PRO at 48 kHz in 512-sample blocks on a sung synthetic vowel (vibrato, drift, note
// changes), per mode and voice type. "core%" is the share of one core used in real time.

#include "modules/intonapro/VyrIntonaAudioProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A melody inside every voice type's range, about 2 s long.
const std::vector<float>& vowel()
{
    // Built on the first call and then shared, so every mode and voice combination is measured on
    // identical input.
    static const auto signal = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 55.0, 30.0, 0.5 }, { 59.0, -20.0, 0.5 }, { 62.0, 15.0, 0.5 }, { 57.0, -35.0, 0.5 } }, sampleRate,
                                25.0, 5.5, 8.0),
        sampleRate, 0.4f);
    return signal;
}

// Takes a value in the parameter's own units and normalises it to 0 to 1, the form
// setValueNotifyingHost needs.
void setPlain (mod_intonapro::VyrIntonaAudioProcessor& tuner, const char* id, float plain)
{
    auto* p = tuner.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// The three benchmark arguments are, in order, the mode (1 is Studio), the voice type and a throat
// flag. The processor is built anew for each call, so no settings or audio state carry over
// between combinations.
void TunerProcess (benchmark::State& state)
{
    const bool studio = state.range (0) == 1;
    const int voice = (int) state.range (1);
    const bool throat = state.range (2) == 1;
    mod_intonapro::VyrIntonaAudioProcessor tuner;
    setPlain (tuner, "mode", studio ? 1.0f : 0.0f);
    setPlain (tuner, "voice", (float) voice);
    setPlain (tuner, "scale", 1.0f);
    setPlain (tuner, "retune", 10.0f);
    // With the flag at 0 the parameter is left at its default rather than written.
    if (throat)
        setPlain (tuner, "throat", 120.0f); // Live: the formant stage runs
    // Called after all the parameters are set, so preparation already sees the chosen mode and
    // voice.
    tuner.prepareToPlay (sampleRate, blockSize);

    const auto& input = vowel();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Restarts the melody when fewer than 512 samples remain; the signal must hold at least
        // one whole block.
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;

        // Times processBlock by itself; the two copies above stay outside the sum.
        const auto start = std::chrono::steady_clock::now();
        tuner.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // The cast comes first, so the whole product is computed in floating point. A run of 3000
    // blocks is 32 s of audio; 0.64 s of processing would show as 2 core% and 20 ms/s.
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["core%"] = 100.0 * seconds / audioSeconds;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (std::string (studio ? "Studio " : "Live ") + (voice == 0 ? "Soprano" : voice == 1 ? "Alto/Tenor" : "Low Male")
                    + (throat ? ", throat 120 %" : ""));
}
} // namespace

// The product is 2 modes by 3 voices with the throat flag off, six runs in all.
BENCHMARK (TunerProcess)->ArgsProduct ({ { 0, 1 }, { 0, 1, 2 }, { 0 } })->MinTime (1.0);
// Adds two runs with the throat shift on, one per mode, for voice 1 only.
BENCHMARK (TunerProcess)->ArgsProduct ({ { 0, 1 }, { 1 }, { 1 } })->MinTime (1.0);
