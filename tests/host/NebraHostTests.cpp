// The reverb inside the shipped VST3: a chain holding it renders a tail, survives hostile state blocks
// for it, and gives its state back unchanged.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
// A reverb state block as the module writes it: its parameters as XML in binary form, then base-64.
juce::String nebraState (const std::vector<std::pair<juce::String, juce::String>>& values)
{
    juce::XmlElement xml ("VYRNEBRA");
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

juce::MemoryBlock rackWithNebra (const juce::String& state)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Reverb");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "NEBRA");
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

// One short vocal-like burst, then silence: the level of the burst block and of the tail 0.4 s later.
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
        if (block == 45)
            r.tailRms = level;
    }
    rack.releaseResources();
    return r;
}
} // namespace

TEST (ShippedVst3Nebra, AChainWithTheReverbRendersATail)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = rackWithNebra (nebraState ({ { "wet", "100" }, { "dry", "100" }, { "duck", "0" }, { "decay", "3" } }));
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    const auto r = renderBurst (*host.instance);
    EXPECT_TRUE (r.finite);
    EXPECT_GT (r.firstRms, 0.1);
    EXPECT_GT (r.tailRms, 1.0e-3); // 0.35 s after the voice stopped the room still sounds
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
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = rackWithNebra (state);
        host.instance->setStateInformation (block.getData(), (int) block.getSize());
        juce::MemoryBlock back;
        host.instance->getStateInformation (back);
        EXPECT_EQ (slotTypesOf (back), juce::StringArray ({ "NEBRA" })) << state;

        const auto r = renderBurst (*host.instance);
        EXPECT_TRUE (r.finite) << state;
        EXPECT_GT (r.firstRms, 0.1) << state; // not silenced
    }
}

TEST (ShippedVst3Nebra, TheReverbStateComesBackByteForByte)
{
    const auto state = nebraState ({ { "algo", "4" }, { "size", "85" }, { "decay", "6.5" }, { "freeze", "1" }, { "dry", "40" } });
    juce::MemoryBlock first, second;
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = rackWithNebra (state);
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
    EXPECT_EQ (moduleXml->getTagName(), "VYRNEBRA");
    EXPECT_NEAR (moduleXml->getChildByAttribute ("id", "decay")->getDoubleAttribute ("value"), 6.5, 1.0e-4);
    EXPECT_EQ (moduleXml->getChildByAttribute ("id", "freeze")->getDoubleAttribute ("value"), 1.0);
}
