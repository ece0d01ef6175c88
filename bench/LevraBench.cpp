// VYR-LEVRA at 48 kHz, stereo, 512-sample blocks on a sung vowel whose phrases move between
// -30 and -12 dB with pauses: the leveler as the rack runs it, and with the sidechain music on.
// "ms/s" is milliseconds of processing per second of audio.

#include "modules/levra/LevraProcessor.h"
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
        const auto sung = vyr_test::glottalVowel (
            vyr_test::pitchContour ({ { 57.0, 0.0, 0.8 }, { 60.0, 0.0, 0.6 }, { 62.0, 0.0, 0.8 } }, sampleRate, 20.0),
            sampleRate, 0.5f);
        std::vector<float> out;
        for (int phrase = 0; phrase < 4; ++phrase)
        {
            // Even phrases are quiet and odd ones loud: 0.5 / 0.06 is about 8.3, a step of some 18
            // dB for the leveler to even out.
            const float gain = phrase % 2 == 0 ? 0.06f : 0.5f;
            for (auto s : sung)
                out.push_back (s * gain);
            // A pause of 19200 zeros follows each phrase, the last one too. That is longer than a
            // block, so the jump back to the start happens in silence and makes no click.
            out.insert (out.end(), (size_t) (0.4 * sampleRate), 0.0f);
        }
        return out;
    }();
    return signal;
}

void LevraProcess (benchmark::State& state)
{
    const bool withSidechain = state.range (0) == 1;
    mod_levra::LevraProcessor levra;
    if (withSidechain)
    {
        // Two stereo inputs, the voice and the sidechain, and one stereo output. The layout has to
        // be set before prepareToPlay and before the buffer below takes its channel count from the
        // processor.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        levra.setBusesLayout (layout);
        levra.setCurrentProgram (7); // Follow The Beat
    }
    levra.prepareToPlay (sampleRate, blockSize);

    const auto& input = vocal();
    // As long as the vocal, so one position serves both signals.
    const auto music = vyr_test::whiteNoise ((int) input.size(), 0.1f, 3);
    juce::AudioBuffer<float> buffer (levra.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        if (position + blockSize > input.size())
            position = 0;
        // Channels 0 and 1 carry the voice; any further ones, 2 and 3 with the sidechain bus on,
        // carry the noise that stands for the music.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, (ch < 2 ? input : music).data() + position, blockSize);
        position += blockSize;

        // Filling the channels is left out of the timing; otherwise the sidechain run would also
        // be charged for its two extra copies.
        const auto start = std::chrono::steady_clock::now();
        levra.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (withSidechain ? "sidechain on (Follow The Beat)" : "as in the rack (no sidechain)");
}
} // namespace

BENCHMARK (LevraProcess)->Arg (0)->Arg (1)->MinTime (1.0);
