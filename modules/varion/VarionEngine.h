#pragma once

#include "dsp/PitchEngine.h"
#include "modules/varion/SpectralVoice.h"
#include "modules/varion/VarionTracker.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace mod_varion
{
/** What the engine publishes for the editor: the delayed dry and the output signal as mono rings
    and two decaying peaks. Written by the audio thread, read by the editor without a lock; the
    samples are relaxed atomics so a reader sees whole values, maybe of a newer block. */
struct DisplayTaps
{
    static constexpr int ringSize = 4096;
    std::array<std::atomic<float>, ringSize> inputRing;
    std::array<std::atomic<float>, ringSize> outputRing;
    std::atomic<int> writeCount { 0 };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };

    DisplayTaps()
    {
        for (auto* ring : { &inputRing, &outputRing })
            for (auto& v : *ring)
                v.store (0.0f, std::memory_order_relaxed);
    }
};

/** The pitch and formant shifter's signal path: one or two shifted voices from either renderer,
    glide, low cut, guards, and the dry/wet mix, every path delayed by the same latency. */
class VarionEngine
{
public:
    enum Mode { shiftMode = 0, harmonyMode = 1, octaverMode = 2 };

    struct Params
    {
        float pitch = 0.0f;   ///< semitones, whole
        float fine = 0.0f;    ///< cents
        float formant = 0.0f; ///< semitones
        float glide = 40.0f;  ///< ms
        float width = 0.0f;   ///< 0..1
        float dry = 0.0f;     ///< 0..1
        float wet = 1.0f;     ///< 0..1
        float output = 0.0f;  ///< dB
        float lowcut = 100.0f; ///< Hz; 21 and below is off
        int engine = 0;       ///< 0 NATURAL, 1 SMOOTH
        int mode = 0;
        bool link = false;
        bool robot = false;
    };

    static constexpr int maxBlock = 512;

    VarionEngine();

    /** Rebuilds everything for a new stream; allocates. */
    void prepare (double sampleRate, int channels, int maxBlockSize);

    /** Processes up to 512 samples in place; ch1 may be null when channels is 1. */
    void process (float* ch0, float* ch1, int channels, int numSamples, DisplayTaps& taps) noexcept;

    /** The tracker settings for a shift of x semitones under the current params. */
    TrackerSettings makeTrackerSettings (double x) const noexcept;

    Params params;

    int getLatency() const noexcept { return latency; }
    int getAlignDelay() const noexcept { return alignDelay; }
    int getAlignSize() const noexcept { return alignSize; }
    int getSmoothAlignDelay() const noexcept { return smoothAlignDelay; }
    double getGlidedA() const noexcept { return glidedA; }
    double getGlidedB() const noexcept { return glidedB; }

    vyr_dsp::PitchEngine trackerA, trackerB;
    SpectralVoice voiceA, voiceB;

private:
    void updateLowCut (float hz) noexcept;
    static void delayThrough (std::vector<float>& ring, int size, int write, int delay, float* data, int n) noexcept;

    juce::dsp::IIR::Filter<float> lowCutA, lowCutB;
    juce::dsp::IIR::Coefficients<float>::Ptr lowCutCoefficients;

    std::vector<float> alignA, alignB;
    int alignDelay = 0, alignSize = 4, alignWrite = 0;
    // The SMOOTH voices leave their renderer one frame late; at rates where the module latency
    // is longer they need the rest of the delay from a ring of their own.
    std::vector<float> smoothAlignA, smoothAlignB;
    int smoothAlignDelay = 0, smoothAlignSize = 4, smoothAlignWrite = 0;

    float cachedLowCut = -1.0f;
    bool smoothPathActive = false;
    double sampleRate = 48000.0;
    double glidedA = 0.0, glidedB = 0.0;
    bool firstBlock = true;
    int latency = 0;
    int dryRingSize = 1024, dryWrite = 0;
    int voiceBRun = 0;
    std::vector<float> monoIn, wetA, wetB;
    std::vector<float> dryLeft, dryRight;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 1.0f }, dryGain { 0.0f }, wetGain { 1.0f };
};
} // namespace mod_varion
