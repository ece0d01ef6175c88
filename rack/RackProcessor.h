#pragma once

#include "magic/PlanItem.h"
#include "rack/ChainStore.h"
#include "rack/JobThread.h"
#include "rack/KeyResult.h"
#include "rack/ModuleCatalog.h"
#include "rack/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The plug-in's one audio processor: a chain of up to 10 module slots. */
class RackProcessor : public juce::AudioProcessor,
                      public juce::AudioProcessorListener,
                      public juce::AsyncUpdater
{
public:
    static constexpr int maxSlots = 10;
    static constexpr int delayLength = 16384;
    static constexpr int maxSlotLatency = delayLength - 1;
    /** The capture ring's length up to 48 kHz (2.7 s); above, it holds the same time. */
    static constexpr int captureSize = 131072;
    static int captureSizeFor (double rate) noexcept;

    /** One chain entry. Shared-owned; slot identity is pointer identity. */
    struct Slot
    {
        const ModuleDescriptor* descriptor = nullptr;
        std::unique_ptr<juce::AudioProcessor> processor;
        std::atomic<bool> bypassed { false };
        int id = 0;
        /** The module's latency, clamped, as the audio thread reads it: the framework keeps the
            module's own figure in a plain field that the module writes on its own thread. */
        std::atomic<int> latency { 0 };
        juce::AudioBuffer<float> delayLine;
        int delayWritePos = 0;
    };

    /** Whichever thread drops the last owner, the slot (and so its module) is destroyed on the
        message thread: a host's save on its own thread may hold copies of slots past their release. */
    using SlotPtr = std::shared_ptr<Slot>;
    using SlotList = std::vector<SlotPtr>;
    /** The chain as the rack holds it: a list that is never changed once shared, so a reader
        under the slot lock copies one pointer and nothing is allocated or freed while it is held. */
    using SharedSlotList = std::shared_ptr<const SlotList>;

    RackProcessor();
    ~RackProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;
    void handleAsyncUpdate() override;

    //============================================================================== chain editing
    /** A copy of the slot list; the copy keeps its slots alive while held. Any thread. */
    SlotList getSlots() const;

    /** The current chain itself, shared rather than copied; it keeps its slots alive while held. Any thread. */
    SharedSlotList getSlotList() const;
    int getNumSlots() const;

    bool addSlot (const juce::String& type);
    void removeSlot (int index);
    void moveSlot (int from, int to);
    void replaceSlot (int index, const juce::String& type);
    void duplicateSlot (int index);
    void setSlotBypassed (int index, bool shouldBeBypassed);
    void clearChain();

    /** A new slot for the entry, not yet in the chain. */
    SlotPtr createSlot (const ModuleDescriptor& entry);
    void prepareSlot (Slot& slot);
    static BusesLayout makeStereoLayout (const juce::AudioProcessor& module);

    /** Prepares new slots, swaps the list in, bumps the change counter and releases what left. */
    void replaceChain (SlotList newList);

    /** Releases slots on the message thread once the audio thread can no longer reach them; from
        any other thread, or while a block still runs on a list that holds them, they wait. */
    void releaseSlots (SlotList list);

    /** Events of long host blocks dropped so far: they did not fit the room reserved for a chunk. */
    int getDroppedMidiEvents() const noexcept { return droppedMidiEvents.load (std::memory_order_relaxed); }

    /** Sum of every slot's clamped latency, told to the host when it changed. */
    void updateLatency();

    /** Tells the host, from the message thread and at most once per coalescing interval, that the
        rack's state changed, so it marks the project as modified. Any thread; nothing happens while
        this thread is restoring a state the host gave (the host knows that state already). */
    void notifyHostOfStateChange();

    /** Shortest time between two state-change notifications to the host. */
    static constexpr int hostNotifyIntervalMs = 100;

    /** How often a release waiting for the audio thread to leave a list is tried again. */
    static constexpr int releaseRetryMs = 10;

    /** While alive, this thread's changes to the rack are not reported to the host. */
    struct ScopedHostRestore
    {
        ScopedHostRestore();
        ~ScopedHostRestore();
        JUCE_DECLARE_NON_COPYABLE (ScopedHostRestore)
    };

    //============================================================================== the chain as it is kept
    ChainStore& getChainStore() noexcept { return store; }
    const ChainStore& getChainStore() const noexcept { return store; }

    //============================================================================== MAGIC
    /** Discards unread capture and starts capturing the raw input. */
    void startCapture();
    void stopCapture();

    /** Copies up to maxCount unread captured samples, oldest first; returns how many. */
    int readCapture (float* dest, int maxCount);

    /** The most confident found key of the chain's key finders; not found when none has one. */
    KeyResult findBestKey() const;

    /** Replaces the chain by the kept key finders followed by the plan's modules (10 at most). */
    void applyPlan (const std::vector<magic::PlanItem>& plan, const juce::String& name);

    /** Sets plain values on the module's parameters found by ID; unknown IDs are ignored. */
    static void applyParameterValues (juce::AudioProcessor& module,
                                      const std::vector<magic::PlanParam>& values);

    /** Runs a job on the rack's own background thread (MAGIC's final analysis), after any queued
        before it. The rack's destructor waits for the job under way and drops the rest, so no
        job outlives the rack. Message thread. */
    void launchJob (std::function<void()> job);

    /** True while a launched job runs or waits. */
    bool isJobRunning() const;

    //============================================================================== state read by the editor
    /** Declared first so it goes last: its destructor waits for a running request. */
    vyr::vyr_default::vyrupd::Checker updateChecker;

    std::atomic<int> selectedSlot { 0 };
    std::atomic<int> changeCounter { 0 };
    /** Name of the current chain. A host may save or restore state on its own thread while the
        editor renames the chain, so the name is only ever copied under its lock. */
    juce::String getChainName() const;
    void setChainName (const juce::String& newName);

    std::atomic<bool> captureEnabled { false };
    std::atomic<bool> rackBypassed { false };

    /** Called on the message thread with each module processor that leaves the chain. */
    std::function<void (juce::AudioProcessor*)> onSlotReleased;

private:
    static int clampLatency (int latency) noexcept { return juce::jlimit (0, maxSlotLatency, latency); }
    void processChunk (const SlotList& list, int numSamples, bool bypassAll, juce::MidiBuffer& midi);
    void pushCapture (int numSamples) noexcept;
    void runDelayLine (Slot& slot, juce::AudioBuffer<float>& audio, int latency, bool bypass) noexcept;
    void collectChunkMidi (const juce::MidiBuffer& midi, int start, int length, bool isLast) noexcept;
    const SlotList& enterAudioList() noexcept;
    void leaveAudioList() noexcept { audioList.store (nullptr); }
    bool audioHasLeftRetiredLists() const noexcept;
    void collectReleased();
    void retire (SharedSlotList old, SlotList removed);
    static void destroySlot (Slot* slot);

    /** Sends the coalesced state-change notice to the host on the message thread. */
    struct HostNotifier : public juce::Timer
    {
        explicit HostNotifier (RackProcessor& r) : rack (r) {}
        void timerCallback() override;
        RackProcessor& rack;
    };
    std::unique_ptr<HostNotifier> hostNotifier;
    std::atomic<bool> hostStateChanged { false };

    /** Retries the release of what left the chain while a block still ran on a list holding it. */
    struct ReleaseTimer : public juce::Timer
    {
        explicit ReleaseTimer (RackProcessor& r) : rack (r) {}
        void timerCallback() override;
        RackProcessor& rack;
    };
    std::unique_ptr<ReleaseTimer> releaseTimer;

    // Serialises whole chain edits (copy the list, build the new one, swap it in): a host may
    // restore state on its own thread while the user edits, and an edit built from a list that
    // another edit has since replaced would put released modules back into the chain.
    juce::CriticalSection editLock;

    mutable juce::SpinLock nameLock;
    juce::String chainName { "Empty chain" };

    // Readers off the audio thread copy `slots` under the lock. The audio thread takes no lock: it
    // reads the published list through `liveList` and announces the list it is in through
    // `audioList` (announce, then check the list is still the published one). A replaced list is
    // retired, not freed, until the audio thread is no longer in it; then the message thread frees
    // it and releases the slots that left.
    mutable juce::SpinLock slotLock;
    SharedSlotList slots { std::make_shared<const SlotList>() };
    std::atomic<const SlotList*> liveList { slots.get() };
    std::atomic<const SlotList*> audioList { nullptr };

    juce::CriticalSection pendingLock;
    SlotList pendingRelease;
    std::vector<SharedSlotList> retiredLists;

    juce::AudioBuffer<float> workBuffer { 2, 2048 };
    // Written by prepareToPlay and read by chain edits and the audio thread, which may all be
    // different threads.
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> blockSize { 512 };
    std::atomic<bool> prepared { false };
    // Events of one chunk of a host block longer than the chunk length, at chunk-relative positions.
    juce::MidiBuffer chunkMidi;
    std::atomic<int> chunkMidiRoom { 16384 }; // bytes reserved in chunkMidi
    std::atomic<int> droppedMidiEvents { 0 };
    std::atomic<int> nextSlotId { 1 }; // a host may restore state (and so create slots) on its own thread

    std::vector<float> captureBuffer = std::vector<float> ((size_t) captureSize, 0.0f);
    juce::AbstractFifo captureFifo { captureSize };
    // The reader's side of the ring against prepareToPlay resizing it (a host may prepare on
    // its own thread while the panel reads); the audio thread never takes it.
    juce::CriticalSection captureLock;
    ChainStore store { *this };
    std::unique_ptr<JobThread> jobThread; // made by the first job

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackProcessor)
};
