#include "rack/FactoryChains.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"
#include "rack/StateText.h"

#include "RackTestModules.h"

#include <gtest/gtest.h>

using vyr_test::stateOf;

namespace
{
juce::MemoryBlock decodedState (const juce::XmlElement& slot)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (statetext::decode (slot.getStringAttribute ("state"), block));
    return block;
}

std::vector<juce::MemoryBlock> factoryBlocks (int index)
{
    std::vector<juce::MemoryBlock> blocks;
    const auto xml = juce::parseXML (RackProcessor::getFactoryChains()[(size_t) index].xml);

    for (const auto* slot : xml->getChildIterator())
        blocks.push_back (decodedState (*slot));

    return blocks;
}

std::unique_ptr<juce::XmlElement> stateXml (int chain, int slot)
{
    const auto blocks = factoryBlocks (chain);
    return juce::AudioProcessor::getXmlFromBinary (blocks[(size_t) slot].getData(), (int) blocks[(size_t) slot].getSize());
}

float paramValue (const juce::XmlElement& state, const juce::String& id)
{
    for (const auto* p : state.getChildWithTagNameIterator ("PARAM"))
        if (p->getStringAttribute ("id") == id)
            return (float) p->getDoubleAttribute ("value");

    ADD_FAILURE() << "no parameter " << id;
    return 0.0f;
}
} // namespace

TEST (FactoryChains, FourChainsWithTheirSlots)
{
    const auto chains = RackProcessor::getFactoryChains();
    ASSERT_EQ (chains.size(), 4u);

    const char* names[] = { "ORVEN - Chain Vocal P1", "ORVEN - DELAY PIN POG", "ORVEN - REVER SPACIAL", "ORVEN - DRIVER FIRE" };
    const char* slots[] = { "MURLE,INTONACADRA,NIMBRA,CARVO,LEVRA,LISSO,EMBRA,MURLE", "CARVO,REPLO",
                            "CARVO,NEBRA,TWINA", "MURLE,INTONACADRA,CARVO,BRAXE,TWINA,NEBRA" };

    for (size_t i = 0; i < chains.size(); ++i)
    {
        EXPECT_EQ (chains[i].name, names[i]);
        EXPECT_EQ (chains[i].slots.joinIntoString (","), slots[i]);

        const auto xml = juce::parseXML (chains[i].xml);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "VYRCHAIN");
        EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");
        EXPECT_EQ (xml->getStringAttribute ("name"), names[i]);

        for (const auto* slot : xml->getChildIterator())
            EXPECT_EQ (slot->getStringAttribute ("bypass"), "0");
    }
}

TEST (FactoryChains, StateBlocksDecodeToTheirTables)
{
    const auto& tables = factorychains::getTables();
    const auto chains = RackProcessor::getFactoryChains();
    ASSERT_EQ (tables.size(), chains.size());

    for (size_t c = 0; c < tables.size(); ++c)
    {
        const auto blocks = factoryBlocks ((int) c);
        ASSERT_EQ (blocks.size(), tables[c].slots.size());

        for (size_t s = 0; s < blocks.size(); ++s)
        {
            SCOPED_TRACE (juce::String ((int) c + 1) + "." + juce::String ((int) s + 1));
            const auto& table = tables[c].slots[s].second;
            const auto& block = blocks[s];

            // The framework's binary XML: magic, length, one line of UTF-8 text, a closing zero.
            ASSERT_GT (block.getSize(), 9u);
            EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
            const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
            EXPECT_EQ ((size_t) length + 9, block.getSize());
            EXPECT_EQ (block[block.getSize() - 1], 0);
            const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8));
            EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), (size_t) length);
            EXPECT_FALSE (text.containsChar ('\n'));

            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getTagName(), table.tag);
            ASSERT_EQ (xml->getNumAttributes(), (int) table.properties.size());

            for (int a = 0; a < xml->getNumAttributes(); ++a)
            {
                EXPECT_EQ (xml->getAttributeName (a), table.properties[(size_t) a].first);
                EXPECT_EQ (xml->getAttributeValue (a), table.properties[(size_t) a].second);
            }

            ASSERT_EQ (xml->getNumChildElements(), (int) table.params.size());

            for (int p = 0; p < xml->getNumChildElements(); ++p)
            {
                const auto* param = xml->getChildElement (p);
                EXPECT_EQ (param->getTagName(), "PARAM");
                EXPECT_EQ (param->getStringAttribute ("id"), table.params[(size_t) p].first);
                EXPECT_EQ ((float) param->getDoubleAttribute ("value"), table.params[(size_t) p].second)
                    << table.params[(size_t) p].first;
            }
        }
    }
}

