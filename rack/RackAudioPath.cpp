#include "rack/RackAudioPath.h"

#include "dsp/NonFinite.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Least room for the events of one chunk, reserved up front so splitting a host block allocates
// nothing; prepare makes it larger for long blocks.
constexpr int chunkMidiBytes = 16384;
// Room per sample of a chunk: a dense controller stream, two three-byte events per sample
// (each event is stored with a four-byte position and a two-byte size).
constexpr int midiBytesPerSample = 2 * (3 + 6);
} // namespace

int RackAudioPath::captureSizeFor (double rate) noexcept
{
    return rate > 48000.0 ? (int) std::ceil ((double) captureSize * rate / 48000.0) : captureSize;
}

RackAudioPath::RackAudioPath()
{
    workBuffer.clear();
    chunkMidi.ensureSize ((size_t) chunkMidiRoom.load());
}

void RackAudioPath::prepare (double sampleRate, int newBlockSize)
{
    blockSize = newBlockSize;

    // The audio thread does not run while the host prepares, so the ring may change size here.
    if (const int ringSize = captureSizeFor (sampleRate); (int) captureBuffer.size() != ringSize)
    {
        std::vector<float> ring ((size_t) ringSize, 0.0f);
        const juce::ScopedLock capture (captureLock);
        captureBuffer.swap (ring);
        captureFifo.setTotalSize (ringSize);
    }

    const int workSize = std::max (newBlockSize, 2048);
    if (workBuffer.getNumChannels() != 2 || workBuffer.getNumSamples() != workSize)
    {
        workBuffer.setSize (2, workSize);
        workBuffer.clear();
    }
    // The audio thread is stopped while the host prepares, so the room may grow here.
    chunkMidiRoom = std::max (chunkMidiBytes, workSize * midiBytesPerSample);
    chunkMidi.ensureSize ((size_t) chunkMidiRoom.load());
}

//==============================================================================
void RackAudioPath::process (const juce::AudioProcessor& rack, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                             bool hostBypass)
{
    const int n = buffer.getNumSamples();
    const int ins = rack.getTotalNumInputChannels();
    const int outs = rack.getTotalNumOutputChannels();

    if (n < 1 || ins < 1 || outs < 1)
    {
        buffer.clear();
        return;
    }

    const auto& list = enterAudioList();

    const int chunk = std::max (16, std::min (blockSize.load (std::memory_order_relaxed), workBuffer.getNumSamples()));
    const bool split = n > chunk;

    for (int p = 0; p < n; p += chunk)
    {
        const int m = std::min (n - p, chunk);

        workBuffer.copyFrom (0, 0, buffer, 0, p, m);
        workBuffer.copyFrom (1, 0, buffer, ins > 1 ? 1 : 0, p, m);
        vyr_dsp::replaceNonFinite (workBuffer.getArrayOfWritePointers(), 2, m); // no slot sees a bad sample

        if (captureEnabled.load (std::memory_order_relaxed))
            pushCapture (m);

        const bool bypassAll = hostBypass || rackBypassed.load (std::memory_order_relaxed);

        if (split)
        {
            collectChunkMidi (midi, p, m, p + m >= n);
            processChunk (rack, list, m, bypassAll, chunkMidi);
        }
        else
        {
            processChunk (rack, list, m, bypassAll, midi);
        }

        if (outs >= 2)
        {
            buffer.copyFrom (0, p, workBuffer, 0, 0, m);
            buffer.copyFrom (1, p, workBuffer, 1, 0, m);
        }
        else
        {
            buffer.copyFrom (0, p, workBuffer.getReadPointer (0), m, 0.5f);
            buffer.addFrom (0, p, workBuffer, 1, 0, m, 0.5f);
        }
    }

    leaveAudioList();

    for (int ch = std::min (outs, 2); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);
}

const RackChain::SlotList& RackAudioPath::enterAudioList() noexcept
{
    // Announce the list, then check it is still the published one: a list replaced in between
    // may already have been freed by a release that did not see the announcement.
    const auto* list = liveList.load();
    for (;;)
    {
        audioList.store (list);
        const auto* published = liveList.load();
        if (published == list)
            return *list;
        list = published;
    }
}

bool RackAudioPath::hasLeftRetiredLists() const noexcept
{
    const auto* inUse = audioList.load();
    return inUse == nullptr || inUse == liveList.load();
}

