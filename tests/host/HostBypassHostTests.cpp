// The host's own bypass of the shipped VST3: the "Bypass" parameter that the framework's wrapper
// publishes for the rack, which a DAW drives from the track's bypass button. The host keeps
// compensating for the latency the rack reports, so bypassed, the rack must delay by exactly that.

#include "ModuleHostChecks.h"
#include "tests/TestSignals.h"

using namespace hosttest;

namespace
{
constexpr int hostBlock = 512;

juce::String carvoLinearPhase (int resolution)
{
    juce::XmlElement xml ("VYRCARVO");
    xml.setAttribute ("preset", "Host");
    xml.setAttribute ("version", "2.0.0");
    xml.setAttribute ("format", "2");
    auto* param = xml.createNewChildElement ("PARAM");
    param->setAttribute ("id", "phase");
    param->setAttribute ("value", "1");
    param = xml.createNewChildElement ("PARAM");
    param->setAttribute ("id", "lpres");
    param->setAttribute ("value", resolution);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block.toBase64Encoding();
}

struct Rendering
{
    std::vector<float> left, right;
    int latencyBefore = -1, latencyDuring = -1, latencyAfter = -1;
};

/** The input's first blocks through a fresh rack of the chain, with the host's bypass on over the
    blocks [on, off) when on >= 0. */
Rendering render (const juce::MemoryBlock& chain, int latency, const std::vector<float>& input, int blocks, int on, int off)
{
    Rendering r;
    HostedRack host;
    if (host.instance == nullptr)
    {
        ADD_FAILURE() << host.loadError;
        return r;
    }
    auto& rack = *host.instance;
    rack.setStateInformation (chain.getData(), (int) chain.getSize());
    rack.prepareToPlay (48000.0, hostBlock);
    auto* bypass = rack.getBypassParameter();
    if (bypass == nullptr)
    {
        ADD_FAILURE() << "the wrapper publishes no bypass parameter";
        return r;
    }
    EXPECT_EQ (bypass->getName (64), "Bypass");
    // The host hears of the latency through the component's restart request.
    for (int i = 0; i < 40 && rack.getLatencySamples() != latency; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    r.latencyBefore = rack.getLatencySamples();
    for (int b = 0; b < blocks; ++b)
    {
        // As a host does: the parameter change reaches the plug-in with the next block.
        if (b == on)
            bypass->setValue (1.0f);
        if (b == off)
            bypass->setValue (0.0f);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + b * hostBlock, hostBlock);
        rack.processBlock (buffer, midi);
        r.left.insert (r.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
        r.right.insert (r.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + hostBlock);
        if (b == off - 1)
            r.latencyDuring = rack.getLatencySamples();
    }
    r.latencyAfter = rack.getLatencySamples();
    rack.releaseResources();
    return r;
}
} // namespace

TEST (ShippedVst3HostBypass, DelaysByTheReportedLatencyAndSwitchesBackWithoutAGap)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::String>> slots;
        int latency, firstSlotLatency;
    };
    const Case cases[] = {
        { "empty chain", {}, 0, 0 },
        { "MURLE, CAPRO, EMBRA", { { "MURLE", {} }, { "CAPRO", {} }, { "EMBRA", {} } }, 629, 512 },
        { "MURLE", { { "MURLE", {} } }, 512, 512 },
        { "CARVO in linear phase", { { "CARVO", carvoLinearPhase (2) } }, 4352, 4352 },
        // More than one slot's compensation delay can hold: the sum is not capped.
        { "two CARVO in linear phase at Max", { { "CARVO", carvoLinearPhase (3) }, { "CARVO", carvoLinearPhase (3) } }, 16896, 8448 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Once the first slot is bypassed, the later slots still pass on, for their own latency,
        // what their delay lines held from before the switch: the partly processed voice, in time.
        const int handover = std::max (hostBlock, c.latency - c.firstSlotLatency);
        // Running until the delay lines are full; bypassed past the handover; running again until
        // the modules have taken in enough of the voice to be back to their own output.
        const int settle = c.latency / hostBlock + 4;
        const int on = settle, off = on + handover / hostBlock + 8, blocks = off + settle + 8;
        const auto input = vyr_test::glottalVowel (vyr_test::steadyPitch (196.0, 48000.0, blocks * hostBlock / 48000.0 + 0.01),
                                                   48000.0, 0.5f);
        const auto chain = chainOf (c.slots);
        const auto bypassed = render (chain, c.latency, input, blocks, on, off);
        const auto running = render (chain, c.latency, input, blocks, -1, -1);
        ASSERT_EQ ((int) bypassed.left.size(), blocks * hostBlock);

        // The host goes on compensating for the same latency.
        EXPECT_EQ (bypassed.latencyBefore, c.latency);
        EXPECT_EQ (bypassed.latencyDuring, c.latency);
        EXPECT_EQ (bypassed.latencyAfter, c.latency);

        // Past the handover, the input delayed by exactly the reported latency.
        for (int n = on * hostBlock + handover; n < off * hostBlock; ++n)
        {
            ASSERT_EQ (bypassed.left[(size_t) n], input[(size_t) (n - c.latency)]) << "at " << n - on * hostBlock << " after the switch";
            ASSERT_EQ (bypassed.right[(size_t) n], input[(size_t) (n - c.latency)]) << "at " << n - on * hostBlock << " after the switch";
        }

        // Around both switches and after, every block carries the voice at the level of the chain
        // that was never bypassed: no gap, no jump in level.
        for (int b = on; b < blocks; ++b)
        {
            const double level = vyr_test::rmsDb (bypassed.left.data() + b * hostBlock, hostBlock);
            const double reference = vyr_test::rmsDb (running.left.data() + b * hostBlock, hostBlock);
            EXPECT_NEAR (level, reference, 6.0) << "block " << b - on << " after the bypass went on";
        }

        // And back to the chain's own output.
        float largest = 0.0f;
        for (int n = (off + settle) * hostBlock; n < blocks * hostBlock; ++n)
            largest = std::max (largest, std::abs (bypassed.left[(size_t) n] - running.left[(size_t) n]));
        EXPECT_LT (juce::Decibels::gainToDecibels (largest), -40.0f);
    }
}
