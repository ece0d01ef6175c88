#pragma once

#include "kit/KeyResult.h"
#include "magic/PlanItem.h"
#include "rack/ModuleCatalog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class RackAudioPath;
class RackProcessor;

/** The rack's chain of up to 10 module slots: the slots and their ids, the selection, the chain's
    name, and every edit, each of which builds a new list and swaps it in whole. */
class RackChain
{
public:
    static constexpr int maxSlots = 10;
    static constexpr int delayLength = 16384;
    static constexpr int maxSlotLatency = delayLength - 1;
    static int clampLatency (int latency) noexcept { return juce::jlimit (0, maxSlotLatency, latency); }

    /** How often a release waiting for the audio thread to leave a list is tried again. */
    static constexpr int releaseRetryMs = 10;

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

    /** The rack listens to every module, runs the published list and hears of every change. */
    RackChain (RackProcessor& rack, RackAudioPath& audioPath);
    ~RackChain();

    //==============================================================================
    /** A copy of the slot list; the copy keeps its slots alive while held. Any thread. */
    SlotList getSlots() const;

    /** The current chain itself, shared rather than copied; it keeps its slots alive while held. Any thread. */
    SharedSlotList getSlotList() const;
    int getNumSlots() const;

    //============================================================================== edits
    bool addSlot (const juce::String& type);
    void removeSlot (int index);
    void moveSlot (int from, int to);
    void replaceSlot (int index, const juce::String& type);
    void duplicateSlot (int index);
    void setSlotBypassed (int index, bool shouldBeBypassed);
    void clearChain();

    /** A new slot for the entry, not yet in the chain. */
    SlotPtr createSlot (const ModuleDescriptor& entry);
    static juce::AudioProcessor::BusesLayout makeStereoLayout (const juce::AudioProcessor& module);

    /** Prepares new slots, swaps the list in, bumps the change counter and releases what left. */
    void replaceChain (SlotList newList);

    /** Releases slots on the message thread once the audio thread can no longer reach them; from
        any other thread, or while a block still runs on a list that holds them, they wait. */
    void releaseSlots (SlotList list);

    //============================================================================== what the editor follows
    /** Index of the selected slot. Any thread. */
    int getSelectedSlot() const noexcept { return selectedSlot.load(); }

    /** Selects a slot (not checked against the chain: every replacement keeps it in range);
        returns the selection it replaces. Any thread. */
    int selectSlot (int index) noexcept { return selectedSlot.exchange (index); }

    /** Bumped by every chain change; only its changes matter. Any thread. */
    int getChangeCount() const noexcept { return changeCounter.load(); }
    void countChange() noexcept { ++changeCounter; }

    /** Name of the current chain. A host may save or restore state on its own thread while the
        editor renames the chain, so the name is only ever copied under its lock. */
    juce::String getChainName() const;
    void setChainName (const juce::String& newName);

    /** Called on the message thread with each module processor that leaves the chain, before its
        editor is deleted; an empty function removes the handler. */
    void setSlotReleasedHandler (std::function<void (juce::AudioProcessor*)> handler);
    bool hasSlotReleasedHandler() const { return onSlotReleased != nullptr; }

    //============================================================================== MAGIC
    /** The most confident found key of the chain's key finders; not found when none has one. */
    KeyResult findBestKey() const;

    /** Replaces the chain by the kept key finders followed by the plan's modules (10 at most). */
    void applyPlan (const std::vector<magic::PlanItem>& plan, const juce::String& name);

    /** Sets plain values on the module's parameters found by ID; unknown IDs are ignored. */
    static void applyParameterValues (juce::AudioProcessor& module,
                                      const std::vector<magic::PlanParam>& values);

    //============================================================================== for the rack
    /** Takes the host's rate and block size for every slot, now and to come, and prepares the
        slots of the chain with them. */
    void prepare (double sampleRate, int blockSize);

    /** Sum of every slot's clamped latency. */
    int getTotalLatency() const;

    /** Releases what left the chain, once the audio thread is in none of the lists that held it. Message thread. */
    void collectReleased();

    /** Stops the release timer, and the rack's listening to every module, in the chain or waiting
        for release: the rack is going. */
    void stopCallbacks();

private:
    void prepareSlot (Slot& slot);
    void retire (SharedSlotList old, SlotList removed);
    static void destroySlot (Slot* slot);

    RackProcessor& rack;
    RackAudioPath& audioPath;

    std::atomic<int> selectedSlot { 0 };
    std::atomic<int> changeCounter { 0 };
    std::function<void (juce::AudioProcessor*)> onSlotReleased;

    /** Retries the release of what left the chain while a block still ran on a list holding it. */
    struct ReleaseTimer : public juce::Timer
    {
        explicit ReleaseTimer (RackChain& c) : chain (c) {}
        void timerCallback() override { chain.collectReleased(); }
        RackChain& chain;
    };
    std::unique_ptr<ReleaseTimer> releaseTimer;

    // Serialises whole chain edits (copy the list, build the new one, swap it in): a host may
    // restore state on its own thread while the user edits, and an edit built from a list that
    // another edit has since replaced would put released modules back into the chain.
    juce::CriticalSection editLock;

    mutable juce::SpinLock nameLock;
    juce::String chainName { "Empty chain" };

    // Readers off the audio thread copy `slots` under the lock; the audio thread takes no lock but
    // runs the list published to the audio path, which says when it has left a replaced one. A
    // replaced list is retired, not freed, until then; then the message thread frees it and
    // releases the slots that left.
    mutable juce::SpinLock slotLock;
    SharedSlotList slots { std::make_shared<const SlotList>() };

    juce::CriticalSection pendingLock;
    SlotList pendingRelease;
    std::vector<SharedSlotList> retiredLists;

    // Written by the host's prepare and read by chain edits, which may be on different threads.
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> blockSize { 512 };
    std::atomic<bool> prepared { false };
    std::atomic<int> nextSlotId { 1 }; // a host may restore state (and so create slots) on its own thread

    JUCE_DECLARE_NON_COPYABLE (RackChain)
};
