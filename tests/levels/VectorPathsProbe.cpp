// Runs the vector paths of every source built with AVX2 clones or per-function targets (the engines
// of VYR-TWINA, VYR-NEBRA, VYR-BRAXE, VYR-EMBRA, VYR-CARVO and VYR-TONIQ, and the shared vector
// sums, vector math, formant stage and oversampler) over fixed signals. This driver is built once;
// the sources it drives are built at each optimisation level into a program of their own, so what
// the inliner decides at -O0 or -Os can be held against the -O2 build's output to the last bit.
//
//   vyr_level_probe_O2 --write DIR     renders every case into DIR
//   vyr_level_probe_O0 --against DIR   renders every case and compares it with DIR's
//   ... DIR PREFIX                     only the cases whose names start with PREFIX
//
// Either mode fails on an output that is not finite.

#include "dsp/FormantAnalyzer.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/VectorMath.h"
#include "dsp/VectorSums.h"
#include "modules/braxe/DriveEngine.h"
#include "modules/carvo/CarvoEngine.h"
#include "modules/carvo/PartitionedConvolver.h"
#include "modules/embra/EmbraEngine.h"
#include "modules/nebra/ReverbEngine.h"
#include "modules/toniq/KeyAnalyzer.h"
#include "modules/twina/DoublerEngine.h"
#include "tests/NullTest.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

using Output = std::vector<double>;

// Widening float to double is exact, so a difference in the last bit of a float survives into the
// comparison.
void append (Output& out, const std::vector<float>& x) { out.insert (out.end(), x.begin(), x.end()); }

// Built on first use and then shared by the cases. Renders that process in place must take a copy,
// or later cases would get altered input.
const std::vector<vyr_test::NullSignal>& signals()
{
    static const auto s = vyr_test::nullSignals (fs);
    return s;
}

// Each engine on both signals, settings changed halfway, in the block sizes given (0: random).
template <typename Engine, typename Configure, typename Process>
Output renderEngine (int channels, int block, Configure&& configure, Process&& process)
{
    // Denormals are flushed to zero while the engines run; the previous floating-point mode
    // returns when this function ends.
    const juce::ScopedNoDenormals noDenormals;
    Output out;
    for (const auto& signal : signals())
    {
        // A new engine for each signal, so no tail or smoothing state of the first runs into the
        // second.
        Engine engine;
        // The first call, with false, sets up and prepares the engine before it gets any audio.
        configure (engine, false);
        append (out, vyr_test::renderInBlocks (signal, channels, block, 7,
                                               [&] (const vyr_test::NullBlock& b)
                                               {
                                                   // The change comes before the block is processed, so
                                                   // that block is the first to run with the new
                                                   // settings.
                                                   if (b.halfway)
                                                       configure (engine, true);
                                                   process (engine, b);
                                               }));
    }
    return out;
}

// The engines with a settings struct, prepare (rate, channels) and process (channels, count, length).
template <typename Engine, typename Settings>
Output renderWithSettings (const Settings& first, const Settings& second, int channels, int block)
{
    return renderEngine<Engine> (
        channels, block,
        [&] (Engine& e, bool later)
        {
            // Settings are in place before prepare sees the engine. The later call only swaps them
            // and does not prepare again, so the output includes the running engine's passage from
            // one set to the other.
            e.settings = later ? second : first;
            if (! later)
                e.prepare (fs, channels);
        },
        [&] (Engine& e, const vyr_test::NullBlock& b) { e.process (b.channels, channels, b.length); });
}

//==============================================================================
Output twina (mod_twina::DoublerSettings first, mod_twina::DoublerSettings second, int channels, int block)
{
    return renderWithSettings<mod_twina::DoublerEngine> (first, second, channels, block);
}

mod_twina::DoublerSettings voices (int count, float variation = 0.55f, float detune = 8.0f, bool mutedOctave = false)
{
    // Fields not set here keep the engine's own defaults, so changing a default also changes the
    // output and calls for new references.
    mod_twina::DoublerSettings s;
    s.voices = count;
    s.variation = variation;
    s.detune = detune;
    if (mutedOctave)
    {
        s.mute[1] = s.mute[4] = true; // groups with some lanes off
        s.octave = true;
        s.softS = false;
        s.tone = -0.6f;
    }
    return s;
}

