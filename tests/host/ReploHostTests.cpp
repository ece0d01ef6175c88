// The ping-pong delay inside the shipped VST3: a chain holding it renders echoes, survives hostile
// state blocks for it, and gives its state back unchanged.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
// A delay state block as the module writes it: its parameters as XML in binary form, then base-64.
juce::String reploState (const std::vector<std::pair<juce::String, juce::String>>& values)
{
    juce::XmlElement xml ("VYRREPLO");
    xml.setAttribute ("preset", "Host test");
    xml.setAttribute ("version", "1.0.0");
    for (const auto& [id, value] : values)
    {
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block.toBase64Encoding();
}

juce::MemoryBlock rackWithReplo (const juce::String& state)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Delay");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "REPLO");
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", state);
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

struct Rendered
{
    double firstRms = 0.0, tailRms = 0.0;
    bool finite = true;
};

// One short vocal-like burst, then silence: the level of the burst block and the loudest block from 0.3 s on.
Rendered renderBurst (juce::AudioPluginInstance& rack)
{
    rack.prepareToPlay (48000.0, 512);
    Rendered r;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 60; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float x = block < 4 ? 0.4f * std::sin (0.09f * (float) (block * 512 + i)) : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        rack.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                r.finite = r.finite && std::isfinite (buffer.getSample (ch, i));
        const double level = buffer.getRMSLevel (0, 0, 512);
        if (block == 2)
            r.firstRms = level;
        if (block >= 30) // the burst's first echo comes 0.375 s after it
            r.tailRms = std::max (r.tailRms, level);
    }
    rack.releaseResources();
    return r;
}
} // namespace

TEST (ShippedVst3Replo, AChainWithTheDelayRendersEchoes)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = rackWithReplo (reploState ({ { "wet", "100" }, { "dry", "100" }, { "duck", "0" }, { "feedback", "60" } }));
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    const auto r = renderBurst (*host.instance);
    EXPECT_TRUE (r.finite);
    EXPECT_GT (r.firstRms, 0.1);
    EXPECT_GT (r.tailRms, 0.05); // the first repeat, 0.375 s later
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
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = rackWithReplo (state);
        host.instance->setStateInformation (block.getData(), (int) block.getSize());
        juce::MemoryBlock back;
        host.instance->getStateInformation (back);
        EXPECT_EQ (slotTypesOf (back), juce::StringArray ({ "REPLO" })) << state;

        const auto r = renderBurst (*host.instance);
        EXPECT_TRUE (r.finite) << state;
        EXPECT_GT (r.firstRms, 0.1) << state; // not silenced
    }
}

TEST (ShippedVst3Replo, TheDelayStateComesBackByteForByte)
{
    const auto state = reploState ({ { "mode", "3" }, { "tape", "85" }, { "feedback", "6.5" }, { "freeze", "1" }, { "dry", "40" } });
    juce::MemoryBlock first, second;
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = rackWithReplo (state);
        host.instance->setStateInformation (block.getData(), (int) block.getSize());
        host.instance->getStateInformation (first);
    }
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        host.instance->setStateInformation (first.getData(), (int) first.getSize());
        host.instance->getStateInformation (second);
    }
    EXPECT_EQ (fromHostState (first), fromHostState (second));

    // The module's own block inside it holds the values given.
    const auto rackState = fromHostState (second);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (rackState.getData(), (int) rackState.getSize());
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock module;
    ASSERT_TRUE (module.fromBase64Encoding (xml->getChildByName ("SLOT")->getStringAttribute ("state")));
    const auto moduleXml = juce::AudioProcessor::getXmlFromBinary (module.getData(), (int) module.getSize());
    ASSERT_NE (moduleXml, nullptr);
    EXPECT_EQ (moduleXml->getTagName(), "VYRREPLO");
    EXPECT_NEAR (moduleXml->getChildByAttribute ("id", "feedback")->getDoubleAttribute ("value"), 6.5, 1.0e-4);
    EXPECT_EQ (moduleXml->getChildByAttribute ("id", "freeze")->getDoubleAttribute ("value"), 1.0);
}
