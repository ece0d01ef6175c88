// Reading EQ match reference files: every format the framework reads here, and files that are
// not audio, too short, silent or cut off.

#include "modules/carvo/ReferenceFile.h"

#include "tests/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace mod_carvo;

namespace
{
// createTempFile only picks an unused name, so the constructor has to create the folder. The
// destructor removes it with its contents, also when an ASSERT leaves the test early.
struct TempFolder
{
    juce::File dir = juce::File::createTempFile ("carvo-ref");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

bool writeTone (juce::AudioFormat& format, const juce::File& file, double rate, double seconds, float amplitude, int bits = 16)
{
    // JUCE opens an existing file for appending, so an old one must go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    // Writes two channels. Formats that list quality options get the last one, and the others get
    // index 0.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (out.get(), rate, 2, bits, {}, format.getQualityOptions().isEmpty() ? 0 : format.getQualityOptions().size() - 1));
    if (writer == nullptr)
        return false;
    // A successfully created writer owns the stream and deletes it, so the pointer must let go
    // here. On the failure path above it still owns the stream and frees it.
    out.release();
    const int n = (int) (rate * seconds);
    auto tone = vyr_test::sine (1000.0, rate, n, amplitude);
    juce::AudioBuffer<float> buffer (2, n);
    buffer.copyFrom (0, 0, tone.data(), n);
    buffer.copyFrom (1, 0, tone.data(), n);
    // The writer is destroyed on return, which completes the file before the caller reads it.
    return writer->writeFromAudioSampleBuffer (buffer, 0, n);
}

// Skips bin 0, the constant part, but counts from the beginning, so the result is a true bin
// number. The spectrum needs at least two bins.
int peakBin (const std::vector<float>& db)
{
    return (int) (std::max_element (db.begin() + 1, db.end()) - db.begin());
}
} // namespace

TEST (CarvoReferenceFile, ReadsEveryFormatIntoAnAverageSpectrum)
{
    TempFolder temp;
    // This is the reader's cancel flag: false lets it run to the end, true makes it stop.
    const std::atomic<bool> keepGoing { false };
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    struct Case
    {
        juce::AudioFormat* format;
        const char* name;
        double rate;
    };
    for (const auto& c : { Case { &wav, "a.wav", 44100.0 }, Case { &aiff, "a.aiff", 48000.0 },
                           Case { &flac, "a.flac", 48000.0 }, Case { &ogg, "a.ogg", 44100.0 } })
    {
        const auto file = temp.dir.getChildFile (c.name);
        ASSERT_TRUE (writeTone (*c.format, file, c.rate, 2.0, 0.5f)) << c.name;
        const auto result = readReferenceSpectrum (file, keepGoing);
        // An 8192-point transform gives 8192 / 2 + 1 = 4097 bins.
        ASSERT_EQ (result.spectrumDb.size(), 4097u) << c.name;
        EXPECT_TRUE (result.message.isEmpty()) << c.name;
        // The spectrum stays at the file's own rate, which the caller needs to turn bins into
        // frequencies.
        EXPECT_EQ (result.sampleRate, c.rate);
        // The tone belongs at bin 185.8 for 44.1 kHz and 170.7 for 48 kHz; neither is whole, so
        // one bin of tolerance is allowed.
        EXPECT_NEAR (peakBin (result.spectrumDb), 1000.0 * 8192.0 / c.rate, 1.0) << c.name;
        // The tone stands far above the rest of the spectrum.
        EXPECT_GT (result.spectrumDb[(size_t) peakBin (result.spectrumDb)] - result.spectrumDb[3000], 50.0f) << c.name;
    }

    // MP3 files are read too: the framework's reader is built in.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    EXPECT_NE (formats.findFormatForFileExtension ("mp3"), nullptr);
}

TEST (CarvoReferenceFile, RefusesWhatItCannotUseWithAMessage)
{
    TempFolder temp;
    const std::atomic<bool> keepGoing { false };
    juce::WavAudioFormat wav;

    const auto text = temp.dir.getChildFile ("notes.wav");
    text.replaceWithText ("these are not samples\n");
    const auto random = temp.dir.getChildFile ("noise.ogg");
    juce::MemoryBlock bytes (70000);
    // The fixed seed produces the same bytes on every run.
    juce::Random rng (7);
    rng.fillBitsRandomly (bytes.getData(), bytes.getSize());
    random.replaceWithData (bytes.getData(), bytes.getSize());

    const auto shortFile = temp.dir.getChildFile ("short.wav");
    ASSERT_TRUE (writeTone (wav, shortFile, 48000.0, 0.3, 0.5f));
    // At 3 seconds this file is long enough, so only its silence can be the reason for refusing
    // it.
    const auto silent = temp.dir.getChildFile ("silent.wav");
    ASSERT_TRUE (writeTone (wav, silent, 48000.0, 3.0, 0.0f));
    const auto cut = temp.dir.getChildFile ("cut.wav");
    ASSERT_TRUE (writeTone (wav, cut, 48000.0, 3.0, 0.5f));
    juce::MemoryBlock head;
    cut.loadFileAsData (head);
    // Of roughly 576000 bytes only 3000 remain, which is under 16 ms of stereo 16-bit sound. The
    // header is intact, so the file opens and is then refused as too short.
    cut.replaceWithData (head.getData(), 3000); // header and a few samples

    struct Case
    {
        juce::File file;
        const char* message;
    };
    // The first message covers content that can't be decoded, a missing file and a folder. The
    // second is for files that open but hold too little sound.
    for (const auto& c : { Case { text, "Can't read this file" }, Case { random, "Can't read this file" },
                           Case { temp.dir.getChildFile ("gone.flac"), "Can't read this file" },
                           Case { temp.dir, "Can't read this file" },
                           Case { shortFile, "The file is too short or silent" },
                           Case { silent, "The file is too short or silent" },
                           Case { cut, "The file is too short or silent" } })
    {
        const auto result = readReferenceSpectrum (c.file, keepGoing);
        EXPECT_TRUE (result.spectrumDb.empty()) << c.file.getFileName();
        EXPECT_EQ (result.message, juce::String (c.message)) << c.file.getFileName();
    }
}

TEST (CarvoReferenceFile, StopsWhenCancelled)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    const auto file = temp.dir.getChildFile ("long.wav");
    ASSERT_TRUE (writeTone (wav, file, 48000.0, 3.0, 0.5f));
    // Set before the call, and the file itself is usable, so only the flag can explain the empty
    // result.
    const std::atomic<bool> cancel { true };
    const auto result = readReferenceSpectrum (file, cancel);
    EXPECT_TRUE (result.spectrumDb.empty());
    // A cancelled read carries no message, which sets it apart from a refused file.
    EXPECT_TRUE (result.message.isEmpty());
    EXPECT_TRUE (result.cancelled);

    // Only checks that a chooser object is returned; the test itself doesn't launch it.
    auto chooser = chooseReferenceFile();
    ASSERT_NE (chooser, nullptr);
}
