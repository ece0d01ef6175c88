// The leveler inside the shipped VST3: a chain holding it rides a quiet vocal up, hostile state
// blocks for it neither crash nor silence the chain, and its state comes back through the host.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
juce::MemoryBlock levraBlock (const juce::String& targetValue, const juce::String& rangeValue)
{
    juce::XmlElement state ("VYRLEVRA");
    state.setAttribute ("preset", "Host");
    state.setAttribute ("version", "1.0.0");
    state.setAttribute ("autoOut", "1");
    const std::pair<const char*, juce::String> values[] = {
        { "breath", "1" }, { "levraout", "0" }, { "music", "0" },  { "output", "0" }, { "range", rangeValue },
        { "sidechain", "0" }, { "speed", "50" }, { "style", "0" }, { "target", targetValue },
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

juce::XmlElement rackWithLevra (const juce::MemoryBlock& levraState)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Levra chain");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "LEVRA");
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", levraState.toBase64Encoding());
    xml.setAttribute ("sel", 0);
    return xml;
}

/** Two seconds of a 300 Hz tone at about -24 dB through the hosted rack; returns the gain of the last
    half second in dB, or a huge negative number when the output was silent or not finite. */
double rideGainDb (juce::AudioPluginInstance& rack)
{
    rack.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double in = 0.0, out = 0.0;
    bool finite = true;
    for (int b = 0; b < 188; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float v = 0.09f * std::sin (2.0f * juce::MathConstants<float>::pi * 300.0f * (float) (b * 512 + i) / 48000.0f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        if (b >= 141)
            in += buffer.getRMSLevel (0, 0, 512);
        rack.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
            finite = finite && std::isfinite (buffer.getSample (0, i));
        if (b >= 141)
            out += buffer.getRMSLevel (0, 0, 512);
    }
    rack.releaseResources();
    return finite && out > 0.0 ? 20.0 * std::log10 (out / in) : -1000.0;
}
} // namespace

TEST (ShippedVst3Levra, RidesAQuietVocalUpAndKeepsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = hostStateOf (rackWithLevra (levraBlock ("-18", "6")));
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_EQ (slotTypesOf (block), juce::StringArray ({ "LEVRA" }));

    // -23.9 dB measured against -18: the leveler lifts it by close to its 6 dB range.
    EXPECT_NEAR (rideGainDb (*host.instance), 5.9, 0.3);

    juce::MemoryBlock back;
    host.instance->getStateInformation (back);
    HostedRack again;
    ASSERT_NE (again.instance, nullptr) << again.loadError;
    again.instance->setStateInformation (back.getData(), (int) back.getSize());
    juce::MemoryBlock backAgain;
    again.instance->getStateInformation (backAgain);
    EXPECT_EQ (fromHostState (backAgain), fromHostState (back));

    // The leveler's own block inside keeps the values it was given.
    const auto rackState = fromHostState (back);
    const auto rackXml = juce::AudioProcessor::getXmlFromBinary (rackState.getData(), (int) rackState.getSize());
    ASSERT_NE (rackXml, nullptr);
    juce::MemoryBlock levra;
    ASSERT_TRUE (levra.fromBase64Encoding (rackXml->getChildByName ("SLOT")->getStringAttribute ("state")));
    const auto levraXml = juce::AudioProcessor::getXmlFromBinary (levra.getData(), (int) levra.getSize());
    ASSERT_NE (levraXml, nullptr);
    EXPECT_EQ (levraXml->getStringAttribute ("autoOut"), "1");
    EXPECT_EQ (levraXml->getStringAttribute ("preset"), "Host");
}

TEST (ShippedVst3Levra, HostileStateBlocksNeitherCrashNorSilenceTheChain)
{
    auto truncated = levraBlock ("-18", "6");
    truncated.setSize (truncated.getSize() / 2);
    juce::MemoryBlock hugeCount (levraBlock ("-18", "6"));
    const juce::uint32 claimed = 0x7ffffff0u; // the size field after "VC2!" claims far more than follows
    hugeCount.copyFrom (&claimed, 4, 4);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "nan target", levraBlock ("nan", "6") },       { "inf range", levraBlock ("-18", "inf") },
        { "huge range", levraBlock ("-18", "1e38") },    { "truncated", truncated },
        { "huge count", hugeCount },                     { "not a state", juce::MemoryBlock ("VC2!\x01", 5) },
    };

    for (const auto& [name, levraState] : cases)
    {
        SCOPED_TRACE (name);
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = hostStateOf (rackWithLevra (levraState));
        host.instance->setStateInformation (block.getData(), (int) block.getSize());

        juce::MemoryBlock back;
        host.instance->getStateInformation (back);
        EXPECT_EQ (slotTypesOf (back), juce::StringArray ({ "LEVRA" }));

        // Refused blocks leave the defaults (target -18, range 6); "1e38" is snapped into the range.
        const double gain = rideGainDb (*host.instance);
        EXPECT_GT (gain, 4.0);
        EXPECT_LT (gain, 12.5);
    }

    // A slot state whose count the text cannot carry is refused by the rack: the leveler keeps its defaults.
    juce::XmlElement xml = rackWithLevra (levraBlock ("-18", "6"));
    xml.getChildByName ("SLOT")->setAttribute ("state", "999999999999.AAAA");
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = hostStateOf (xml);
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_GT (rideGainDb (*host.instance), 4.0);
}
