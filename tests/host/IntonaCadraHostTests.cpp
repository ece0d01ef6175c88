// The light tuner inside the shipped VST3: a chain holding it passes audio with its latency
// reported, keeps its state through the host, and survives hostile state blocks.

#include "ModuleHostChecks.h"

using namespace hosttest;

TEST (ShippedVst3IntonaCadra, TunesAudioAndRoundTripsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);

    // The n0 value of 1 set here is the one looked for after the restore below.
    const auto valid = moduleState ("VYRINTONA", { { "key", "2" }, { "scale", "1" }, { "retune", "0" }, { "n0", "1" } });
    const auto result = loadAndRun (rack, "INTONACADRA", valid.toBase64Encoding());
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.outputDb, -20.0);
    // The new latency reaches the host through the message thread, so the loop has to run before
    // the read; 154 samples are about 3.2 ms at 48 kHz.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (rack.getLatencySamples(), 154);

    const auto xml = moduleAfterARestore (rack);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRINTONA");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.3");
    // Stops the test on a missing n0, because the next line dereferences the same lookup.
    ASSERT_NE (xml->getChildByAttribute ("id", "n0"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "n0")->getDoubleAttribute ("value"), 1.0) << "hand-set switch kept";
    rack.releaseResources();
}

TEST (ShippedVst3IntonaCadra, HostileStateBlocksNeitherCrashNorSilence)
{
    // One rack serves every case, so each block is loaded over whatever the previous one left
    // behind.
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;
    rack.prepareToPlay (48000.0, 512);
    const auto valid = moduleState ("VYRINTONA", { { "retune", "10" } });
    for (const auto& id : { "retune", "formant", "voice", "mix", "n3" })
        for (const auto& [name, text] : hostileStates ("VYRINTONA", id, valid))
        {
            const auto result = loadAndRun (rack, "INTONACADRA", text);
            EXPECT_TRUE (result.finite) << id << " " << name;
            // A floor of -40 dB is 1% of full scale. EXPECT lets the remaining cases run after a
            // failure, with id and name telling which one failed.
            EXPECT_GT (result.outputDb, -40.0) << id << " " << name;
        }
    rack.releaseResources();
}
