#pragma once

#include "dsp/PitchEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace mod_intonacadra
{
/** Pitch-class mask (bit 0 = C) of a scale on a key; the scale index is clamped to 0..11. */
uint16_t scaleMask (int key, int scale);

/** The light tuner: the pro tuner's pitch engine in Live mode only, corrected toward twelve note
    switches that key and scale rewrite, with a formant shift, thirteen programs and the key taken
    from the published key record. Its programs, state block and editor are its own. */
class VyrIntonaAudioProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener,
                                public juce::AsyncUpdater,
                                public juce::Timer
{
public:
    static constexpr int numPrograms = 13;

    VyrIntonaAudioProcessor();
    ~VyrIntonaAudioProcessor() override;

    const juce::String getName() const override { return "VYR-INTONA Cadra"; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return numPrograms; }
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    /** Acts at once on what the audio thread and parameter changes left for the message thread
        (a latency to report, a scale to apply), which the timer and async updates do otherwise. */
    void handlePendingChanges();

    /** The timer's period; the key record is looked at on every fourth tick. */
    static constexpr int timerIntervalMs = 100;

    /** Sets each note switch whose state differs from its bit of mask, one host gesture each. */
    void setCustomNotes (uint16_t mask);
    /** Turns one note switch (index clamped to 0..11) on or off as one host gesture. */
    void setCustomNote (int index, bool on);
    /** Looks at the key record and applies a newer one (atStart: only when at most 90 s old). */
    void followKeyRecord (bool atStart);

    /** The engine of the selected voice, for the editor. */
    const vyr_dsp::PitchEngine& getActiveEngine() const { return engines[(size_t) juce::jlimit (0, 2, activeVoice.load())]; }
    const vyr_dsp::PitchEngine& getEngine (int voice) const { return engines[(size_t) juce::jlimit (0, 2, voice)]; }
    double getSampleRateInUse() const { return sampleRate; }

    /** The parameters, state type "VYRINTONA". */
    juce::AudioProcessorValueTreeState parameters;
    /** Index of the last applied program, 0..12. */
    std::atomic<int> currentProgram { 0 };
    /** Modification time (ms) of the key record when it was last looked at. */
    juce::int64 lastKeyFileTime = 0;
    /** Time field of the newest key record seen. */
    juce::int64 lastKeyRecordTime = 0;
    /** Bumped each time a key record is applied; the editor shows keyToastText when it moves. */
    std::atomic<int> keyToastCount { 0 };
    /** The last applied key, for example "A Minor". Message thread only. */
    juce::String keyToastText;
    /** Voice type of the engine in use (0 Soprano, 1 Alto / Tenor, 2 Low Male). */
    std::atomic<int> activeVoice { 1 };
    /** Raw values of the note switches n0..n11 (on above 0.5). */
    std::array<std::atomic<float>*, 12> noteParams {};

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    void setPlainValue (const juce::String& id, float plain);
    void reportLatency();
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length, int numInputs);

    std::array<vyr_dsp::PitchEngine, 3> engines;
    double sampleRate = 48000.0;
    std::vector<float> monoIn, wetOut;
    juce::AudioBuffer<float> dryDelay;
    /** The mono mix delayed like the dry channels: the wet stand-in when an engine runs away. */
    std::vector<float> monoDelay;
    int dryWritePos = 0;
    juce::SmoothedValue<float> mixSmoothed { 1.0f };
    std::atomic<bool> scaleDirty { false };
    // True while a host thread restores a state: the message thread's scale update waits for it.
    std::atomic<bool> restoring { false };
    // Raised by the audio thread (which must not post messages), acted on by the timer.
    std::atomic<bool> latencyDirty { false };
    // The live latency of the engine in use, set where the engine changes (prepare, or the audio
    // thread): the timer reports it, and the engines' own fields belong to the thread that runs them.
    std::atomic<int> engineLatency { 0 };
    // The host's prepare (on its thread) and the timer both report; the framework's figure is a plain int.
    juce::CriticalSection latencyLock;
    int timerTicks = 0;
    // A host may restore state on its own thread; the asynchronous update reads these.
    std::atomic<int> lastKey { 0 }, lastScale { 0 };

    std::atomic<float>* keyValue = nullptr;
    std::atomic<float>* scaleValue = nullptr;
    std::atomic<float>* voiceValue = nullptr;
    std::atomic<float>* styleValue = nullptr;
    std::atomic<float>* retuneValue = nullptr;
    std::atomic<float>* humanizeValue = nullptr;
    std::atomic<float>* formantValue = nullptr;
    std::atomic<float>* mixValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrIntonaAudioProcessor)
};

/** The catalog's create function: a new, unprepared light tuner. */
juce::AudioProcessor* createProcessor();
} // namespace mod_intonacadra
