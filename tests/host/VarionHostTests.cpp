// VYR-VARION inside the shipped VST3: a chain holding the shifter passes audio with its latency,
// keeps its state through the host, and survives hostile state blocks.

#include "ModuleHostChecks.h"

using namespace hosttest;

TEST (ShippedVst3Varion, ShiftsAudioWithItsLatencyAndRoundTripsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);

    const auto valid = moduleState ("VYRVARION", { { "pitch", "7" }, { "formant", "2" }, { "width", "30" }, { "lowcut", "20" } });
    const auto result = loadAndRun (rack, "VARION", valid.toBase64Encoding());
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.outputDb, -30.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rack.getLatencySamples(), 2048);

    juce::MemoryBlock first;
    rack.getStateInformation (first);
    const auto restored = firstSlotState (first);
    juce::MemoryBlock module;
    ASSERT_TRUE (module.fromBase64Encoding (restored));
    auto xml = juce::AudioProcessor::getXmlFromBinary (module.getData(), (int) module.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRVARION");
    EXPECT_EQ (xml->getChildByAttribute ("id", "pitch")->getStringAttribute ("value"), "7");

    rack.setStateInformation (first.getData(), (int) first.getSize());
    juce::MemoryBlock second;
    rack.getStateInformation (second);
    EXPECT_EQ (firstSlotState (second), restored);
    rack.releaseResources();
}

TEST (ShippedVst3Varion, HostileStateBlocksNeitherCrashNorSilence)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);
    const auto valid = moduleState ("VYRVARION", { { "pitch", "5" } });
    for (const auto& id : { "pitch", "formant", "glide", "lowcut", "output", "width", "mode", "engine", "character" })
        for (const auto& [name, text] : hostileStates ("VYRVARION", id, valid))
        {
            const auto result = loadAndRun (rack, "VARION", text);
            EXPECT_TRUE (result.finite) << id << " " << name;
            // A huge pitch is its +24 st end, where keeping the formants of a pure tone (its
            // envelope is the tone itself) leaves it far quieter: that one is only checked finite.
            if (! (juce::String (id) == "pitch" && name.endsWith ("=1e30")))
                EXPECT_GT (result.outputDb, -60.0) << id << " " << name;
        }
    rack.releaseResources();
}
