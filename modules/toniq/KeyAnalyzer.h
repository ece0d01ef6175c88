#pragma once

#include "dsp/Biquad.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <complex>
#include <memory>
#include <vector>

namespace mod_toniq
{
/** One stretch of the key timeline: where it starts (in analysed seconds) and its key. */
struct KeySection
{
    float startSeconds = 0.0f;
    int key = -1;
};

/** What the analyser publishes, copied whole by readers. Key indices: -1 none, 0..11 major
    C..B, 12..23 minor C..B. */
struct KeySnapshot
{
    int key = -1;
    float score = 0.0f;
    float confidence = 0.0f;
    bool locked = false;
    int altKeys[3] { -1, -1, -1 };
    float altScores[3] {};
    float chroma[12] {};
    float bpm = 0.0f;
    float analysedSeconds = 0.0f;
    float level = 0.0f;
    float lowEnergyRatio = 0.0f;
    int chordKey = -1;
    float chordShares[24] {};
    bool voiceLike = false;
    int sectionCount = 0;
    KeySection sections[48];
};

/** The key finder's analysis: a mono input decimated to about 12 kHz, chroma and bass chroma from
    an 8192-point spectrum, chords, a melody pitch tracker, tuning, onsets and tempo; and the key
    decision with its published snapshot. Everything but prepare, reset, readSnapshot and seed
    runs on the audio thread. */
class KeyAnalyzer
{
public:
    KeyAnalyzer();

    /** Rates, filters, FFT, buffers and templates; then reset. Not while audio runs. */
    void prepare (double newSampleRate);

    /** Forgets all analysis and any seed and publishes the empty snapshot. */
    void reset() noexcept;

    void processSample (float x) noexcept;

    /** processSample for each of a block's samples. */
    void processBlock (const float* samples, int numSamples) noexcept;

    /** The AUTO source's test: does the input sound like a solo voice? */
    bool isVoiceLike() const noexcept;

    /** A voice with nothing under it: voice-like, pitched in nine windows of ten and with next
        to no energy below 90 Hz. AUTO then reads its melody alone. */
    bool isLoneVoice() const noexcept;

    /** A copy of the published result; any thread. */
    KeySnapshot readSnapshot() const noexcept;

    /** Shows a stored result until the analysis has its own. Any thread: it is published at
        once, and the audio thread takes it over at its next block (see takePendingSeed). */
    void seed (int key, float score, float bpm) noexcept;

    /** Audio thread, before processing a block: takes over a seed made on another thread. */
    void takePendingSeed() noexcept;

    /** 0 AUTO, 1 BEAT, 2 VOZ; set by the processor before each block. */
    int source = 0;

    //============================================================================== for tests
    double getSampleRate() const noexcept { return sampleRate; }
    double getAnalysisRate() const noexcept { return analysisRate; }
    int getDecimation() const noexcept { return decimation; }
    int getEnvelopeHop() const noexcept { return envelopeHop; }
    double getTuningCents() const noexcept { return tuningCents; }
    double getTempoBpm() const noexcept { return tempoBpm; }
    juce::int64 getOnsetFrames() const noexcept { return onsetFrames; }
    int getChordKey() const noexcept { return chordKey; }
    const double* getChromaSlow() const noexcept { return chromaSlow; }
    const double* getMelodySlow() const noexcept { return melodySlow; }
    /** Rank of the 24 keys for a profile and the slow (false) or fast (true) chord histogram. */
    void rankKeys (const double* profile, bool fast, int keys[4], double scores[4]) const noexcept;
    /** Sets the chord context that the ranking reads (tests of the relative-key hold). */
    void setChordStateForTest (int newChordKey, const double* slowChords) noexcept;
    /** Feeds one spectral peak's pitch-class folding (tests of the chroma mapping). */
    void foldPeakForTest (double frequencyHz, double weight, double* chroma, double* bass) const noexcept;

private:
    void processDecimated (double v) noexcept;
    void makeEnvelopeFrame() noexcept;
    void estimateTempo() noexcept;
    void runPitchWindow() noexcept;
    void analyseFrame() noexcept;
    void detectChord (const double* chroma, const double* bass, double weight, double hop) noexcept;
    void buildKeyTemplates() noexcept;
    void buildProfile (double* profile) const noexcept;
    void scoreKeys (const double* profile, const double* chords, double* scores) const noexcept;
    void updateResult (double hop, bool voiced) noexcept;
    void publish() noexcept;
    void resetDecision() noexcept;
    void applySeed (int key, float score, float bpm) noexcept;

    using Biquad = vyr_dsp::Biquad;

    double sampleRate = 48000.0, analysisRate = 12000.0;
    int decimation = 4, decimationCounter = 0, ringWrite = 0, frameCounter = 0;
    Biquad antiAlias1, antiAlias2, dcBlocker, lowBand, midHighPass, midLowPass, highBand, sub1, sub2;
    // The windowed frame in double and its 8192-point spectrum.
    std::vector<std::complex<double>> fftWork;
    std::vector<double> fftFrame;
    std::vector<float> ring, magnitudes, window, onsetRing, pitchRing;
    std::vector<double> bandSums;

    struct Peak
    {
        double frequencyHz, weight;
    };
    std::vector<Peak> peaks;
    double templates[24][12] {};
    double chromaSlow[12] {}, bassSlow[12] {}, chromaFast[12] {}, melodySlow[12] {};
    double chordSlow[24] {}, chordFast[24] {}, chordEarly[24] {};
    int chordKey = -1;
    double analysedSeconds = 0.0, tuningCents = 0.0;
    float level = 0.0f;
    int envelopeHop = 120, onsetWrite = 0, tempoCounter = 0, envelopeCounter = 0;
    juce::int64 onsetFrames = 0;
    double subEnergy = 0.0, totalEnergy = 0.0, envelopeRate = 100.0;
    double bandEnergies[3] {}, previousLogEnergies[3] {};
    double tempoBpm = 0.0;
    // The last 9 single tempo estimates and the tempo's work arrays: fixed, so the once-a-second
    // estimate allocates nothing on the audio thread.
    std::array<double, 10> bpmHistory {};
    int bpmHistoryCount = 0;
    std::vector<double> tempoWork, tempoCorrelation;
    int pitchWrite = 0, pitchCounter = 0;
    juce::int64 pitchedWindows = 0, activeWindows = 0;
    std::vector<double> pitchWindow, pitchDiff, pitchCmnd;

    // Decision state.
    int lastTopKey = -1, candidateKey = -1, sectionCount = 0, seedKey = -1;
    double stableSeconds = 0.0, candidateSeconds = 0.0;
    float seedScore = 0.0f, seedBpm = 0.0f;
    KeySection sections[48];
    KeySnapshot working, published;
    mutable juce::SpinLock snapshotLock;

    // A seed made on another thread waits here for the audio thread.
    struct PendingSeed
    {
        int key;
        float score, bpm;
    };
    juce::SpinLock pendingLock;
    PendingSeed pending { -1, 0.0f, 0.0f };
    std::atomic<bool> seedPending { false };
};
} // namespace mod_toniq
