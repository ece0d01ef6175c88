#pragma once

#include "rack/ChainStore.h"
#include "rack/JobThread.h"
#include "rack/RackAudioPath.h"
#include "rack/RackChain.h"
#include "rack/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

/** The plug-in's one audio processor: what the host and the framework see of the rack. It owns the
    chain of up to 10 module slots, the audio path that runs it and the store that keeps it. */
class RackProcessor : public juce::AudioProcessor,
                      public juce::AudioProcessorListener,
                      public juce::AsyncUpdater
{
public:
    RackProcessor();
    ~RackProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** The host's own bypass (the framework's "Bypass" parameter): every slot as bypassed, so the
        input comes out delayed by the latency the rack goes on reporting. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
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

    //============================================================================== the rack's parts
    RackChain& getChain() noexcept { return chain; }
    const RackChain& getChain() const noexcept { return chain; }
    RackAudioPath& getAudioPath() noexcept { return audioPath; }
    const RackAudioPath& getAudioPath() const noexcept { return audioPath; }
    ChainStore& getChainStore() noexcept { return store; }
    const ChainStore& getChainStore() const noexcept { return store; }
    vyr::vyr_default::vyrupd::Checker& getUpdateChecker() noexcept { return updateChecker; }

    //============================================================================== the host
    /** Sum of every slot's clamped latency, told to the host when it changed. */
    void updateLatency();

    /** Tells the host, from the message thread and at most once per coalescing interval, that the
        rack's state changed, so it marks the project as modified. Any thread; nothing happens while
        this thread is restoring a state the host gave (the host knows that state already). */
    void notifyHostOfStateChange();

    /** Shortest time between two state-change notifications to the host. */
    static constexpr int hostNotifyIntervalMs = 100;

    /** While alive, this thread's changes to the rack are not reported to the host. */
    struct ScopedHostRestore
    {
        ScopedHostRestore();
        ~ScopedHostRestore();
        JUCE_DECLARE_NON_COPYABLE (ScopedHostRestore)
    };

    //============================================================================== background jobs
    /** Runs a job on the rack's own background thread (MAGIC's final analysis), after any queued
        before it. The rack's destructor waits for the job under way and drops the rest, so no
        job outlives the rack. Message thread. */
    void launchJob (std::function<void()> job);

    /** True while a launched job runs or waits. */
    bool isJobRunning() const;

private:
    /** Stops the rack's timers and async update and its listening to the modules. On the message
        thread, where none of those callbacks is then running. */
    void stopCallbacks();

    /** Declared first so it goes last: its destructor waits for a running request. */
    vyr::vyr_default::vyrupd::Checker updateChecker;

    /** Sends the coalesced state-change notice to the host on the message thread. */
    struct HostNotifier : public juce::Timer
    {
        explicit HostNotifier (RackProcessor& r) : rack (r) {}
        void timerCallback() override;
        RackProcessor& rack;
    };
    std::unique_ptr<HostNotifier> hostNotifier;
    std::atomic<bool> hostStateChanged { false };

    // In this order: the chain publishes its lists to the audio path, and the store reads and
    // replaces the chain.
    RackAudioPath audioPath;
    RackChain chain { *this, audioPath };
    ChainStore store { chain, audioPath };
    std::unique_ptr<JobThread> jobThread; // made by the first job

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackProcessor)
};
