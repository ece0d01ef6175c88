/*
 * Holds the rack's ordered chain of modules and changes it by copy and swap while audio runs. An
 * edit takes the edit lock, copies the slot list and alters the copy; replaceChain then prepares
 * the new slots, swaps the list pointer under a spin lock and publishes it to the audio path. The
 * old list and the slots that left go through retire to collectReleased, which tears them down
 * once the audio thread has moved on. Bypass is the exception: it flips a flag in the shared slot
 * and needs no new list. Selection, change counter and chain name are kept beside the list.
 */
#include "rack/RackChain.h"

#include "kit/ParameterValue.h"
#include "rack/RackAudioPath.h"
#include "rack/RackProcessor.h"

#include <algorithm>
#include <cstring>

namespace
{
// False as well when no message manager exists; asking does not create one.
bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

RackChain::RackChain (RackProcessor& r, RackAudioPath& path) : rack (r), audioPath (path)
{
    releaseTimer = std::make_unique<ReleaseTimer> (*this);
    // The audio path dereferences the published list without a null check, so a list has to be
    // there before the first block.
    audioPath.publish (slots.get());
}

// Nothing here waits for hasLeftRetiredLists, so audio processing must have ended before the chain
// is destroyed.
RackChain::~RackChain()
{
    stopCallbacks();
    onSlotReleased = nullptr;

    // The empty list is allocated before the spin lock is taken, and the old one is let go after
    // it is released, so neither happens while another thread spins.
    auto taken = std::make_shared<const SlotList>();
    {
        const juce::SpinLock::ScopedLockType lock (slotLock);
        std::swap (taken, slots);
        audioPath.publish (slots.get());
    }
    taken.reset();

    const juce::ScopedLock lock (pendingLock);
    pendingRelease.clear();
    retiredLists.clear();
}

// destroySlot may put a module's deletion off to a later message, so a module can outlive this
// object; the rack must be off its listeners by then.
void RackChain::stopCallbacks()
{
    releaseTimer->stopTimer();
    const auto list = getSlotList(); // held: the list must outlive the loop
    for (auto& slot : *list)
        slot->processor->removeListener (&rack);

    // Slots waiting for release are no longer in the list above but still have the rack as
    // listener.
    const juce::ScopedLock lock (pendingLock);
    for (auto& slot : pendingRelease)
        slot->processor->removeListener (&rack);
}

// The returned pointer shares ownership: the list and its slots stay alive for the caller even if
// an edit replaces the chain meanwhile.
RackChain::SharedSlotList RackChain::getSlotList() const
{
    // Only the pointer is copied under the lock (a count goes up, nothing is allocated).
    const juce::SpinLock::ScopedLockType lock (slotLock);
    return slots;
}

// A copy of the pointers, not of the slots: reordering it leaves the published list alone, but
// changing a slot through it changes the running one.
RackChain::SlotList RackChain::getSlots() const
{
    return *getSlotList();
}

int RackChain::getNumSlots() const
{
    const juce::SpinLock::ScopedLockType lock (slotLock);
    return (int) slots->size();
}

bool RackChain::addSlot (const juce::String& type)
{
    // Held from the copy to the swap: two edits starting from the same list would otherwise lose
    // one of the changes. replaceChain takes this lock again, which a CriticalSection allows on
    // the same thread.
    const juce::ScopedLock edit (editLock);
    const auto* entry = ModuleCatalog::findByType (type);
    auto list = getSlots();
    if (entry == nullptr || (int) list.size() >= maxSlots)
        return false;

    list.push_back (createSlot (*entry));
    // Set ahead of the swap so the selection already names the new slot when replaceChain notifies
    // the host. With 3 slots it becomes 3, which the clamp there keeps because the new list has 4.
    selectedSlot = (int) list.size() - 1;
    replaceChain (std::move (list));
    selectedSlot = getNumSlots() - 1;
    return true;
}

void RackChain::removeSlot (int index)
{
    const juce::ScopedLock edit (editLock);
    auto list = getSlots();
    if (! juce::isPositiveAndBelow (index, (int) list.size()))
        return;

    // The selection follows its module: with slot 2 selected, removing slot 1 makes it 1. Removing
    // the selected slot selects the one before it, or leaves 0 when it was the first.
    const int sel = selectedSlot.load();
    if (sel >= index && sel > 0)
        selectedSlot = sel - 1;

    list.erase (list.begin() + index);
    replaceChain (std::move (list));
}

void RackChain::moveSlot (int from, int to)
{
    const juce::ScopedLock edit (editLock);
    auto list = getSlots();
    const int n = (int) list.size();
    if (! juce::isPositiveAndBelow (from, n))
        return;

    // The target is the index in the finished list. Moving 0 to 2 in A B C D erases to B C D, then
    // inserts to B C A D; the last index, n - 1, is then the end of the shortened list and still
    // valid.
    const int target = juce::jlimit (0, n - 1, to);
    if (target == from)
        return;

    auto slot = list[(size_t) from];
    list.erase (list.begin() + from);
    list.insert (list.begin() + target, slot);
    replaceChain (std::move (list));
    selectedSlot = target;
}

void RackChain::replaceSlot (int index, const juce::String& type)
{
    const juce::ScopedLock edit (editLock);
    const auto* entry = ModuleCatalog::findByType (type);
    auto list = getSlots();
    if (entry == nullptr || ! juce::isPositiveAndBelow (index, (int) list.size()))
        return;

    // The old slot is missing from the new list, which is how replaceChain knows to retire it.
    list[(size_t) index] = createSlot (*entry);
    replaceChain (std::move (list));
    selectedSlot = index;
}

void RackChain::duplicateSlot (int index)
{
    const juce::ScopedLock edit (editLock);
    auto list = getSlots();
    if (! juce::isPositiveAndBelow (index, (int) list.size()) || (int) list.size() >= maxSlots)
        return;

    const auto& source = *list[(size_t) index];
    // A new slot with its own processor and id; settings travel through the module's state block,
    // and an empty block is not passed on.
    auto copy = createSlot (*source.descriptor);

    juce::MemoryBlock state;
    source.processor->getStateInformation (state);
    if (state.getSize() > 0)
        copy->processor->setStateInformation (state.getData(), (int) state.getSize());
    copy->bypassed = source.bypassed.load();

    list.insert (list.begin() + index + 1, copy);
    replaceChain (std::move (list));
    selectedSlot = index + 1;
}

// The reported latency needs no update: a bypassed slot still delays the audio by its latency, and
// getTotalLatency counts it.
void RackChain::setSlotBypassed (int index, bool shouldBeBypassed)
{
    const auto list = getSlots();
    if (! juce::isPositiveAndBelow (index, (int) list.size()))
        return;

    list[(size_t) index]->bypassed = shouldBeBypassed;
    ++changeCounter;
    rack.notifyHostOfStateChange();
}

void RackChain::clearChain()
{
    const juce::ScopedLock edit (editLock);
    replaceChain ({});
    selectedSlot = 0;
    setChainName ("Empty chain");
}

juce::String RackChain::getChainName() const
{
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return chainName;
}

void RackChain::setChainName (const juce::String& newName)
{
    // Copied before the lock so that only a swap happens under it. Afterwards this holds the old
    // name, and setting the same name again does not notify the host.
    juce::String previous (newName);
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        chainName.swapWith (previous);
    }
    // The old text is released here, outside the lock.
    if (previous != newName)
        rack.notifyHostOfStateChange();
}