//==============================================================================
Output nebra (mod_nebra::ReverbSettings first, mod_nebra::ReverbSettings second, int channels, int block)
{
    return renderWithSettings<mod_nebra::ReverbEngine> (first, second, channels, block);
}

mod_nebra::ReverbSettings space (int algo, float mod = 0.6f, bool eq = true, bool freeze = false)
{
    // Only these four fields vary between the reverb cases; the rest keep their defaults.
    mod_nebra::ReverbSettings s;
    s.algo = algo;
    s.mod = mod;
    s.reverbEq = eq;
    s.freeze = freeze;
    return s;
}

//==============================================================================
struct DriveCase
{
    // The cases fill these fields by position, so their order matters: { 3, 1, false, false, 0.8f,
    // 0.0f, 0.6f } is type 3 with stage B off, not parallel, drive 0.8, shape 0 and tone 0.6.
    // Fields left out take the defaults given here.
    int typeA = 0, typeB = 1;
    bool bOn = false, parallel = false;
    float drive = 0.6f, shape = 0.5f, tone = 0.0f;
};

Output braxe (DriveCase first, DriveCase second, int channels, int block)
{
    const auto apply = [] (mod_braxe::DriveSettings& s, const DriveCase& p)
    {
        // Stage A is on in every case and takes its values from the case. Stage B has fixed
        // amounts; only its type and its switch vary.
        s.stageA = { true, p.typeA, p.drive, p.shape, p.tone, 1.0f };
        s.stageB = { p.bOn, p.typeB, 0.3f, 0.4f, -0.3f, 0.8f };
        s.parallel = p.parallel;
    };
    return renderEngine<mod_braxe::DriveEngine> (
        channels, block,
        [&] (mod_braxe::DriveEngine& e, bool later)
        {
            apply (e.settings, later ? second : first);
            if (! later)
                e.prepare (fs, channels, 512);
        },
        [&] (mod_braxe::DriveEngine& e, const vyr_test::NullBlock& b)
        {
            // This engine is given the whole channels with a start and a length, where the others
            // get pointers to the block itself.
            e.process (b.whole, channels, b.start, b.length);
            e.publishMeters();
        });
}

//==============================================================================
struct EmbraCase
{
    // Filled by position as well: { 20.0f, 2.0f, 60.0f, 3.0f, 0.0f } sets press, character,
    // warmth, tone and hpf in that order.
    float press = 45.0f, character = 0.0f, warmth = 30.0f, tone = 0.0f, hpf = 1.0f;
};

Output embra (EmbraCase first, EmbraCase second, int channels, int block)
{
    return renderEngine<mod_embra::EmbraEngine> (
        channels, block,
        [&] (mod_embra::EmbraEngine& e, bool later)
        {
            const auto& p = later ? second : first;
            // Called before prepare the first time, then again halfway on the running engine. The
            // three literal arguments are the same in every case.
            e.setParameters (p.press, 6.0f, p.character, p.warmth, p.tone, 100.0f, 0.0f, p.hpf);
            if (! later)
                e.prepare (fs, channels, 512);
        },
        [&] (mod_embra::EmbraEngine& e, const vyr_test::NullBlock& b) { e.process (b.channels, channels, b.length); });
}

//==============================================================================
mod_carvo::BandState bells (int count)
{
    // The count must be at least 2, because the frequency spacing below divides by count - 1.
    mod_carvo::BandState s;
    for (int b = 0; b < count; ++b)
    {
        auto& band = s.bands[(size_t) b];
        band.active = true;
        band.type = mod_carvo::bell;
        // Spaced evenly in pitch from 40 Hz to 40 * 400 = 16000 Hz. With six bells each is about
        // 3.31 times the one before: 40, 133, 439, 1456, 4827, 16000.
        band.freqHz = (float) (40.0 * std::pow (400.0, b / (double) (count - 1)));
        band.gainDb = b % 2 == 0 ? 3.0f : -2.5f;
        band.q = 1.4f;
    }
    return s;
}

