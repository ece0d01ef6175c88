/*
 * Lets a test put a known module into a real rack and see what reaches it. addProbe builds a slot
 * from probeDescriptor, sets the probe up and swaps in a chain with the slot at its end;
 * runThrough then sends a signal through the rack, and the test reads the probe's fields through
 * probeOf. The rack must be prepared by the caller, as neither helper does it.
 */
#pragma once

// A probe module for rack tests: scales its input by a gain, reports a chosen latency, and records
// the chunk sizes and MIDI event counts it was called with.

#include "rack/ModuleCatalog.h"
#include "rack/RackProcessor.h"
#include "../TestProcessorBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vyr_test
{
class ProbeProcessor : public TestProcessorBase
{
public:
    ProbeProcessor()
    {
        calls.reserve (4096);
    }

    struct Call
    {
        int numSamples;
        int numMidiEvents;
    };

    // The default flips the sign, so 0.5 leaves as -0.5 and a skipped probe is noticeable.
    float gain = -1.0f;
    std::vector<Call> calls;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    int releaseCount = 0;

    // Changes the reported figure alone; processBlock does not delay the audio to match.
    void setProbeLatency (int samples) { setLatencySamples (samples); }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }
    void releaseResources() override { ++releaseCount; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Stops recording once the reserved space is full, so push_back never reallocates during
        // audio processing.
        if (calls.size() < calls.capacity())
            calls.push_back ({ buffer.getNumSamples(), midi.getNumEvents() });
        buffer.applyGain (gain);
    }
    using juce::AudioProcessor::processBlock;
    bool acceptsMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }
    bool hasEditor() const override { return true; }
    void getStateInformation (juce::MemoryBlock& dest) override { dest.replaceAll ("probe", 5); }
};

inline juce::AudioProcessor* makeProbe() { return new ProbeProcessor(); }

inline const ModuleDescriptor& probeDescriptor()
{
    static const ModuleDescriptor d { "PROBE", "PROBE", "", "TEST", 0xffffffff, 0xffffffff, makeProbe, nullptr };
    return d;
}

inline ProbeProcessor& probeOf (const RackChain::SlotPtr& slot)
{
    // The slot must hold a ProbeProcessor, because the cast result is not checked.
    return *dynamic_cast<ProbeProcessor*> (slot->processor.get());
}

/** Appends a probe slot to the rack's chain and returns it. */
inline RackChain::SlotPtr addProbe (RackProcessor& rack, int latency = 0, float gain = -1.0f)
{
    auto slot = rack.getChain().createSlot (probeDescriptor());
    // Latency and gain are set before replaceChain, so the chain takes over a finished probe.
    probeOf (slot).setProbeLatency (latency);
    probeOf (slot).gain = gain;
    auto list = rack.getChain().getSlots();
    list.push_back (slot);
    rack.getChain().replaceChain (list);
    return slot;
}

/** Runs a mono signal through the rack in blocks, both input channels carrying it; returns channel 0. */
inline std::vector<float> runThrough (RackProcessor& rack, const std::vector<float>& input, int block)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t p = 0; p < input.size(); p += (size_t) block)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. The
        // block size must be above zero or the loop would not advance.
        const int m = (int) std::min ((size_t) block, input.size() - p);
        buffer.setSize (2, m, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + p, m);
        rack.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + m, out.begin() + (long) p);
    }
    return out;
}
} // namespace vyr_test
