// The ping-pong delay inside the shipped VST3: a chain holding it renders echoes, survives hostile
// state blocks for it, and gives its state back unchanged.

#include "ModuleHostChecks.h"

#include <algorithm>

using namespace hosttest;

namespace
{
// A delay state block as the module writes it, in base-64 as a slot holds it.
juce::String reploState (const std::vector<std::pair<juce::String, juce::String>>& values)
{
    return moduleState ("VYRREPLO", values).toBase64Encoding();
}

// The loudest block from 0.3 s on: the burst's first echo comes 0.375 s after it.
double loudestEcho (const BurstLevels& r)
{
    return *std::max_element (r.rms.begin() + 30, r.rms.end());
}
} // namespace

TEST (ShippedVst3Replo, AChainWithTheDelayRendersEchoes)
{
    HostedModule host ("REPLO", reploState ({ { "wet", "100" }, { "dry", "100" }, { "duck", "0" }, { "feedback", "60" } }));
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto r = renderBurst (*host.instance);
    EXPECT_TRUE (r.finite);
    EXPECT_GT (r.rms[2], 0.1);
    EXPECT_GT (loudestEcho (r), 0.05); // the first repeat, 0.375 s later
}

TEST (ShippedVst3Replo, HostileStateBlocksLeaveTheDelayWorking)
{
    const auto good = reploState ({ { "feedback", "60" } });
    const juce::String hostile[] = {
        reploState ({ { "feedback", "nan" }, { "wet", "inf" } }),
        reploState ({ { "msl", "1e308" }, { "msr", "-1e308" }, { "mode", "999999" }, { "divl", "-7" }, { "sync", "0" }, { "link", "0" } }),
        reploState ({ { "duckamt", "-inf" } }),
        "999999999." + good.fromFirstOccurrenceOf (".", false, false), // a count far beyond the text
        good.substring (0, good.length() / 2),                          // truncated
        "not base64 at all",
    };
    for (const auto& state : hostile)
        expectBurstThrough ("REPLO", state);
}

TEST (ShippedVst3Replo, TheDelayStateComesBackByteForByte)
{
    // Byte for byte through a fresh rack, and the module's own block holds the values given.
    const auto moduleXml = moduleAfterAFreshRack (
        "REPLO", reploState ({ { "mode", "3" }, { "tape", "85" }, { "feedback", "6.5" }, { "freeze", "1" }, { "dry", "40" } }));
    ASSERT_NE (moduleXml, nullptr);
    EXPECT_EQ (moduleXml->getTagName(), "VYRREPLO");
    EXPECT_NEAR (moduleXml->getChildByAttribute ("id", "feedback")->getDoubleAttribute ("value"), 6.5, 1.0e-4);
    EXPECT_EQ (moduleXml->getChildByAttribute ("id", "freeze")->getDoubleAttribute ("value"), 1.0);
}
