#pragma once

// The compressor-gate's engine as it stood before its speed work, frozen here: the null tests hold
// the shipped engine to its output on the same input.

#include <atomic>

namespace mod_denso_reference
{
/** Static soft-knee curve: gain reduction in dB (0 or more) for a detector level, threshold,
    ratio n : 1 and full knee width, all in dB. The knee is centred on the threshold. */
float gainReductionDb (float levelDb, float threshold, float ratio, float knee) noexcept;

/** Ramp toward a target over a fixed number of samples, additive or multiplicative, that
    ignores a target approximately equal to the current one (the smoothing the rest of the
    product uses, kept here so the engine needs no framework). */
class GainRamp
{
public:
    explicit GainRamp (bool multiplicative) noexcept : multiply (multiplicative) {}

    void reset (int rampSamples, float value) noexcept;
    void setTargetValue (float newTarget) noexcept;
    float getNextValue() noexcept;
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    bool isSmoothing() const noexcept { return countdown > 0; }

private:
    bool multiply;
    float current = 1.0f, target = 1.0f, step = 0.0f;
    int countdown = 0, steps = 0;
};

/** Compressor and gate on one gain stage: a key from the main input or the external sidechain
    (optionally high-passed at 120 Hz), a gate with 3 dB hysteresis and hold, and a feed-forward
    compressor with CLEAN (peak), PUNCH or OPTO (mean-square) detection and auto release. Gate,
    compressor and makeup act on the wet path, mixed with the dry signal and scaled by the output
    gain. No latency, no allocation after construction. */
class DensoEngine
{
public:
    enum Mode { comp = 0, gate = 1, compGate = 2 };
    enum Style { clean = 0, punch = 1, opto = 2 };

    struct Params
    {
        int mode = comp;
        int style = clean;
        float threshold = -18.0f;
        float ratio = 4.0f;
        float attack = 5.0f;
        float release = 80.0f;
        float knee = 6.0f;
        float makeup = 0.0f;
        bool autoRelease = true;
        float gateThreshold = -52.0f;
        float gateRange = 30.0f;
        float gateHold = 60.0f;
        bool sidechainHpf = true;
        bool externalSidechain = false;
        float mix = 1.0f;
        float output = 0.0f;
    };

    /** Written by the owner before every process call (same thread). */
    Params params;

    /** Smoothers whose targets the owner sets once per block. */
    GainRamp makeupGain { true };
    GainRamp outputGain { true };
    GainRamp mixAmount { false };

    // Meter values for the editor, written at the end of every process call.
    std::atomic<float> inPeak { 0.0f };
    std::atomic<float> outPeak { 0.0f };
    std::atomic<float> grMaxDb { 0.0f };   // raised only; the reader takes it by exchange with 0
    std::atomic<float> detectorDb { -120.0f };
    std::atomic<float> gateGainDb { 0.0f };
    std::atomic<bool> gateOpen { true };

    /** Configures (rate <= 0 gives 48000, channels 1..2, block at least 16) and resets all state. */
    void prepare (double sampleRate, int channels, int maxBlock) noexcept;

    /** Processes min (numSamples, block size) samples of min (prepared, given) channels in place. */
    void process (float* const* channels, int numChannels, const float* const* sidechain,
                  int numSidechainChannels, int numSamples) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numPrepared; }
    int getBlockSize() const noexcept { return blockSize; }

    // Internal state, visible to the measuring tests.
    bool isGateOpen() const noexcept { return gateIsOpen; }
    float getGateDb() const noexcept { return gateDb; }
    int getHoldCounter() const noexcept { return holdCounter; }
    float getAppliedReductionDb() const noexcept { return lastApplied; }

private:
    struct SidechainHighPass
    {
        float g = 0, k = 0, a1 = 0, a2 = 0, a3 = 0, s1 = 0, s2 = 0;

        float step (float u) noexcept
        {
            const float d = u - s2;
            const float band = a1 * s1 + a2 * d;
            const float low = s2 + a2 * s1 + a3 * d;
            s1 = 2.0f * band - s1;
            s2 = 2.0f * low - s2;
            return u - k * band - low;
        }
    };

    double sampleRate = 48000.0;
    int numPrepared = 2;
    int blockSize = 512;

    SidechainHighPass highPass[2];

    float peakEnv = 0, meanSquare = 0, grFast = 0, grSlow = 0, gateMeanSquare = 0;
    float gateDb = 0, detectorWorkDb = -120.0f, lastApplied = 0;
    bool gateIsOpen = false;
    int holdCounter = 0;
    float inPeakAcc = 0, outPeakAcc = 0, grMaxAcc = 0;
};
} // namespace mod_denso_reference