// Assigned without a lock, while collectReleased reads it on the message thread; set it from
// there.
void RackChain::setSlotReleasedHandler (std::function<void (juce::AudioProcessor*)> handler)
{
    onSlotReleased = std::move (handler);
}

//==============================================================================
void RackChain::destroySlot (Slot* slot)
{
    // A module's timers may be in a callback on the message thread, and stopping a timer does not
    // wait for a running callback: the module goes on the message thread only.
    if (isMessageThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        delete slot;
    else
        juce::MessageManager::callAsync ([slot] { delete slot; });
}

RackChain::SlotPtr RackChain::createSlot (const ModuleDescriptor& entry)
{
    SlotPtr slot (new Slot(), &RackChain::destroySlot);
    // Only the address is kept, so the entry must outlive the slot.
    slot->descriptor = &entry;
    slot->processor.reset (entry.createProcessor());
    slot->id = nextSlotId++;
    slot->processor->addListener (&rack);
    slot->processor->setBusesLayout (makeStereoLayout (*slot->processor));
    slot->latency = clampLatency (slot->processor->getLatencySamples());
    return slot;
}

// Stereo on the first bus of each direction, further buses such as a sidechain disabled.
juce::AudioProcessor::BusesLayout RackChain::makeStereoLayout (const juce::AudioProcessor& module)
{
    juce::AudioProcessor::BusesLayout layout;
    for (int i = 0; i < module.getBusCount (true); ++i)
        layout.inputBuses.add (i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    for (int i = 0; i < module.getBusCount (false); ++i)
        layout.outputBuses.add (i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    return layout;
}

// Must not run on a slot the audio thread is processing: it resizes and clears the delay line
// without a lock.
void RackChain::prepareSlot (Slot& slot)
{
    auto& module = *slot.processor;
    const double rate = sampleRate.load();
    const int block = blockSize.load();
    if (! module.setBusesLayout (makeStereoLayout (module)))
        module.setPlayConfigDetails (2, 2, rate, block);

    module.setRateAndBufferSizeDetails (rate, block);
    module.setNonRealtime (rack.isNonRealtime());
    module.prepareToPlay (rate, block);
    // Read again after prepareToPlay, since a module's latency may depend on the rate. It must
    // stay below delayLength: runDelayLine works in pieces of delayLength - latency samples, and a
    // piece of zero would never finish.
    slot.latency = clampLatency (module.getLatencySamples());

    if (slot.delayLine.getNumChannels() != 2 || slot.delayLine.getNumSamples() != delayLength)
        slot.delayLine.setSize (2, delayLength);
    slot.delayLine.clear();
    slot.delayWritePos = 0;
}

void RackChain::replaceChain (SlotList newList)
{
    const juce::ScopedLock edit (editLock);
    SlotList cut;
    // Slots beyond the limit are set aside rather than dropped, so they go through the same
    // release as removed ones.
    if ((int) newList.size() > maxSlots)
    {
        cut.assign (newList.begin() + maxSlots, newList.end());
        newList.resize ((size_t) maxSlots);
    }

    for (auto& slot : newList)
    {
        // A delay line with samples marks a slot that has been through here or prepareSlot; a slot
        // kept from the old list is left untouched and plays on without a gap.
        if (slot->delayLine.getNumSamples() != 0)
            continue;

        if (prepared.load())
        {
            prepareSlot (*slot);
        }
        else
        {
            // Before the first prepare there is no host rate to use; the slot gets its delay line
            // now, and prepare handles the module itself later.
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
        audioPath.publish (slots.get());
    }

    // Compared by pointer, so a slot that was merely moved counts as kept.
    SlotList removed;
    for (auto& slot : *swapped)
        if (std::find (newList.begin(), newList.end(), slot) == newList.end())
            removed.push_back (slot);
    removed.insert (removed.end(), cut.begin(), cut.end());
    cut.clear();

    const int n = (int) newList.size();
    const int sel = selectedSlot.load();
    // Selection 4 in a chain cut to 3 slots becomes 2; an empty chain gives 0.
    selectedSlot = sel < 0 ? 0 : std::min (sel, std::max (0, n - 1));

    ++changeCounter;
    rack.notifyHostOfStateChange();
    retire (std::move (swapped), std::move (removed));

    if (isMessageThread())
        rack.updateLatency();
    else
        rack.triggerAsyncUpdate();
}

// A null list is allowed when there are only slots to release. List and slots are stored under one
// hold of the lock, so collectReleased cannot take one without the other.
void RackChain::retire (SharedSlotList old, SlotList removed)
{
    {
        const juce::ScopedLock lock (pendingLock);
        if (old != nullptr)
            retiredLists.push_back (std::move (old));
        pendingRelease.insert (pendingRelease.end(), removed.begin(), removed.end());
    }
    removed.clear(); // the pending list holds them: nothing is destroyed here

    if (isMessageThread())
        collectReleased();
    else
        rack.triggerAsyncUpdate();
}

// For slots that need releasing without a chain swap; they get the same teardown as removed ones.
void RackChain::releaseSlots (SlotList list)
{
    if (! list.empty())
        retire (nullptr, std::move (list));
}

// Message thread only, since it may delete editors and modules.
void RackChain::collectReleased()
{
    // The retired lists, and the slots that left with them, are taken only once the audio thread
    // is in none of them; until then the timer asks again. Checked under the pending lock, so a
    // list retired meanwhile (which the audio thread may still be in) waits for the next round.
    std::vector<SharedSlotList> lists;
    SlotList list;
    bool waiting = false;
    {
        const juce::ScopedLock lock (pendingLock);
        if (audioPath.hasLeftRetiredLists())
        {
            lists.swap (retiredLists);
            list.swap (pendingRelease);
        }
        else
        {
            waiting = ! retiredLists.empty() || ! pendingRelease.empty();
        }
    }

    // Touched only on a change: starting a running timer again would restart its interval and put
    // the retry off.
    if (waiting != releaseTimer->isTimerRunning())
    {
        if (waiting)
            releaseTimer->startTimer (releaseRetryMs);
        else
            releaseTimer->stopTimer();
    }

    // The old lists also hold pointers to the slots, so they go first. The pending lock is free by
    // now, so the handler below does not run under it.
    lists.clear();
    for (auto& slot : list)
    {
        auto* module = slot->processor.get();
        if (onSlotReleased)
            onSlotReleased (module);

        // Reached when the handler left the editor open. The editor must go before its processor,
        // and the processor must be told before the deletion.
        if (auto* editor = module->getActiveEditor())
        {
            module->editorBeingDeleted (editor);
            delete editor;
        }

        module->removeListener (&rack);
        module->releaseResources();
    }
    // Usually the last reference. If another thread still holds a list with the slot, that thread
    // drops it later and destroySlot sends the deletion to the message thread.
    list.clear();
}

//==============================================================================
void RackChain::prepare (double newSampleRate, int newBlockSize)
{
    // A chain edit on another thread prepares its new slots with these values: it waits until
    // every slot here is prepared, so no slot keeps a rate from before.
    const juce::ScopedLock edit (editLock);
    // Stored before the loop because prepareSlot reads both.
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    const auto list = getSlotList(); // held: the list must outlive the loop
    for (auto& slot : *list)
        prepareSlot (*slot);

    prepared = true;
}

// The slots run in series, so their delays add up: 64, 0 and 256 samples report 320, bypassed or
// not.
int RackChain::getTotalLatency() const
{
    int total = 0;
    const auto list = getSlotList();
    for (auto& slot : *list)
        total += slot->latency.load();
    return total;
}

//==============================================================================
KeyResult RackChain::findBestKey() const
{
    KeyResult best;

    for (const auto& slot : getSlots())
    {
        if (slot->descriptor->getKeyResult == nullptr)
            continue;

        const auto result = slot->descriptor->getKeyResult (slot->processor.get());

        // A tie keeps the earlier slot: after 0.6 a result of 0.8 takes over, and a later 0.8 does
        // not.
        if (result.found && result.confidence > best.confidence)
            best = result;
    }

    return best;
}

// Existing TONIQ slots are carried over as they are, with their state, and move to the front in
// their old order; the plan's modules follow and the other old slots are retired.
void RackChain::applyPlan (const std::vector<magic::PlanItem>& plan, const juce::String& name)
{
    const juce::ScopedLock edit (editLock);
    SlotList list;

    for (const auto& slot : getSlots())
        if (std::strcmp (slot->descriptor->type, "TONIQ") == 0 && (int) list.size() < maxSlots)
            list.push_back (slot);

    for (const auto& item : plan)
    {
        const auto* entry = ModuleCatalog::findByType (item.type);

        // The key finder is never created from a plan, whatever the case of its key.
        if (entry == nullptr || std::strcmp (entry->type, "TONIQ") == 0)
            continue;

        // The carried-over slots count towards the limit, and the rest of the plan is dropped.
        if ((int) list.size() >= maxSlots)
            break;

        auto slot = createSlot (*entry);
        // Set before the slot joins the list, so the audio thread does not run it with default
        // settings first.
        applyParameterValues (*slot->processor, item.params);
        list.push_back (std::move (slot));
    }

    // Name and selection change before the swap, so they already fit the new chain when
    // replaceChain notifies the host.
    setChainName (name);
    selectedSlot = 0;
    replaceChain (std::move (list));
    selectedSlot = 0;
}

// Parameters are matched by exact ID; an ID the module lacks is skipped. Values go in list order,
// so for a repeated ID the last one stands.
void RackChain::applyParameterValues (juce::AudioProcessor& module,
                                          const std::vector<magic::PlanParam>& values)
{
    const auto& params = module.getParameters();

    for (const auto& [id, value] : values)
    {
        for (auto* p : params)
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            {
                vyr::setParameterPlainValue (*ranged, value);
                break;
            }
        }
    }
}