TEST (FactoryChains, StateValuesSpotChecked)
{
    // Typed from the published tables, independent of the generator's own table.
    struct Case { int chain, slot; const char* id; float value; };
    const Case cases[] = {
        { 0, 0, "reduction", 22.2f },   { 0, 0, "threshold", -52.0f }, { 0, 1, "voice", 1.0f },
        { 0, 1, "n11", 1.0f },          { 0, 2, "air", 80.5f },        { 0, 3, "b1_type", 3.0f },
        { 0, 3, "b4_freq", 12000.0f },  { 0, 3, "b4_gain", 4.5f },     { 0, 3, "b5_freq", 2500.0f },
        { 0, 3, "b8_freq", 14000.0f },  { 0, 3, "b8_q", 1.0f },        { 0, 4, "target", -15.0f },
        { 0, 5, "width", 1.27f },       { 0, 6, "press", 51.5f },      { 0, 7, "breath", 80.0f },
        { 1, 0, "b1_freq", 451.01f },   { 1, 0, "b2_freq", 3515.26f }, { 1, 0, "b2_slope", 2.0f },
        { 1, 0, "b4_on", 0.0f },        { 1, 1, "duckthr", -36.6f },   { 1, 1, "wet", 52.5f },
        { 2, 0, "b1_q", 0.5339f },      { 2, 0, "b1_gain", -9.8f },    { 2, 0, "autogain", 0.0f },
        { 2, 1, "width", 68.5f },       { 2, 2, "variation", 48.3f },  { 3, 2, "b1_freq", 177.67f },
        { 3, 2, "b3_q", 0.8f },         { 3, 3, "output", 5.1f },      { 3, 3, "b_drive", 51.1f },
        { 3, 5, "decay", 2.4f },        { 3, 5, "duckthr", -42.0f },
    };

    for (const auto& c : cases)
    {
        const auto xml = stateXml (c.chain, c.slot);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (paramValue (*xml, c.id), c.value) << c.chain + 1 << "." << c.slot + 1 << " " << c.id;
    }

    const auto murle = stateXml (0, 0);
    EXPECT_EQ (murle->getTagName(), "VYRMURLE");
    EXPECT_TRUE (murle->hasAttribute ("noiseprint"));
    EXPECT_EQ (murle->getStringAttribute ("noiseprint"), "");
    EXPECT_EQ (murle->getStringAttribute ("version"), "1.0.1");
    EXPECT_EQ (stateXml (0, 1)->getTagName(), "VYRINTONA");
    EXPECT_EQ (stateXml (0, 4)->getStringAttribute ("autoOut"), "0");
    EXPECT_EQ (stateXml (3, 3)->getStringAttribute ("preset"), "MORVATH - ORVEN");
    EXPECT_EQ (stateXml (1, 0)->getNumChildElements(), 1 + 8 * 9 + 2);
    EXPECT_EQ (stateXml (1, 0)->getChildElement (0)->getStringAttribute ("id"), "autogain");
    EXPECT_EQ (stateXml (1, 0)->getChildElement (74)->getStringAttribute ("id"), "output");
}

TEST (FactoryChains, LoadingSetsNameSelectionAndCounter)
{
    RackProcessor rack;
    rack.addSlot ("DENSO");
    rack.selectedSlot = 0;

    for (const int bad : { 4, -1 })
    {
        const int counter = rack.changeCounter.load();
        rack.loadFactoryChain (bad);
        EXPECT_EQ (rack.changeCounter.load(), counter);
        EXPECT_EQ (rack.getNumSlots(), 1);
        EXPECT_EQ (rack.chainName, "Empty chain");
    }

    rack.addSlot ("DENSO");
    ASSERT_EQ (rack.selectedSlot.load(), 1);
    const int counter = rack.changeCounter.load();
    rack.loadFactoryChain (0);

    EXPECT_EQ (rack.getNumSlots(), 8);
    EXPECT_EQ (rack.chainName, "ORVEN - Chain Vocal P1");
    EXPECT_EQ (rack.selectedSlot.load(), 0);
    EXPECT_GT (rack.changeCounter.load(), counter);

    int murles = 0;
    for (const auto& slot : rack.getSlots())
        murles += juce::String (slot->descriptor->type) == "MURLE" ? 1 : 0;

    EXPECT_EQ (murles, 2);
}

TEST (FactoryChains, SurviveARackStateRoundTripUntouched)
{
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        RackProcessor rack;
        rack.loadFactoryChain (i);
        const auto blocks = factoryBlocks (i);
        const auto slots = rack.getSlots();
        ASSERT_EQ (slots.size(), blocks.size());

        juce::MemoryBlock state;
        rack.getStateInformation (state);

        RackProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.chainName, RackProcessor::getFactoryChains()[(size_t) i].name);
        const auto restoredSlots = restored.getSlots();
        ASSERT_EQ (restoredSlots.size(), blocks.size());

        // Stand-ins hold the blocks unchanged; a real module writes its own current layout.
        for (size_t s = 0; s < blocks.size(); ++s)
        {
            if (rack_standin::isStandIn (slots[s]->processor.get()))
            {
                EXPECT_EQ (stateOf (*slots[s]), blocks[s]) << s;
                EXPECT_EQ (stateOf (*restoredSlots[s]), blocks[s]) << s;
            }
        }

        juce::MemoryBlock again;
        restored.getStateInformation (again);
        EXPECT_EQ (again, state);
    }
}

TEST (FactoryChains, ReportedLatencyIsTheLoadedModulesSum)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    rack.loadFactoryChain (2);

    int sum = 0;
    for (const auto& slot : rack.getSlots())
        sum += juce::jlimit (0, RackProcessor::maxSlotLatency, slot->processor->getLatencySamples());

    EXPECT_EQ (rack.getNumSlots(), 3);
    EXPECT_EQ (rack.getLatencySamples(), sum);
}
