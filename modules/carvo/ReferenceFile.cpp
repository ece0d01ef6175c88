/*
 * Turns a chosen audio file into one average spectrum. readReferenceSpectrum mixes overlapping
 * frames to mono, windows and transforms them, sums their power per bin and converts the mean to
 * dB at the end. Failures come back as a message in the result, and cancellation as a flag.
 */
#include "modules/carvo/ReferenceFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace mod_carvo
{
std::unique_ptr<juce::FileChooser> chooseReferenceFile()
{
    // An asynchronously launched chooser has to outlive its dialog, so the caller receives
    // ownership.
    return std::make_unique<juce::FileChooser> ("Reference track", juce::File(), "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3", true);
}

ReferenceSpectrum readReferenceSpectrum (const juce::File& file, const std::atomic<bool>& cancelRequested)
{
    constexpr int order = 13;
    constexpr int frame = 1 << order; // 8192
    constexpr int hop = frame / 2;
    constexpr int bins = frame / 2 + 1;

    ReferenceSpectrum result;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (file.existsAsFile())
        reader.reset (formats.createReaderFor (file));
    // The negated comparison also rejects NaN. An infinite rate would break the conversion of rate
    // * 600 to an integer below.
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || ! std::isfinite (reader->sampleRate))
    {
        result.message = "Can't read this file";
        return result;
    }

    const int channels = juce::jmax (1, (int) reader->numChannels);
    const juce::int64 length = juce::jmin ((juce::int64) (reader->sampleRate * 600.0), reader->lengthInSamples);

    juce::AudioBuffer<float> block (channels, frame);
    std::vector<float> window ((size_t) frame), buffer (2 * (size_t) frame);
    for (int n = 0; n < frame; ++n)
        window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / frame));
    std::vector<double> accumulator ((size_t) bins, 0.0);
    juce::dsp::FFT fft (order);
    int counted = 0;

    // Only whole frames are read: 10000 samples give one frame, since a second would need 4096 +
    // 8192 = 12288.
    for (juce::int64 start = 0; start + frame <= length; start += hop)
    {
        if (cancelRequested.load())
        {
            result.cancelled = true;
            return result;
        }

        block.clear();
        reader->read (block.getArrayOfWritePointers(), channels, start, frame);

        double meanSquare = 0.0;
        for (int n = 0; n < frame; ++n)
        {
            float mono = 0.0f;
            for (int c = 0; c < channels; ++c)
                mono += block.getSample (c, n);
            mono /= (float) channels;
            // One NaN or infinity would spread through the transform into every bin and spoil the
            // whole sum.
            if (! std::isfinite (mono))
                mono = 0.0f;
            meanSquare += (double) mono * mono;
            buffer[(size_t) n] = mono * window[(size_t) n];
        }
        meanSquare /= frame;
        // A mean square of 1e-7 is -70 dB; skipped frames are not counted, so pauses do not lower
        // the average.
        if (meanSquare < 1.0e-7)
            continue;

        std::fill (buffer.begin() + frame, buffer.end(), 0.0f);
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        for (int k = 0; k < bins; ++k)
        {
            const double re = buffer[(size_t) (2 * k)], im = buffer[(size_t) (2 * k + 1)];
            accumulator[(size_t) k] += (re * re + im * im) / frame / 512.0;
        }
        ++counted;
    }

    // Four half-overlapping frames need at least 8192 + 3 * 4096 = 20480 samples. This also keeps
    // the division by counted away from zero.
    if (counted < 4)
    {
        result.message = "The file is too short or silent";
        return result;
    }

    result.spectrumDb.resize ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        result.spectrumDb[(size_t) k] = (float) (10.0 * std::log10 (accumulator[(size_t) k] / counted + 1.0e-14));
    result.sampleRate = reader->sampleRate;
    return result;
}
} // namespace mod_carvo
