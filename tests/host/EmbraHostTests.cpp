// The optical compressor inside the shipped VST3: the host sees its latency, a chain holding it
// compresses a loud tone, hostile state blocks for it neither crash nor silence the chain, and its
// state comes back through the host.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
juce::MemoryBlock embraBlock (const juce::String& pressValue, const juce::String& warmthValue)
{
    juce::XmlElement state ("VYREMBRA");
    state.setAttribute ("preset", "Host");
    state.setAttribute ("version", "1.0.0");
    const std::pair<const char*, juce::String> values[] = {
        { "character", "0" }, { "hpf", "1" }, { "makeup", "0" }, { "mix", "100" },  { "output", "0" },
        { "press", pressValue }, { "tone", "0" }, { "view", "1" }, { "warmth", warmthValue },
    };
    for (const auto& [id, value] : values)
    {
        auto* p = state.createNewChildElement ("PARAM");
        p->setAttribute ("id", id);
        p->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

juce::XmlElement rackWithEmbra (const juce::MemoryBlock& embraState)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Embra chain");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "EMBRA");
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", embraState.toBase64Encoding());
    xml.setAttribute ("sel", 0);
    return xml;
}

/** One second of a 0 dBFS-peak 1 kHz tone through the hosted rack: the level change (dB) of the
    last quarter second, or a huge negative number when the output was silent or not finite. */
double toneGainDb (juce::AudioPluginInstance& rack)
{
    rack.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double in = 0.0, out = 0.0;
    bool finite = true;
    for (int b = 0; b < 94; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float v = std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) (b * 512 + i) / 48000.0f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        if (b >= 70)
            in += buffer.getRMSLevel (0, 0, 512);
        rack.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            finite = finite && std::isfinite (buffer.getSample (0, i));
        if (b >= 70)
            out += buffer.getRMSLevel (0, 0, 512);
    }
    rack.releaseResources();
    return finite && out > 0.0 ? 20.0 * std::log10 (out / in) : -1000.0;
}
} // namespace

TEST (ShippedVst3Embra, ReportsItsLatencyCompressesAndKeepsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = hostStateOf (rackWithEmbra (embraBlock ("45", "30")));
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    host.instance->prepareToPlay (48000.0, 512);
    // The host hears of the latency change through the plug-in's component handler, on its own
    // message thread: give it time to arrive.
    for (int i = 0; i < 40 && host.instance->getLatencySamples() != 38; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (host.instance->getLatencySamples(), 38);

    // 18.9 dB over the threshold with no makeup: SMOOTH takes about two thirds of it.
    EXPECT_NEAR (toneGainDb (*host.instance), -12.6, 1.0);

    juce::MemoryBlock back;
    host.instance->getStateInformation (back);
    HostedRack again;
    ASSERT_NE (again.instance, nullptr) << again.loadError;
    again.instance->setStateInformation (back.getData(), (int) back.getSize());
    juce::MemoryBlock backAgain;
    again.instance->getStateInformation (backAgain);
    EXPECT_EQ (fromHostState (backAgain), fromHostState (back));
    EXPECT_EQ (slotTypesOf (backAgain), juce::StringArray ({ "EMBRA" }));
}

TEST (ShippedVst3Embra, HostileStateBlocksNeitherCrashNorSilenceTheChain)
{
    auto truncated = embraBlock ("45", "30");
    truncated.setSize (truncated.getSize() / 2);
    juce::MemoryBlock hugeCount (embraBlock ("45", "30"));
    const juce::uint32 claimed = 0x7ffffff0u;
    hugeCount.copyFrom (&claimed, 4, 4);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "nan press", embraBlock ("nan", "30") },    { "inf warmth", embraBlock ("45", "inf") },
        { "huge press", embraBlock ("1e38", "30") },  { "truncated", truncated },
        { "huge count", hugeCount },                  { "not a state", juce::MemoryBlock ("VC2!\x01", 5) },
    };
    for (const auto& [name, embraState] : cases)
    {
        SCOPED_TRACE (name);
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = hostStateOf (rackWithEmbra (embraState));
        host.instance->setStateInformation (block.getData(), (int) block.getSize());
        juce::MemoryBlock back;
        host.instance->getStateInformation (back);
        EXPECT_EQ (slotTypesOf (back), juce::StringArray ({ "EMBRA" }));

        // Refused blocks leave the defaults (makeup +6 dB); "1e38" is snapped to press 100.
        const double gain = toneGainDb (*host.instance);
        EXPECT_GT (gain, -40.0);
        EXPECT_LT (gain, 0.0);
    }
}
