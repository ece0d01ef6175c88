#pragma once

#include "dsp/PitchEngine.h"
#include "modules/intonapro/TunerCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace mod_intonapro
{
/** The VYR-INTONA PRO pitch-correction processor: three pitch engines (one per voice type, only the
    selected one runs), MIDI note targets, host programs and the watch of the published key record. */
class VyrIntonaAudioProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener,
                                public juce::AsyncUpdater,
                                public juce::Timer
{
public:
    static constexpr int numPrograms = 13;

    VyrIntonaAudioProcessor();
    ~VyrIntonaAudioProcessor() override;

    const juce::String getName() const override { return "VYR-INTONA Pro"; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    int getNumPrograms() override { return numPrograms; }
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    /** Acts at once on what the audio thread and parameter changes left for the message thread
        (a latency to report, a scale to apply), which the timer and async updates do otherwise. */
    void handlePendingChanges();

    /** The timer's period; the key record is looked at on every fourth tick. */
    static constexpr int timerIntervalMs = 100;

    /** Sets the note toggles n0..n11 to the bits of mask, touching only those that differ. */
    void applyNoteMask (uint16_t mask);
    /** Looks at the key record and applies a new one (atStart: only when younger than 90 s). */
    void pollKeyFile (bool atStart);

    /** Reported latency in milliseconds. */
    int getLatencyMs() const;
    /** The engine in use, for the editor. */
    const vyr_dsp::PitchEngine& getCurrentEngine() const { return engines[(size_t) currentVoice.load()]; }
    const vyr_dsp::PitchEngine& getEngine (int voice) const { return engines[(size_t) juce::jlimit (0, 2, voice)]; }

    /** The 24 parameters, state type "VYRINTONA". */
    juce::AudioProcessorValueTreeState parameters;
    /** Index of the last applied program, 0..12. */
    std::atomic<int> currentProgram { 0 };
    /** Modification time (ms) of the key record last looked at. */
    juce::int64 lastFileTime = 0;
    /** Time field of the newest key record accepted. */
    juce::int64 lastKeyTime = 0;
    /** Bumped each time a key record is applied; the editor shows toastText when it moves. */
    std::atomic<int> toastCounter { 0 };
    /** The last applied key: key name followed by " Major" or " Minor". Message thread. */
    juce::String toastText;
    /** Voice type of the engine in use. */
    std::atomic<int> currentVoice { 1 };
    /** Pitch classes of the held MIDI notes, bit 0 = C. */
    std::atomic<uint16_t> heldMask { 0 };
    /** Input peak meter, decaying by 0.85 per block. */
    std::atomic<float> inputLevel { 0.0f };

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    /** Tells the host the latency of the engine in use (engineLatency). */
    void reportLatency();
    /** The latency of the engine in use, from its mode: the engines' own fields belong to the
        thread that runs them. */
    static int latencyOf (const vyr_dsp::PitchEngine& engine) noexcept;
    void setPlainValue (const juce::String& id, float plain);
    void handleMidi (const juce::MidiBuffer& midi);
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length, int numInputs, float& peak);
    float outputGainTarget() const;

    std::array<vyr_dsp::PitchEngine, 3> engines;
    // Set by prepare (on the host's thread) and read by the editor's latency text.
    std::atomic<double> sampleRate { 48000.0 };
    std::vector<float> monoBuffer, wetBuffer;
    juce::AudioBuffer<float> dryDelay;
    std::vector<float> monoDelay; // the mono mix, in step with dryDelay, for runaway blocks
    int dryWrite = 0;
    std::array<bool, 128> noteHeld {};
    std::vector<int> heldNotes;
    std::atomic<bool> scaleDirty { false };
    // True while a host thread restores a state: the message thread's scale update waits for it.
    std::atomic<bool> restoring { false };
    // Raised by the audio thread (which must not post messages), acted on by the timer, which
    // reports engineLatency: the latency of the engine in use, set where the engine or its mode
    // changes (prepare, or the audio thread).
    std::atomic<bool> latencyDirty { false };
    std::atomic<int> engineLatency { 0 };
    // The host's prepare (on its thread) and the timer both report; the framework's figure is a plain int.
    juce::CriticalSection latencyLock;
    int timerTicks = 0;
    // Written by a host restoring state on its thread, read on the message thread.
    std::atomic<int> lastKey { 0 }, lastScale { 0 };
    juce::SmoothedValue<float> outputGain { 1.0f }, mixAmount { 1.0f };

    std::atomic<float>* keyValue = nullptr;
    std::atomic<float>* scaleValue = nullptr;
    std::atomic<float>* voiceValue = nullptr;
    std::atomic<float>* midiModeValue = nullptr;
    std::atomic<float>* retuneValue = nullptr;
    std::atomic<float>* humanizeValue = nullptr;
    std::atomic<float>* throatValue = nullptr;
    std::atomic<float>* transposeValue = nullptr;
    std::atomic<float>* trackingValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    int lastStudio = 0;
    std::array<std::atomic<float>*, 12> noteValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrIntonaAudioProcessor)
};

/** The catalog's create function: a new, unprepared tuner. */
juce::AudioProcessor* createProcessor();
} // namespace mod_intonapro
