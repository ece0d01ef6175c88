// VYR-DENSO at 48 kHz stereo in 512-sample blocks on a sung synthetic phrase with pauses, per mode
// and detector character. "ms/s" is processing time per second of audio.

#include "modules/denso/DensoProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// About 2 s: a melody, silent (breath-noise) gaps between the phrases.
const std::vector<float>& phrase()
{
    // Built once by the lambda on the first call, then shared by all modes and styles.
    static const auto signal = []
    {
        auto v = vyr_test::glottalVowel (
            vyr_test::pitchContour ({ { 57.0, 0.0, 0.5 }, { 60.0, 0.0, 0.5 }, { 64.0, 0.0, 0.5 }, { 62.0, 0.0, 0.5 } },
                                    sampleRate, 20.0, 5.5, 6.0),
            sampleRate, 0.5f);
        const auto hiss = vyr_test::whiteNoise ((int) v.size(), 0.0005f, 5);
        // Integer division cuts the signal into half-second pieces at 48 kHz, and every third one
        // loses its vowel: samples 48000 to 71999 are the first gap. The hiss is added throughout,
        // so a gap is never pure digital silence. The 24000 is a literal and does not follow
        // sampleRate.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = ((i / 24000) % 3 == 2 ? 0.0f : v[i]) + hiss[i];
        return v;
    }();
    return signal;
}

void setPlain (mod_denso::DensoProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void DensoProcess (benchmark::State& state)
{
    const int mode = (int) state.range (0), style = (int) state.range (1);
    mod_denso::DensoProcessor denso;
    setPlain (denso, "mode", (float) mode);
    setPlain (denso, "style", (float) style);
    // Set in all modes, including those without the gate. The hiss amplitude of 0.0005 is about
    // -66 dB, well below this threshold, so the gaps give the gate something to close on.
    setPlain (denso, "gatethr", -45.0f);
    denso.prepareToPlay (sampleRate, blockSize);

    const auto& input = phrase();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Starts over when no full block is left; the signal must hold at least one block.
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;

        // Only processBlock is timed, not the refill of the buffer.
        const auto start = std::chrono::steady_clock::now();
        denso.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Both tables are indexed directly by the arguments, so their order must match the parameter
    // values set above.
    const char* modes[] = { "COMP", "GATE", "COMP + GATE" };
    const char* styles[] = { "CLEAN", "PUNCH", "OPTO" };
    state.SetLabel (std::string (modes[mode]) + ", " + styles[style]);
}
} // namespace

// Two modes by three styles gives six runs. GATE is registered separately with style 0 alone,
// which makes seven.
BENCHMARK (DensoProcess)->ArgsProduct ({ { 0, 2 }, { 0, 1, 2 } })->MinTime (0.5);
BENCHMARK (DensoProcess)->Args ({ 1, 0 })->MinTime (0.5);