void RackAudioPath::processChunk (const juce::AudioProcessor& rack, const RackChain::SlotList& list, int m,
                                  bool bypassAll, juce::MidiBuffer& midi)
{
    // A view over the work buffer: no allocation, the channel pointers fit the buffer's own space.
    juce::AudioBuffer<float> view (workBuffer.getArrayOfWritePointers(), 2, m);

    for (auto& slotPtr : list)
    {
        auto& slot = *slotPtr;
        auto& module = *slot.processor;
        const int latency = slot.latency.load (std::memory_order_relaxed);
        const bool bypass = bypassAll || slot.bypassed.load (std::memory_order_relaxed);

        if (latency >= 1)
            runDelayLine (slot, view, latency, bypass);

        if (bypass)
            continue;

        module.setPlayHead (rack.getPlayHead());
        if (module.isNonRealtime() != rack.isNonRealtime())
            module.setNonRealtime (rack.isNonRealtime());

        const juce::ScopedLock moduleLock (module.getCallbackLock());
        if (! module.isSuspended())
            module.processBlock (view, midi);
        vyr_dsp::replaceNonFinite (view.getArrayOfWritePointers(), 2, m); // nor the next slot or the host
    }
}

void RackAudioPath::collectChunkMidi (const juce::MidiBuffer& midi, int start, int length, bool isLast) noexcept
{
    // Each chunk gets the events inside it, at positions relative to its start; an event a host
    // put before the block goes to the first chunk, one past its end to the last.
    const int from = start == 0 ? std::numeric_limits<int>::min() : start;
    const int to = isLast ? std::numeric_limits<int>::max() : start + length;

    // Events beyond the reserved room are dropped and counted: growing the buffer would allocate.
    constexpr int eventHeader = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
    const int room = chunkMidiRoom.load (std::memory_order_relaxed);

    chunkMidi.clear();
    int dropped = 0;
    for (const auto event : midi)
        if (event.samplePosition >= from && event.samplePosition < to)
        {
            if (chunkMidi.data.size() + eventHeader + event.numBytes > room)
                ++dropped;
            else
                chunkMidi.addEvent (event.data, event.numBytes, juce::jlimit (0, length - 1, event.samplePosition - start));
        }

    if (dropped > 0)
        droppedMidiEvents.fetch_add (dropped, std::memory_order_relaxed);
}

void RackAudioPath::runDelayLine (RackChain::Slot& slot, juce::AudioBuffer<float>& audio, int latency, bool bypass) noexcept
{
    // The delay line is written whether the module runs or not, so a switch to bypass is seamless.
    // Each piece first stores its input, then (bypassed) reads the input of `latency` samples ago;
    // pieces of at most delayLength - latency samples never overwrite what is still to be read.
    constexpr int delayLength = RackChain::delayLength;
    constexpr int mask = delayLength - 1;
    const int m = audio.getNumSamples();
    const int maxPiece = delayLength - latency;

    for (int done = 0; done < m;)
    {
        const int piece = std::min (m - done, maxPiece);
        const int w = slot.delayWritePos;
        const int firstWrite = std::min (piece, delayLength - w);
        const int r = (w - latency + delayLength) & mask;
        const int firstRead = std::min (piece, delayLength - r);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = audio.getWritePointer (ch) + done;
            auto* d = slot.delayLine.getWritePointer (ch);
            juce::FloatVectorOperations::copy (d + w, x, firstWrite);
            juce::FloatVectorOperations::copy (d, x + firstWrite, piece - firstWrite);
            if (bypass)
            {
                juce::FloatVectorOperations::copy (x, d + r, firstRead);
                juce::FloatVectorOperations::copy (x + firstRead, d, piece - firstRead);
            }
        }
        slot.delayWritePos = (w + piece) & mask;
        done += piece;
    }
}

//============================================================================== capture
void RackAudioPath::pushCapture (int m) noexcept
{
    const auto* l = workBuffer.getReadPointer (0);
    const auto* r = workBuffer.getReadPointer (1);
    const int toWrite = std::min (m, captureFifo.getFreeSpace());
    if (toWrite <= 0)
        return;

    int start1, size1, start2, size2;
    captureFifo.prepareToWrite (toWrite, start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        captureBuffer[(size_t) (start1 + i)] = 0.5f * (l[i] + r[i]);
    for (int i = 0; i < size2; ++i)
        captureBuffer[(size_t) (start2 + i)] = 0.5f * (l[size1 + i] + r[size1 + i]);
    captureFifo.finishedWrite (size1 + size2);
}

void RackAudioPath::startCapture()
{
    const juce::ScopedLock capture (captureLock);
    captureEnabled = false;

    // Unread samples are discarded by moving the reader up to the writer: the write position
    // belongs to the audio thread, which may still be inside a chunk that saw the flag set.
    captureFifo.finishedRead (captureFifo.getNumReady());

    captureEnabled = true;
}

void RackAudioPath::stopCapture()
{
    captureEnabled = false;
}

int RackAudioPath::readCapture (float* dest, int maxCount)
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

    const int copied = std::max (0, size1) + std::max (0, size2);
    captureFifo.finishedRead (copied);
    return copied;
}
