#pragma once

#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace mod_embra
{
/** Second-order high-pass in the trapezoidal state-variable form, single precision. */
struct SvfHighPass
{
    float g = 0.0f, k = 1.4142271f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1eq = 0.0f, ic2eq = 0.0f;

    void setCutoff (double hz, double sampleRate) noexcept;
    void reset() noexcept { ic1eq = ic2eq = 0.0f; }

    float process (float x) noexcept
    {
        const float t = x - ic2eq;
        const float band = a1 * ic1eq + a2 * t;
        const float low = ic2eq + a2 * ic1eq + a3 * t;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * low - ic2eq;
        return x - k * band - low;
    }
};

/** Trapezoidal one-pole low-pass: returns the low-passed value. */
struct OnePole
{
    float G = 0.0f, s = 0.0f;

    void setCutoff (double hz, double sampleRate) noexcept;

    float process (float x) noexcept
    {
        const float v = (x - s) * G;
        const float lp = s + v;
        s = lp + v;
        return lp;
    }
};

/** The input high-pass followed by the detector's high-pass, eight samples a step as one linear map:
    columns for the eight inputs and the four states (input filter's two, then the detector's),
    rows for the eight high-passed samples, the eight detector samples and the next states. Built in
    double from the two filters' float coefficients. */
struct HighPassCascadeEight
{
    float high[10][8] {}, detector[12][8] {}, next[12][4] {};

    void build (const SvfHighPass& input, const SvfHighPass& detectorFilter) noexcept;
};

/** The optical compressor's timing and curve, one set per character. */
struct CharacterConstants
{
    float kneeDb, ratio, fastAttack, fastRelease, slowAttack, slowRelease, detectorRelease, slowWeight, peakWeight;

    /** SMOOTH (0), PUNCH (1), LIMIT (2); any other index reads as SMOOTH. */
    static const CharacterConstants& of (int character) noexcept;
};

/** VYR-EMBRA's signal path, in place on up to two channels: vocal high-pass at 80 Hz, an opto-style
    gain computer (stereo-linked, from the loudest channel) with the character's knee, ratio and
    three followers, makeup, dry/wet mix, tilt tone, a warmth saturation at four times the rate, and
    the output gain. Publishes input and output peaks and the largest gain reduction for the editor. */
class EmbraEngine
{
public:
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    /** Largest reduction (dB) since a reader last exchanged it with 0. */
    std::atomic<float> gainReductionPeak { 0.0f };

    float press = 0.45f;
    float makeupDb = 6.0f;
    int character = 0;
    float warmth = 0.3f;
    float tone = 0.0f;
    float mix = 1.0f;
    float outputDb = 0.0f;
    bool hpfOn = true;

    /** Builds a fresh oversampler and work buffer for maxBlockSize, empties every filter and follower.
        Not on the audio thread. */
    void prepare (double sampleRate, int numChannels, int maxBlockSize);

    /** Plain parameter values of one block: press %, makeup dB, character index, warmth %, tone,
        mix %, output dB, high-pass (> 0.5 on). */
    void setParameters (float pressPercent, float makeup, float characterValue, float warmthPercent,
                        float toneValue, float mixPercent, float output, float hpfValue) noexcept;

    /** Processes min (numChannels, prepared channels) channels and min (numSamples, maxBlockSize)
        samples in place; callers split longer blocks. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The oversampler's latency in samples at the base rate. */
    float getLatencyInSamples() const noexcept;

    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    void resetStates() noexcept;
    void runWarmth (int n, int numSamples) noexcept;

    double sampleRate = 48000.0;
    int numChannels = 2;
    int maxBlockSize = 512;

    std::unique_ptr<vyr_dsp::HalfBandOversampler> oversampler;
    juce::AudioBuffer<float> workBuffer;
    std::vector<float> levelBuffer, curveBuffer; ///< per block: envelope, level, gain; the warmth's exponentials

    SvfHighPass inputHpf[2], detectorHpf[2];
    HighPassCascadeEight cascade;
    OnePole tiltLow[2], tiltHigh[2], dcBlock[2];
    float tiltLowGain = 0.0f, tiltHighGain = 0.0f;

    float envelope = 0.0f, grFast = 0.0f, grSlow = 0.0f, grPeakFollower = 0.0f;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> makeupGain, outputGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixAmount, warmthAmount;

    float blockInPeak = 0.0f, blockOutPeak = 0.0f, blockReduction = 0.0f;
};
} // namespace mod_embra
