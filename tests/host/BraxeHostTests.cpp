// VYR-BRAXE inside the shipped VST3: a chain holding the drive passes audio, keeps its state
// through the host, and survives hostile state blocks.

#include "ModuleHostChecks.h"

using namespace hosttest;

TEST (ShippedVst3Braxe, DrivesAudioAndRoundTripsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);

    const auto valid = moduleState ("VYRBRAXE", { { "a_drive", "80" }, { "b_on", "1" }, { "output", "-3" } });
    const auto result = loadAndRun (rack, "BRAXE", valid.toBase64Encoding());
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.outputDb, -30.0); // driven, auto gain holding the level
    // The host learns the new latency through the component's restart request on the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rack.getLatencySamples(), 38);

    const auto xml = moduleAfterARestore (rack);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRBRAXE");
    rack.releaseResources();
}

TEST (ShippedVst3Braxe, HostileStateBlocksNeitherCrashNorSilence)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);
    const auto valid = moduleState ("VYRBRAXE", { { "a_drive", "50" } });
    for (const auto& id : { "a_drive", "input", "a_type", "lowcut", "mix" })
        for (const auto& [name, text] : hostileStates ("VYRBRAXE", id, valid))
        {
            const auto result = loadAndRun (rack, "BRAXE", text);
            EXPECT_TRUE (result.finite) << name;
            EXPECT_GT (result.outputDb, -60.0) << name; // not silenced (a huge low cut is its top, 2 kHz)
        }
    rack.releaseResources();
}
