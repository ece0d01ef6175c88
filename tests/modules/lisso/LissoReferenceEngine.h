#pragma once

// The de-esser's engine as it stood before its speed work, frozen here: the null tests hold the
// shipped engine to its output on the same input.

#include "dsp/AnalyzerFifo.h"

#include <atomic>
#include <vector>

namespace mod_lisso_reference
{
/** One trapezoidal state-variable filter (Simper's form): tuning, derived coefficients and the
    two integrator states. The default record has k = 1 and everything else 0. */
struct Svf
{
    float g = 0.0f, k = 1.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f, low = 0.0f;

    /** Sets g = tan (pi cutoff / fs) and the derived coefficients; the states are kept. */
    void setCoefficients (double cutoffHz, double sampleRate, float newK) noexcept;

    /** One step; returns the band output (times k it has unity gain at the centre). */
    float step (float s) noexcept
    {
        const float diff = s - ic2;
        const float band = a1 * ic1 + a2 * diff;
        const float lowOut = ic2 + a2 * ic1 + a3 * diff;
        low = lowOut;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * lowOut - ic2;
        return band;
    }
};

/** 10 log10 (x) for x > 0 without the library logarithm: exponent bits plus a short atanh
    series on the mantissa; within 1e-4 dB of the exact value over the float range. */
float fastPowerToDb (float x) noexcept;

/** 10^(-db / 20) for db from 0 to 200 without the library power: within 1e-3 dB. */
float fastDbToGain (float reductionDb) noexcept;

/** The de-esser's signal path: a band-pass detector at the S zone, a fixed or automatic
    threshold against the voice below 2.5 kHz, a 6 dB soft knee, and the reduction applied
    1 ms late (the lookahead) to the whole signal (WIDE), the detection band (SPLIT) or a wider
    band above it (SOFT). Channel 0 before and after goes into the analyser feed. */
class LissoEngine
{
public:
    enum Mode { wide = 0, split = 1, soft = 2 };

    LissoEngine();

    /** Sets the rate and the channel count (clamped to 1..2); sizes the 1 ms delay and clears
        every state. The feed, the published values and the block accumulators stay. */
    void prepare (double newSampleRate, int channels);

    /** Processes the first min (channels, numChannels) channels in place. Audio thread. */
    void process (float* const* channelData, int channels, int numSamples) noexcept;

    // Published for the editor once per block.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> currentReduction { 0.0f };
    /** Raised by the audio thread only; the editor takes it with exchange (0). */
    std::atomic<float> peakReduction { 0.0f };

    /** The rate of the feed's samples, for the editor (prepare may run on another thread). */
    std::atomic<double> feedSampleRate { 48000.0 };

    /** Channel 0 before (A) and after (B). */
    vyr_dsp::AnalyzerFifo fifo { vyr_dsp::AnalyzerFifo::defaultCapacity };

    // Parameter copies, written by the processor before every block.
    float freq = 7100.0f;   // Hz
    float width = 0.9f;     // octaves
    float amount = 0.58f;   // 0..1
    float range = 12.0f;    // dB
    float speed = 0.6f;     // 0..1
    float mix = 1.0f;       // 0..1
    int mode = split;
    bool listen = false;
    bool autoThr = true;
    bool link = true;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    /** The lookahead, which is also the latency, in samples. */
    int getDelayLength() const noexcept { return delayLength; }
    /** Smoothed reduction of a channel (0 or 1), dB. */
    float getReduction (int channel) const noexcept { return reduction[channel & 1]; }
    /** Detector envelope of a channel, dB (tests and calibration). */
    float getDetectorDb (int channel) const noexcept { return fastPowerToDb (detectEnv[channel & 1] + 1.0e-12f); }

    /** Q and centre the detector uses for a freq and width: 0.75 centre / bandwidth in 0.3..6. */
    static float detectorQ (float freqHz, float widthOctaves) noexcept;


private:
    void updateFilters() noexcept;

    double sampleRate = 48000.0;
    int numChannels = 2;
    int delayLength = 48;
    int delayPos = 0;

    Svf detectBand[2], splitBand[2], softBand[2], softDetect[2], referenceBand[2];
    std::vector<float> delayLines[2];
    float detectEnv[2] {}, referenceEnv[2] {}, reduction[2] {};
    float cachedFreq = -1.0f, cachedWidth = -1.0f;
    float blockInPeak = 0.0f, blockOutPeak = 0.0f, blockMaxReduction = 0.0f;

    // The detection pass's targets of one piece of a block, per channel.
    static constexpr int chunk = 256;
    float targets[2][chunk] {};
};
} // namespace mod_lisso_reference
