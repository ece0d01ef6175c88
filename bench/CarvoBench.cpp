// VYR-CARVO at 48 kHz stereo in 512-sample blocks on a sung synthetic vowel: (a) 24 static Bells,
// (b) 24 bands of 96 dB/oct cuts and shelves, (c) 8 dynamic Bells with automatic threshold,
// (d) 24 Bells with one gain automated every block (auto gain on). "core%" is the share of one
// core used in real time.

#include "modules/carvo/CarvoProcessor.h"
#include "tests/TestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

const std::vector<float>& vowel()
{
    static const auto signal = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 55.0, 30.0, 0.5 }, { 59.0, -20.0, 0.5 }, { 62.0, 15.0, 0.5 }, { 57.0, -35.0, 0.5 } }, sampleRate,
                                25.0, 5.5, 8.0),
        sampleRate, 0.4f);
    return signal;
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that
// setValueNotifyingHost expects. The id must exist, since the pointer is used unchecked.
void setPlain (mod_carvo::CarvoProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Spaces the bands evenly in pitch from 40 Hz to 16 kHz, a ratio of 400. With 24 bands each
// frequency is 400^(1/23), about 1.3 times the one before; with 8 it is about 2.35 times. "of"
// must be at least 2, as it is divided by of - 1.
float spread (int band, int of) { return (float) (40.0 * std::pow (16000.0 / 40.0, band / (double) (of - 1))); }

// Writes only the bands it uses and resets nothing, so it expects a freshly constructed processor.
// Cases 0 and 3 get identical bands; 3 only adds auto gain here, and its automation happens in the
// process loop.
void configure (mod_carvo::CarvoProcessor& p, int which)
{
    using mod_carvo::bandParamId;
    const int count = which == 2 ? 8 : 24;
    for (int b = 0; b < count; ++b)
    {
        setPlain (p, bandParamId (b, "on"), 1.0f);
        setPlain (p, bandParamId (b, "freq"), spread (b, count));
        setPlain (p, bandParamId (b, "q"), 1.4f);
        // Alternating boost and cut leaves no band at 0 dB.
        setPlain (p, bandParamId (b, "gain"), (b % 2 == 0 ? 3.0f : -2.5f));
        if (which == 1)
        {
            // Cuts at the ends, shelves in between, all at 96 dB/oct.
            const int types[] = { 3, 1, 2, 7 };
            // The two end bands are picked explicitly and the rest cycle through the table by b %
            // 4: band 1 gets 1, band 2 gets 2, band 3 gets 7, band 4 gets 3. Without its own case
            // band 23 would get 7, because 23 % 4 is 3.
            setPlain (p, bandParamId (b, "type"), (float) (b == 0 ? 3 : b == 23 ? 4 : types[b % 4]));
            setPlain (p, bandParamId (b, "slope"), 7.0f);
            // Replaces the gain written above, as the next line does for Q, so this block must
            // stay after the common settings.
            setPlain (p, bandParamId (b, "gain"), 0.5f);
            setPlain (p, bandParamId (b, "q"), 0.7071f);
        }
        if (which == 2)
        {
            setPlain (p, bandParamId (b, "dyn"), 1.0f);
            setPlain (p, bandParamId (b, "drng"), -6.0f);
            setPlain (p, bandParamId (b, "dauto"), 1.0f);
        }
    }
    if (which == 3)
        setPlain (p, "autogain", 1.0f);
}

void CarvoProcess (benchmark::State& state)
{
    const int which = (int) state.range (0);
    mod_carvo::CarvoProcessor eq;
    configure (eq, which);
    eq.prepareToPlay (sampleRate, blockSize);

    const auto& input = vowel();
    // Looked up once, outside the loop, for every case, but moved only in case 3.
    auto* automated = eq.parameters.getParameter ("b12_gain");
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;
    double seconds = 0.0;
    int block = 0;
    for (auto _ : state)
    {
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;
        // setValue takes the normalised value, which here swings between 0.25 and 0.75, and does
        // not notify listeners as setValueNotifyingHost would. At 0.05 rad per block one cycle
        // lasts about 126 blocks, or 1.34 s of audio.
        if (which == 3)
            automated->setValue (0.5f + 0.25f * (float) std::sin (0.05 * block++));

        // The parameter write above is not timed, but whatever work the new gain causes inside
        // processBlock is.
        const auto start = std::chrono::steady_clock::now();
        eq.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    // Both counters come from the same ratio: 2 s of processing for 100 s of audio is 2 % of a
    // core and 20 ms/s.
    state.counters["core%"] = 100.0 * seconds / audioSeconds;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Indexed by the benchmark argument, so the order must follow the cases in configure.
    const char* labels[] = { "24 static Bells", "24 bands, 96 dB/oct cuts and shelves", "8 dynamic Bells, auto threshold",
                             "24 Bells, one gain automated, auto gain" };
    state.SetLabel (labels[which]);
}
} // namespace

BENCHMARK (CarvoProcess)->DenseRange (0, 3)->MinTime (1.0);

namespace
{
// Linear phase at the "lpres" index given: 2 High, 3 Max.
void CarvoLinearPhase (benchmark::State& state)
{
    const int resolution = (int) state.range (0);
    mod_carvo::CarvoProcessor eq;
    configure (eq, 0);
    // Phase mode and resolution are set before prepareToPlay, on top of the same 24 Bells as case
    // 0, so the result can be compared with "24 static Bells".
    setPlain (eq, "phase", 1.0f);
    setPlain (eq, "lpres", (float) resolution);
    eq.prepareToPlay (sampleRate, blockSize);

    const auto& input = vowel();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Timed once the builder's filter is playing.
    for (int tries = 0; tries < 2000 && eq.engine.getBuildCount() == 0; ++tries)
    {
        // Silence goes through the processor while the first build is awaited, and the sleep
        // leaves the builder time to work. After 2000 tries, at least 2 s of sleeping, the loop
        // gives up and the measurement starts regardless.
        buffer.clear();
        eq.processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Eight more untimed blocks, 4096 samples or about 85 ms, let the switch to the new filter
    // pass before timing starts. The buffer is not refilled, so each call takes the previous
    // output.
    for (int k = 0; k < 8; ++k)
        eq.processBlock (buffer, midi);

    size_t position = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        if (position + blockSize > input.size())
            position = 0;
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        position += blockSize;
        const auto start = std::chrono::steady_clock::now();
        eq.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["core%"] = 100.0 * seconds / audioSeconds;
    state.counters["ms/s"] = 1000.0 * seconds / audioSeconds;
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Anything but 2 is labelled Max, so another resolution would need its own text here.
    state.SetLabel (resolution == 2 ? "linear phase High, 24 static Bells" : "linear phase Max, 24 static Bells");
}

// One full filter set (24 Bells, both channels) built on the calling thread, as the builder does.
void CarvoFilterBuild (benchmark::State& state)
{
    mod_carvo::CarvoProcessor eq;
    configure (eq, 0);
    eq.prepareToPlay (sampleRate, blockSize);
    // A local copy of the band state. Linear phase and resolution are changed in this copy only,
    // and the processor's parameters stay as configured.
    auto bands = eq.readBandState();
    bands.linearPhase = true;
    bands.lpResolution = (int) state.range (0);
    // The whole iteration is the work of interest, so the library's own timing is enough and no
    // separate clock or counter is kept.
    for (auto _ : state)
        benchmark::DoNotOptimize (eq.engine.buildNow (bands));
    state.SetLabel (state.range (0) == 2 ? "High" : "Max");
}
} // namespace

BENCHMARK (CarvoLinearPhase)->Arg (2)->Arg (3)->MinTime (1.0);
BENCHMARK (CarvoFilterBuild)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);