// Settled stages run eight to a vector (AVX2 and FMA) or four; both are run.
Output carvoBells (int count, bool wide)
{
    // The switch is static and so shared by all engines of this type. It is set before the engines
    // are created, and the earlier value is kept so it can be put back below.
    const bool before = mod_carvo::carvo::Engine::allowWideLanes (wide);
    const auto out = renderEngine<mod_carvo::carvo::Engine> (
        2, 512,
        [&] (mod_carvo::carvo::Engine& e, bool later)
        {
            // Nothing changes halfway here, unlike in the other engine cases: moving the bands
            // would take the stages out of the settled state this case is meant to run.
            if (later)
                return;
            // The bands are applied between two prepare calls and the auto gain is settled last,
            // so all of this is finished before the first block.
            e.prepare (fs, 2, 512);
            e.applyBandState (bells (count));
            e.prepare (fs, 2, 512);
            e.settleAutoGain();
        },
        [&] (mod_carvo::carvo::Engine& e, const vyr_test::NullBlock& b)
        {
            e.processZeroLatency (b.channels, 2, b.length);
            e.publishBlockValues();
        });
    // Without this the next case would inherit the lane width chosen here.
    mod_carvo::carvo::Engine::allowWideLanes (before);
    return out;
}

Output carvoConvolver()
{
    using mod_carvo::carvo::PartitionedConvolver;
    mod_carvo::carvo::PartitionedConvolver convolver;
    convolver.prepare (2);
    const int length = 3000;
    std::vector<float> kernels[4];
    for (int k = 0; k < 4; ++k)
    {
        // The noise is faded by exp(-0.002 i), down to about 0.0025 at the last of the 3000
        // samples, so each kernel dies away like a decaying response instead of stopping abruptly.
        kernels[k] = vyr_test::whiteNoise (length, 0.2f, 20 + k);
        for (int i = 0; i < length; ++i)
            kernels[k][(size_t) i] *= std::exp (-0.002f * (float) i);
    }
    const float* kernelPointers[4] = { kernels[0].data(), kernels[1].data(), kernels[2].data(), kernels[3].data() };
    // The order matters: find a free slot, load the kernels into it, then publish it, all before
    // the first process call.
    const int slot = convolver.findFreeSlot();
    convolver.loadSlot (slot, kernelPointers, length, true);
    convolver.publishPending (slot);

    Output out;
    // Copies, because the convolver is given the same buffers for input and output and would
    // otherwise overwrite the shared signals.
    auto left = signals()[0].left, right = signals()[0].right;
    std::vector<float> dry ((size_t) 512);
    for (size_t start = 0; start < left.size(); start += 512)
    {
        // The last block is whatever remains, which may be fewer than 512 samples.
        const int n = (int) std::min<size_t> (512, left.size() - start);
        convolver.process (left.data() + start, right.data() + start, left.data() + start, right.data() + start, dry.data(), n);
    }
    append (out, left);
    append (out, right);
    return out;
}

//==============================================================================
Output toniq()
{
    mod_toniq::KeyAnalyzer analyzer;
    analyzer.prepare (fs);
    Output out;
    // A reference is enough, as the analyzer's output goes into its own state and not into the
    // signal.
    const auto& voice = signals()[0].left;
    for (int round = 0; round < 4; ++round) // eight seconds, enough for the tempo and the key
        for (size_t start = 0; start < voice.size(); start += 512)
        {
            analyzer.processBlock (voice.data() + start, (int) std::min<size_t> (512, voice.size() - start));
            // Taken after every block, so the whole course of the estimate is compared and not
            // just where it ends.
            out.push_back (analyzer.getTuningCents());
        }
    // Read once all blocks are in. The values are appended in a fixed order because the comparison
    // goes by index; a new one put in the middle would shift all that follow.
    const auto snapshot = analyzer.readSnapshot();
    out.push_back (snapshot.key);
    out.push_back (snapshot.score);
    out.push_back (snapshot.confidence);
    out.push_back (snapshot.bpm);
    out.insert (out.end(), std::begin (snapshot.chroma), std::end (snapshot.chroma));
    out.insert (out.end(), std::begin (snapshot.chordShares), std::end (snapshot.chordShares));
    out.insert (out.end(), analyzer.getChromaSlow(), analyzer.getChromaSlow() + 12);
    out.insert (out.end(), analyzer.getMelodySlow(), analyzer.getMelodySlow() + 12);
    return out;
}

