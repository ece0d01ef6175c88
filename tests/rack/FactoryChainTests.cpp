/*
 * Checks the built-in chains that ChainStore offers, from their stored XML up to what a running
 * rack makes of them. Each chain is XML whose child elements carry a text-encoded state; the
 * helpers decode that text to a binary block and, where needed, turn the block back into the
 * module's own XML. The first tests compare this data with the generator's tables and with values
 * typed in by hand. The later ones load the chains into a RackProcessor and check selection,
 * change counter, saved state, chain files and latency. Chain and slot indexes in code start at 0,
 * while failure labels such as "1.4" count from 1.
 */
#include "rack/FactoryChains.h"
#include "kit/StateText.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"

#include "RackTestModules.h"

#include <gtest/gtest.h>

#include <map>

using vyr_test::stateOf;

namespace
{
// Uses EXPECT and not ASSERT because the fatal form can only return from a void function. A failed
// decode therefore marks the test as failed but still hands back whatever the block holds.
juce::MemoryBlock decodedState (const juce::XmlElement& slot)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (statetext::decode (slot.getStringAttribute ("state"), block));
    return block;
}

// Decodes one chain's states in slot order, so position s in the result belongs to slot s. The
// index is zero-based and goes unchecked into the list of chains, and the XML is used without a
// null test, so callers must pass an existing chain whose XML parses.
std::vector<juce::MemoryBlock> factoryBlocks (int index)
{
    std::vector<juce::MemoryBlock> blocks;
    const auto xml = juce::parseXML (ChainStore::getFactoryChains()[(size_t) index].xml);

    for (const auto* slot : xml->getChildIterator())
        blocks.push_back (decodedState (*slot));

    return blocks;
}

// Decodes the whole chain again on each call and picks one block, so the slot must exist in that
// chain. The result is null when the block does not start with the framework's binary XML marker,
// which is why callers test it before use.
std::unique_ptr<juce::XmlElement> stateXml (int chain, int slot)
{
    const auto blocks = factoryBlocks (chain);
    return juce::AudioProcessor::getXmlFromBinary (blocks[(size_t) slot].getData(), (int) blocks[(size_t) slot].getSize());
}

// Takes the first PARAM with this id and narrows its value to float, so it can be compared exactly
// with a float literal. A missing id records a failure itself, so the 0 it returns cannot let a
// test pass that happens to expect 0, such as b4_on.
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
    const auto chains = ChainStore::getFactoryChains();
    // Fatal on purpose: the arrays below have four entries and are indexed by chain, so a longer
    // list would read past their end.
    ASSERT_EQ (chains.size(), 4u);

    const char* names[] = { "ORVEN - Chain Vocal P1", "ORVEN - DELAY PIN POG", "ORVEN - REVER SPACIAL", "ORVEN - DRIVER FIRE" };
    const char* slots[] = { "MURLE,INTONACADRA,NIMBRA,CARVO,LEVRA,LISSO,EMBRA,MURLE", "CARVO,REPLO",
                            "CARVO,NEBRA,TWINA", "MURLE,INTONACADRA,CARVO,BRAXE,TWINA,NEBRA" };

    for (size_t i = 0; i < chains.size(); ++i)
    {
        EXPECT_EQ (chains[i].name, names[i]);
        // Joining the slots into one string checks their number, names and order in a single
        // comparison, including the second MURLE at the end of the first chain.
        EXPECT_EQ (chains[i].slots.joinIntoString (","), slots[i]);

        const auto xml = juce::parseXML (chains[i].xml);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "VYRCHAIN");
        EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");
        // The name is held twice, in the list entry and inside the XML, and both must agree.
        EXPECT_EQ (xml->getStringAttribute ("name"), names[i]);

        for (const auto* slot : xml->getChildIterator())
            EXPECT_EQ (slot->getStringAttribute ("bypass"), "0");
    }
}

// Compares the encoded states with the tables from factorychains, so it proves the encoding and
// not the numbers. A wrong number in those tables would pass here; the tests with hand-typed
// values are there to catch it.
TEST (FactoryChains, StateBlocksDecodeToTheirTables)
{
    const auto& tables = factorychains::getTables();
    const auto chains = ChainStore::getFactoryChains();
    ASSERT_EQ (tables.size(), chains.size());

    for (size_t c = 0; c < tables.size(); ++c)
    {
        const auto blocks = factoryBlocks ((int) c);
        // The counts must match before the inner loop, which uses one index for both the decoded
        // blocks and the table's slots.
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
            // The length counts the text alone. The other nine bytes are the 8-byte header and the
            // closing zero, so 100 bytes of text make a block of 109.
            EXPECT_EQ ((size_t) length + 9, block.getSize());
            EXPECT_EQ (block[block.getSize() - 1], 0);
            const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8));
            // The string is read up to the first zero byte. If its size equals the stored length,
            // no zero sits inside the text and cuts it short.
            EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), (size_t) length);
            EXPECT_FALSE (text.containsChar ('\n'));

            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getTagName(), table.tag);
            // Attributes are compared by position, so their order counts as well as their content.
            // The equal count also keeps the index inside the table's list.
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

