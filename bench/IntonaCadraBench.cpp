// VYR-INTONA CADRA at 48 kHz in 512-sample blocks on the tuner benchmark's sung synthetic vowel,
// per voice type, with and without a formant shift. "ms/s" is processing time per second of audio.

#include "modules/intonacadra/CadraProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const std::vector<float>& vowel()
{
    // One signal for all voice types, made on the first call, so their figures differ by the
    // processing and not by the input.
    static const auto signal = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 55.0, 30.0, 0.5 }, { 59.0, -20.0, 0.5 }, { 62.0, 15.0, 0.5 }, { 57.0, -35.0, 0.5 } }, sampleRate,
                                25.0, 5.5, 8.0),
        sampleRate, 0.4f);
    return signal;
}

void setPlain (mod_intonacadra::VyrIntonaAudioProcessor& tuner, const char* id, float plain)
{
    auto* p = tuner.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

void CadraProcess (benchmark::State& state)
{
    const int voice = (int) state.range (0);
    const bool formant = state.range (1) == 1;
    mod_intonacadra::VyrIntonaAudioProcessor tuner;
    setPlain (tuner, "voice", (float) voice);
    setPlain (tuner, "scale", 1.0f);
    // Must stay between the two groups of settings. It runs with voice and scale already written,
    // and whatever it changes is done before retune and formant are set, so those two keep the
    // values given here.
    tuner.handlePendingChanges();
    setPlain (tuner, "retune", 10.0f);
    // Written only for the formant run; the other runs keep the processor's initial value.
    if (formant)
        setPlain (tuner, "formant", 24.0f);
    tuner.prepareToPlay (sampleRate, blockSize);

    const auto& input = vowel();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Checked before the copy, so a read never runs past the end as long as the signal holds
        // one block.
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;

        // Starts after the buffer is filled, leaving only the tuner's work in "ms/s".
        const auto start = std::chrono::steady_clock::now();
        tuner.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Any voice other than 0 or 1 is labelled Low Male.
    state.SetLabel (std::string (voice == 0 ? "Soprano" : voice == 1 ? "Alto/Tenor" : "Low Male") + (formant ? ", formant +24" : ""));
}
} // namespace

// Three runs, one per voice type, without the formant shift. The registration below adds the shift
// for voice 1 only, to be compared with { 1, 0 }.
BENCHMARK (CadraProcess)->ArgsProduct ({ { 0, 1, 2 }, { 0 } })->MinTime (1.0);
BENCHMARK (CadraProcess)->Args ({ 1, 1 })->MinTime (1.0);
