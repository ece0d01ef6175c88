#pragma once

#include "magic/Report.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace magic
{
/** The measuring half of MAGIC: keeps every captured sample of one take, cuts it into FFT frames
    (level and 34 band powers each) and 50 ms blocks (level), and answers the panel's questions.
    Frames last 42.7 ms at a hop of half a frame at every rate (2048 and 1024 samples at 48 kHz),
    so everything counted in frames means the same time whatever the host runs at.
    No threads, no locks: one user at a time (the message thread while listening, then the
    final report's background job). */
class Analyzer
{
public:
    Analyzer() = default;

    /** Rate (48000 when not above 0), frame geometry, window and FFT; forgets all samples. */
    void prepare (double rate);

    /** Appends the samples and analyses every frame and block that became complete. */
    void push (const float* data, int count);

    double getCapturedSeconds() const noexcept;
    double getVoicedSeconds() const;

    /** 96 bar heights in 0..1 from the last (at most 3) frames. */
    void getDisplaySpectrum (float* out96) const;

    /** The measurement of everything pushed so far; isFinal adds pitch, style and key. */
    Report createReport (bool isFinal) const;

    /** One flag per analysed frame: is it voice? */
    std::vector<bool> voicedFrames() const;

    double sampleRate = 48000.0;
    int fftOrder = 11;
    int fftSize = 2048;     ///< the transform, a power of two: the frame zero-padded
    int frameLength = 2048; ///< samples in one frame, twice the hop
    int hop = 1024;
    std::vector<float> samples;
    std::vector<float> window;
    size_t nextFrame = 0;
    std::vector<float> frameLevels;
    std::vector<BandPowers> frameBands;
    std::vector<float> blockLevels;
    size_t nextBlock = 0;
    float lastBlockDb = -90.0f;

private:
    void analyseFrame (size_t start);

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (Analyzer)
};
} // namespace magic
