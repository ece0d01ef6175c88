#pragma once

// The ping-pong delay's DSP: two modulated lines read with a cubic, optional reversed grains of the
// input, routing per mode, a filtered and saturated feedback path smeared by four allpasses per side,
// freeze, mid/side width, ducking against the dry voice and the mix, in place.

#include "dsp/DelayLines.h"

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace mod_replo
{
enum Mode
{
    mono = 0,
    stereo = 1,
    pingPong = 2,
    wide = 3
};

/** One block's parameter snapshot, built by the processor. */
struct DelaySettings
{
    int mode = pingPong;
    bool sync = true;           ///< times from note divisions
    bool link = true;           ///< the right time is the left time
    int divL = 7, divR = 7;     ///< division index 0..13
    float msL = 375.0f, msR = 375.0f;
    float feedback = 0.46f;     ///< 0..1
    float lowCut = 250.0f;      ///< Hz
    float highCut = 6000.0f;    ///< Hz
    float tape = 0.35f;         ///< 0..1
    float diffuse = 0.2f;       ///< 0..1
    float width = 0.9f;         ///< 0..1
    float wet = 0.56f;          ///< 0..1
    float dry = 1.0f;           ///< 0..1
    bool duck = true;
    bool freeze = false;
    bool reverse = false;
    bool mod = false;           ///< chorus modulation
    float duckAmount = 11.0f;   ///< dB of reduction
    float duckThreshold = -42.0f; ///< dBFS
    float duckRelease = 0.2f;   ///< seconds
    double bpm = 120.0;
};

/** Length of each note division in quarter-note beats, "1/32" .. "1/1". */
extern const double divisionBeats[14];

/** The reversed copy of one channel's input and its two overlapping grains. */
struct ReverseLine
{
    struct Grain
    {
        int start = 0;  ///< write position at which the grain began
        int pos = 0;    ///< samples played so far
        int length = 1;
    };

    std::vector<float> buffer;
    int mask = 0;
    int writePos = 0;
    Grain grains[2];
    float window[1025] {}; ///< sin^2 (pi j / 1024)
};

/** Trapezoidal state-variable filter coefficients (one set serves several state pairs). */
struct SvfCoefficients
{
    float k = 1.3f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    void set (double sampleRate, double cutoff) noexcept;
};

/** Two integrator states of a state-variable filter. */
struct SvfState
{
    float s1 = 0.0f, s2 = 0.0f;

    /** One sample; returns the low-pass output and sets high to the high-pass output. */
    float process (const SvfCoefficients& c, float x, float& high) noexcept
    {
        const float t = x - s2;
        const float band = c.a1 * s1 + c.a2 * t;
        const float low = s2 + c.a2 * s1 + c.a3 * t;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        high = x - c.k * band - low;
        return low;
    }
};

class DelayEngine
{
public:
    DelayEngine();

    /** Stores the rate and clamp (channels, 1, 2), sizes every buffer (allocates) and resets. */
    void prepare (double newSampleRate, int numChannels);

    /** Clears lines, grains and filters; smoothing restarts at the current settings. */
    void reset() noexcept;

    /** Renders in place; numChannels is what the buffer offers. */
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;

    /** (left, right) delay in seconds for the settings: divisions at the tempo or free times, 0.02..4 s
        (WIDE adds 17 ms on the right, up to 4.05 s). */
    static std::pair<double, double> computeDelayTimes (const DelaySettings& s) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getChannels() const noexcept { return channels; }

    /** Replaced by the owner before every block. */
    DelaySettings settings;

    // Meters for the editor: the two holds only rise here and are taken by exchanging them with 0.
    std::atomic<float> duckGainDb { 0.0f };
    std::atomic<float> detectorDb { -100.0f };
    std::atomic<float> inputPeakHold { 0.0f };
    std::atomic<float> wetPeakHold { 0.0f };

    // Internals are public so tests can look at sizes and smoothed state.
    double sampleRate = 48000.0;
    int channels = 2;

    std::array<vyr_dsp::RingDelay, 2> lines;
    std::array<ReverseLine, 2> reverse;
    std::array<std::array<vyr_dsp::FixedDelay, 4>, 2> diffusers;
    std::array<int, 2> diffusionDelay {};
    int shortestDiffuser = 1; ///< the shortest diffuser's length

    std::array<SvfState, 2> feedbackHighPass, feedbackLowPass, reverseHighPass, reverseLowPass;

    std::array<float, 2> delaySamples { 18000.0f, 18000.0f };

    float glide = 0.0f, smooth = 0.0f, detectorAttack = 0.0f, detectorRelease = 0.0f, duckAttack = 0.0f;

    float inputGain = 1.0f, freezeAmount = 0.0f, reverseAmount = 0.0f, wetGain = 0.56f, dryGain = 1.0f, width = 0.9f;
    float detectorEnvelope = 0.0f, duckGain = 1.0f, lowCutHz = 250.0f, highCutHz = 6000.0f;

    double chorusPhase = 0.0, wowPhase = 0.0, flutterPhase = 0.0;

    /** The LFOs run a stretch of this many samples at a time. */
    static constexpr int lfoStretch = 64;
    /** cos and sin of j + 1 steps of wow, flutter and chorus, j < lfoStretch (set in prepare). */
    std::array<std::array<double, lfoStretch>, 3> lfoCos {}, lfoSin {};

    float inputPeakAcc = 0.0f, wetPeakAcc = 0.0f, detectorDbMax = -100.0f;
};
} // namespace mod_replo
