#pragma once

#include "dsp/Biquad.h"
#include "dsp/FormantAnalyzer.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyr_dsp
{
/** One entry of the pitch history: MIDI note numbers with fraction, -1 for none. */
struct PitchFrame
{
    float detected = 0.0f;
    float corrected = 0.0f;
    float target = 0.0f;
};

/** A history entry that the audio thread writes while an editor may read it: each value is an
    atomic of its own, so a read racing a write gets old or new values, never a torn float, and
    the reader drops such frames by their index (PitchEngine::copyHistory). */
struct HistoryFrame
{
    HistoryFrame() noexcept {} // not an aggregate: a braced frame assigns through PitchFrame

    std::atomic<float> detected { 0.0f }, corrected { 0.0f }, target { 0.0f };

    HistoryFrame& operator= (const PitchFrame& frame) noexcept
    {
        detected.store (frame.detected, std::memory_order_relaxed);
        corrected.store (frame.corrected, std::memory_order_relaxed);
        target.store (frame.target, std::memory_order_relaxed);
        return *this;
    }

    operator PitchFrame() const noexcept
    {
        return { detected.load (std::memory_order_relaxed), corrected.load (std::memory_order_relaxed),
                 target.load (std::memory_order_relaxed) };
    }
};

/** One analysis mark of the Studio resynthesis. */
struct PitchMark
{
    double position = 0.0; ///< absolute sample index in the engine's input count
    double period = 0.0;   ///< samples
    double ratio = 1.0;    ///< pitch ratio in force when the mark was placed
    bool hasRatio = false; ///< false for marks placed while unvoiced
};

/** Monophonic pitch tracker, pitch-correction state and Live / Studio resynthesis for one voice type.
    Everything belongs to the audio thread except the three display values and the history ring,
    which an editor may read without a lock. Allocates only in prepare. */
class PitchEngine
{
public:
    static constexpr int historySize = 2048;

    /** Per-hop pitch frames; entry = historyWrite mod historySize. */
    std::array<HistoryFrame, historySize> history;
    /** Number of frames ever written. */
    std::atomic<int> historyWrite { 0 };

    /** Copies frames first .. end - 1 (at most historySize of them, dest[0] being frame first) and returns
        the first of them that is sound: the frames before it may have been rewritten by the audio
        thread while they were copied. Any thread. */
    int copyHistory (int first, int end, PitchFrame* dest) const noexcept;
    /** Newest frame, for the editor. */
    std::atomic<float> detectedNote { -1.0f }, correctedNote { -1.0f }, targetNote { -1.0f };

    // Set by the owner before every block.
    double retuneMs = 20.0;     ///< retune time in ms
    double humanize = 0.0;      ///< 0..1
    double throat = 1.0;        ///< formant ratio, 1 = unchanged
    double transpose = 0.0;     ///< semitones
    double tracking = 0.5;      ///< 0..1
    double wetAmount = 1.0;     ///< share of the resynthesised signal in the output
    uint16_t noteMask = 0x0FFF; ///< allowed pitch classes, bit 0 = C
    int midiMode = 0;           ///< 0 off, 1 scale from held notes, 2 exact note
    double referenceHz = 440.0; ///< frequency of note 69

    double sampleRate = 48000.0;
    double analysisRate = 12000.0; ///< sampleRate / decimation
    int voice = 1;                 ///< 0 Soprano, 1 Alto / Tenor, 2 Low Male
    double maxPeriod = 500.0;
    double minPeriod = 40.0;
    double fallbackPeriod = 240.0;
    double maxGrain = 500.0;
    int studioLatency = 1000;

    std::vector<float> sourceRing;   ///< signal to be resynthesised
    std::vector<float> analysisRing; ///< high-passed input for the period search and the marks
    std::vector<float> olaSum, olaWeight;
    Biquad highPass1, highPass2;
    FormantAnalyzer formant; ///< the Live formant stage
    int ringSize = 0;
    int64_t ringMask = 0;
    int64_t writeCount = 0; ///< absolute index of the next sample

    Biquad decimLowPass1, decimLowPass2;
    int decimation = 4;
    int decimRingSize = 4096;
    int64_t decimMask = 4095;
    std::vector<float> decimRing;
    int64_t decimCount = 0;
    int decimPhase = 0;
    int hopPhase = 0;
    int minLag = 2;
    int maxLag = 200;
    int yinWindow = 200;
    int yinHop = 30;
    std::vector<double> yinFrame, yinDiff, yinCmnd;
    /** Work copy of the full-rate stretch searched by the period refinement. */
    std::vector<double> refineScratch;

    bool locked = false;
    bool justLocked = true;
    int missCount = 0;
    double expectedPeriod = 200.0;
    double lastLogPeriod = 0.0, olderLogPeriod = 0.0;
    double candidateLogPeriod = 0.0;
    double smoothedDeviation = 0.0;
    double pitchRatio = 1.0;
    int lastTarget = -1;
    double holdSeconds = 0.0;
    uint16_t heldMask = 0; ///< set by the owner: pitch classes of the held MIDI notes
    int lastMidiNote = -1; ///< set by the owner: most recent held MIDI note

    /** Studio marks; capacity reserved in prepare so the audio thread never grows it. */
    std::vector<PitchMark> marks;
    size_t markCursor = 0;
    double lastMarkPosition = 0.0;
    double nextGrainTime = 0.0;
    int studioMode = 0; ///< 1 Studio, 0 Live

    int liveMinDistance = 60;
    int liveLatency = 200;
    int fadeIndex = 0, fadeLength = 0;
    bool readerStarted = false;
    bool crossfading = false;
    double readPosition = 0.0;
    double fadePosition = 0.0;
    double smoothedRate = 1.0;
    double rateCoeff = 0.01;
    bool lastMarkVoiced = false;

    PitchEngine();
    PitchEngine (const PitchEngine&) = delete;
    PitchEngine& operator= (const PitchEngine&) = delete;

    /** Sizes everything for a sample rate and voice type, then resets. */
    void prepare (double sampleRate, int voice);
    /** Clears rings, filters, tracking and both resynthesis paths; history and per-block settings survive. */
    void reset() noexcept;

    /** Catmull-Rom read of sourceRing at an absolute fractional position. */
    float readCubic (double position) const noexcept;
    /** The same read of any ring of size ringMask + 1. */
    static float readCubic (const float* ring, int64_t ringMask, double position) noexcept;
    /** Normalised cross-correlation search for a Live splice length (0 or x when there is no room). */
    double refinePeriod (int direction, double expectedPeriod, int maxWindow, double headroom) const noexcept;

    /** Analysis front end for one raw input sample and the sample to be resynthesised. */
    void pushSample (float input, float source) noexcept;
    /** One detector hop followed by the correction step. */
    void detectHop() noexcept;

    /** Live resynthesis: one output sample. */
    float renderLive() noexcept;
    /** Studio resynthesis: one output sample. */
    float renderStudio() noexcept;

    /** pushSample then renderLive (or renderStudio) for each of n samples, the same samples as the
        one-at-a-time calls; out may be source. */
    void processLive (const float* input, const float* source, float* out, int n) noexcept;
    void processStudio (const float* input, const float* source, float* out, int n) noexcept;

    /** Seconds covered by one history frame. */
    double getHopSeconds() const noexcept { return yinHop / analysisRate; }

private:
    float renderLiveSample() noexcept;
    /** n samples of pushSample and renderLive, none of which completes a detector hop, with the
        state in locals (the reader already started, past the start-up silence). */
    void liveRun (const float* input, const float* source, float* out, int n) noexcept;
    float renderStudioSample() noexcept;
    void correct() noexcept;
    void publish (double detected, double corrected, double target) noexcept;
    void appendMark (const PitchMark& mark) noexcept;
};

// Inline (forced: the compiler keeps a copy out of line for its other callers otherwise): it runs
// for every sample, and the block loops keep its state in registers.
#if defined(__GNUC__) || defined(__clang__)
__attribute__ ((always_inline))
#endif
inline void PitchEngine::pushSample (float input, float source) noexcept
{
    const float x = std::isfinite (input) ? input : 0.0f;
    const float s = std::isfinite (source) ? source : 0.0f;
    const auto index = (size_t) (writeCount & ringMask);
    sourceRing[index] = s;
    const double h = highPass2.process (highPass1.process (x));
    analysisRing[index] = (float) h;
    ++writeCount;

    const double l = decimLowPass2.process (decimLowPass1.process (h));
    if (++decimPhase >= decimation)
    {
        decimPhase = 0;
        decimRing[(size_t) (decimCount & decimMask)] = (float) l;
        ++decimCount;
        if (++hopPhase >= yinHop)
        {
            hopPhase = 0;
            detectHop();
        }
    }
}

// Inline: both resynthesis paths call it for every sample.
inline float PitchEngine::readCubic (double position) const noexcept
{
    return readCubic (sourceRing.data(), ringMask, position);
}

inline float PitchEngine::readCubic (const float* ring, int64_t ringMask, double position) noexcept
{
    // floor by truncation, without the library call; the same value for every position a ring
    // index can take.
    auto i = (int64_t) position;
    if ((double) i > position)
        --i;
    const double t = position - (double) i;
    const double p0 = ring[(i - 1) & ringMask];
    const double p1 = ring[i & ringMask];
    const double p2 = ring[(i + 1) & ringMask];
    const double p3 = ring[(i + 2) & ringMask];
    return (float) (((((p1 - p2) * 1.5 + (p3 - p0) * 0.5) * t + (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3)) * t
                     + (p2 - p0) * 0.5) * t + p1);
}
} // namespace vyr_dsp
