// VYR-LISSO inside the shipped VST3: a chain holding the de-esser passes the voice with its 1 ms
// lookahead as the rack's latency, keeps its state through the host, and survives hostile blocks.

#include "ModuleHostChecks.h"

using namespace hosttest;

TEST (ShippedVst3Lisso, PassesTheVoiceReportsItsLookaheadAndRoundTripsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);

    const auto valid = moduleState ("VYRLISSO", { { "freq", "6500" }, { "mode", "0" }, { "range", "8" }, { "autoThr", "0" } });
    const auto result = loadAndRun (rack, "LISSO", valid.toBase64Encoding());
    EXPECT_TRUE (result.finite);
    EXPECT_NEAR (result.outputDb, -13.5, 0.5); // a 300 Hz tone at 0.3 is no sibilant: it passes as it is
    // The host learns the new latency through the component's restart request on the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rack.getLatencySamples(), 48);

    const auto xml = moduleAfterARestore (rack);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRLISSO");
    EXPECT_EQ (xml->getChildByAttribute ("id", "freq")->getDoubleAttribute ("value"), 6500.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 100.0); // completed
    rack.releaseResources();
}

TEST (ShippedVst3Lisso, HostileStateBlocksNeitherCrashNorSilence)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);
    const auto valid = moduleState ("VYRLISSO", { { "range", "12" } });
    for (const auto& id : { "freq", "width", "range", "mix", "mode" })
        for (const auto& [name, text] : hostileStates ("VYRLISSO", id, valid))
        {
            const auto result = loadAndRun (rack, "LISSO", text);
            EXPECT_TRUE (result.finite) << id << " " << name;
            EXPECT_GT (result.outputDb, -20.0) << id << " " << name; // mix at its -1e30 end is the dry voice
        }
    rack.releaseResources();
}
