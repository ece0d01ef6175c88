// The reverb inside the shipped VST3: a chain holding it renders a tail, survives hostile state blocks
// for it, and gives its state back unchanged.

#include "ModuleHostChecks.h"

using namespace hosttest;

namespace
{
// A reverb state block as the module writes it, in base-64 as a slot holds it.
juce::String nebraState (const std::vector<std::pair<juce::String, juce::String>>& values)
{
    return moduleState ("VYRNEBRA", values).toBase64Encoding();
}
} // namespace

TEST (ShippedVst3Nebra, AChainWithTheReverbRendersATail)
{
    HostedModule host ("NEBRA", nebraState ({ { "wet", "100" }, { "dry", "100" }, { "duck", "0" }, { "decay", "3" } }));
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto r = renderBurst (*host.instance);
    EXPECT_TRUE (r.finite);
    EXPECT_GT (r.rms[2], 0.1);
    EXPECT_GT (r.rms[45], 1.0e-3); // 0.35 s after the voice stopped the room still sounds
}

TEST (ShippedVst3Nebra, HostileStateBlocksLeaveTheReverbWorking)
{
    const auto good = nebraState ({ { "decay", "3" } });
    const juce::String hostile[] = {
        nebraState ({ { "decay", "nan" }, { "wet", "inf" } }),
        nebraState ({ { "predelay", "1e308" }, { "size", "-1e308" }, { "algo", "999999" }, { "prediv", "-7" } }),
        nebraState ({ { "duckamt", "-inf" } }),
        "999999999." + good.fromFirstOccurrenceOf (".", false, false), // a count far beyond the text
        good.substring (0, good.length() / 2),                          // truncated
        "not base64 at all",
    };
    for (const auto& state : hostile)
        expectBurstThrough ("NEBRA", state);
}

TEST (ShippedVst3Nebra, TheReverbStateComesBackByteForByte)
{
    // Byte for byte through a fresh rack, and the module's own block holds the values given.
    const auto moduleXml = moduleAfterAFreshRack (
        "NEBRA", nebraState ({ { "algo", "4" }, { "size", "85" }, { "decay", "6.5" }, { "freeze", "1" }, { "dry", "40" } }));
    ASSERT_NE (moduleXml, nullptr);
    EXPECT_EQ (moduleXml->getTagName(), "VYRNEBRA");
    EXPECT_NEAR (moduleXml->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 6.5, 1.0e-4);
    EXPECT_EQ (moduleXml->getChildByAttribute ("id", "freeze")->getDoubleAttribute ("value"), 1.0);
}