TEST (FactoryChains, EveryStateBlockHoldsThePublishedTable)
{
    // Typed from the published tables (not from the generator's): slots as chain.slot, the
    // properties in order, then every parameter in order with its plain value.
    struct Row { const char* slots; const char* tag; const char* properties; const char* params; };
    // Parameters are compared by position, so keep the stored order, as with n10 and n11 between
    // n1 and n2. VYRCARVO rows list only autogain, because the test adds their band parameters, ms
    // and output from the band tables.
    const Row rows[] = {
        { "1.1 1.8 4.1", "VYRMURLE", "preset=Puerta - ORVEN|noiseprint=|version=1.0.1",
          "auto 0, breath 80, humCut 1, keepBreaths 1, listen 0, quality 0, reduction 22.2, sensitivity 60, smooth 35, threshold -52" },
        { "1.2 4.2", "VYRINTONA", "preset=0|version=1.0.0",
          "formant 0, humanize 0, key 0, mix 100, n0 1, n1 1, n10 1, n11 1, n2 1, n3 1, n4 1, n5 1, n6 1, n7 1, n8 1, n9 1, retune 20, scale 0, style 0, voice 1" },
        { "1.3", "VYRNIMBRA", "preset=Air - ORVEN|version=1.0.0",
          "air 80.5, bypass 0, clean 1, mix 100, presence 40, silk 52, stereo 1, trim 0" },
        { "1.4", "VYRCARVO", "preset=Pop Air|version=1.0.0", "autogain 1" },
        { "1.5", "VYRLEVRA", "preset=Rap Steady|version=1.0.0|autoOut=0",
          "breath 1, music 0, output 0, range 8, levraout 0, sidechain 0, speed 75, style 1, target -15" },
        { "1.6", "VYRLISSO", "preset=DeEsser - ORVEN|version=1.0.0",
          "amount 58, autoThr 1, freq 7761, link 1, listen 0, mix 100, mode 1, range 12, speed 60, width 1.27" },
        { "1.7", "VYREMBRA", "preset=Smooth Vocal - ORVEN|version=1.0.0",
          "character 0, hpf 1, makeup 12, mix 100, output 0, press 51.5, tone 5, view 1, warmth 25" },
        { "2.1", "VYRCARVO", "preset=Phone - ORVEN|version=1.0.0", "autogain 1" },
        { "2.2", "VYRREPLO", "preset=DELAY - ORVEN|version=1.0.0",
          "diffuse 20, divl 6, divr 6, dry 0, duck 1, duckamt 22, duckrel 535, duckthr -36.6, feedback 46, freeze 0, highcut 2800, "
          "link 1, lowcut 359, mod 0, mode 2, msl 375, msr 375, reverse 0, sync 1, tape 35, wet 52.5, width 90" },
        { "3.1", "VYRCARVO", "preset=Mid - ORVEN|version=1.0.0", "autogain 0" },
        { "3.2", "VYRNEBRA", "preset=SPACIAL - ORVEN|version=1.0.0",
          "algo 2, damp 6500, decay 20, dry 0, duck 0, duckamt 8, duckrel 604, duckthr -36.6, freeze 0, lowcut 638, mod 25, "
          "predelay 52, prediv 1, reverbeq 1, size 100, sync 1, wet 100, width 68.5" },
        { "3.3 4.5", "VYRTWINA", "preset=DUAL - ORVEN|version=1.0.0",
          "detune 0, dry 100, keepcenter 1, mode 1, mute1 0, mute2 0, mute3 0, mute4 0, mute5 0, mute6 0, muteorig 0, octave 0, "
          "softs 1, spread 100, timing 31.6, tone 0, variation 48.3, voices 0, wet 52.1" },
        { "4.3", "VYRCARVO", "preset=Pop Air - ORVEN|version=1.0.0", "autogain 1" },
        { "4.4", "VYRBRAXE", "preset=MORVATH - ORVEN|version=1.0.0",
          "a_drive 77, a_mix 100, a_on 1, a_shape 30, a_tone 0, a_type 0, autogain 1, b_drive 51.1, b_mix 100, b_on 1, b_shape 40, "
          "b_tone 0, b_type 1, dynamic 30, highcut 20000, input 0, lowcut 80, mix 100, output 5.1, routing 0, vocalsafe 1" },
        { "4.6", "VYRNEBRA", "preset=OPEN REVER - ORVEN|version=1.0.0",
          "algo 5, damp 6500, decay 2.4, dry 100, duck 0, duckamt 8, duckrel 300, duckthr -42, freeze 0, lowcut 321, mod 25, "
          "predelay 24, prediv 1, reverbeq 1, size 68, sync 1, wet 70, width 100" },
    };

    // Equaliser bands 1 to 4 as on, type, freq, gain, q, slope; bands 5 to 8 are the same everywhere.
    const std::map<juce::String, juce::StringArray> bands {
        { "1.4", { "1 3 90 0 0.71 1", "1 0 200 -2 1 1", "1 0 4000 2 0.8 1", "1 2 12000 4.5 0.71 1" } },
        { "2.1", { "1 3 451.01 0 0.71 2", "1 4 3515.26 0 0.71 2", "1 0 1500 4 1 1", "0 0 1000 0 1 1" } },
        { "3.1", { "1 0 737.28 -9.8 0.5339 1", "0 0 150 0 1 1", "0 0 400 0 1 1", "0 0 1000 0 1 1" } },
        { "4.3", { "1 3 177.67 0 0.71 1", "1 0 200 -2 1 1", "1 0 4000 2 0.8 1", "1 2 12000 4.5 0.71 1" } },
    };
    const juce::StringArray lastBands { "0 0 2500 0 1 1", "0 0 5000 0 1 1", "0 0 9000 0 1 1", "0 0 14000 0 1 1" };

    // Spreads the rows out to one entry per slot. The entries point into the rows array, which
    // outlives the map. A slot named in two rows would silently keep the later one.
    std::map<juce::String, const Row*> bySlot;
    for (const auto& row : rows)
        for (const auto& slot : juce::StringArray::fromTokens (row.slots, " ", ""))
            bySlot[slot] = &row;

    int checked = 0;
    const auto chains = ChainStore::getFactoryChains();
    ASSERT_EQ (chains.size(), 4u);

    for (size_t c = 0; c < chains.size(); ++c)
    {
        const auto blocks = factoryBlocks ((int) c);

        for (size_t s = 0; s < blocks.size(); ++s)
        {
            const auto key = juce::String ((int) c + 1) + "." + juce::String ((int) s + 1);
            SCOPED_TRACE (key);
            // Must come before the lookup, because operator[] on an unknown key would insert a
            // null pointer that is then dereferenced.
            ASSERT_EQ (bySlot.count (key), 1u);
            const auto& row = *bySlot[key];

            std::vector<std::pair<juce::String, juce::String>> expected;
            // Each piece is trimmed and split at its first space, so " reduction 22.2" becomes the
            // id "reduction" and the value "22.2".
            for (const auto& pair : juce::StringArray::fromTokens (row.params, ",", ""))
                expected.push_back ({ pair.trim().upToFirstOccurrenceOf (" ", false, false),
                                      pair.trim().fromFirstOccurrenceOf (" ", false, false) });

            if (juce::String (row.tag) == "VYRCARVO")
            {
                // Adds nine parameters for each of the eight bands, 72 in all. In slot 1.4, band 4
                // is "1 2 12000 4.5 0.71 1", which gives b4_on 1, b4_type 2, b4_freq 12000,
                // b4_gain 4.5, b4_q 0.71 and b4_slope 1.
                for (int b = 0; b < 8; ++b)
                {
                    const auto v = juce::StringArray::fromTokens (b < 4 ? bands.at (key)[b] : lastBands[b - 4], " ", "");
                    const auto n = "b" + juce::String (b + 1) + "_";
                    // The ids follow the stored order, not the column order of the band text,
                    // hence the mixed indexes into v. The first entry spells out its pair type so
                    // that the plain braces after it can take the same type.
                    for (const auto& [id, value] : { std::pair { "byp", juce::String ("0") }, { "dyn", "0" }, { "freq", v[2] },
                                                     { "gain", v[3] }, { "on", v[0] }, { "q", v[4] }, { "slope", v[5] },
                                                     { "solo", "0" }, { "type", v[1] } })
                        expected.push_back ({ n + id, value });
                }

                expected.push_back ({ "ms", "0" });
                expected.push_back ({ "output", "0" });
            }

            // Drops the "VYR" prefix, so "VYRMURLE" gives the slot type "MURLE". INTONA is the
            // exception: its state tag is shorter than its slot type INTONACADRA.
            const auto module = juce::String (row.tag).substring (3);
            ASSERT_EQ (chains[c].slots[(int) s], module == "INTONA" ? juce::String ("INTONACADRA") : module);

            const auto xml = juce::AudioProcessor::getXmlFromBinary (blocks[s].getData(), (int) blocks[s].getSize());
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getTagName(), row.tag);

            const auto properties = juce::StringArray::fromTokens (row.properties, "|", "");
            ASSERT_EQ (xml->getNumAttributes(), properties.size());
            for (int a = 0; a < properties.size(); ++a)
            {
                EXPECT_EQ (xml->getAttributeName (a), properties[a].upToFirstOccurrenceOf ("=", false, false));
                EXPECT_EQ (xml->getAttributeValue (a), properties[a].fromFirstOccurrenceOf ("=", false, false));
            }

            ASSERT_EQ (xml->getNumChildElements(), (int) expected.size());
            for (int p = 0; p < xml->getNumChildElements(); ++p)
            {
                const auto* param = xml->getChildElement (p);
                const auto& [id, value] = expected[(size_t) p];
                EXPECT_EQ (param->getTagName(), "PARAM");
                // Each PARAM holds exactly an id and a value, in that order, so an added or
                // swapped attribute fails too.
                ASSERT_EQ (param->getNumAttributes(), 2);
                EXPECT_EQ (param->getAttributeName (0), "id");
                EXPECT_EQ (param->getAttributeValue (0), id);
                EXPECT_EQ (param->getAttributeName (1), "value");
                // The nearest single-precision number to the published value.
                EXPECT_EQ ((float) param->getDoubleAttribute ("value"), (float) value.getDoubleValue()) << id;
            }

            ++checked;
        }
    }

    // The loops run over the slots that are present, so a chain that lost one would simply be
    // checked less. The total of 19, written as slots per chain, catches that.
    EXPECT_EQ (checked, 8 + 2 + 3 + 6);
}

