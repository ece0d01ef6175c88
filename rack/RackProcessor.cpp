#include "rack/RackProcessor.h"

#include "kit/BusLayout.h"
#include "kit/ParameterState.h"
#include "rack_editor/RackEditor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
// How long a rack dropped on another thread waits for the message thread to come round; one that
// does not (a host blocked on the dropping thread, say) is not waited for longer.
constexpr int teardownWaitMs = 1000;

/** Runs fn on the message thread, where it waits behind the callback running there (if any), and
    returns true once it ran; false, and fn never runs, when the message thread did not come round
    within timeoutMs or takes no messages. */
bool runOnMessageThreadAndWait (std::function<void()> fn, int timeoutMs)
{
    struct Handoff
    {
        std::mutex lock;
        std::condition_variable done;
        bool ran = false, abandoned = false;
    };
    auto handoff = std::make_shared<Handoff>();

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->hasStopMessageBeenSent())
        return false;
    const bool posted = juce::MessageManager::callAsync ([handoff, fn = std::move (fn)] {
        const std::lock_guard<std::mutex> hold (handoff->lock);
        if (handoff->abandoned)
            return;
        fn();
        handoff->ran = true;
        handoff->done.notify_all();
    });
    if (! posted)
        return false;

    std::unique_lock<std::mutex> hold (handoff->lock);
    if (handoff->done.wait_for (hold, std::chrono::milliseconds (timeoutMs), [&] { return handoff->ran; }))
        return true;
    handoff->abandoned = true;
    return false;
}

/** True where no callback can be running on the message thread: on it, on a thread holding its
    lock (the framework's VST3 wrapper drops its processor so), or with no message thread at all. */
bool messageThreadIsStill()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->currentThreadHasLockedMessageManager();
}
} // namespace

void RackProcessor::HostNotifier::timerCallback()
{
    stopTimer();
    if (rack.hostStateChanged.exchange (false))
        rack.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

RackProcessor::RackProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    hostNotifier = std::make_unique<HostNotifier> (*this);
}

RackProcessor::~RackProcessor()
{
    jobThread.reset(); // joins: a job still running finishes before anything else goes

    // A host may drop the rack on a thread of its own while the message thread is inside one of
    // the rack's callbacks, and stopping a timer or cancelling an update does not wait for that:
    // the callbacks are stopped on the message thread, behind whatever runs there.
    if (messageThreadIsStill() || ! runOnMessageThreadAndWait ([this] { stopCallbacks(); }, teardownWaitMs))
        stopCallbacks();
    // The chain, destroyed next, lets go of its modules.
}

void RackProcessor::stopCallbacks()
{
    hostNotifier->stopTimer();
    cancelPendingUpdate();
    chain.stopCallbacks();
}

const juce::String RackProcessor::getName() const { return "VYR-RACK"; }

//==============================================================================
void RackProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    const double rate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const int block = std::max (16, maximumExpectedSamplesPerBlock);

    audioPath.prepare (rate, block);
    chain.prepare (rate, block);
    updateLatency();
}

void RackProcessor::releaseResources()
{
    const auto list = chain.getSlotList();
    for (auto& slot : *list)
        slot->processor->releaseResources();
}

void RackProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    audioPath.process (*this, buffer, midi);
}

void RackProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The host keeps compensating for the reported latency, so a bypassed rack keeps it too: the
    // slots' compensation delays run as in MAGIC's RAW side, and switching either way is seamless.
    const juce::ScopedNoDenormals noDenormals;
    audioPath.process (*this, buffer, midi, true);
}

//==============================================================================
double RackProcessor::getTailLengthSeconds() const { return 10.0; }
bool RackProcessor::acceptsMidi() const { return true; }
bool RackProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* RackProcessor::createEditor()
{
    return new RackEditor (*this);
}

bool RackProcessor::hasEditor() const { return true; }
int RackProcessor::getNumPrograms() { return 1; }
int RackProcessor::getCurrentProgram() { return 0; }
void RackProcessor::setCurrentProgram (int) {}
const juce::String RackProcessor::getProgramName (int) { return chain.getChainName(); }
void RackProcessor::changeProgramName (int, const juce::String&) {}

void RackProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    store.writeState (destData);
}

void RackProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const ScopedHostRestore restoring;
    store.readState (data, sizeInBytes);
}

bool RackProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return vyr::isLayoutSupported (layouts, vyr::BusRule::withMonoIntoStereo());
}

void RackProcessor::audioProcessorParameterChanged (juce::AudioProcessor* module, int parameterIndex, float)
{
    // A module's setting is part of the rack's state, which the host sees as one block; what a
    // module writes into its automation output is no edit.
    if (module == nullptr || ! vyr::isAutomationOutput (*module, parameterIndex))
        notifyHostOfStateChange();
}

void RackProcessor::audioProcessorChanged (juce::AudioProcessor* module, const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (! details.latencyChanged)
        return;

    // Called on the thread that set the module's latency, so its plain field is read safely here.
    const auto list = chain.getSlotList();
    for (auto& slot : *list)
        if (slot->processor.get() == module)
            slot->latency = RackChain::clampLatency (module->getLatencySamples());

    triggerAsyncUpdate();
}

void RackProcessor::updateLatency()
{
    const int total = chain.getTotalLatency();
    if (total != getLatencySamples())
        setLatencySamples (total);
}

void RackProcessor::handleAsyncUpdate()
{
    chain.collectReleased();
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

RackProcessor::ScopedHostRestore::ScopedHostRestore() { ++hostRestoreDepth; }
RackProcessor::ScopedHostRestore::~ScopedHostRestore() { --hostRestoreDepth; }

void RackProcessor::notifyHostOfStateChange()
{
    if (hostRestoreDepth > 0)
        return;

    hostStateChanged = true;
    triggerAsyncUpdate();
}

//==============================================================================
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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RackProcessor();
}
