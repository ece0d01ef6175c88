#include "RackProbe.h"

#include "../TestSignals.h"
#include "rack/RackProcessor.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace vyr_test;

namespace
{
struct Fnv
{
    juce::uint64 h = 1469598103934665603ull;
    void add (const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    void add (int v) { add (&v, sizeof (v)); }
};
} // namespace

// A fixed chain of probes (gains, latencies up to beyond the cap, one bypassed) run through long and
// short blocks with MIDI, with the rack-wide bypass on for a while and the capture listening: the
// output, every module call, the capture, the reported latency and the state block are the figures
// this rack has always given.
TEST (RackGolden, AFixedChainRendersCapturesAndSavesAsRecorded)
{
    RackProcessor rack;
    rack.prepareToPlay (44100.0, 512);
    const auto first = addProbe (rack, 0, 0.5f);
    const auto second = addProbe (rack, 100, -1.0f);
    const auto third = addProbe (rack, 20000, 0.25f);
    second->bypassed = true;
    rack.getChain().setChainName ("Pinned chain");
    rack.getChain().selectSlot (1);
    rack.getAudioPath().startCapture();

    const int blocks[] = { 1500, 64, 700, 512, 3, 2048, 1500 };
    const auto left = sine (440.0, 44100.0, 9000, 0.7f);
    const auto right = whiteNoise (9000, 0.4f, 5);

    Fnv audio, calls, capture;
    std::vector<float> captured (16384);
    int p = 0;
    for (size_t b = 0; b < std::size (blocks); ++b)
    {
        const int n = blocks[b];
        juce::AudioBuffer<float> buffer (2, n);
        buffer.copyFrom (0, 0, left.data() + p, n);
        buffer.copyFrom (1, 0, right.data() + p, n);
        juce::MidiBuffer midi;
        for (int e = 0; e < n; e += 97)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + e % 12, (juce::uint8) 100), e);

        rack.getAudioPath().setRackBypassed (b == 3 || b == 4);
        if (b == 5)
            third->bypassed = true;
        rack.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            audio.add (buffer.getReadPointer (ch), sizeof (float) * (size_t) n);
        const int got = rack.getAudioPath().readCapture (captured.data(), (int) captured.size());
        capture.add (got);
        capture.add (captured.data(), sizeof (float) * (size_t) got);
        p += n;
    }

    for (const auto* slot : { &first, &second, &third })
        for (const auto& call : probeOf (*slot).calls)
        {
            calls.add (call.numSamples);
            calls.add (call.numMidiEvents);
        }

    juce::MemoryBlock state;
    rack.getStateInformation (state);

    // Recorded from the rack before its parts were split apart.
    EXPECT_EQ (audio.h, 9594788981595831642ull);
    EXPECT_EQ (calls.h, 14091818541391528654ull);
    EXPECT_EQ (capture.h, 3792522178115761026ull);
    EXPECT_EQ (rack.getLatencySamples(), 16483);
    EXPECT_EQ (state.toBase64Encoding(),
               "258.VMjLgjO....O+fWarAhckI2bo8la8HRLt.iHfTlai8FYo41Y8HRUTYTK3HxO9.BOVkkTREzPKAhckI2bo8la8HRLtDiKvHBHtEVak0iHPklatUFYfLFZgklah.xbkwVOhDiH9vyTL8DUfPWdvUVOh.kTOITQh.hX4AWXyMWOh.iHfLGcgQWY8HRMtXWRxDFZUYjHu3COSwzSTABc4AWY8HBTR8jPEIBHhkGbgM2b8HRLh.xbzEFck0iH03hcIISXnUkQh7hO7LESOQEHzkGbk0iHPI0SBUjHfHVdvE1by0iHwHBHyQWXzUVOhTiK1kjLggVUFIxK9vyKVkkTREzPK4C.");
}
