#pragma once

// The air enhancer's engine as it stood before its speed work, frozen here: the null tests hold
// the shipped engine to its output on the same input.

#include <array>
#include <atomic>

namespace mod_nimbra_reference
{
/** One stage of a trapezoidal state-variable filter: y = m0 x + m1 band + m2 low. */
struct SvfCoefficients
{
    float g = 0.0f, k = 1.0f, m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
};

/** Integrator state of one stage on one signal path. */
struct SvfState
{
    float ic1 = 0.0f, ic2 = 0.0f;
};

/** Highest frequency any stage is tuned to, as a fraction of the sample rate: tan (pi f / fs)
    grows without bound towards fs / 2, so low rates pull the stages down instead. */
inline constexpr double maxStageFraction = 0.45;

/** The frequency a stage really uses at this rate: freqHz, or 0.45 fs when that is lower. */
double stageFrequency (double sampleRate, double freqHz) noexcept;

/** High shelf at freqHz (clamped as above) with the given q and gain. */
SvfCoefficients highShelfCoefficients (double sampleRate, float freqHz, float q, float gainDb) noexcept;

/** Bell at freqHz (clamped as above) with the given q and gain. */
SvfCoefficients bellCoefficients (double sampleRate, float freqHz, float q, float gainDb) noexcept;

/** The processor's eight parameters as plain values, in the order the processor caches them. */
struct NimbraParameters
{
    float presence = 40.0f, air = 50.0f, silk = 40.0f, clean = 1.0f, stereo = 0.0f,
          bypass = 0.0f, trim = 0.0f, mix = 100.0f;
};

/** The air enhancer's signal path: a presence bell and an air shelf on mid and side, their
    boosts recomputed every 16 samples from a level follower with a noise-floor tracker (clean
    guard) and a hiss-band harshness detector (silk). Audio thread, except prepare. */
class NimbraEngine
{
public:
    static constexpr int controlPeriod = 16;
    static constexpr float presenceHz = 4200.0f, presenceQ = 0.8f;
    static constexpr float airHz = 9000.0f, airQ = 0.6f, wideAirHz = 7650.0f;
    static constexpr float detectorHz = 6000.0f;

    /** Display values, stored once per block, loaded by the editor on the message thread. */
    struct Readout
    {
        std::atomic<float> airDb { 0.0f };
        std::atomic<float> levelDb { -100.0f };
        std::atomic<float> hissLimitDb { -80.0f };
        std::atomic<double> sampleRate { 48000.0 };
    };

    NimbraEngine() noexcept;

    /** Sets the rate and the channel count (clamped to 1..2); clears filters and the tracker. */
    void prepare (double sampleRate, int channels) noexcept;

    /** Processes numSamples in place. Channels from numInputChannels up are cleared; at most the
        first min (numOutputChannels, numChannels, 2) channels are processed. */
    void process (float* const* channelData, int numChannels, int numSamples,
                  int numInputChannels, int numOutputChannels, const NimbraParameters& params) noexcept;

    Readout readout;

    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }

    /** Boosts of the last control tick, dB (tests and the display). */
    float getAirDb() const noexcept { return airDb; }
    float getPresenceDb() const noexcept { return presenceDb; }
    float getSideAirDb() const noexcept { return sideAirDb; }
    float getFloorDb() const noexcept { return floorDb; }
    float getGuard() const noexcept { return guard; }
    float getHarshness() const noexcept { return harshness; }
    const SvfCoefficients& getPresenceTarget() const noexcept { return coeffs[bellTarget]; }
    const SvfCoefficients& getMidAirTarget() const noexcept { return coeffs[midTarget]; }
    const SvfCoefficients& getSideAirTarget() const noexcept { return coeffs[sideTarget]; }

private:
    struct Snapshot
    {
        float presence = 0.4f, air = 0.5f, silk = 0.4f, mix = 1.0f, trimDb = 0.0f;
        bool clean = true, stereo = false, bypass = false;
    };

    void takeSnapshot (const NimbraParameters& params) noexcept;
    void followDetector (float x) noexcept;
    void controlTick() noexcept;

    enum { bellCurrent, bellTarget, midCurrent, midTarget, sideCurrent, sideTarget, numCoeffs };

    Snapshot snapshot;
    double sampleRate = 48000.0;
    int channels = 2;
    int controlCounter = 0;

    float c2ms = 0, c1ms = 0, c40ms = 0, c300ms = 0, c1s = 0, c5ms = 0, c120ms = 0, c20ms = 0;
    float detectorG = 0;
    // tan (pi f / fs) of the three stage frequencies, which depend only on the rate.
    float bellTan = 0, airTan = 0, wideAirTan = 0;

    std::array<SvfCoefficients, numCoeffs> coeffs {};
    SvfState bellMid, bellSide, shelfMid, shelfSide, detector;

    float fastHiss = 0, slowHiss = 0, levelEnv = 0;
    float floorDb = -90.0f, guard = 1.0f, harshness = 0.0f;
    float airDb = 0.0f, presenceDb = 0.0f, sideAirDb = 0.0f, levelDb = -100.0f;
    std::array<float, 8> minRing {};
    float windowMin = 0.0f, windowTime = 0.0f;
    int ringIndex = 0;

    float wet = 1.0f, trimGain = 1.0f, mixGain = 1.0f;
};
} // namespace mod_nimbra_reference
