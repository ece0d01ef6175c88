#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace mod_varion
{
/** The SMOOTH renderer: a phase vocoder on 2048-sample frames at a hop of 256 that moves spectral
    peaks with their neighbouring bins (phases locked to the peak) and keeps or warps the cepstral
    envelope. Its output is the input 2048 samples late. Allocates only in prepare. */
class SpectralVoice
{
public:
    static constexpr int frameSize = 2048;
    static constexpr int hop = 256;
    static constexpr int bins = frameSize / 2 + 1;
    static constexpr int maxPeaks = 510;

    SpectralVoice();

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Set before each call; a frame uses the values in force when it starts. */
    double pitchRatio = 1.0, formantRatio = 1.0;

    /** One input sample in, one output sample out. */
    float processSample (float x) noexcept
    {
        analysisRing[(size_t) inputWrite] = std::isfinite (x) ? x : 0.0f;
        inputWrite = (inputWrite + 1) & (frameSize - 1);
        const float y = overlapRing[(size_t) outputRead];
        overlapRing[(size_t) outputRead] = 0.0f;
        outputRead = (outputRead + 1) & (2 * frameSize - 1);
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
    int cutoff = 48;
    int inputWrite = 0, hopCounter = 0, outputRead = 0;
};
} // namespace mod_varion