// Reads values by id rather than by position, through stateXml and paramValue, so a failure points
// to one named parameter even when the order has changed.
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

    // The slots read from here on also occur in the cases above, where a null result would have
    // ended the test, so they are used without another null test.
    const auto murle = stateXml (0, 0);
    EXPECT_EQ (murle->getTagName(), "VYRMURLE");
    EXPECT_TRUE (murle->hasAttribute ("noiseprint"));
    EXPECT_EQ (murle->getStringAttribute ("noiseprint"), "");
    EXPECT_EQ (murle->getStringAttribute ("version"), "1.0.1");
    EXPECT_EQ (stateXml (0, 1)->getTagName(), "VYRINTONA");
    EXPECT_EQ (stateXml (0, 4)->getStringAttribute ("autoOut"), "0");
    EXPECT_EQ (stateXml (3, 3)->getStringAttribute ("preset"), "MORVATH - ORVEN");
    // One autogain, nine parameters for each of eight bands, then ms and output make 75, so the
    // last element, output, has index 74.
    EXPECT_EQ (stateXml (1, 0)->getNumChildElements(), 1 + 8 * 9 + 2);
    EXPECT_EQ (stateXml (1, 0)->getChildElement (0)->getStringAttribute ("id"), "autogain");
    EXPECT_EQ (stateXml (1, 0)->getChildElement (74)->getStringAttribute ("id"), "output");
}

