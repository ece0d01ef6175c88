#pragma once

// The vocal reverb's DSP: a pre-delayed, band-limited mono feed drives early reflections, four
// allpass diffusers (two more for the large spaces) and an eight-line feedback network with a
// Hadamard matrix; the stereo result is width-adjusted, ducked by the dry voice and mixed in place.

#include "dsp/DelayLines.h"
#include "modules/nebra/ReverbSettings.h"

#include <array>
#include <atomic>

namespace mod_nebra
{
/** Row of the space table: what distinguishes the six algorithms. */
struct SpaceProfile
{
    float scale;      ///< stretches line lengths and reflection times
    float early;      ///< early-reflection level
    float diffusion;  ///< diffuser coefficient share
    float modDepth;   ///< line modulation depth
    float dampScale;  ///< multiplies the Damp frequency
    float bloom;      ///< share of the two extra allpasses
};

/** Trapezoidal state-variable filter: coefficients set per block, two float states. */
struct StateVariableFilter
{
    float k = 1.41f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    /** The frequency is held below 0.45 of the rate: above Nyquist the filter would turn unstable. */
    void setFrequency (double sampleRate, double frequency, float damping) noexcept;
    void clear() noexcept { s1 = s2 = 0.0f; }

    /** One sample: band-pass, low-pass and high-pass outputs. */
    void process (float x, float& band, float& low, float& high) noexcept
    {
        const float t = x - s2;
        band = a1 * s1 + a2 * t;
        low = s2 + a2 * s1 + a3 * t;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        high = x - k * band - low;
    }
};

/** The feed's filters in series (low cut, input damping and, with the reverb EQ, its 400 Hz and 5500 Hz
    filters) as one linear system advanced eight samples per step: the outputs and the next states are
    sums of products of the states and the eight inputs, so the filters' recursions no longer set the
    pace sample by sample. The states are the filters' own, so a step of eight and eight single steps
    can follow each other; the results differ from single steps only by float rounding. */
struct FeedFilterBlock
{
    static constexpr int length = 8;

    /** Rebuilds the step's coefficients (in double, from the filters' float ones) when they changed. */
    void update (const StateVariableFilter* const filters[4], bool withEq) noexcept;

    bool eq = false;
    float built[4][4] {}; ///< the filters' k, a1, a2, a3 the coefficients were made for (k = 0: none)

    // [output][state or input][sample of the step]; [input or state][new state].
    alignas (32) float outFromState[3][8][length] {};
    alignas (32) float outFromInput[3][length][length] {};
    alignas (32) float stateFromState[8][8] {};
    alignas (32) float stateFromInput[length][8] {};
};

class ReverbEngine
{
public:
    static constexpr int numLines = 8;
    static constexpr int numTaps = 8;
    static constexpr int chunkLength = 256;

    static const SpaceProfile spaces[6];
    static const float spaceGainDb[6];

    ReverbEngine();

    /** Stores the rate and clamp (channels, 1, 2), sizes every delay line and resets. */
    void prepare (double newSampleRate, int numChannels);

    /** Clears every delay and filter; all smoothing restarts from the current settings' targets. */
    void reset() noexcept;

    /** Renders in place into the first one or two channels. */
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;

    /** Pre-delay in seconds: the synced division at the settings' tempo or the free time, 0..0.5 s. */
    static float predelaySeconds (const ReverbSettings& s) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }

    /** Replaced by the owner before every block. */
    ReverbSettings settings;

    // Meters for the editor. duckGainDb and inputLevelDb are published once per block; the two
    // peak holds only rise here and are taken (exchanged with 0) by the editor.
    std::atomic<float> duckGainDb { 0.0f };
    std::atomic<float> inputLevelDb { -100.0f };
    std::atomic<float> inputPeakHold { 0.0f };
    std::atomic<float> reverbPeakHold { 0.0f };

    // Internals are public so tests can look at sizes and smoothed state.
    double sampleRate = 48000.0;
    int channels = 2;

    vyr_dsp::RingDelay preDelay;
    std::array<vyr_dsp::RingDelay, numLines> lines;
    std::array<vyr_dsp::FixedDelay, 4> diffusers;
    std::array<vyr_dsp::FixedDelay, 2> bloom;

    StateVariableFilter lowCutFilter, dampFilter, eq400Filter, eq5500Filter;
    FeedFilterBlock feedFilterBlock;

    std::array<float, numLines> lineLow {}, lineLen {}, lfoSin {}, lfoCos {};
    std::array<float, 2> earlyLow {};
    float preDelaySmooth = 0.0f;

    float c20 = 0.0f, c5 = 0.0f, c30 = 0.0f, c4 = 0.0f, c08 = 0.0f;

    float inGain = 1.0f, freezeAmt = 0.0f, wetS = 0.35f, dryS = 1.0f, widthS = 1.0f;
    float duckEnv = 0.0f, duckGain = 1.0f, hfPower = 0.0f, fullPower = 0.0f, eqGain = 1.0f;

    float inPeak = 0.0f, revPeak = 0.0f, levelMaxDb = -100.0f;

private:
    /** Line lengths in samples that the settings ask for. */
    void targetLineLengths (std::array<float, numLines>& len) const noexcept;
};
} // namespace mod_nebra
