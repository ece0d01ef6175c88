#pragma once

#include "dsp/Fft.h"
#include "dsp/AnalyzerFifo.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <atomic>
#include <memory>
#include <vector>

namespace mod_murle
{
/** What the processor copies into the engine before every block. */
struct MurleSettings
{
    float reductionDb = 18.0f;
    float thresholdDb = -52.0f; // at or below -79.5 the gate is off
    float sensitivity = 0.6f;
    float smooth = 0.35f;
    float breath = 0.8f;
    bool keepBreaths = true;
    bool listen = false;
    bool humCut = true;
    bool autoTrack = true;
};

/** One second-order section of the 75 Hz hum cut with its state. */
struct HumCutStage
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    float process (float x) noexcept
    {
        float y = b0 * x + z1;
        if (std::abs (y) <= 1.0e-8f)
            y = 0.0f;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

/** The noise suppressor's signal path: an STFT noise reducer with a minimum-statistics noise
    tracker, an optional learned noise print, a decision-directed Wiener gain, a broadband gate
    that spares breaths, and a 75 Hz hum cut ahead of the analysis. Latency: one frame.

    prepare runs on the message thread with audio stopped; process and setQuality on the audio
    thread. The editor reads the published atomics, the analyser feed and the noise display, and
    posts learnRequested / clearRequested. The state loader hands a print over with
    storeImportedPrint. */
class MurleEngine
{
public:
    static constexpr int printPoints = 128;
    using Print = std::array<float, (size_t) printPoints>;

    MurleEngine();
    ~MurleEngine();

    void prepare (double sampleRate, int numChannels, bool studio);
    void setQuality (bool studio, bool force) noexcept;
    void reset() noexcept;
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    MurleSettings settings;

    //==============================================================================
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getNumChannels() const noexcept { return numChannels; }
    bool isStudio() const noexcept { return studio; }
    int getFrameLength() const noexcept { return frameLength.load (std::memory_order_relaxed); }
    int getHop() const noexcept { return hop; }
    int getNumBins() const noexcept { return numBins; }
    int getSubWindowLength() const noexcept { return subWindowLength; }
    float getBias (bool forStudio) const noexcept { return forStudio ? biasStudio : biasLive; }
    bool isPrintInUse() const noexcept { return printInUse; }
    float getGateGain() const noexcept { return gateGain; }
    float getSnrDb() const noexcept { return snrDb; }

    /** Per-bin views for measurement (audio thread's data; read only when it is idle). */
    const float* trackedNoiseData() const noexcept { return trackedNoise.data(); }
    const float* learnedPrintData() const noexcept { return learnedPrint.data(); }

    /** The 128-point print as the state writer stores it; false when there is none. */
    bool copyExportedPrint (Print& out) const;

    /** The state loader's hand-over: the print goes in use on the next block. */
    void storeImportedPrint (const Print& values);

    /** Frame geometry at a rate: the FFT order b (frames N/2 and N). */
    static int fftOrderFor (double sampleRate) noexcept;
    static int subWindowLengthFor (int hop, double sampleRate) noexcept;

    //==============================================================================
    // Requests from other threads, taken at the start of a block.
    std::atomic<bool> learnRequested { false };
    std::atomic<bool> clearRequested { false };

    // Learn state for the editor.
    std::atomic<bool> learning { false };
    std::atomic<bool> printLearned { false };
    std::atomic<float> learnProgress { 0.0f };

    // Meters, written once per block or frame.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> reductionDb { 0.0f };
    std::atomic<float> noiseAttenuationDb { 0.0f };

    /** Channel A: channel 0 after the hum cut; channel B: channel 0 of the output. */
    vyr_dsp::AnalyzerFifo analyzerFifo { 32768 };

    /** Guards the exported print; the audio thread only ever tries it. */
    mutable juce::SpinLock printLock;

    /** The smoothed noise estimate in use, for the editor; both sides only try the lock. */
    juce::SpinLock noiseDisplayLock;
    std::vector<float> noiseDisplay;
    int noiseDisplayBins = 0;
    float noiseDisplayBinHz = 0.0f;
    bool noiseDisplayFresh = false;

private:
    void processFrame (int channelsInFrame) noexcept;
    void handleRequests() noexcept;
    float measureFloorBias (const vyr_dsp::Fft<float>& fft, int length, int hopSize) const;
    void designHumCut() noexcept;
    void fillWindow() noexcept;
    void exportPrint() noexcept;
    void publishExport() noexcept;
    void importPrint() noexcept;
    void seedTrackerFromPrint() noexcept;

    std::atomic<double> sampleRate { 48000.0 };
    int numChannels = 2;
    int order = 9;
    bool studio = false;
    std::atomic<int> frameLength { 512 };
    int hop = 128, numBins = 257, maxBins = 513, maxLength = 1024;
    int subWindowLength = 76;
    float biasLive = 1.0f, biasStudio = 1.0f, bias = 1.0f;

    std::unique_ptr<vyr_dsp::Fft<float>> fftLive, fftStudio;
    const vyr_dsp::Fft<float>* fft = nullptr;

    std::vector<float> inputFifo[2], outputFifo[2], work[2], spare;
    std::vector<float> window;
    std::vector<float> power, smoothedPower, runningMin, trackedNoise, learnedPrint, learnSum, wienerGain,
        smoothedGain, prevGamma, prevGain, mask, source;
    std::array<std::vector<float>, 6> subMin;

    int fifoPos = 0, hopCounter = 0, subIndex = 0, subCounter = 0, frameCounter = 0, learnFrames = 0,
        displayCounter = 0;

    // The first bins the smoothing across frequency reaches two and three bins wide, at a spacing.
    int radiusBins = 0, firstWide2 = 0, firstWide3 = 0;
    float radiusBinHz = 0.0f;

    float gateGain = 1.0f;
    bool gateOpen = true;
    int holdFrames = 0;
    float energyAccumulator = 0.0f, level = 0.0f, snrDb = 0.0f;

    HumCutStage hum[4];
    void humCutPair (const float* x0, const float* x1, float* y0, float* y1, int n) noexcept;

    // The print: per bin at the current frame length, and its 128-point form, which does not
    // depend on the frame length and rebuilds the per-bin one after prepare or a quality change.
    bool printInUse = false;
    Print points {};
    bool pointsValid = false;
    bool clearPending = false, exportPending = false;

    // Shared with the state functions under printLock.
    Print exportedPrint {};
    bool hasExportedPrint = false;
    std::atomic<bool> importPending { false };

    JUCE_DECLARE_NON_COPYABLE (MurleEngine)
};
} // namespace mod_murle
