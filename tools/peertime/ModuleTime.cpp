// vyr_module_time --write-vocal OUT.wav [SECONDS] [--loud]
// vyr_module_time TYPE IN.wav [PARAM_ID=PLAIN_VALUE ...]
//
// The first form writes the comparison input: a sung vocal (glottal-pulse vowels along a melody,
// phrases with pauses, breath noise and sibilant bursts) as a 48 kHz stereo 32-bit float WAV;
// --loud drives it near full scale, for limiters. The second times one module of the catalog,
// made by its catalog entry as a rack slot makes it, on that file in stereo 512-sample blocks,
// and prints milliseconds of processBlock per second of audio. Every processBlock goes through
// runModuleBlock, so callgrind can count just those instructions
// (--toggle-collect='*runModuleBlock*'). compare.sh runs the peer plug-ins on the same file.

#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "tests/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Phrases of sung notes with pauses between them, breath in the pauses and an "s" at each
// phrase end: the things vocal processors react to (level changes, noise floor, sibilance).
std::vector<float> vocal (double seconds, bool loud)
{
    const auto sung = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 57.0, 0.0, 0.45 }, { 60.0, 0.0, 0.3 }, { 62.0, 0.0, 0.6 }, { 64.0, 0.0, 0.45 },
                                  { 62.0, 0.0, 0.3 }, { 59.0, 0.0, 0.9 } },
                                sampleRate, 20.0, 5.5, 6.0),
        sampleRate, 0.5f);
    const int phrase = (int) sung.size();
    const int pause = (int) (0.6 * sampleRate);
    const int sibilance = (int) (0.12 * sampleRate);
    const auto noise = vyr_test::whiteNoise (phrase + pause, 1.0f, 7);

    std::vector<float> once ((size_t) (phrase + pause));
    float previous = 0.0f;
    for (int i = 0; i < phrase + pause; ++i)
    {
        // Phrase loudness moves by about 9 dB over the melody, as a singer's does.
        const float swell = 0.55f + 0.45f * (float) std::sin (juce::MathConstants<double>::pi * i / (phrase + pause));
        float v = i < phrase ? sung[(size_t) i] * swell : 0.0f;
        const float hiss = noise[(size_t) i] - previous; // first difference: a bright, sibilant colour
        previous = noise[(size_t) i];
        if (i >= phrase - sibilance && i < phrase)
            v += 0.25f * hiss * (float) std::sin (juce::MathConstants<double>::pi * (i - phrase + sibilance) / sibilance);
        v += 0.003f * noise[(size_t) i]; // room and breath floor, about -55 dBFS
        once[(size_t) i] = v;
    }

    std::vector<float> out;
    while ((double) out.size() < seconds * sampleRate)
        out.insert (out.end(), once.begin(), once.end());
    out.resize ((size_t) (seconds * sampleRate));
    if (loud)
    {
        float peak = 1.0e-9f;
        for (auto s : out)
            peak = std::max (peak, std::abs (s));
        for (auto& s : out)
            s *= 1.4f / peak; // peaks above full scale, as a hot mix bus hands a limiter
    }
    return out;
}

bool writeWav (const juce::File& file, const std::vector<float>& signal)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] = { signal.data(), signal.data() };
    return writer->writeFromFloatArrays (channels, 2, (int) signal.size());
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& into)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels < 1)
        return false;
    into.setSize (2, (int) reader->lengthInSamples);
    reader->read (&into, 0, (int) reader->lengthInSamples, 0, true, true);
    if (reader->numChannels == 1)
        into.copyFrom (1, 0, into, 0, 0, into.getNumSamples());
    return true;
}

// Not inlined: the one function whose instructions callgrind counts.
__attribute__ ((noinline)) void runModuleBlock (juce::AudioProcessor& module, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    module.processBlock (buffer, midi);
}

bool setParameter (juce::AudioProcessor& module, const juce::String& assignment)
{
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
    const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
    for (auto* p : module.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
            return true;
        }
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (argc >= 3 && juce::String (argv[1]) == "--write-vocal")
    {
        const double seconds = argc > 3 && juce::String (argv[3]) != "--loud" ? juce::jmax (1.0, juce::String (argv[3]).getDoubleValue()) : 30.0;
        const bool loud = juce::String (argv[argc - 1]) == "--loud";
        if (! writeWav (cwd.getChildFile (argv[2]), vocal (seconds, loud)))
        {
            std::fprintf (stderr, "could not write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s --write-vocal OUT.wav [SECONDS] [--loud]\n"
                              "       %s TYPE IN.wav [PARAM_ID=VALUE ...]\n", argv[0], argv[0]);
        return 2;
    }

    const auto* entry = ModuleCatalog::findByType (argv[1]);
    if (entry == nullptr)
    {
        std::fprintf (stderr, "no module of type %s in the catalog\n", argv[1]);
        return 2;
    }
    juce::AudioBuffer<float> input;
    if (! readWav (cwd.getChildFile (argv[2]), input))
    {
        std::fprintf (stderr, "could not read %s\n", argv[2]);
        return 1;
    }

    std::unique_ptr<juce::AudioProcessor> module (entry->createProcessor());
    if (rack_standin::isStandIn (module.get()))
        std::fprintf (stderr, "note: %s is still a stand-in here\n", entry->displayName);
    for (int i = 3; i < argc; ++i)
        if (! setParameter (*module, argv[i]))
        {
            std::fprintf (stderr, "%s has no parameter %s\n", entry->displayName, argv[i]);
            return 2;
        }

    module->enableAllBuses();
    module->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    module->prepareToPlay (sampleRate, blockSize);
    // The module's own bus count (a sidechain input gets silence, as in a slot).
    juce::AudioBuffer<float> buffer (juce::jmax (2, module->getTotalNumInputChannels(), module->getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    // The equaliser builds its linear-phase filters on a thread of its own: let it have them in
    // (silence, in real time, outside what callgrind counts) before the timed run starts.
    if (juce::String (entry->type) == "CARVO" && module->getLatencySamples() > 0)
        for (int i = 0; i < 40; ++i)
        {
            buffer.clear();
            module->processBlock (buffer, midi);
            juce::Thread::sleep (10);
        }
    double seconds = 0.0, inPower = 0.0, outPower = 0.0;
    const int frames = input.getNumSamples() - input.getNumSamples() % blockSize;
    for (int start = 0; start < frames; start += blockSize)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
        {
            buffer.copyFrom (ch, 0, input, ch, start, blockSize);
            inPower += buffer.getRMSLevel (ch, 0, blockSize) * buffer.getRMSLevel (ch, 0, blockSize);
        }
        const auto t0 = std::chrono::steady_clock::now();
        runModuleBlock (*module, buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        for (int ch = 0; ch < 2; ++ch)
            outPower += buffer.getRMSLevel (ch, 0, blockSize) * buffer.getRMSLevel (ch, 0, blockSize);
        midi.clear();
    }
    module->releaseResources();
    std::printf ("%s%s%s %7.2f ms per second of audio (output/input level %.2f, latency %d)\n", entry->displayName,
                 juce::String (entry->edition).isEmpty() ? "" : " ", entry->edition,
                 1000.0 * seconds / ((double) frames / sampleRate), inPower > 0.0 ? std::sqrt (outPower / inPower) : 0.0,
                 module->getLatencySamples());
    return 0;
}
