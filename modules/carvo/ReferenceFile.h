#pragma once

// The EQ match reference file: the chooser the match panel opens, and the reading of the chosen
// file into an average spectrum (run on the panel's own thread).

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace mod_carvo
{
/** A new chooser titled "Reference track" for the audio files the match panel reads, with no
    starting location and the system's own dialog; the caller launches it. */
std::unique_ptr<juce::FileChooser> chooseReferenceFile();

/** What reading a reference file gives: the average power spectrum of its mono mix over
    8192-point frames (4097 bins in dB, empty on failure), the file's sample rate and the text
    for the status line (empty on success and when cancelled). */
struct ReferenceSpectrum
{
    std::vector<float> spectrumDb;
    double sampleRate = 44100.0;
    juce::String message;
    bool cancelled = false;
};

/** Reads at most the first 10 minutes of a file in any format the framework reads here (WAV,
    AIFF, FLAC, Ogg Vorbis, MP3); silent frames are skipped. Stops, with no spectrum and no
    message, when cancelRequested is set between frames. Safe on any file: one that is not
    audio gives "Can't read this file", one with fewer than four sounding frames "The file is
    too short or silent". Blocking: call it off the message thread. */
ReferenceSpectrum readReferenceSpectrum (const juce::File& file, const std::atomic<bool>& cancelRequested);
} // namespace mod_carvo