//==============================================================================
// The batched sums at each width the processor has (SSE2, AVX, AVX-512).
Output vectorSums (int level)
{
    // The limit is global. The call returns the previous one, which is restored before returning
    // so that other cases do not run with it.
    const int before = vyr_dsp::limitVectorSums (level);
    std::vector<double> a (3000), b (3000);
    const auto noise = vyr_test::whiteNoise (3000, 1.0f, 5);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = std::sin (0.013 * (double) i) + 0.25 * noise[i];
        // Stepping by 7 through 3000 samples visits each of them once, as the two share no factor.
        // Both arrays thus use the same noise in a different order: i = 429 takes sample 3003 %
        // 3000 = 3.
        b[i] = std::cos (0.007 * (double) i) - 0.5 * noise[(i * 7) % noise.size()];
    }
    Output out;
    // Lengths 64 and 1024 fill whole vectors of 2, 4 or 8 doubles. 7 and 301 leave a remainder,
    // and 1 is shorter than any of them.
    for (const int n : { 1, 7, 64, 301, 1024 })
    {
        // Odd counts of results as well, so the outputs do not divide evenly into vectors either.
        std::vector<double> sums (37), lags (41);
        vyr_dsp::sumSquaredDifferences (a.data(), b.data(), (int) sums.size(), n, sums.data());
        // The extra 100 gives even the shortest run 101 samples for its 41 lags.
        vyr_dsp::lagProducts (a.data(), n + 100, 3, (int) lags.size(), lags.data());
        out.insert (out.end(), sums.begin(), sums.end());
        out.insert (out.end(), lags.begin(), lags.end());
    }
    vyr_dsp::limitVectorSums (before);
    return out;
}

Output vectorMath()
{
    namespace vm = vyr_dsp::vector_math;
    const int n = 1003; // a stretch past the last full vector
    std::vector<float> ramp ((size_t) n);
    for (int i = 0; i < n; ++i)
        ramp[(size_t) i] = -6.0f + 12.0f * (float) i / (float) n;
    Output out;
    // sin has a float and a double overload; the cast picks the float one so that all entries of
    // the list have one type.
    for (const auto f : { vm::exp, vm::exp10, vm::tanh, vm::atan, static_cast<void (*) (float*, int) noexcept> (vm::sin) })
    {
        // The functions work in place, so each starts from a new copy of the ramp.
        auto x = ramp;
        f (x.data(), n);
        append (out, x);
    }
    // log10 needs positive input: the ramp from -6 to just under 6 is moved up to run from 0.5 to
    // just under 12.5.
    auto positive = ramp;
    for (auto& v : positive)
        v = v + 6.5f;
    vm::log10 (positive.data(), n);
    append (out, positive);
    // Two copies for the double versions, since sin overwrites the first.
    std::vector<double> d (ramp.begin(), ramp.end()), e = d;
    vm::sin (d.data(), n);
    vm::cos (e.data(), n);
    out.insert (out.end(), d.begin(), d.end());
    out.insert (out.end(), e.begin(), e.end());
    float four[4] = { -2.0f, -0.3f, 0.1f, 1.7f };
    vm::tanh4 (four);
    out.insert (out.end(), std::begin (four), std::end (four));
    return out;
}

Output formant (bool lowOrder, double warp)
{
    vyr_dsp::FormantAnalyzer analyzer;
    analyzer.prepare (fs, lowOrder);
    // Set after prepare and before the first block, so one warp holds for the whole signal.
    analyzer.warp = warp;
    const auto& voice = signals()[0].left;
    std::vector<float> y (voice.size());
    // Blocks of 480 samples, 10 ms at this rate; the last one may be shorter.
    for (size_t start = 0; start < voice.size(); start += 480)
        analyzer.process (voice.data() + start, y.data() + start, (int) std::min<size_t> (480, voice.size() - start));
    Output out;
    append (out, y);
    return out;
}

