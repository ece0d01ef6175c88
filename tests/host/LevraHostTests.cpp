// The leveler inside the shipped VST3: a chain holding it rides a quiet vocal up, hostile state
// blocks for it neither crash nor silence the chain, and its state comes back through the host.

#include "ModuleHostChecks.h"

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

// Two seconds of a 300 Hz tone at about -24 dB: the gain of the last half second in dB.
double rideGainDb (juce::AudioPluginInstance& rack)
{
    return toneGainDb (rack, 300.0f, 0.09f, 188, 141);
}
} // namespace

TEST (ShippedVst3Levra, RidesAQuietVocalUpAndKeepsItsState)
{
    const auto state = levraBlock ("-18", "6").toBase64Encoding();
    const auto block = chainWith ("LEVRA", state);
    HostedModule host ("LEVRA", state);
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    ASSERT_EQ (slotTypesOf (block), juce::StringArray ({ "LEVRA" }));

    // -23.9 dB measured against -18: the leveler lifts it by close to its 6 dB range.
    EXPECT_NEAR (rideGainDb (*host.instance), 5.9, 0.3);

    const auto back = host.save();
    const auto backAgain = savedByAFreshRack (back);
    EXPECT_EQ (fromHostState (backAgain), fromHostState (back));

    // The leveler's own block inside keeps the values it was given.
    const auto levraXml = firstSlotXml (back);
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
        HostedModule host ("LEVRA", levraState.toBase64Encoding());
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        EXPECT_EQ (slotTypesOf (host.save()), juce::StringArray ({ "LEVRA" }));

        // Refused blocks leave the defaults (target -18, range 6); "1e38" is snapped into the range.
        const double gain = rideGainDb (*host.instance);
        EXPECT_GT (gain, 4.0);
        EXPECT_LT (gain, 12.5);
    }

    // A slot state whose count the text cannot carry is refused by the rack: the leveler keeps its defaults.
    HostedModule host ("LEVRA", "999999999999.AAAA");
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    EXPECT_GT (rideGainDb (*host.instance), 4.0);
}
