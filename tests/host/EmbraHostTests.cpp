// The optical compressor inside the shipped VST3: the host sees its latency, a chain holding it
// compresses a loud tone, hostile state blocks for it neither crash nor silence the chain, and its
// state comes back through the host.

#include "ModuleHostChecks.h"

using namespace hosttest;

namespace
{
juce::MemoryBlock embraBlock (const juce::String& pressValue, const juce::String& warmthValue)
{
    return moduleState ("VYREMBRA", { { "character", "0" }, { "hpf", "1" }, { "makeup", "0" }, { "mix", "100" },
                                      { "output", "0" }, { "press", pressValue }, { "tone", "0" }, { "view", "1" },
                                      { "warmth", warmthValue } });
}

// One second of a 0 dBFS-peak 1 kHz tone: the level change (dB) of the last quarter second.
double toneGainDb (juce::AudioPluginInstance& rack)
{
    return hosttest::toneGainDb (rack, 1000.0f, 1.0f, 94, 70);
}
} // namespace

TEST (ShippedVst3Embra, ReportsItsLatencyCompressesAndKeepsItsState)
{
    HostedModule host ("EMBRA", embraBlock ("45", "30").toBase64Encoding());
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    host.instance->prepareToPlay (48000.0, 512);
    // The host hears of the latency change through the plug-in's component handler, on its own
    // message thread: give it time to arrive.
    for (int i = 0; i < 40 && host.instance->getLatencySamples() != 38; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (host.instance->getLatencySamples(), 38);

    // 18.9 dB over the threshold with no makeup: SMOOTH takes about two thirds of it.
    EXPECT_NEAR (toneGainDb (*host.instance), -12.6, 1.0);

    const auto back = host.save();
    const auto backAgain = savedByAFreshRack (back);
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
        HostedModule host ("EMBRA", embraState.toBase64Encoding());
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        EXPECT_EQ (slotTypesOf (host.save()), juce::StringArray ({ "EMBRA" }));

        // Refused blocks leave the defaults (makeup +6 dB); "1e38" is snapped to press 100.
        const double gain = toneGainDb (*host.instance);
        EXPECT_GT (gain, -40.0);
        EXPECT_LT (gain, 0.0);
    }
}
