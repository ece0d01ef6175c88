/*
 * Changes the rack's slot list by building a new list and swapping it in, so a reader sees the old
 * chain or the new one whole. Edits that change the list hold editLock from the copy to the swap
 * in replaceChain. Slots that drop out pass through retire to collectReleased, which tears them
 * down on the message thread once the audio thread has left the retired lists. Work begun on other
 * threads reaches the message thread through handleAsyncUpdate.
 */
#include "rack/RackProcessor.h"

#include <algorithm>

namespace
{
// False also when no message manager exists, so callers that must tell that case apart, as
// destroySlot does, check for it themselves.
bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

RackProcessor::SharedSlotList RackProcessor::getSlotList() const
{
    // Only the pointer is copied under the lock (a count goes up, nothing is allocated).
    const juce::SpinLock::ScopedLockType lock (slotLock);
    return slots;
}

RackProcessor::SlotList RackProcessor::getSlots() const
{
    // The temporary pointer owns the list until the copy is done, so the copying, which allocates,
    // runs outside slotLock.
    return *getSlotList();
}

int RackProcessor::getNumSlots() const
{
    const juce::SpinLock::ScopedLockType lock (slotLock);
    return (int) slots->size();
}

bool RackProcessor::addSlot (const juce::String& type)
{
    const juce::ScopedLock edit (editLock);
    const auto* entry = ModuleCatalog::findByType (type);
    auto list = getSlots();
    if (entry == nullptr || (int) list.size() >= maxSlots)
        return false;

    list.push_back (createSlot (*entry));
    // Set before the swap and kept by replaceChain's clamp: a fourth slot gives selection 3, the
    // highest index of the new list.
    selectedSlot = (int) list.size() - 1;
    replaceChain (std::move (list));
    selectedSlot = getNumSlots() - 1;
    return true;
}

void RackProcessor::removeSlot (int index)
{
    const juce::ScopedLock edit (editLock);
    auto list = getSlots();
    if (! juce::isPositiveAndBelow (index, (int) list.size()))
        return;

    const int sel = selectedSlot.load();
    // Keeps the selection on the same slot when an earlier one goes: with 3 selected, removing 1
    // leaves 2. Removing the selected slot selects the one before it, or index 0 at the front.
    if (sel >= index && sel > 0)
        selectedSlot = sel - 1;

    list.erase (list.begin() + index);
    replaceChain (std::move (list));
}

void RackProcessor::moveSlot (int from, int to)
{
    const juce::ScopedLock edit (editLock);
    auto list = getSlots();
    const int n = (int) list.size();
    if (! juce::isPositiveAndBelow (from, n))
        return;

    // The target is the index after the slot was taken out: moving 0 to 2 in A B C D gives B C A
    // D. A target of 9 there becomes 3, which is the end of the shortened list and still a valid
    // place to insert.
    const int target = juce::jlimit (0, n - 1, to);
    if (target == from)
        return;

    auto slot = list[(size_t) from];
    list.erase (list.begin() + from);
    list.insert (list.begin() + target, slot);
    replaceChain (std::move (list));
    selectedSlot = target;
}

void RackProcessor::replaceSlot (int index, const juce::String& type)
{
    const juce::ScopedLock edit (editLock);
    const auto* entry = ModuleCatalog::findByType (type);
    auto list = getSlots();
    if (entry == nullptr || ! juce::isPositiveAndBelow (index, (int) list.size()))
        return;

    // The new slot's empty delay line makes replaceChain set it up, and the old slot, missing from
    // the new list, is released there.
    list[(size_t) index] = createSlot (*entry);
    replaceChain (std::move (list));
    selectedSlot = index;
}

void RackProcessor::duplicateSlot (int index)
{
    const juce::ScopedLock edit (editLock);
    auto list = getSlots();
    if (! juce::isPositiveAndBelow (index, (int) list.size()) || (int) list.size() >= maxSlots)
        return;

    const auto& source = *list[(size_t) index];
    auto copy = createSlot (*source.descriptor);

    juce::MemoryBlock state;
    // The settings travel as the module's own saved state, before the copy joins the chain, so no
    // block runs it half restored. An empty state leaves the new module at its defaults.
    source.processor->getStateInformation (state);
    if (state.getSize() > 0)
        copy->processor->setStateInformation (state.getData(), (int) state.getSize());
    copy->bypassed = source.bypassed.load();

    list.insert (list.begin() + index + 1, copy);
    replaceChain (std::move (list));
    selectedSlot = index + 1;
}

void RackProcessor::setSlotBypassed (int index, bool shouldBeBypassed)
{
    const auto list = getSlots();
    if (! juce::isPositiveAndBelow (index, (int) list.size()))
        return;

    // Lists share their slots, so this atomic store reaches the list in use without a swap. The
    // local copy keeps the slot alive if another edit removes it meanwhile.
    list[(size_t) index]->bypassed = shouldBeBypassed;
    ++changeCounter;
    notifyHostOfStateChange();
}

void RackProcessor::clearChain()
{
    const juce::ScopedLock edit (editLock);
    replaceChain ({});
    selectedSlot = 0;
    setChainName ("Empty chain");
}

//==============================================================================
void RackProcessor::destroySlot (Slot* slot)
{
    // A module's timers may be in a callback on the message thread, and stopping a timer does not
    // wait for a running callback: the module goes on the message thread only.
    if (isMessageThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        delete slot;
    else
        juce::MessageManager::callAsync ([slot] { delete slot; });
}

RackProcessor::SlotPtr RackProcessor::createSlot (const ModuleDescriptor& entry)
{
    // The deleter travels with the pointer, so whichever owner lets go last, the slot is destroyed
    // through destroySlot.
    SlotPtr slot (new Slot(), &RackProcessor::destroySlot);
    slot->descriptor = &entry;
    slot->processor.reset (entry.createProcessor());
    slot->id = nextSlotId++;
    slot->processor->addListener (this);
    slot->processor->setBusesLayout (makeStereoLayout (*slot->processor));
    // audioProcessorChanged updates only slots already in the chain, so a new slot's latency has
    // to be read here.
    slot->latency = clampLatency (slot->processor->getLatencySamples());
    return slot;
}

juce::AudioProcessor::BusesLayout RackProcessor::makeStereoLayout (const juce::AudioProcessor& module)
{
    // The layout must have as many buses as the module: one with two inputs and one output gets
    // stereo and disabled in, stereo out.
    BusesLayout layout;
    for (int i = 0; i < module.getBusCount (true); ++i)
        layout.inputBuses.add (i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    for (int i = 0; i < module.getBusCount (false); ++i)
        layout.outputBuses.add (i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    return layout;
}

void RackProcessor::prepareSlot (Slot& slot)
{
    auto& module = *slot.processor;
    const double rate = sampleRate.load();
    const int block = blockSize.load();
    if (! module.setBusesLayout (makeStereoLayout (module)))
        module.setPlayConfigDetails (2, 2, rate, block);

    module.setRateAndBufferSizeDetails (rate, block);
    module.setNonRealtime (isNonRealtime());
    module.prepareToPlay (rate, block);
    // Read again because a module may set its latency in prepareToPlay. The clamp to 16383 keeps
    // it within the delay line of 16384 samples.
    slot.latency = clampLatency (module.getLatencySamples());

    if (slot.delayLine.getNumChannels() != 2 || slot.delayLine.getNumSamples() != delayLength)
        slot.delayLine.setSize (2, delayLength);
    slot.delayLine.clear();
    slot.delayWritePos = 0;
}

void RackProcessor::replaceChain (SlotList newList)
{
    const juce::ScopedLock edit (editLock);
    SlotList cut;
    // Slots beyond the tenth never enter the chain, but the rack already listens to them, so they
    // are released like removed ones: of 12 slots, the last 2 go to cut.
    if ((int) newList.size() > maxSlots)
    {
        cut.assign (newList.begin() + maxSlots, newList.end());
        newList.resize ((size_t) maxSlots);
    }

    for (auto& slot : newList)
    {
        // A sized delay line marks a slot that is already set up. Preparing it again would clear
        // its delay and reset its module while a block may be running it.
        if (slot->delayLine.getNumSamples() != 0)
            continue;

        if (prepared.load())
        {
            prepareSlot (*slot);
        }
        else
        {
            // Before the host has prepared the rack, only the delay line is made ready, so a
            // published slot has one of full length.
            slot->delayLine.setSize (2, delayLength);
            slot->delayLine.clear();
            slot->delayWritePos = 0;
            slot->latency = clampLatency (slot->processor->getLatencySamples());
        }
    }

    // The new list is built here and the old one retired below: under the lock only the two
    // pointers trade places, so no thread can be stalled by an allocator holding it.
    SharedSlotList swapped = std::make_shared<const SlotList> (newList);
    {
        const juce::SpinLock::ScopedLockType lock (slotLock);
        std::swap (swapped, slots);
        // This bare pointer owns nothing. A block still on the previous list stays valid because
        // swapped, and then retiredLists, goes on owning that list.
        liveList = slots.get();
    }

    SlotList removed;
    // Slots are compared by pointer, so a moved slot counts as kept: from A B C to C A D, only B
    // is removed.
    for (auto& slot : *swapped)
        if (std::find (newList.begin(), newList.end(), slot) == newList.end())
            removed.push_back (slot);
    removed.insert (removed.end(), cut.begin(), cut.end());
    cut.clear();

    const int n = (int) newList.size();
    const int sel = selectedSlot.load();
    // An empty chain gives 0, and selection 4 in a chain cut to 3 slots becomes 2.
    selectedSlot = sel < 0 ? 0 : std::min (sel, std::max (0, n - 1));

    ++changeCounter;
    notifyHostOfStateChange();
    retire (std::move (swapped), std::move (removed));

    if (isMessageThread())
        updateLatency();
    else
        triggerAsyncUpdate();
}

void RackProcessor::retire (SharedSlotList old, SlotList removed)
{
    {
        // The list and the slots that left with it go in under one lock, so collectReleased cannot
        // take the slots while missing the list. A null list, as from releaseSlots, adds only
        // slots.
        const juce::ScopedLock lock (pendingLock);
        if (old != nullptr)
            retiredLists.push_back (std::move (old));
        pendingRelease.insert (pendingRelease.end(), removed.begin(), removed.end());
    }
    removed.clear(); // the pending list holds them: nothing is destroyed here

    if (isMessageThread())
        collectReleased();
    else
        triggerAsyncUpdate();
}

void RackProcessor::releaseSlots (SlotList list)
{
    if (! list.empty())
        retire (nullptr, std::move (list));
}

void RackProcessor::ReleaseTimer::timerCallback()
{
    rack.collectReleased();
}

void RackProcessor::collectReleased()
{
    // The retired lists, and the slots that left with them, are taken only once the audio thread
    // is in none of them; until then the timer asks again. Checked under the pending lock, so a
    // list retired meanwhile (which the audio thread may still be in) waits for the next round.
    std::vector<SharedSlotList> lists;
    SlotList list;
    bool waiting = false;
    {
        const juce::ScopedLock lock (pendingLock);
        if (audioHasLeftRetiredLists())
        {
            // Swapped into locals so that the teardown below runs without pendingLock and other
            // threads can go on retiring.
            lists.swap (retiredLists);
            list.swap (pendingRelease);
        }
        else
        {
            waiting = ! retiredLists.empty() || ! pendingRelease.empty();
        }
    }

    // The timer is touched only when the need for it changes, since starting a running timer would
    // begin its interval anew.
    if (waiting != releaseTimer->isTimerRunning())
    {
        if (waiting)
            releaseTimer->startTimer (releaseRetryMs);
        else
            releaseTimer->stopTimer();
    }

    lists.clear();
    for (auto& slot : list)
    {
        auto* module = slot->processor.get();
        if (onSlotReleased)
            onSlotReleased (module);

        if (auto* editor = module->getActiveEditor())
        {
            // JUCE expects the processor to forget its active editor before that editor is
            // destroyed, and the editor must go before the module it refers to.
            module->editorBeingDeleted (editor);
            delete editor;
        }

        // Listening ends first, so changes the module makes while releasing its resources do not
        // reach the rack.
        module->removeListener (this);
        module->releaseResources();
    }
    list.clear();
}

// Several triggers may collapse into one call, so each step works from the current state and not
// from what triggered it.
void RackProcessor::handleAsyncUpdate()
{
    collectReleased();
    updateLatency();

    // A knob drag changes a parameter per mouse move: the host hears of it once per interval.
    if (hostStateChanged.load() && ! hostNotifier->isTimerRunning())
        hostNotifier->startTimer (hostNotifyIntervalMs);
}

namespace
{
// Depth of host state restores running on this thread: what they change, the host already knows.
thread_local int hostRestoreDepth = 0;
} // namespace

// A depth rather than a flag lets restores nest: leaving the inner one goes from 2 to 1 and
// reports stay off. Other threads keep their own count.
RackProcessor::ScopedHostRestore::ScopedHostRestore() { ++hostRestoreDepth; }
RackProcessor::ScopedHostRestore::~ScopedHostRestore() { --hostRestoreDepth; }

void RackProcessor::notifyHostOfStateChange()
{
    if (hostRestoreDepth > 0)
        return;

    // Set before the trigger, so the update it causes finds the flag.
    hostStateChanged = true;
    triggerAsyncUpdate();
}
