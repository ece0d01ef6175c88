#pragma once

#include "kit/PresetManager.h"
#include "modules/carvo/CarvoEngine.h"
#include "modules/carvo/CarvoParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace mod_carvo
{
/** The 24-band vocal equaliser's processor: parameters, engine, presets, its place among the
    process's equaliser instances, and its own undo, redo and A/B history. */
class CarvoProcessor : public juce::AudioProcessor,
                       private juce::AudioProcessorParameter::Listener,
                       private juce::AsyncUpdater,
                       private juce::Timer
{
public:
    CarvoProcessor();
    ~CarvoProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return createCarvoParameterLayout(); }

    juce::AudioProcessorValueTreeState parameters;
    vyr::PresetManager presets;
    carvo::Engine engine;

    /** The parameters as the engine sees them. */
    BandState readBandState() const noexcept;

    /** Bands whose "on" is set, bypassed ones included. */
    int countUsedBands() const noexcept;

    /** The first band that is off, or -1 when all 24 are on. */
    int findFreeBand() const noexcept;

    /** The engine's current sample rate: 48000 until prepared. */
    double sampleRate() const noexcept { return engine.getSampleRate(); }

    /** True while the "Sidechain" bus is enabled with at least one channel. Inside the rack it never
        is, and a band set to SC detects from its own input. Message thread. */
    bool hasActiveSidechain() const;

    /** The feed of this instance's own editor (the registry reads the engine's other one). */
    vyr_dsp::AnalyzerFifo& screenFifo() noexcept { return engine.screenFifo; }

    //==============================================================================
    // Names and the registry.
    int instanceId() const noexcept { return registryId; }
    int instanceNumber() const noexcept { return registryNumber; }

    /** The user's name, else the host's track name, else "VYR-CARVO " and the instance number. */
    juce::String getInstanceName() const;
    void setInstanceName (const juce::String& name);

    /** The name the user set (empty when none), without the fallbacks. */
    juce::String getUserInstanceName() const;

    //==============================================================================
    // Undo, redo and A/B: snapshots of every parameter's normalised value in parameter order.
    using Snapshot = std::vector<float>;
    Snapshot captureSnapshot() const;
    void applySnapshot (const Snapshot& snapshot);
    void pushUndoStep();
    void undo();
    void redo();
    void switchAB();
    void copyToOtherSlot();
    bool canUndo() const noexcept { return ! undoStack.empty(); }
    bool canRedo() const noexcept { return ! redoStack.empty(); }
    int getActiveSlot() const noexcept { return activeSlot; }
    size_t getUndoDepth() const noexcept { return undoStack.size(); }
    bool isSlotEmpty (int slot) const noexcept { return abSlots[(size_t) (slot & 1)].empty(); }

    /** The millisecond clock of the gesture grouping (tests replace it). */
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    //==============================================================================
    const juce::String getName() const override { return "VYR-CARVO"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return (int) presets.factory.size(); }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int index) override { presets.applyFactoryPreset (index); }
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void updateTrackProperties (const TrackProperties& properties) override;

    /** Acts at once on what the timer and async updates do on the message thread: reports a
        latency the engine changed to, and clears the history after a restore on another thread. */
    void handlePendingChanges();

    /** Period of the message-thread timer that reports the engine's latency changes. */
    static constexpr int latencyPollMs = 30;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void reportLatency();
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void clearHistory();

    juce::String instanceName, hostTrackName;
    juce::CriticalSection nameLock;
    int registryId = 0, registryNumber = 0;

    // The parameters the audio thread reads, bound once by ID: each band's, then the globals.
    struct BandValues
    {
        std::atomic<float>* on = nullptr;
        std::atomic<float>* type = nullptr;
        std::atomic<float>* freq = nullptr;
        std::atomic<float>* gain = nullptr;
        std::atomic<float>* q = nullptr;
        std::atomic<float>* slope = nullptr;
        std::atomic<float>* dynamic = nullptr;
        std::atomic<float>* solo = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* stereo = nullptr;
        std::atomic<float>* threshold = nullptr;
        std::atomic<float>* range = nullptr;
        std::atomic<float>* attack = nullptr;
        std::atomic<float>* release = nullptr;
        std::atomic<float>* autoThreshold = nullptr;
        std::atomic<float>* sidechain = nullptr;
    };
    struct GlobalValues
    {
        std::atomic<float>* autoGain = nullptr;
        std::atomic<float>* ms = nullptr;
        std::atomic<float>* output = nullptr;
        std::atomic<float>* phase = nullptr;
        std::atomic<float>* lpResolution = nullptr;
        std::atomic<float>* scale = nullptr;
    };
    std::array<BandValues, numBands> bandValues {};
    GlobalValues globalValues {};

    std::vector<Snapshot> undoStack, redoStack;
    std::array<Snapshot, 2> abSlots;
    int activeSlot = 0;
    int gestureDepth = 0;
    // The state before the current group of gestures; it becomes an undo step only when a value
    // really changes inside a gesture, so clicks that move nothing leave no empty steps.
    Snapshot pendingUndo;
    std::atomic<juce::Thread::ThreadID> pendingThread { nullptr };
    double lastGestureEndMs = 0.0;
    // Set by a host restoring state on its own thread too, read by parameter callbacks on others.
    std::atomic<bool> applyingSnapshot { false };
    // The undo, redo and A/B history belongs to the message thread (the editor reads it on its
    // timer): a restore on another thread asks for the clear through this flag.
    std::atomic<bool> historyClearPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CarvoProcessor)
};

/** "BELL" ... "TILT SHELF", index clamped to 0..7. */
juce::String bandTypeLabel (int index);

/** "STEREO", "LEFT", "RIGHT", "MID", "SIDE", index clamped to 0..4. */
juce::String placementLabel (int index);

/** The catalog's create function for type "CARVO". */
juce::AudioProcessor* createProcessor();
} // namespace mod_carvo
