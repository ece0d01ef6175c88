#pragma once

// The equaliser's signal processor: up to 24 bands as cascades of zero-delay-feedback stages run
// sample by sample (zero latency), or the static bands folded into linear-phase FIR filters that
// a background thread builds (linear phase); per-band dynamics, auto gain, output gain and the
// analyser feed. No framework headers: the processor hands it a BandState once per block.

#include "dsp/AnalyzerFifo.h"
#include "modules/carvo/BandModel.h"
#include "modules/carvo/PartitionedConvolver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace mod_carvo::carvo
{
class Engine
{
public:
    Engine();
    ~Engine();

    /** Message thread, while audio is stopped. */
    void prepare (double sampleRate, int numChannels, int maxBlockSize) noexcept;

    /** Audio thread, once per block before processing. */
    void applyBandState (const BandState& state) noexcept;

    /** Audio thread: the sidechain channels of the coming block (0 to 2), or none. */
    void setSidechain (const float* const* channels, int numChannels) noexcept;

    /** Audio thread; in place; numChannels at most the prepared count. */
    void processZeroLatency (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Audio thread, after processing a block: publishes the block's peaks and the bands'
        dynamic amounts and displayed gains. */
    void publishBlockValues() noexcept;

    /** Audio thread; in place: the static bands through the current FIR filters, then the
        dynamic bands, delayed by getLatencySamples. */
    void processLinearPhase (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Audio thread, when the phase mode parameter differs from the mode in use: the bands jump
        to their targets with cleared states; a switch to linear phase starts from an empty
        convolver and delay (so the delay is exact from the first sample) and a full rebuild. */
    void setLinearPhaseActive (bool linear) noexcept;
    bool isLinearPhaseActive() const noexcept { return linearPhaseActive; }

    /** 0 in zero-latency mode, else half the FIR length plus the convolver's 256-sample block,
        from the last state applied. Any thread. */
    int getLatencySamples() const noexcept { return latency.load (std::memory_order_relaxed); }

    /** FIR length for a resolution (0..3, clamped) at a rate: 2048..16384 taps, doubled above
        50 kHz and quadrupled above 100 kHz, at most 16384. */
    static int firLength (int lpResolution, double sampleRate) noexcept;

    /** Filter sets the builder has handed to the convolver since construction. */
    int getBuildCount() const noexcept;

    /** The builder's last filter: for tests and the benchmark. */
    const PartitionedConvolver& getConvolver() const noexcept { return *convolver; }

    /** Builds one filter set from a state on the calling thread, as the builder thread would
        (for the benchmark: the builder thread must be idle, i.e. zero-latency mode). Returns
        whether it loaded a slot. */
    bool buildNow (const BandState& state) noexcept;

    /** The auto-gain estimate of a state in dB at the prepared rate: 48 points from 80 Hz to
        10 kHz, -18..18. Allocates nothing; any thread. */
    float computeAutoGainDb (const BandState& state) const noexcept;

    /** Message thread, after prepare and the first state: takes the auto-gain target of the
        current state at once, so playback does not start with a glide. */
    void settleAutoGain() noexcept;

    /** The share of a dynamic band's range to aim for (0..1), from its detector envelope and
        slow average (both power): 8 dB above a fixed threshold for the full range, or 3 to 9 dB
        above the band's own long-term level with the automatic threshold (never below -62 dB). */
    static float detectorTarget (const BandState::Band& band, double envelope, double slow) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    const BandState& getCurrentState() const noexcept { return current; }

    //==============================================================================
    // Published for the editor and other instances (written by the audio thread).
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };
    std::array<std::atomic<float>, numBands> bandAmount {}, bandDisplayGain {}, bandDetectorDb {};

    /** Both receive the same (input mono, output mono) pairs: the first for this instance's
        editor, the second for other instances through the registry. */
    vyr_dsp::AnalyzerFifo screenFifo, remoteFifo;

    //==============================================================================
    // Diagnostics of the auto-gain estimate (audio thread values, read when it is quiet).
    float getAutoGainTarget() const noexcept { return autoGainTarget; }
    std::int64_t getAutoGainEstimatesStarted() const noexcept { return agEstimatesStarted; }
    std::int64_t getAutoGainPointsEvaluated() const noexcept { return agPointsEvaluated; }

    /** For tests: whether settled stages may use eight-wide lanes where the processor has
        AVX2 and FMA (the four-wide path otherwise); returns the previous setting. */
    static bool allowWideLanes (bool allow) noexcept;

    /** Frequency points of the auto-gain estimate, and how many the engine evaluates per
        32-sample step while an estimate runs. */
    static constexpr int autoGainPoints = 48;
    static constexpr int autoGainPointsPerStep = 2;

private:
    struct Coeffs
    {
        float g, k, m0, m1, m2, a1, a2, a3;
    };

    // A settled stage as a state-space update of the same two state values, which lets four
    // stages of a cascade run side by side: with u = x - s1,
    // s0 += B0·u + dA00·s0, s1 += B1·u + A10·s0, y = D·x + C0·s0 + C1·s1.
    struct SpaceCoeffs
    {
        float dA00 = 0, B0 = 0, A10 = 0, B1 = 0, C0 = 0, C1 = 0, D = 1;
    };

    struct StageRef
    {
        const SpaceCoeffs* c;
        float* state0; // two values, channel of x0
        float* state1; // two values, channel of x1
    };

    struct Band
    {
        std::array<FilterStage, maxStages> currentStage {}, targetStage {};
        std::array<FilterStage, maxStages> step {}; // per-sample change towards the targets
        std::array<Coeffs, maxStages> coeffs {};
        std::array<SpaceCoeffs, maxStages> space {};
        float state[maxStages][2][2] {};
        float detector[2] {};
        double envelope = 0.0, slow = 0.0;
        float amount = 0.0f;
        bool parked = true;
        bool still = true; // current stages equal their targets and no cross-fade runs
        bool gliding = false; // the stages move by `step` every sample
        int placement = placeStereo;
        int count = 0; // stages of the running kind; 0 for a band switched off

        // The kind of filter the stages are designed as (on, type, order). Only the design
        // inputs of one kind glide (frequency, Q and gain, on the 32-sample grid): any
        // coefficient set between two designs of one kind is a stable filter between them.
        bool runActive = false;
        int runType = bell, runSlope = 1;
        float glideFreq = 1000.0f, glideQ = 0.71f, glideGain = 0.0f;

        // A change of kind cross-fades from the filter that played (frozen, still running on
        // its own states) to the new one, which starts from silence.
        bool fading = false;
        float fade = 1.0f; // weight of the new filter
        int fadeCount = 0;
        std::array<Coeffs, maxStages> fadeCoeffs {};
        std::array<bool, maxStages> fadeFirstOrder {};
        float fadeState[maxStages][2][2] {};

        // Inputs of the last target design, to skip a redesign that would give the same stages.
        bool designed = false;
        BandState::Band designedBand {};
        float designedGain = 0.0f;

        // Detector settings for the running 32-sample step.
        bool detecting = false;
        int detectorMode = 0; // 0 bell (k·bp), 1 low (lp), 2 high (x - k·bp - lp)
        int detectorSource = 0; // 0 left, 1 right, 2 mid, 3 side, 4 sidechain
        float dg = 0.0f, dk = 0.0f, dg1 = 0.0f, dg2 = 0.0f, dg3 = 0.0f;
        float attack = 0.0f, release = 0.0f;
    };

    void resetFilters() noexcept;
    void clearBandStates (Band& band) noexcept;
    void collectActiveBands (int channelCount) noexcept;
    void gridStep() noexcept;
    void runDetectors (float* const* channels, int channelCount, int offset, int n) noexcept;
    void runBand (Band& band, float* x0, float* x1, int n) noexcept;
    void glideBand (Band& band, int n) noexcept;
    void settle (Band& band, int upTo) noexcept;
    void jumpToTargets (Band& band, const BandState::Band& bs, float gainDb) noexcept;
    void startFade (Band& band, const BandState::Band& bs, float gainDb) noexcept;
    void glideDesignInputs (Band& band, const BandState::Band& bs, float gainDb) const noexcept;
    void addToRun (Band& band, float* x0, float* x1, int n) noexcept;
    void flushRun (int n) noexcept;
    static void runSettledStages (const StageRef* stages, int count, float* x0, float* x1, int n) noexcept;
    static void makeSpace (const FilterStage& st, SpaceCoeffs& c) noexcept;
    void autoGainStep() noexcept;
    static void makeCoeffs (const FilterStage& st, Coeffs& c) noexcept;

    struct AutoGainBands
    {
        std::array<std::array<FilterStage, maxStages>, numBands> stages {};
        std::array<int, numBands> counts {};
        std::array<double, numBands> weights {};
    };
    static void designAutoGainBands (const BandState& state, double sampleRate, AutoGainBands& out) noexcept;
    static double autoGainPointDb (const AutoGainBands& bands, double sampleRate, int point, double& pointWeight) noexcept;
    static float autoGainResultDb (double weightedSum, double weights) noexcept;
    static bool sameDesignInputs (const BandState::Band& a, const BandState::Band& b) noexcept;

    BandState current;
    double sampleRate = 48000.0;
    int numChannels = 2;
    int maxBlockSize = 2048;
    const float* sidechain[2] { nullptr, nullptr };
    int sidechainChannels = 0;
    int sampleCounter = 0;
    int soloBand = -1;
    float glide = 0.0f, slowRise = 0.0f, slowFall = 0.0f, gainSmooth = 0.0f;
    float gridGlide = 0.0f; // the per-sample glide over one 32-sample step
    bool linearPhaseActive = false;

    std::array<Band, numBands> bands;
    int activeList[numBands] {};
    int numActive = 0;
    bool msPassNeeded = false;
    float soloState[2][2] {};

    float autoGainTarget = 1.0f, autoGainSmoothed = 1.0f;
    float outputGainTarget = 1.0f, outputGainSmoothed = 1.0f;
    float inputPeakAccumulator = 0.0f, outputPeakAccumulator = 0.0f;

    // The auto-gain estimate runs a few points per 32-sample step on a copy of the state, and
    // its target changes only when all 48 points are in.
    bool agPending = false, agRunning = false;
    int agPoint = 0;
    double agWeightedSum = 0.0, agWeights = 0.0;
    AutoGainBands agBands;
    std::int64_t agEstimatesStarted = 0, agPointsEvaluated = 0;

    // While every band stands still (no glide, fade or dynamics), the gains have arrived and no
    // auto-gain estimate runs, a grid step changes nothing until the state does: the zero-latency
    // path then skips the steps and runs segments of up to `settledSegment` samples, which give
    // the same floats as 32-sample ones.
    bool gridSettled = false;
    static constexpr int settledSegment = 256;
    bool gridWouldChangeNothing() const noexcept;
    static bool sameState (const BandState& a, const BandState& b) noexcept;

    float scratchIn[settledSegment] {}, scratchM[settledSegment] {}, scratchS[settledSegment] {}, scratchOut[settledSegment] {};

    // Consecutive settled bands on the same channels, run as one cascade.
    StageRef run[numBands * maxStages] {};
    int runCount = 0;
    float* runX0 = nullptr;
    float* runX1 = nullptr;
    bool gainsSettled = false;

    //==============================================================================
    // Linear phase.
    class Builder;
    friend class Builder;
    std::unique_ptr<PartitionedConvolver> convolver;
    std::unique_ptr<Builder> builder;
    std::atomic<int> latency { 0 };
    std::atomic<bool> linearPhaseRequested { false };

    // The builder's copy of the newest state: the audio thread only tries the lock.
    std::atomic<bool> pendingLock { false };
    BandState pendingState;
    int pendingChannels = 2;

    static constexpr int delaySize = 16384;
    std::vector<float> delayLines[4];    // left, right, sidechain 1, sidechain 2
    std::vector<float> delayedDry[4];    // maxBlockSize each
    std::vector<float> convolved[2], dryWeight;
    int delayWrite = 0;
    bool sidechainLinesCurrent = true; // the sidechain lines were fed up to the write position

    void stopBuilder() noexcept;
    void startBuilder() noexcept;
    void clearDelayLines() noexcept;
    void collectDynamicBands (int channelCount) noexcept;
    void runBandList (float* L, float* R, bool stereo, int n) noexcept;
    void applyOutputAndFeed (float* L, float* R, bool stereo, int n) noexcept;
    void processLinearPhaseChunk (float* const* channels, int channelCount, int offset, int numSamples) noexcept;

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;
};
} // namespace mod_carvo::carvo