TEST (FactoryChains, LoadingSetsNameSelectionAndCounter)
{
    RackProcessor rack;
    rack.getChain().addSlot ("DENSO");
    rack.getChain().selectSlot (0);

    // One past the last chain and a negative index. Both must leave the rack as it was, with the
    // same counter, slot and name, so a rejected load does not count as a change.
    for (const int bad : { 4, -1 })
    {
        const int counter = rack.getChain().getChangeCount();
        rack.getChainStore().loadFactoryChain (bad);
        EXPECT_EQ (rack.getChain().getChangeCount(), counter);
        EXPECT_EQ (rack.getChain().getNumSlots(), 1);
        EXPECT_EQ (rack.getChain().getChainName(), "Empty chain");
    }

    // A second slot moves the selection to 1. Without that, the later check that loading selects
    // slot 0 would also pass if loading never touched the selection.
    rack.getChain().addSlot ("DENSO");
    ASSERT_EQ (rack.getChain().getSelectedSlot(), 1);
    const int counter = rack.getChain().getChangeCount();
    rack.getChainStore().loadFactoryChain (0);

    // Loading replaces the two existing slots; appending would give ten.
    EXPECT_EQ (rack.getChain().getNumSlots(), 8);
    EXPECT_EQ (rack.getChain().getChainName(), "ORVEN - Chain Vocal P1");
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);
    // The counter only has to rise. The test leaves open how many steps one load takes.
    EXPECT_GT (rack.getChain().getChangeCount(), counter);

    // The first chain uses MURLE at both ends, so loading must not merge two slots of the same
    // type.
    int murles = 0;
    for (const auto& slot : rack.getChain().getSlots())
        murles += juce::String (slot->descriptor->type) == "MURLE" ? 1 : 0;

    EXPECT_EQ (murles, 2);
}

