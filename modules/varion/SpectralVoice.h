#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace mod_varion
{
/** The SMOOTH renderer: a phase vocoder that moves spectral peaks with their neighbouring bins
    (phases locked to the peak) and keeps or warps the cepstral envelope. Its frames are 2048
    samples up to 72 kHz and twice as long for each doubling of the rate above (4096 at 88.2 and
    96 kHz, 8192 at 176.4 and 192 kHz and beyond), at a hop of an eighth of a frame, so its bins, peaks and
    envelope stand for the same frequencies as at 44.1 or 48 kHz. Its output is the input one
    frame late. Allocates only in prepare. */
class SpectralVoice
{
public:
    static constexpr int baseFrameSize = 2048;
    static constexpr int baseHop = 256;

    /** How many times longer than 2048 samples the frames are at a rate: 1 up to 72 kHz, 2 up
        to 144 kHz, 4 above. */
    static int frameScaleFor (double sampleRate) noexcept;

    SpectralVoice();

    void prepare (double sampleRate);
    void reset() noexcept;

    /** The frame length in samples, which is also the voice's delay. */
    int getFrameSize() const noexcept { return frameSize; }

    /** Set before each call; a frame uses the values in force when it starts. */
    double pitchRatio = 1.0, formantRatio = 1.0;

    /** One input sample in, one output sample out. */
    float processSample (float x) noexcept
    {
        analysisRing[(size_t) inputWrite] = std::isfinite (x) ? x : 0.0f;
        inputWrite = (inputWrite + 1) & frameMask;
        const float y = overlapRing[(size_t) outputRead];
        overlapRing[(size_t) outputRead] = 0.0f;
        outputRead = (outputRead + 1) & overlapMask;
        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            processFrame();
        }
        return y;
    }

    void processFrame() noexcept;
    void estimateEnvelope() noexcept;

    /** Lifter cut-off of the envelope, in cepstral bins. */
    int lifterCutoff() const noexcept { return cutoff; }

    // Frame state, readable by tests.
    std::vector<float> magnitude, phase, envelope, synthMagnitude;
    std::vector<int> peaks;
    double framePitchRatio = 1.0, frameFormantRatio = 1.0;

private:
    using Complex = juce::dsp::Complex<float>;

    void transform (std::vector<Complex>& data, bool inverse) noexcept;
    float warpedEnvelope (int l) const noexcept;

    double sampleRate = 48000.0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<Complex> scratch, spectrum, cepstrum;
    std::vector<float> window, analysisRing, overlapRing;
    std::vector<float> lastPhase, binFrequency, synthPhaseAccum, synthPhase, newPhase;
    std::vector<char> written;
    float olaGain = 1.0f;
    int frameSize = baseFrameSize, hop = baseHop, bins = baseFrameSize / 2 + 1;
    int frameMask = baseFrameSize - 1, overlapMask = 2 * baseFrameSize - 1;
    int cutoff = 48, taperLength = 8;
    float taperStep = 0.125f;
    int inputWrite = 0, hopCounter = 0, outputRead = 0;
};
} // namespace mod_varion
