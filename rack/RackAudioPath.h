#pragma once

#include "rack/RackChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** What the audio thread touches: the chain list published to it, the work buffer and its chunks,
    the host's MIDI split per chunk, the latency-compensated bypass, and MAGIC's capture ring and
    rack-wide bypass. The audio thread takes no lock here and allocates nothing. */
class RackAudioPath
{
public:
    /** The capture ring's length up to 48 kHz (2.7 s); above, it holds the same time. */
    static constexpr int captureSize = 131072;
    static int captureSizeFor (double rate) noexcept;

    RackAudioPath();

    /** Sizes the work buffer, the chunk MIDI room and the capture ring for the host's rate and
        block size (as the chain takes them). Only while the audio thread is stopped. */
    void prepare (double sampleRate, int blockSize);

    /** Runs one host block of the rack through the published chain, in place, in chunks no longer
        than the prepared block size; with hostBypass, every slot as bypassed (the host's own bypass).
        Audio thread. */
    void process (const juce::AudioProcessor& rack, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                  bool hostBypass = false);

    //============================================================================== the published list
    /** Makes the list the one the next block runs; the chain calls it under its slot lock, and
        keeps the list alive until hasLeftRetiredLists says the audio thread is out of older ones. */
    void publish (const RackChain::SlotList* list) noexcept { liveList.store (list); }

    /** True when the audio thread is in no list but the published one. */
    bool hasLeftRetiredLists() const noexcept;

    //============================================================================== MAGIC
    /** Every slot treated as bypassed (MAGIC's RAW side); the reported latency stays. Any thread. */
    void setRackBypassed (bool shouldBeBypassed) noexcept { rackBypassed = shouldBeBypassed; }
    bool isRackBypassed() const noexcept { return rackBypassed.load(); }

    /** Discards unread capture and starts capturing the raw input. */
    void startCapture();
    void stopCapture();
    bool isCapturing() const noexcept { return captureEnabled.load(); }

    /** Copies up to maxCount unread captured samples, oldest first; returns how many. */
    int readCapture (float* dest, int maxCount);

    //==============================================================================
    /** Events of long host blocks dropped so far: they did not fit the room reserved for a chunk. */
    int getDroppedMidiEvents() const noexcept { return droppedMidiEvents.load (std::memory_order_relaxed); }

private:
    void processChunk (const juce::AudioProcessor& rack, const RackChain::SlotList& list, int numSamples,
                       bool bypassAll, juce::MidiBuffer& midi);
    void pushCapture (int numSamples) noexcept;
    static void runDelayLine (RackChain::Slot& slot, juce::AudioBuffer<float>& audio, int latency, bool bypass) noexcept;
    void collectChunkMidi (const juce::MidiBuffer& midi, int start, int length, bool isLast) noexcept;
    const RackChain::SlotList& enterAudioList() noexcept;
    void leaveAudioList() noexcept { audioList.store (nullptr); }

    // The audio thread reads the published list through `liveList` and announces the list it is
    // in through `audioList` (announce, then check the list is still the published one).
    std::atomic<const RackChain::SlotList*> liveList { nullptr };
    std::atomic<const RackChain::SlotList*> audioList { nullptr };

    std::atomic<bool> rackBypassed { false };
    std::atomic<bool> captureEnabled { false };

    juce::AudioBuffer<float> workBuffer { 2, 2048 };
    std::atomic<int> blockSize { 512 }; // written by the host's prepare, which may be on its own thread
    // Events of one chunk of a host block longer than the chunk length, at chunk-relative positions.
    juce::MidiBuffer chunkMidi;
    std::atomic<int> chunkMidiRoom { 16384 }; // bytes reserved in chunkMidi
    std::atomic<int> droppedMidiEvents { 0 };

    std::vector<float> captureBuffer = std::vector<float> ((size_t) captureSize, 0.0f);
    juce::AbstractFifo captureFifo { captureSize };
    // The reader's side of the ring against prepare resizing it (a host may prepare on its own
    // thread while the panel reads); the audio thread never takes it.
    juce::CriticalSection captureLock;

    JUCE_DECLARE_NON_COPYABLE (RackAudioPath)
};