Output oversampler (int channels)
{
    vyr_dsp::HalfBandOversampler os;
    // Prepared for 512 samples, while the loop below hands over at most 500.
    os.prepare (channels, 512);
    // Copies, because the downsampler writes its result back into these buffers.
    auto left = signals()[1].left, right = signals()[1].right;
    Output out;
    for (size_t start = 0; start < left.size(); start += 500)
    {
        const int n = (int) std::min<size_t> (500, left.size() - start);
        // Both pointers are listed, but the block uses only the first of them when there is one
        // channel.
        float* p[] = { left.data() + start, right.data() + start };
        juce::dsp::AudioBlock<float> block (p, (size_t) channels, (size_t) n);
        auto up = os.processSamplesUp (block);
        // The upsampled block is stored before going back down, so a difference in either
        // direction shows in the output. The channels follow each other within each block.
        for (int c = 0; c < channels; ++c)
            out.insert (out.end(), up.getChannelPointer ((size_t) c), up.getChannelPointer ((size_t) c) + up.getNumSamples());
        os.processSamplesDown (block);
    }
    // The round trip goes after all upsampled blocks. In mono the right channel was never
    // processed and is left out.
    append (out, left);
    if (channels == 2)
        append (out, right);
    return out;
}

//==============================================================================
struct Case
{
    // Also the file name of the reference and the text PREFIX is matched against. Names must be
    // unique, or one case would overwrite another's file, and renaming one means writing its
    // reference again.
    const char* name;
    std::function<Output()> render;
};

std::vector<Case> cases()
{
    // Each render is wrapped in a function, so cases skipped by the prefix cost nothing. Where
    // both settings are equal, the halfway call just sets the same values again.
    return {
        { "twina-four-voices", [] { return twina ({}, {}, 2, 512); } },
        { "twina-six-voices-mutes-octave-random-blocks",
          [] { return twina (voices (6, 1.0f, 30.0f), voices (6, 0.8f, 8.0f, true), 2, 0); } },
        { "twina-two-voices-mono", [] { return twina (voices (2), voices (4, 0.55f, 8.0f, true), 1, 0); } },
        { "nebra-room", [] { return nebra (space (0), space (0), 2, 512); } },
        { "nebra-plate", [] { return nebra (space (1, 0.8f), space (1, 0.8f), 2, 512); } },
        { "nebra-hall-freeze-halfway", [] { return nebra (space (2), space (2, 0.6f, true, true), 2, 0); } },
        { "nebra-chamber-no-eq", [] { return nebra (space (3, 0.3f, false), space (3, 0.3f, false), 2, 512); } },
        { "nebra-cathedral", [] { return nebra (space (4, 1.0f), space (4, 1.0f), 2, 512); } },
        { "nebra-nebra-mono", [] { return nebra (space (5, 0.9f), space (5, 0.3f, false), 1, 0); } },
        { "braxe-tube-tape", [] { return braxe ({ 0 }, { 1 }, 2, 512); } },
        { "braxe-transistor-fuzz", [] { return braxe ({ 2 }, { 3, 1, false, false, 0.8f, 0.0f, 0.6f }, 2, 0); } },
        { "braxe-rectify-fold", [] { return braxe ({ 4, 5, true, true }, { 5, 4, true, false }, 2, 512); } },
        { "braxe-crush-radio-mono", [] { return braxe ({ 6, 7, true }, { 7, 6, true, true, 0.4f, 0.9f, -0.5f }, 1, 0); } },
        { "embra-smooth", [] { return embra ({}, {}, 2, 512); } },
        { "embra-punch-warmth-moving", [] { return embra ({ 70.0f, 1.0f, 100.0f }, { 20.0f, 2.0f, 60.0f, 3.0f, 0.0f }, 2, 0); } },
        { "embra-limit-mono", [] { return embra ({ 90.0f, 2.0f, 50.0f }, { 90.0f, 2.0f, 50.0f }, 1, 512); } },
        { "carvo-24-bells-eight-wide", [] { return carvoBells (24, true); } },
        { "carvo-24-bells-four-wide", [] { return carvoBells (24, false); } },
        { "carvo-6-bells", [] { return carvoBells (6, true); } },
        { "carvo-convolver", [] { return carvoConvolver(); } },
        { "toniq-key", [] { return toniq(); } },
        { "vector-sums-sse2", [] { return vectorSums (0); } },
        { "vector-sums-avx", [] { return vectorSums (1); } },
        { "vector-sums-avx512", [] { return vectorSums (2); } },
        { "vector-math", [] { return vectorMath(); } },
        { "formant-warp-up", [] { return formant (false, 1.25); } },
        { "formant-low-order-warp-down", [] { return formant (true, 0.8); } },
        { "oversampler-stereo", [] { return oversampler (2); } },
        { "oversampler-mono", [] { return oversampler (1); } },
    };
}

