#pragma once

#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace mod_braxe
{
/** The waveshaper types, as the choice index of "a_type" and "b_type". */
enum DriveType
{
    tube = 0,
    tape,
    transistor,
    fuzz,
    rectify,
    fold,
    crush,
    radio
};

/** One drive stage's settings in plain units. */
struct StageSettings
{
    bool on = true;
    int type = tube;
    float drive = 0.4f; ///< 0..1
    float shape = 0.3f; ///< 0..1
    float tone = 0.0f;  ///< -1..1
    float mix = 1.0f;   ///< 0..1
};

/** Everything the engine reads, copied in before every block. */
struct DriveSettings
{
    StageSettings stageA;
    StageSettings stageB { false, tape, 0.3f, 0.4f, 0.0f, 1.0f };
    bool parallel = false;
    bool vocalSafe = true;
    bool autoGain = true;
    float inputDb = 0.0f;
    float dynamic = 0.3f; ///< 0..1
    float lowCutHz = 80.0f;
    float highCutHz = 20000.0f;
    float mix = 1.0f; ///< 0..1
    float outputDb = 0.0f;
};

/** The waveshaper: type applied to x * gain; also draws the editor's transfer curve. */
float shapeSample (int type, float x, float gain, float shape) noexcept;

/** One stage on one channel at the oversampled rate. */
struct DriveStage
{
    double sampleRate = 192000.0;
    float dcCoeff = 0.0f, toneCoeff = 0.0f, attackCoeff = 0.0f, releaseCoeff = 0.0f;
    float dcState = 0.0f, toneState = 0.0f, tapeState = 0.0f;
    float fuzzEnvelope = 0.0f;
    float gateGain = 1.0f;
    float heldSample = 0.0f;
    float svfState1 = 0.0f, svfState2 = 0.0f;
    float wetSmooth = -1.0f; ///< below 0: not yet initialised
    int holdCounter = 0;

    /** Sets the rate (4 x the host rate) and its coefficients, then resets. */
    void prepare (double oversampledRate) noexcept;

    void reset() noexcept;

    /** Work space for processBlock: four buffers of the longest block at the oversampled rate. */
    struct Scratch
    {
        float *wet, *input, *shaped, *gate;
    };

    /** count samples through the stage in place; gains holds the linear drive gain of each sample. */
    void processBlock (float* x, int count, const StageSettings& stage, const float* gains, const Scratch& scratch) noexcept;

    /** processBlock on one channel each of two stages with the same settings (left and right): the
        same results, the recursions after the shaper of both in one loop so that they overlap. */
    static void processPair (DriveStage& left, DriveStage& right, float* xLeft, float* xRight, int count,
                             const StageSettings& stage, const float* gains, const Scratch& scratchLeft,
                             const Scratch& scratchRight) noexcept;

    /** One sample through the stage; gain is the linear drive gain for this sample. */
    float process (float x, const StageSettings& stage, float gain) noexcept;

private:
    void updateShapeConstants (float shape) noexcept;

    /** The first half of processBlock, up to the shaper's output in scratch.shaped; false where every
        sample passes untouched, and nothing is left to do. */
    bool shapeBlock (const float* x, int count, const StageSettings& stage, const float* gains, const Scratch& scratch) noexcept;

    /** The second half, from scratch.shaped into x. */
    void finishBlock (float* x, int count, const StageSettings& stage, const Scratch& scratch) noexcept;

    /** The steps after the shaper ahead of the DC and tone filters (tape's low pass, crush's hold, fuzz's gate). */
    template <int type>
    float beforeTone (float y, float gate, float drive) noexcept;

    /** One sample's steps after the shaper. */
    template <int type>
    void finishSample (float& x, float y, float wet, float gate, float lowGain, float highGain, float drive) noexcept;

    template <int type>
    static void finishBlocks (DriveStage* const* stages, float* const* x, const Scratch* scratch, int numStages, int count,
                              const StageSettings& stage) noexcept;

    /** The DC and tone filters eight samples at a time, from beforeTone's output in scratch.shaped into x. */
    static void toneBlocks (DriveStage* const* stages, float* const* x, const Scratch* scratch, int numStages, int count,
                            float lowGain, float highGain) noexcept;

    /** The DC and tone filters over eight samples as one linear map (built in prepare, in double): each
        input sample and each state (DC, tone) to the eight DC and tone values on the way. */
    struct ToneBlock
    {
        static constexpr int length = 8;
        float dcFromInput[length][length] {}, dcFromState[2][length] {};
        float toneFromInput[length][length] {}, toneFromState[2][length] {};
    } toneBlock;

    /** Tape's low pass eight samples at a time, in place in scratch.shaped. */
    static void tapeBlocks (DriveStage* const* stages, const Scratch* scratch, int numStages, int count) noexcept;

    /** Tape's low pass over eight samples as one linear map (built with the coefficient, in double):
        each input sample and the state to the eight outputs (the last is the next state). */
    float tapeFromInput[8][8] {}, tapeFromState[8] {};

    float radioG = 0.0f;
    float cachedShape = -1.0f, tapeCoeff = 0.0f, fuzzThreshold = 0.0f;
    int holdLength = 1;
};

/** Two drive stages at four times the sample rate, serial or parallel, with input gain, a 70 Hz
    high-pass, vocal safe around the stages, dynamic drive, auto gain, low and high cut on the wet
    path, mix and output. Allocates only in prepare. */
class DriveEngine
{
public:
    DriveEngine();
    ~DriveEngine();

    // Meters for the editor: the audio thread raises the peaks; the editor takes them by exchange.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> dynamicOffsetDb { 0.0f };
    std::atomic<float> autoGainDb { 0.0f };

    DriveSettings settings;

    /** Message thread, never while process runs. */
    void prepare (double sampleRate, int numChannels, int maxBlockSize);

    /** Clears all signal state. */
    void reset() noexcept;

    /** Processes numSamples (at most the prepared block size) in place from startSample;
        numChannels 2 is stereo, anything else mono (channel 0 only). */
    void process (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    /** Raises the peak meters to the block's peaks and publishes the dynamic and auto-gain values. */
    void publishMeters() noexcept;

    /** Recomputes the auto-gain target when a setting it depends on has changed. */
    void updateAutoGain() noexcept;

    /** The oversampler's latency, rounded. */
    int latencySamples = 0;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    float getAutoGainTargetDb() const noexcept { return autoGainTargetDb; }
    float getDynamicDb() const noexcept { return dynamicDb; }
    const DriveStage& getStage (int index) const noexcept { return stages[(size_t) index]; }

private:
    /** The settings the auto-gain model depends on, compared field by field. */
    struct AutoGainInputs
    {
        StageSettings a, b;
        bool parallel = false;
        float inputDb = 0.0f;
    };
    static bool sameAutoGainInputs (const AutoGainInputs& x, const AutoGainInputs& y) noexcept;

    double sampleRate = 48000.0;
    int numChannels = 2;
    int maxBlockSize = 512;

    std::unique_ptr<vyr_dsp::HalfBandOversampler> oversampler;
    std::array<DriveStage, 4> stages {}; // A left, A right, B left, B right

    float hp70[2][2] {}, split[2][2] {}, lowCut[2][2] {}, highCut[2][2] {};

    juce::AudioBuffer<float> driveBuffer, safeBuffer;
    std::vector<float> dynamicGain;
    std::vector<float> stageGains[2], parallelInput[2], stageScratch[8]; // scratch: four per channel
    std::vector<float> dryDelay[2], safeDelay[2];
    int delayMask = 0;
    int writePos = 0;

    float envAttack = 0.0f, envRelease = 0.0f, averageCoeff = 0.0f, autoGainCoeff = 0.0f, smoothCoeff = 0.0f;
    float levelEnvelope = 0.0f, averageDb = -50.0f, dynamicDb = 0.0f;
    float autoGainSmoothedDb = 0.0f, autoGainTargetDb = 0.0f;
    float autoGainPowerOf = 0.0f, autoGainPower = 1.0f; ///< the last power taken of autoGainSmoothedDb, and its input
    AutoGainInputs autoGainFor;
    bool autoGainKnown = false;

    float inputGain = 1.0f, outputGain = 1.0f, mix = 1.0f, vocalSafeAmount = 1.0f;
    float blockInputPeak = 0.0f, blockOutputPeak = 0.0f;
};
} // namespace mod_braxe
