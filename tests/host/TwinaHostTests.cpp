// VYR-TWINA inside the shipped VST3: a chain holding the doubler passes audio, keeps its state
// through the host, and survives hostile state blocks.

#include "ModuleHostChecks.h"

using namespace hosttest;

TEST (ShippedVst3Twina, DoublesAudioAndRoundTripsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);

    const auto valid = moduleState ("VYRTWINA", { { "wet", "80" }, { "voices", "2" }, { "dry", "0" } });
    const auto result = loadAndRun (rack, "TWINA", valid.toBase64Encoding());
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.outputDb, -30.0); // clones only, dry at 0
    EXPECT_EQ (rack.getLatencySamples(), 0);

    const auto xml = moduleAfterARestore (rack);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRTWINA");
    rack.releaseResources();
}

TEST (ShippedVst3Twina, HostileStateBlocksNeitherCrashNorSilence)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);
    const auto valid = moduleState ("VYRTWINA", { { "wet", "50" } });
    for (const auto& id : { "wet", "timing", "voices", "detune" })
        for (const auto& [name, text] : hostileStates ("VYRTWINA", id, valid))
        {
            const auto result = loadAndRun (rack, "TWINA", text);
            EXPECT_TRUE (result.finite) << name;
            EXPECT_GT (result.outputDb, -60.0) << name; // not silenced
        }
    rack.releaseResources();
}