bool readFile (const std::string& path, Output& out)
{
    std::ifstream in (path, std::ios::binary);
    // A file that cannot be opened leaves the output untouched.
    if (! in)
        return false;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // The format has no header: the number of values is the file size divided by 8, and a size
    // that leaves a remainder is reported as a failure below.
    out.resize (bytes.size() / sizeof (double));
    std::memcpy (out.data(), bytes.data(), out.size() * sizeof (double));
    return bytes.size() % sizeof (double) == 0;
}

bool writeFile (const std::string& path, const Output& out)
{
    std::ofstream file (path, std::ios::binary);
    // Raw doubles in the machine's own byte order, with no rounding through text, so the exact
    // bits can be read back.
    file.write (reinterpret_cast<const char*> (out.data()), (std::streamsize) (out.size() * sizeof (double)));
    return (bool) file;
}

// Bit for bit: the same operations in the same order give the same bits at every level.
bool compare (const char* name, const Output& expected, const Output& actual)
{
    // Checked first because the loop below indexes both arrays with one counter.
    if (expected.size() != actual.size())
    {
        std::printf ("%s: %zu values, the reference has %zu\n", name, actual.size(), expected.size());
        return false;
    }
    size_t differing = 0, first = 0;
    double worst = 0.0;
    // Bytes are compared instead of values because == would take 0.0 and -0.0 as equal. Such a
    // pair counts as a difference, though it adds 0 to the largest one reported.
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::memcmp (&expected[i], &actual[i], sizeof (double)) != 0)
        {
            // Only the first mismatch sets the index, since the counter is still 0 then; later
            // ones just add to the count.
            first = differing++ == 0 ? i : first;
            worst = std::max (worst, std::abs (expected[i] - actual[i]));
        }
    if (differing == 0)
        return true;
    std::printf ("%s: %zu of %zu values differ, the first at %zu (%.9g, the reference %.9g), the largest by %.3g\n", name,
                 differing, actual.size(), first, actual[first], expected[first], worst);
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    // Any other number of arguments leaves the mode empty and so ends in the usage text with exit
    // code 2, distinct from 1 for failed cases.
    const std::string mode = argc == 3 || argc == 4 ? argv[1] : "";
    if (mode != "--write" && mode != "--against")
    {
        std::fprintf (stderr, "usage: %s --write DIR [PREFIX] | --against DIR [PREFIX]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2], prefix = argc == 4 ? argv[3] : "";
    // Only writing creates the folder; comparing expects it to exist with its references.
    if (mode == "--write")
        std::filesystem::create_directories (folder);
    int failed = 0, passed = 0;
    for (const auto& c : cases())
    {
        // Searching backwards from position 0 can only match at the start, so this is a "starts
        // with" test. An empty prefix matches every name.
        if (std::string (c.name).rfind (prefix, 0) != 0)
            continue;
        const auto out = c.render();
        // A value that is not finite fails the case in both modes, but the output is still written
        // or compared afterwards.
        bool ok = std::all_of (out.begin(), out.end(), [] (double v) { return std::isfinite (v); });
        if (! ok)
            std::printf ("%s: output not finite\n", c.name);
        const auto path = folder + "/" + c.name + ".f64";
        if (mode == "--write")
        {
            if (! writeFile (path, out))
            {
                std::printf ("%s: cannot write %s\n", c.name, path.c_str());
                ok = false;
            }
        }
        else
        {
            // compare stands before && ok, so its report is printed even when the output has
            // already failed the finite check.
            Output expected;
            if (! readFile (path, expected))
            {
                std::printf ("%s: no reference at %s\n", c.name, path.c_str());
                ok = false;
            }
            else
                ok = compare (c.name, expected, out) && ok;
        }
        (ok ? passed : failed) += 1;
        // Flushed after each case, so the lines so far are not lost in the buffer if a later case
        // crashes.
        std::fflush (stdout);
    }
    std::printf ("%d passed, %d failed\n", passed, failed);
    // The exit code is 0 only if no case that ran has failed.
    return failed == 0 ? 0 : 1;
}
