/*
 * Feeds the rack's analysis and turns its outcome into a chain. Audio passes through a lock-free
 * FIFO that one reader drains under captureLock, while the chosen plan is built into a complete
 * slot list under editLock and then swapped in as a whole. Longer work goes to a worker thread
 * that is created on first use.
 */
#include "rack/RackProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Rates up to 48 kHz share the base size; above that the size grows with the rate and is rounded
// up, so 96000 gives twice captureSize.
int RackProcessor::captureSizeFor (double rate) noexcept
{
    return rate > 48000.0 ? (int) std::ceil ((double) captureSize * rate / 48000.0) : captureSize;
}

void RackProcessor::startCapture()
{
    const juce::ScopedLock capture (captureLock);
    captureEnabled = false;

    // Unread samples are discarded by moving the reader up to the writer: the write position
    // belongs to the audio thread, which may still be inside a chunk that saw the flag set.
    captureFifo.finishedRead (captureFifo.getNumReady());

    captureEnabled = true;
}

void RackProcessor::stopCapture()
{
    captureEnabled = false;
}

int RackProcessor::readCapture (float* dest, int maxCount)
{
    if (dest == nullptr || maxCount <= 0)
        return 0;

    const juce::ScopedLock capture (captureLock);
    int start1, size1, start2, size2;
    captureFifo.prepareToRead (maxCount, start1, size1, start2, size2);

    if (size1 > 0)
        std::copy_n (captureBuffer.data() + start1, size1, dest);

    if (size2 > 0)
        std::copy_n (captureBuffer.data() + start2, size2, dest + size1);

    // When the data wraps round the end of the buffer it comes as two blocks: 300 samples at the
    // end and 200 at the start give 500.
    const int copied = std::max (0, size1) + std::max (0, size2);
    captureFifo.finishedRead (copied);
    return copied;
}

KeyResult RackProcessor::findBestKey() const
{
    KeyResult best;

    for (const auto& slot : getSlots())
    {
        if (slot->descriptor->getKeyResult == nullptr)
            continue;

        const auto result = slot->descriptor->getKeyResult (slot->processor.get());

        // The comparison is strict, so on equal confidence the earlier slot in the chain wins.
        if (result.found && result.confidence > best.confidence)
            best = result;
    }

    return best;
}

void RackProcessor::applyPlan (const std::vector<magic::PlanItem>& plan, const juce::String& name)
{
    const juce::ScopedLock edit (editLock);
    SlotList list;

    // Existing key finder slots go first and are carried over as the same objects, so they keep
    // their state.
    for (const auto& slot : getSlots())
        if (std::strcmp (slot->descriptor->type, "TONIQ") == 0 && (int) list.size() < maxSlots)
            list.push_back (slot);

    for (const auto& item : plan)
    {
        const auto* entry = ModuleCatalog::findByType (item.type);

        // The key finder is never created from a plan, whatever the case of its key.
        if (entry == nullptr || std::strcmp (entry->type, "TONIQ") == 0)
            continue;

        if ((int) list.size() >= maxSlots)
            break;

        auto slot = createSlot (*entry);
        applyParameterValues (*slot->processor, item.params);
        list.push_back (std::move (slot));
    }

    setChainName (name);
    selectedSlot = 0;
    replaceChain (std::move (list));
    selectedSlot = 0;
}

void RackProcessor::applyParameterValues (juce::AudioProcessor& module,
                                          const std::vector<magic::PlanParam>& values)
{
    const auto& params = module.getParameters();

    for (const auto& [id, value] : values)
    {
        for (auto* p : params)
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            {
                // Snapping comes before normalising: with a linear range of 0 to 10 in steps of
                // 0.5, 3.3 becomes 3.5 and is sent as 0.35.
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->getNormalisableRange().snapToLegalValue (value)));
                break;
            }
        }
    }
}

void RackProcessor::launchJob (std::function<void()> job)
{
    if (jobThread == nullptr)
        jobThread = std::make_unique<JobThread> ("VYR MAGIC analysis");
    jobThread->add (std::move (job));
}

bool RackProcessor::isJobRunning() const
{
    return jobThread != nullptr && jobThread->isBusy();
}