TEST (FactoryChains, SurviveARackStateRoundTripUntouched)
{
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        RackProcessor rack;
        rack.getChainStore().loadFactoryChain (i);
        const auto blocks = factoryBlocks (i);
        const auto slots = rack.getChain().getSlots();
        ASSERT_EQ (slots.size(), blocks.size());

        juce::MemoryBlock state;
        rack.getStateInformation (state);

        RackProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.getChain().getChainName(), ChainStore::getFactoryChains()[(size_t) i].name);
        const auto restoredSlots = restored.getChain().getSlots();
        ASSERT_EQ (restoredSlots.size(), blocks.size());

        // Stand-ins hold the blocks unchanged; a real module writes its own current layout.
        for (size_t s = 0; s < blocks.size(); ++s)
        {
            if (rack_standin::isStandIn (slots[s]->processor.get()))
            {
                // Checked on both racks: the first shows that loading the chain kept the block,
                // the second that saving and restoring did.
                EXPECT_EQ (stateOf (*slots[s]), blocks[s]) << s;
                EXPECT_EQ (stateOf (*restoredSlots[s]), blocks[s]) << s;
            }
        }

        juce::MemoryBlock again;
        restored.getStateInformation (again);
        // Saving the restored rack must give the same bytes as the first save. This also covers
        // slots with real modules, which the loop above skips.
        EXPECT_EQ (again, state);
    }
}

TEST (FactoryChains, SavedAsChainFilesTheyComeBackByteForByte)
{
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        const auto name = "Factory copy " + juce::String (i);
        // The path is built by hand from the chains folder, the name and the extension, so the
        // test also fails if saveChainFile puts the file elsewhere.
        const auto file = ChainStore::getChainsFolder().getChildFile (name + ".vyrchain");
        const auto blocks = factoryBlocks (i);

        RackProcessor rack;
        rack.getChainStore().loadFactoryChain (i);
        ASSERT_TRUE (rack.getChainStore().saveChainFile (name));
        juce::MemoryBlock written;
        // Both saves use the same path, so the first file's bytes must be in memory before the
        // second save replaces them.
        ASSERT_TRUE (file.loadFileAsData (written));

        RackProcessor loaded;
        ASSERT_TRUE (loaded.getChainStore().loadChainFile (file));
        const auto slots = loaded.getChain().getSlots();
        ASSERT_EQ (slots.size(), blocks.size());

        for (size_t s = 0; s < blocks.size(); ++s)
        {
            if (rack_standin::isStandIn (slots[s]->processor.get()))
            {
                EXPECT_EQ (stateOf (*slots[s]), blocks[s]) << s;
            }
        }

        // The second save comes from the rack that loaded the file, so equal bytes show that a
        // trip through the file loses and adds nothing.
        ASSERT_TRUE (loaded.getChainStore().saveChainFile (name));
        juce::MemoryBlock rewritten;
        ASSERT_TRUE (file.loadFileAsData (rewritten));
        EXPECT_EQ (rewritten, written);
        file.deleteFile();
    }
}

// The rack must report the sum of its slots' latencies, with each one first limited to the range
// from 0 to maxSlotLatency. A module above that limit counts as the limit, and a negative value as
// 0.
TEST (FactoryChains, ReportedLatencyIsTheLoadedModulesSum)
{
    RackProcessor rack;
    // The rack is prepared before the chain is loaded, so the reported latency has to follow a
    // change of modules in a rack that is already prepared.
    rack.prepareToPlay (48000.0, 512);
    rack.getChainStore().loadFactoryChain (2);

    int sum = 0;
    for (const auto& slot : rack.getChain().getSlots())
        sum += juce::jlimit (0, RackChain::maxSlotLatency, slot->processor->getLatencySamples());

    // Guards the comparison below, which would hold trivially as 0 equals 0 if the chain had
    // failed to load.
    EXPECT_EQ (rack.getChain().getNumSlots(), 3);
    EXPECT_EQ (rack.getLatencySamples(), sum);
}
