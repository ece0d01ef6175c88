// vyr_tuner_wav OUT.wav [seconds] [--only live|studio|throat VOICE] [--dump DIR]
// Writes the sung synthetic vowel (48 kHz mono, 32-bit float) that the tuner benchmark uses,
// repeated to the length asked, then times VYR-INTONA PRO on that same signal in 512-sample
// blocks and prints milliseconds of processing per second of audio, for each mode and voice type
// (plus Live Alto/Tenor with throat 120 %, where the formant stage runs).
// --only runs one of those settings (for instruction counts under callgrind: count the calls
// below processBlock); --dump writes each setting's output as raw 32-bit floats into DIR, so two
// builds can be compared sample by sample. compare_x42.sh feeds the same file to another tuner.

#include "modules/intonapro/VyrIntonaAudioProcessor.h"
#include "tests/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Setting
{
    bool studio = false;
    int voice = 1;
    bool throat = false;

    juce::String name() const
    {
        return juce::String (studio ? "Studio" : "Live") + "-" + juce::String (voice) + (throat ? "-throat" : "");
    }
};

std::vector<float> melody (double seconds)
{
    const auto once = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 55.0, 30.0, 0.5 }, { 59.0, -20.0, 0.5 }, { 62.0, 15.0, 0.5 }, { 57.0, -35.0, 0.5 } }, sampleRate,
                                25.0, 5.5, 8.0),
        sampleRate, 0.4f);
    std::vector<float> out;
    while ((double) out.size() < seconds * sampleRate)
        out.insert (out.end(), once.begin(), once.end());
    out.resize ((size_t) (seconds * sampleRate));
    return out;
}

bool writeWav (const juce::File& file, const std::vector<float>& signal)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] = { signal.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) signal.size());
}

double timeTuner (const std::vector<float>& signal, const Setting& setting, std::vector<float>* output)
{
    mod_intonapro::VyrIntonaAudioProcessor tuner;
    auto set = [&tuner] (const char* id, float plain)
    {
        auto* p = tuner.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    set ("mode", setting.studio ? 1.0f : 0.0f);
    set ("voice", (float) setting.voice);
    set ("scale", 1.0f);
    set ("retune", 10.0f);
    if (setting.throat)
        set ("throat", 120.0f);
    tuner.setPlayConfigDetails (1, 1, sampleRate, blockSize);
    tuner.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;
    double seconds = 0.0;
    for (size_t start = 0; start + blockSize <= signal.size(); start += blockSize)
    {
        buffer.copyFrom (0, 0, signal.data() + start, blockSize);
        const auto t0 = std::chrono::steady_clock::now();
        tuner.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        if (output != nullptr)
            output->insert (output->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return 1000.0 * seconds / ((double) signal.size() / sampleRate);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUT.wav [seconds] [--only live|studio|throat VOICE] [--dump DIR]\n", argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    double seconds = 60.0;
    std::vector<Setting> settings;
    for (const bool studio : { false, true })
        for (int voice = 0; voice < 3; ++voice)
            settings.push_back ({ studio, voice, false });
    settings.push_back ({ false, 1, true });
    juce::File dumpFolder;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--only" && i + 2 < argc)
        {
            const juce::String mode (argv[i + 1]);
            const int voice = juce::jlimit (0, 2, juce::String (argv[i + 2]).getIntValue());
            settings = { { mode == "studio", voice, mode == "throat" } };
            i += 2;
        }
        else if (arg == "--dump" && i + 1 < argc)
            dumpFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
            seconds = juce::jmax (1.0, arg.getDoubleValue());
    }

    const auto signal = melody (seconds);
    if (! writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), signal))
    {
        std::fprintf (stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    if (dumpFolder != juce::File() && ! dumpFolder.createDirectory())
    {
        std::fprintf (stderr, "could not create %s\n", dumpFolder.getFullPathName().toRawUTF8());
        return 1;
    }

    for (const auto& setting : settings)
    {
        std::vector<float> output;
        const double ms = timeTuner (signal, setting, dumpFolder != juce::File() ? &output : nullptr);
        std::printf ("VYR-INTONA PRO %-6s %-10s%-12s %7.2f ms per second of audio\n", setting.studio ? "Studio" : "Live",
                     setting.voice == 0 ? "Soprano" : setting.voice == 1 ? "Alto/Tenor" : "Low Male",
                     setting.throat ? " throat 120%" : "", ms);
        if (dumpFolder != juce::File()
            && ! dumpFolder.getChildFile (setting.name() + ".f32").replaceWithData (output.data(), output.size() * sizeof (float)))
        {
            std::fprintf (stderr, "could not write the output of %s\n", setting.name().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
