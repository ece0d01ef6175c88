#pragma once

#include <atomic>

namespace mod_levra
{
/** The leveler's signal path: measures the vocal in steps of 32 samples, decides whether a voice is
    present and rides a gain in dB towards the amount that brings the measured level to the target,
    within the range. Holds the gain between phrases and lets it drift back to 0 dB after 1.5 s of
    silence; with the breath guard on a boost is released while an unvoiced sound passes. With a
    sidechain carrying the music and switched on, the target follows the music's swings around its
    recent average. No latency.

    The steps are counted over the audio itself, not per block: partial sums carry over from one
    block to the next and a step runs whenever 32 samples have been gathered, so the result does not
    depend on how the host cuts the audio into blocks. A step's gain applies from the sample after
    its last one.

    Written by the audio thread only; the published atomics are read by the editor and the
    processor's automation timer. */
struct RiderState
{
    static constexpr int stepLength = 32;

    //==============================================================================
    // Published at the end of every processed block.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> riderGainDb { 0.0f };
    std::atomic<float> effectiveTargetDb { -18.0f };
    std::atomic<float> vocalLevelDb { -100.0f };
    /** Raised by the audio thread only; a reader collects it by exchanging it with 0. */
    std::atomic<float> inputPeakHold { 0.0f };
    std::atomic<float> outputPeakHold { 0.0f };

    //==============================================================================
    // Settings, copied from the parameters before every block.
    float targetDb = -18.0f;
    float rangeDb = 6.0f;
    float speed = 0.5f;  // 0..1
    float music = 0.0f;  // 0..1
    float outputDb = 0.0f;
    int style = 0;       // 0 SING, 1 RAP, 2 SPEECH
    bool breathGuard = true;
    bool sidechainOn = false;

    //==============================================================================
    // Detector and gain state.
    double sampleRate = 48000.0;
    int channels = 2;
    int subBlockCounter = 0;     // samples gathered towards the current step, 0..31
    float hpCoeff = 0.99f;
    float hpPrevIn = 0.0f, hpPrevOut = 0.0f;
    float lpCoeff = 0.1f;
    float lpState = 0.0f;
    float bandSum = 0.0f;
    float fastPower = 0.0f;
    float fastBandPower = 0.0f;
    float levelPower = 0.0f;
    float hpSum = 0.0f;
    float sidechainPower = 0.0f;
    float sidechainSum = 0.0f;
    float sidechainAverageDb = -30.0f;
    float levelDb = -100.0f;
    float targetNowDb = -18.0f;
    float gainDb = 0.0f;
    float smoothedGain = 1.0f;
    float targetGain = 1.0f;
    float outputGain = 1.0f;
    float silenceTime = 0.0f;
    float blockInPeak = 0.0f, blockOutPeak = 0.0f;

    // Smoothing factors of one step, 1 - exp (-32 / (tau fs)), computed in prepare.
    float levelCoeff[3] { 0.0f, 0.0f, 0.0f }; // per style
    float fastCoeff = 0.0f;
    float sidechainCoeff = 0.0f;
    float averageCoeff = 0.0f;
    float stepSeconds = 0.0f;

    RiderState() noexcept { prepare (48000.0, 2); }

    /** Filters from the rate, detectors emptied, the gain back at 0 dB. The published values, the
        measured level, the effective target and the silence time keep theirs. */
    void prepare (double newSampleRate, int numChannels) noexcept;

    /** Rides the first numChannels (1 or 2) channels of one block in place. sidechain holds
        sidechainChannels (0..2) channel pointers of the same length, or is null. */
    void process (float* const* audio, int numChannels, int numSamples,
                  const float* const* sidechain, int sidechainChannels) noexcept;

private:
    void runStep (bool withSidechain) noexcept;
    void publish() noexcept;
};
} // namespace mod_levra
