#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mod_twina
{
/** The engine's view of the parameters, in plain units. */
struct DoublerSettings
{
    int mode = 1;           ///< 0 MONO, 1 STEREO
    int voices = 4;         ///< number of clones: 2, 4 or 6
    float spread = 0.85f;   ///< 0..1
    float detune = 8.0f;    ///< cents, 0..30
    float timing = 21.0f;   ///< ms, 5..60
    float variation = 0.55f; ///< 0..1
    float tone = 0.0f;      ///< -1..1
    float wet = 0.45f;      ///< 0..1
    float dry = 1.0f;       ///< 0..1
    bool keepCenter = true;
    bool octave = false;
    bool softS = true;
    std::array<bool, 6> mute {};
    bool muteOriginal = false;
};

/** Up to six delayed, detuned and panned copies of the voice (clones) read from one delay line of
    the mono sum, an optional octave-down clone, Soft S on the clones only, keep-center in mid/side,
    and the mix with the untouched dry input. Allocates only in prepare. */
class DoublerEngine
{
public:
    static constexpr int numClones = 6;
    static constexpr int chunkLength = 256;

    /** Per-clone tables: pan, delay factor (of timing), detune factor (of detune). */
    static constexpr float basePan[numClones] = { -1.0f, 1.0f, -0.55f, 0.55f, -0.25f, 0.25f };
    static constexpr float delayFactor[numClones] = { 0.67f, 1.0f, 0.43f, 0.81f, 0.55f, 0.92f };
    static constexpr float detuneFactor[numClones] = { -1.0f, 0.875f, -0.5f, 0.625f, -0.3f, 0.4f };

    DoublerEngine();

    // Published for the editor: the editor takes the two holds by exchange with 0.
    std::atomic<float> inputPeakHold { 0.0f };
    std::atomic<float> wetPeakHold { 0.0f };
    std::array<std::atomic<float>, numClones> voiceCents {};
    std::array<std::atomic<float>, numClones> voiceDelayMs {};

    /** Written by the processor before every prepare and every block. */
    DoublerSettings settings;

    /** Sizes and clears everything; never called while process runs. */
    void prepare (double sampleRate, int numChannels);

    /** Processes the block in place; channel 0 left (or only), channel 1 right. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

    /** Current delay of a clone in samples (audio thread state, for tests). */
    float getCloneDelay (int clone) const noexcept { return clones[(std::size_t) clone].delay; }
    float getCloneGain (int clone) const noexcept { return clones[(std::size_t) clone].gain; }

private:
    struct Clone
    {
        float phase = 0.5f;
        float delay = 0.0f;
        float gain = 0.0f;
        float toneState = 0.0f;
        float drift[3] {};
        float driftTarget[3] {};
        int countdown = 0;
        std::uint32_t rngState = 0;
        float cents = 0.0f;
        float delayMs = 0.0f;
        float ratio = 1.0f;
    };

    static constexpr int lanes = 4;

    float baseDelayOf (int clone) const noexcept;

    /** Adds clones first .. first + used - 1 of one chunk into sumL and sumR, side by side. */
    template <bool everyLaneOn, int used>
    void renderClones (int first, int firstWrite, int count, const float* target, const float* baseDelay, const float* gainL,
                       const float* gainR, float highGain, float lowGain, float norm, float pitchDepth, float delayDepth,
                       float levelDepth) noexcept;
    /** One chunk of the input into the line: mono sum, high pass, Soft S (right is left for one channel). */
    void writeInput (const float* left, const float* right, int firstWrite, int count) noexcept;
    bool cloneTarget (int clone) const noexcept;

    double sampleRate = 48000.0;
    int numChannels = 2;

    std::vector<float> delayLine;
    int mask = 0;
    int writeIndex = 0;

    float grainLength = 0.0f;
    float octaveGrainLength = 0.0f;

    std::array<Clone, numClones> clones {};
    std::array<float, 1025> window {};
    std::array<float, 2048> windowPairs {};

    float octavePhase = 0.0f, octaveToneState = 0.0f, octaveGain = 0.0f;

    float smooth20 = 0.0f, drift450 = 0.0f, sAttack = 0.0f, sRelease = 0.0f, levelSmooth = 0.0f;
    float lowPass1500 = 0.0f, svfG = 0.0f;

    float wetSmooth = 0.0f, drySmooth = 0.0f, keepCenterSmooth = 0.0f;

    float highEnvelope = 0.0f, fullEnvelope = 0.0f, sGain = 1.0f, svfState1 = 0.0f, svfState2 = 0.0f;

    /** The high pass over eight samples as one linear map (built in prepare, in double): each input
        sample and each state to the eight outputs and to the next states (lanes 0 and 1). */
    struct HighPassBlock
    {
        static constexpr int length = 8;
        float outFromInput[length][length] {}, outFromState[2][length] {};
        float stateFromInput[length][length] {}, stateFromState[2][length] {};
    } highPassBlock;

    float inputPeak = 0.0f, wetPeak = 0.0f;

    // The clones' sums over one chunk.
    std::array<float, chunkLength> sumL {}, sumR {};
};
} // namespace mod_twina
