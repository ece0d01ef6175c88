/*
 * Checks how a rack's chain of modules is written and read back in three ways: as an XML element,
 * as the binary state block a host stores, and as a chain file on disk. Most tests fill a rack,
 * write it, read it into a second rack and compare types, names, bypass flags and state bytes.
 * Tests of refused input instead take the slot list, and often the change count, beforehand and
 * require both to be the same afterwards. The file tests share a fixture that empties the chains
 * folder around each test.
 */
#include "kit/ModuleFactories.h"
#include "kit/StateText.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"

#include "RackProbe.h"
#include "RackTestModules.h"

#include <gtest/gtest.h>

#include <thread>

using vyr_test::addProbe;
using vyr_test::probeOf;
using vyr_test::stateOf;

namespace
{
// Copies the UTF-8 bytes without the terminating zero, so the block is exactly as long as the
// text.
juce::MemoryBlock blockOf (const juce::String& payload)
{
    return { payload.toRawUTF8(), payload.getNumBytesAsUTF8() };
}

// A parse failure is recorded but doesn't stop the test, and callers dereference the result at
// once, so pass only well-formed text. A test for malformed input has to take another route.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    auto xml = juce::parseXML (text);
    EXPECT_NE (xml, nullptr) << text;
    return xml;
}

juce::StringArray typesOf (const RackProcessor& rack)
{
    juce::StringArray types;

    for (const auto& slot : rack.getChain().getSlots())
        types.add (slot->descriptor->type);

    return types;
}

// Both arguments go into the XML unescaped, so extra must bring its own quoted attributes. An
// empty type still writes type="", which differs from a SLOT without the attribute.
juce::String slotXml (const juce::String& type, const juce::String& extra = {})
{
    return "<SLOT type=\"" + type + "\" " + extra + "/>";
}

// The light tuner keeps no opaque bytes: its slots get a real block of its own.
juce::MemoryBlock cadraState()
{
    std::unique_ptr<juce::AudioProcessor> tuner (mod_intonacadra::createProcessor());
    // A fixed value makes each call produce the same bytes. Tests call this function again to get
    // the expected state, so it has to stay repeatable.
    tuner->getParameters()[0]->setValueNotifyingHost (0.5f);
    juce::MemoryBlock block;
    tuner->getStateInformation (block);
    return block;
}

// A rack holding three modules with their own state blocks and one bypassed slot.
void fillRack (RackProcessor& rack)
{
    rack.getChain().addSlot ("MURLE");
    rack.getChain().addSlot ("INTONACADRA");
    rack.getChain().addSlot ("NEBRA");
    // Payload i belongs to slot i, so this list must follow the order of the addSlot calls above.
    const juce::MemoryBlock payloads[] = { blockOf ("murle-state"), cadraState(), blockOf ("nebra") };
    const auto slots = rack.getChain().getSlots();

    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& block = payloads[i];
        slots[i]->processor->setStateInformation (block.getData(), (int) block.getSize());
    }

    rack.getChain().setSlotBypassed (1, true);
    // The angle brackets, ampersand and quotes need escaping in XML, so each round trip with this
    // rack also tests that.
    rack.getChain().setChainName ("Lead <vocal> & \"air\"");
    // The last slot rather than the first, so a selection that falls back to 0 is noticed.
    rack.getChain().selectSlot (2);
}

// Gives each test an empty chains folder. It works on the folder that ChainStore itself uses and
// deletes whatever is in there, both before and after a test, so the run needs a home folder whose
// chains may be lost.
class ChainFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The search stays at the top level; folders found there, such as those some tests create,
        // are removed with their contents.
        for (const auto& f : ChainStore::getChainsFolder().findChildFiles (juce::File::findFilesAndDirectories, false))
            f.deleteRecursively();
    }

    void TearDown() override { SetUp(); }

    static juce::File chainFile (const juce::String& fileName)
    {
        // Not getChildFile: it reads a name starting with "~" as a home-relative path.
        return juce::File (ChainStore::getChainsFolder().getFullPathName() + "/" + fileName);
    }

    // The name attribute is fixed to "inside", so a test can tell a chain name taken from the file
    // name from one taken from the XML. Root and slots are inserted as they are.
    static void writeChain (const juce::String& fileName, const juce::String& root, const juce::String& slots)
    {
        chainFile (fileName).replaceWithText ("<" + root + " version=\"1.1.0\" name=\"inside\">" + slots + "</" + root + ">");
    }
};
} // namespace

TEST (ChainXml, ReaderTakesAtMostTenSlots)
{
    RackProcessor rack;

    juce::String twelve, unknownFirst;
    for (int i = 0; i < 12; ++i)
        twelve += slotXml (i % 2 == 0 ? "MURLE" : "EMBRA");

    // NOPE takes a place but the two SLOTs without a type don't, so nine of the ten NIMBRA fit and
    // the last is dropped.
    unknownFirst = slotXml ("NOPE") + slotXml ("") + "<SLOT/>";
    for (int i = 0; i < 10; ++i)
        unknownFirst += slotXml ("NIMBRA");

    EXPECT_TRUE (rack.getChainStore().applyChainXml (*parse ("<VYRCHAIN name=\"a\">" + twelve + "</VYRCHAIN>")));
    EXPECT_EQ (rack.getChain().getNumSlots(), 10);
    // The types alternate, with EMBRA at odd positions, so index 9 confirms that the first ten
    // were kept in order.
    EXPECT_EQ (typesOf (rack)[9], "EMBRA");

    // A type this version lacks holds its place; slots without a type are skipped.
    rack.getChainStore().applyChainXml (*parse ("<VYRCHAIN name=\"b\">" + unknownFirst + "</VYRCHAIN>"));
    EXPECT_EQ (rack.getChain().getNumSlots(), 10);
    EXPECT_EQ (typesOf (rack).joinIntoString (","), "NOPE" + juce::String::repeatedString (",NIMBRA", 9));
}

// A module from a newer version: its slot stays, shows its type, passes audio through and writes
// its type, bypass and state back as they came.
TEST (ChainXml, UnknownTypesBecomePlaceholdersKeptByteForByte)
{
    RackProcessor rack;
    // The base-64 text starts with the byte count and a dot, so comparing it as a string later
    // covers both length and content.
    const juce::String futureState = blockOf ("VC2!\x01 bytes of a module this version lacks").toBase64Encoding();
    // The two unknown types differ only in case, and the second has no state, which shows what the
    // writer makes of a missing one.
    const auto text = "<VYRCHAIN version=\"1.1.0\" name=\"next\">" + slotXml ("MURLE")
                      + slotXml ("Futura", "bypass=\"1\" state=\"" + futureState + "\"")
                      + slotXml ("FUTURA") + "</VYRCHAIN>";

    ASSERT_TRUE (rack.getChainStore().applyChainXml (*parse (text)));
    const auto slots = rack.getChain().getSlots();
    ASSERT_EQ (slots.size(), 3u);
    EXPECT_FALSE (rack_standin::isStandIn (slots[0]->processor.get()));
    EXPECT_TRUE (rack_standin::isStandIn (slots[1]->processor.get()));
    EXPECT_FALSE (slots[1]->processor->hasEditor());
    EXPECT_STREQ (slots[1]->descriptor->displayName, "Futura");
    EXPECT_STREQ (slots[1]->descriptor->category, "NOT IN THIS VERSION");
    // A pointer comparison: each spelling gets a descriptor of its own.
    EXPECT_NE (slots[1]->descriptor, slots[2]->descriptor); // the type is kept as written
    EXPECT_EQ (rack.getChainStore().getLoadMessage(),
               "This version does not have Futura, FUTURA: kept in place, unchanged, passing audio through.");

    const auto written = rack.getChainStore().createChainXml ("VYRCHAIN");
    const auto* second = written->getChildElement (1);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getStringAttribute ("type"), "Futura");
    EXPECT_EQ (second->getStringAttribute ("bypass"), "1");
    EXPECT_EQ (second->getStringAttribute ("state"), futureState);
    // The encoding of an empty block: a count of zero, the dot and no data.
    EXPECT_EQ (written->getChildElement (2)->getStringAttribute ("state"), "0.");

    // A duplicate of the placeholder is one as well, with the same bytes.
    rack.getChain().duplicateSlot (1);
    // The copy sits right after its source, so it is child 2 and the FUTURA slot moves to 3.
    const auto copy = rack.getChainStore().createChainXml ("VYRCHAIN");
    EXPECT_EQ (copy->getChildElement (2)->getStringAttribute ("type"), "Futura");
    EXPECT_EQ (copy->getChildElement (2)->getStringAttribute ("state"), futureState);

    // Nothing to tell after a chain of known modules.
    rack.getChainStore().applyChainXml (*parse ("<VYRCHAIN>" + slotXml ("MURLE") + "</VYRCHAIN>"));
    EXPECT_TRUE (rack.getChainStore().getLoadMessage().isEmpty());
}

// SLOT elements none of which can be read: the chain is damaged, not empty, and the rack stays.
TEST (ChainXml, NothingReadableChangesNothingAndSaysSo)
{
    RackProcessor rack;
    fillRack (rack);
    // This list holds pointers to the slots, so the comparison below asks for the same slot
    // objects and not merely for equal ones.
    const auto before = rack.getChain().getSlots();
    const int counter = rack.getChain().getChangeCount();

    // Three ways to lack a type: no attributes, an empty type, and only a bypass flag. One
    // readable slot among them would make the chain load.
    EXPECT_FALSE (rack.getChainStore().applyChainXml (*parse ("<VYRCHAIN name=\"x\"><SLOT/>" + slotXml ("") + "<SLOT bypass=\"1\"/></VYRCHAIN>")));
    EXPECT_EQ (rack.getChainStore().getLoadMessage(),
               "Nothing in this chain could be read: none of its slots names a module. The rack was left as it was.");

    // The same damage through the host's route, which returns no result, so only the unchanged
    // rack can show the refusal.
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*parse ("<VYRRACK name=\"x\" sel=\"0\"><SLOT state=\"3.abc\"/></VYRRACK>"), damaged);
    rack.setStateInformation (damaged.getData(), (int) damaged.getSize());

    EXPECT_EQ (rack.getChain().getSlots(), before);
    EXPECT_EQ (rack.getChain().getChainName(), "Lead <vocal> & \"air\"");
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);
    // A refused chain must not count as a change either.
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);

    // A chain with no SLOT at all is an empty chain, as an empty rack saves it.
    EXPECT_TRUE (rack.getChainStore().applyChainXml (*parse ("<VYRCHAIN name=\"none\"><OTHER/></VYRCHAIN>")));
    EXPECT_EQ (rack.getChain().getNumSlots(), 0);
}

TEST (ChainXml, ReaderSlotAttributes)
{
    RackProcessor rack;
    // applyChainXml accepts any root tag; the check on the root belongs to loadChainFile and
    // setStateInformation. Known types match in any case and come back in capitals, a lower-case
    // slot element counts as well, and OTHER is skipped.
    const auto text = "<anything name=\"\">"
                      + slotXml ("intonacadra", "bypass=\"2\" state=\"" + cadraState().toBase64Encoding() + "\"")
                      + slotXml ("Murle", "bypass=\"yes\"")
                      + slotXml ("VARION")
                      + "<slot type=\"TWINA\" bypass=\"1\"/>"
                      + "<OTHER type=\"BRAXE\"/>"
                      + slotXml ("LISSO", "bypass=\"0\" state=\"0.\"")
                      + "</anything>";

    rack.getChainStore().applyChainXml (*parse (text));

    ASSERT_EQ (typesOf (rack).joinIntoString (","), "INTONACADRA,MURLE,VARION,TWINA,LISSO");
    const auto slots = rack.getChain().getSlots();
    // Bypass is read as a number where anything but zero is true: "2" gives true, while "yes" has
    // no digits and gives false, as does a missing attribute.
    const bool bypassed[] = { true, false, false, true, false };

    for (size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ (slots[i]->bypassed.load(), bypassed[i]) << i;

    EXPECT_EQ (stateOf (*slots[0]), cadraState());

    // Stand-ins keep the missing state empty; a real module writes its own defaults.
    for (size_t i = 1; i < slots.size(); ++i)
    {
        if (rack_standin::isStandIn (slots[i]->processor.get()))
        {
            EXPECT_EQ (stateOf (*slots[i]).getSize(), 0u) << i;
        }
    }

    // An empty name attribute is kept as an empty name; only a missing one, as below, gives "My
    // chain".
    EXPECT_EQ (rack.getChain().getChainName(), "");

    rack.getChainStore().applyChainXml (*parse ("<VYRCHAIN/>"));
    EXPECT_EQ (rack.getChain().getChainName(), "My chain");
    EXPECT_EQ (rack.getChain().getNumSlots(), 0);
}

TEST (ChainXml, CraftedStateCountsGiveDefaults)
{
    // The framework's decoder would allocate whatever the count says and take the host down.
    RackProcessor rack;
    // The number before the dot is the byte count. The cases cover negative counts, one far larger
    // than its data, and the largest unsigned 32-bit and 64-bit values, which would turn into
    // something else in a narrower type.
    const juce::String crafted[] = { "-1.AAAA", "2000000000.AAAA", "-2147483648.", "4294967295.AA", "18446744073709551615.A" };
    juce::String slots;

    for (const auto& s : crafted)
        slots += slotXml ("MURLE", "state=\"" + s + "\"");

    // A module's own state, and its defaults, as a fresh one writes them.
    const std::unique_ptr<juce::AudioProcessor> fresh (mod_murle::createProcessor()), kept (mod_murle::createProcessor());
    juce::MemoryBlock defaults, keptState;
    fresh->getStateInformation (defaults);
    // Moves one parameter so that the kept state can be told from the defaults.
    kept->getParameters()[0]->setValueNotifyingHost (0.25f);
    kept->getStateInformation (keptState);
    // A valid state after the crafted ones shows that the reader carries on past them. With it the
    // chain has six slots.
    slots += slotXml ("MURLE", "state=\"" + keptState.toBase64Encoding() + "\"");
    rack.getChainStore().applyChainXml (*parse ("<VYRCHAIN>" + slots + "</VYRCHAIN>"));

    const auto list = rack.getChain().getSlots();
    ASSERT_EQ (list.size(), std::size (crafted) + 1);

    for (size_t i = 0; i < std::size (crafted); ++i)
        EXPECT_EQ (stateOf (*list[i]), defaults) << crafted[i];

    EXPECT_EQ (stateOf (*list.back()), keptState);
}

TEST (ChainXml, WriterForm)
{
    RackProcessor rack;
    fillRack (rack);

    const auto xml = rack.getChainStore().createChainXml ("VYRCHAIN");
    EXPECT_EQ (xml->getTagName(), "VYRCHAIN");
    // Just version and name: a chain carries no selection, unlike the rack state, which adds sel.
    // The checks by index below also fix the order of the attributes.
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getAttributeValue (0), "1.1.0");
    EXPECT_EQ (xml->getAttributeName (1), "name");
    // The parsed attribute value is compared, so the name appears here without its XML escapes.
    EXPECT_EQ (xml->getAttributeValue (1), rack.getChain().getChainName());
    ASSERT_EQ (xml->getNumChildElements(), 3);

    const auto* second = xml->getChildElement (1);
    EXPECT_EQ (second->getTagName(), "SLOT");
    ASSERT_EQ (second->getNumAttributes(), 3);
    EXPECT_EQ (second->getAttributeName (0), "type");
    EXPECT_EQ (second->getAttributeValue (0), "INTONACADRA");
    EXPECT_EQ (second->getAttributeName (1), "bypass");
    EXPECT_EQ (second->getAttributeValue (1), "1");
    EXPECT_EQ (second->getAttributeName (2), "state");
    EXPECT_EQ (second->getAttributeValue (2), cadraState().toBase64Encoding());
    // An active slot writes "0" rather than leaving the attribute out.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("bypass"), "0");
}

TEST (RackState, RoundTripIsByteIdentical)
{
    RackProcessor first;
    fillRack (first);

    juce::MemoryBlock written;
    first.getStateInformation (written);
    // The block starts with an 8-byte header, four marker bytes and a 32-bit length, and the XML
    // text follows.
    ASSERT_GT (written.getSize(), 8u);
    EXPECT_EQ (std::memcmp (written.getData(), "VC2!", 4), 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRRACK");
    // The selection comes third, after the two attributes that a chain has as well.
    EXPECT_EQ (xml->getAttributeName (2), "sel");
    EXPECT_EQ (xml->getAttributeValue (2), "2");

    RackProcessor second;
    second.setStateInformation (written.getData(), (int) written.getSize());
    EXPECT_EQ (typesOf (second), typesOf (first));
    EXPECT_EQ (second.getChain().getChainName(), first.getChain().getChainName());
    EXPECT_EQ (second.getChain().getSelectedSlot(), 2);
    EXPECT_TRUE (second.getChain().getSlots()[1]->bypassed.load());

    juce::MemoryBlock rewritten;
    second.getStateInformation (rewritten);
    // Writing again must give the same bytes, so this also covers what the checks above leave out,
    // such as the module states.
    EXPECT_EQ (rewritten, written);
}

TEST (RackState, SelectionIsClamped)
{
    // With three slots, 7 is limited to the last index 2 and -1 to 0. A missing attribute selects
    // 0, and so does an empty rack whatever the number says.
    struct Case { const char* sel; int slots; int expected; };
    const Case cases[] = { { "sel=\"7\"", 3, 2 }, { "sel=\"-1\"", 3, 0 }, { "", 3, 0 },
                           { "sel=\"1\"", 3, 1 }, { "sel=\"4\"", 0, 0 } };

    for (const auto& c : cases)
    {
        // The root is in lower case on purpose: its tag is matched without regard to case.
        juce::String text = "<vyrrack name=\"s\" " + juce::String (c.sel) + ">";
        for (int i = 0; i < c.slots; ++i)
            text += slotXml ("DENSO");
        text += "</vyrrack>";

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*parse (text), block);

        RackProcessor rack;
        rack.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (rack.getChain().getNumSlots(), c.slots) << c.sel;
        EXPECT_EQ (rack.getChain().getSelectedSlot(), c.expected) << c.sel;
    }
}

TEST (RackState, RefusedBlocksLeaveTheChainAlone)
{
    RackProcessor rack;
    fillRack (rack);
    const auto before = rack.getChain().getSlots();
    const int counter = rack.getChain().getChangeCount();

    juce::MemoryBlock chainBlock;
    // Well formed and readable, but with the root of a chain file, which is not accepted as a host
    // state.
    juce::AudioProcessor::copyXmlToBinary (*parse ("<VYRCHAIN name=\"x\">" + slotXml ("MURLE") + "</VYRCHAIN>"), chainBlock);

    // A rack root whose text breaks off inside a multi-byte sequence: the framework's parser would
    // read past the end of it.
    juce::MemoryOutputStream broken;
    broken.write ("VC2!", 4);
    // The length is exactly that of the text below. Its last byte, 0xF7, has the form of the first
    // of four bytes in a sequence, and the closing zero follows where the others would be.
    broken.writeInt (19);
    broken.write ("<VYRRACK name=\"abc\xf7", 19);
    broken.writeByte (0);

    // Nested far deeper than the parser's recursion survives, and an instruction followed by text,
    // on which the parser never returns.
    const auto binary = [] (const juce::String& text)
    {
        // Builds the block by hand in the framework's layout: marker, byte length, text, closing
        // zero. This way malformed XML can be packed, which the framework's own writer can't
        // produce from an element.
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt (text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const auto deep = binary ("<VYRRACK name=\"deep\">" + juce::String::repeatedString ("<SLOT>", 200000) + "</VYRRACK>");
    const auto hanging = binary ("<VYRRACK name=\"hang\"><SLOT type=\"MURLE\"/><?x?>text</VYRRACK>");

    // Also in the list are an empty block, text without the marker, and a block of five bytes that
    // ends inside the 8-byte header.
    const std::vector<juce::MemoryBlock> refused = { {}, blockOf ("garbage that is no state"), chainBlock,
                                                     blockOf (juce::String ("VC2!") + "\x05"), broken.getMemoryBlock(),
                                                     deep, hanging };

    // The blocks go one after another into the same rack, so the checks below cover them together
    // and a failure doesn't say which block caused it.
    for (const auto& block : refused)
        rack.setStateInformation (block.getData(), (int) block.getSize());

    rack.setStateInformation (nullptr, 0);

    EXPECT_EQ (rack.getChain().getSlots(), before);
    EXPECT_EQ (rack.getChain().getChainName(), "Lead <vocal> & \"air\"");
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);
}

// Hosts may restore state on a thread of their own: the new chain takes over at once, but the old
// modules (and their editors) are released on the message thread, later.
TEST (RackState, RestoredOffTheMessageThreadReleasesOnIt)
{
    RackProcessor source;
    source.getChain().addSlot ("INTONAPRO");
    source.getChain().addSlot ("MURLE");
    source.getChain().setChainName ("Host thread");
    source.getChain().selectSlot (1);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    const auto old = addProbe (rack, 40);
    // Becomes null when the editor is deleted, which lets the test watch its lifetime without
    // owning it.
    juce::Component::SafePointer<juce::AudioProcessorEditor> editor (probeOf (old).createEditorIfNeeded());
    ASSERT_NE (editor.getComponent(), nullptr);

    const auto messageThread = std::this_thread::get_id();
    std::thread::id releasedOn;
    int released = 0;
    // The checks on count and thread come later, on the test's own thread, because the handler
    // only records them. It captures locals by reference, so it is removed at the end of the test.
    rack.getChain().setSlotReleasedHandler ([&] (juce::AudioProcessor*)
    {
        releasedOn = std::this_thread::get_id();
        ++released;
        EXPECT_NE (editor.getComponent(), nullptr); // told before its editor goes
    });

    std::thread host ([&] { rack.setStateInformation (state.getData(), (int) state.getSize()); });
    // After the join the new chain has to be in place, yet nothing may have been released: this
    // thread has not dispatched messages since, so the count is still 0 and the editor still
    // exists.
    host.join();

    EXPECT_EQ (typesOf (rack).joinIntoString (","), "INTONAPRO,MURLE");
    EXPECT_EQ (rack.getChain().getChainName(), "Host thread");
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 1);
    EXPECT_EQ (released, 0);
    EXPECT_NE (editor.getComponent(), nullptr);

    // Runs the message loop for 100 ms so that the postponed release can take place on this
    // thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_EQ (released, 1);
    EXPECT_EQ (releasedOn, messageThread);
    EXPECT_EQ (editor.getComponent(), nullptr);
    // The probe can still be asked after its release because the test holds on to old.
    EXPECT_EQ (probeOf (old).getActiveEditor(), nullptr);

    int latency = 0;
    for (const auto& slot : rack.getChain().getSlots())
        latency += juce::jlimit (0, RackChain::maxSlotLatency, slot->processor->getLatencySamples());
    // The rack's latency is the sum over its slots, each limited to 0..maxSlotLatency first. It
    // must already match the new chain, without another prepareToPlay.
    EXPECT_EQ (rack.getLatencySamples(), latency);

    // A real module's state comes back byte for byte as well.
    juce::MemoryBlock rewritten;
    rack.getStateInformation (rewritten);
    EXPECT_EQ (rewritten, state);
    // Cleared while the captured variables exist; they go out of scope before the rack does, and
    // its own clean-up could otherwise call the handler.
    rack.getChain().setSlotReleasedHandler (nullptr);
}

TEST (RackState, FuzzedReadersNeverCrash)
{
    RackProcessor source;
    fillRack (source);
    source.getChain().addSlot ("TWINA");

    juce::MemoryBlock stateBlock;
    source.getStateInformation (stateBlock);
    const auto chainText = source.getChainStore().createChainXml ("VYRCHAIN")->toString();

    // A fixed seed gives the same sequence of inputs in each run, so a failure can be repeated.
    juce::Random random (20261221);
    // Characters with a meaning in XML or in the count before a base-64 state, plus a zero byte
    // and 0xFF, which does not occur in valid UTF-8.
    const char interesting[] = { '-', '.', '0', '9', '<', '>', '"', '=', '/', 'A', '\0', '\xff' };

    // Takes its block by value, so the source stays intact and each round starts again from a
    // valid one.
    const auto mutate = [&] (juce::MemoryBlock block)
    {
        const int edits = 1 + random.nextInt (8);

        // The size is checked before each edit because a removal or cut can empty the block, and
        // nextInt needs a range above zero.
        for (int e = 0; e < edits && block.getSize() > 0; ++e)
        {
            const auto at = (size_t) random.nextInt ((int) block.getSize());

            switch (random.nextInt (5))
            {
                case 0: block[at] = (char) random.nextInt (256); break;
                case 1: block[at] = interesting[random.nextInt ((int) sizeof (interesting))]; break;
                case 2: block.removeSection (at, (size_t) random.nextInt (16)); break;
                case 3: block.insert (interesting + random.nextInt ((int) sizeof (interesting)), 1, at); break;
                // Cuts the block off at the chosen position, which at position 0 leaves it empty
                // and ends the loop.
                default: block.setSize (at, false); break;
            }
        }

        return block;
    };

    // Counts in the base-64 states are the dangerous part: some inputs get one replaced outright.
    const juce::String counts[] = { "-1", "2000000000", "4294967295", "-2147483648", "999999999999", "17" };

    // The same rack takes the inputs one after another, so each meets whatever chain the earlier
    // ones left, not just an empty rack.
    RackProcessor rack;
    int refusedStates = 0, appliedStates = 0;

    for (int i = 0; i < 3000; ++i)
    {
        {
            auto text = chainText;

            // The text replacement reaches each state attribute, and the new count goes in front
            // of the old text: "3.abc" becomes "17x3.abc".
            if (i % 3 == 0)
                text = text.replace ("state=\"", "state=\"" + counts[random.nextInt ((int) std::size (counts))] + "x");

            auto bytes = mutate (blockOf (text));
            const auto mutated = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

            if (i % 10 == 0)
            {
                // Through a real file now and then: a file the reader refuses changes nothing.
                const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fuzz.vyrchain");
                file.replaceWithData (bytes.getData(), bytes.getSize());
                const auto before = rack.getChain().getSlots();

                if (! rack.getChainStore().loadChainFile (file))
                {
                    EXPECT_EQ (rack.getChain().getSlots(), before);
                }

                file.deleteFile();
            }
            else if (auto xml = statetext::parseXml (mutated))
            {
                rack.getChainStore().applyChainXml (*xml);
            }

            // The slot limit has to hold for whatever the reader let through.
            EXPECT_LE (rack.getChain().getNumSlots(), RackChain::maxSlots);
        }

        {
            const auto mutated = mutate (stateBlock);
            const auto before = rack.getChain().getSlots();
            const auto nameBefore = rack.getChain().getChainName();

            rack.setStateInformation (mutated.getData(), (int) mutated.getSize());

            // Decodes the same bytes separately to decide which result to expect: without XML, or
            // with a root other than VYRRACK, the rack must be unchanged. Otherwise the chain may
            // or may not change, so the case is only counted.
            const auto xml = statetext::xmlFromBinary (mutated.getData(), (int) mutated.getSize());

            if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VYRRACK"))
            {
                ++refusedStates;
                EXPECT_EQ (rack.getChain().getSlots(), before);
                EXPECT_EQ (rack.getChain().getChainName(), nameBefore);
            }
            else
            {
                ++appliedStates;
            }
        }
    }

    // Both paths were exercised.
    EXPECT_GT (refusedStates, 100);
    // Guards against a loop that passes without testing much, for example if the mutations became
    // so heavy that hardly any state was still readable.
    EXPECT_GT (appliedStates, 100);
}

TEST_F (ChainFiles, SaveCleansTheNameAndWritesTheDefaultTextForm)
{
    RackProcessor rack;
    fillRack (rack);
    const int counter = rack.getChain().getChangeCount();

    EXPECT_TRUE (rack.getChainStore().saveChainFile ("  My/Chain  "));
    // The saved name becomes the chain's name once cleaned: outer blanks are trimmed and the slash
    // is dropped.
    EXPECT_EQ (rack.getChain().getChainName(), "MyChain");
    // Exactly one change for a save that renames the chain.
    EXPECT_EQ (rack.getChain().getChangeCount(), counter + 1);

    const auto file = chainFile ("MyChain.vyrchain");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // Fixes the layout byte for byte: the declaration, an empty line, CRLF line ends and an indent
    // of two spaces.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VYRCHAIN version=\"1.1.0\" name=\"MyChain\">\r\n  <SLOT "));
    EXPECT_EQ (parse (text)->getNumChildElements(), 3);

    // Replaces the earlier file.
    rack.getChain().removeSlot (0);
    EXPECT_TRUE (rack.getChainStore().saveChainFile ("MyChain"));
    EXPECT_EQ (parse (file.loadFileAsString())->getNumChildElements(), 2);

    // None of these has a character left after cleaning, so there is no file name to save under
    // and the current name stays.
    for (const auto* bad : { "", "   ", "///", " \t" })
    {
        EXPECT_FALSE (rack.getChainStore().saveChainFile (bad)) << bad;
        EXPECT_EQ (rack.getChain().getChainName(), "MyChain");
    }
}

TEST_F (ChainFiles, NamesThatLookLikePathsStayInTheChainsFolder)
{
    RackProcessor rack;
    rack.getChain().addSlot ("MURLE");

    for (const juce::String name : { "~Lead", "~/Lead", "~", ".", "..", "...Lead" })
    {
        SCOPED_TRACE (name);
        // The expected name comes from the framework's own cleaning, so the test doesn't assume
        // what becomes of names such as "." or "..".
        const auto legal = juce::File::createLegalFileName (name);
        const auto file = chainFile (legal + ".vyrchain");

        ASSERT_TRUE (rack.getChainStore().saveChainFile (name));
        EXPECT_EQ (rack.getChain().getChainName(), legal);
        ASSERT_TRUE (file.existsAsFile());
        // A file saved under such a name must also turn up in the listing, or the user could not
        // pick it again.
        EXPECT_TRUE (ChainStore::getUserChainFiles().contains (file));

        RackProcessor other;
        ASSERT_TRUE (other.getChainStore().loadChainFile (file));
        EXPECT_EQ (other.getChain().getChainName(), legal);
        EXPECT_EQ (other.getChain().getNumSlots(), 1);
    }

    for (const juce::String stray : { "~Lead.vyrchain", "~.vyrchain" })
    {
        // Where a name starting with "~" could end up if it were taken as a path relative to the
        // working directory. The delete only matters when the check fails, so that a stray file
        // doesn't fail the next run too.
        const juce::File elsewhere (juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + stray);
        EXPECT_FALSE (elsewhere.exists());
        elsewhere.deleteFile();
    }
}

TEST_F (ChainFiles, FailedWriteKeepsThePreviousName)
{
    RackProcessor rack;
    fillRack (rack);
    rack.getChain().setChainName ("Before");
    // A folder (not empty, so it cannot be replaced) where the file should go.
    chainFile ("Blocked.vyrchain").getChildFile ("inside").create();
    const int counter = rack.getChain().getChangeCount();

    EXPECT_FALSE (rack.getChainStore().saveChainFile ("Blocked"));
    EXPECT_EQ (rack.getChain().getChainName(), "Before");
    // The count still goes up by one, although the name ends up as it was before.
    EXPECT_EQ (rack.getChain().getChangeCount(), counter + 1);
}

TEST_F (ChainFiles, FileRoundTripIsByteIdentical)
{
    RackProcessor first;
    fillRack (first);
    ASSERT_TRUE (first.getChainStore().saveChainFile ("Round Trip"));
    const auto file = chainFile ("Round Trip.vyrchain");
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));

    RackProcessor second;
    // Asks for a slot other than the first beforehand, so the 0 expected after loading has to hold
    // in spite of it. The file itself carries no selection.
    second.getChain().selectSlot (2);
    ASSERT_TRUE (second.getChainStore().loadChainFile (file));
    EXPECT_EQ (typesOf (second), typesOf (first));
    EXPECT_EQ (second.getChain().getChainName(), "Round Trip");
    EXPECT_EQ (second.getChain().getSelectedSlot(), 0);

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (stateOf (*second.getChain().getSlots()[i]), stateOf (*first.getChain().getSlots()[i]));
        EXPECT_EQ (second.getChain().getSlots()[i]->bypassed.load(), first.getChain().getSlots()[i]->bypassed.load());
    }

    // Saved under the same name, because the name is part of the text and another one would change
    // the bytes.
    ASSERT_TRUE (second.getChainStore().saveChainFile ("Round Trip"));
    juce::MemoryBlock rewritten;
    ASSERT_TRUE (file.loadFileAsData (rewritten));
    EXPECT_EQ (rewritten, written);
}

TEST_F (ChainFiles, LoadChecksTheRootAndTakesTheFileName)
{
    RackProcessor rack;
    fillRack (rack);
    const auto before = rack.getChain().getSlots();

    // The slot inside is readable, so only the root tag can be the reason for the refusal.
    writeChain ("Rack root.vyrchain", "VYRRACK", slotXml ("MURLE"));
    chainFile ("Broken.vyrchain").replaceWithText (R"(<VYRCHAIN><SLOT type="MURLE"></VYRCHAIN>)");
    // The byte 0xE9 followed by "t" is not valid UTF-8. The size passed below leaves out the
    // terminating zero.
    const char latin1[] = "<VYRCHAIN name=\"\xe9t\xe9\"><SLOT type=\"MURLE\"/></VYRCHAIN>";
    chainFile ("Not UTF-8.vyrchain").replaceWithData (latin1, sizeof (latin1) - 1);

    EXPECT_FALSE (rack.getChainStore().loadChainFile (chainFile ("Rack root.vyrchain")));
    EXPECT_FALSE (rack.getChainStore().loadChainFile (chainFile ("Broken.vyrchain")));
    EXPECT_FALSE (rack.getChainStore().loadChainFile (chainFile ("Missing.vyrchain")));
    EXPECT_EQ (rack.getChain().getSlots(), before);
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);

    // A file in another encoding is read as Latin-1, never as broken UTF-8.
    EXPECT_TRUE (rack.getChainStore().loadChainFile (chainFile ("Not UTF-8.vyrchain")));
    EXPECT_EQ (typesOf (rack).joinIntoString (","), "MURLE");

    // The extra dot shows that only the extension is removed from the file name, and the
    // lower-case root that its tag matches in any case.
    writeChain ("Lead.take two.vyrchain", "vyrchain", slotXml ("LISSO") + slotXml ("LEVRA"));
    EXPECT_TRUE (rack.getChainStore().loadChainFile (chainFile ("Lead.take two.vyrchain")));
    // The file name wins over the "inside" in the name attribute.
    EXPECT_EQ (rack.getChain().getChainName(), "Lead.take two");
    EXPECT_EQ (typesOf (rack).joinIntoString (","), "LISSO,LEVRA");
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);

    writeChain (".vyrchain", "VYRCHAIN", slotXml ("LISSO"));
    EXPECT_TRUE (rack.getChainStore().loadChainFile (chainFile (".vyrchain")));
    // Without the extension nothing would be left, so the whole file name serves as the chain
    // name.
    EXPECT_EQ (rack.getChain().getChainName(), ".vyrchain");
}

// The version a chain file carries tells whether its placeholders come from a newer version.
TEST_F (ChainFiles, VersionOfTheFileIsRead)
{
    RackProcessor rack;
    // The unknown NEWMOD is needed to get a message, since a chain of known modules leaves it
    // empty.
    const auto slots = slotXml ("MURLE") + slotXml ("NEWMOD");

    // The parts of the version count as whole numbers: 10 is above 1, so 1.10.0 is newer than
    // 1.1.0. Read as a decimal, 1.10 would equal 1.1.
    chainFile ("Newer.vyrchain").replaceWithText ("<VYRCHAIN version=\"1.10.0\">" + slots + "</VYRCHAIN>");
    ASSERT_TRUE (rack.getChainStore().loadChainFile (chainFile ("Newer.vyrchain")));
    EXPECT_EQ (typesOf (rack).joinIntoString (","), "MURLE,NEWMOD");
    EXPECT_TRUE (rack.getChainStore().getLoadMessage().startsWith ("This chain was saved by a newer version of VYR-RACK. "));

    // An earlier version, the same one, an empty one and one that is no version: none counts as
    // newer, so the message starts with the missing module instead.
    for (const auto* older : { "1.0.0", "1.1.0", "", "junk" })
    {
        chainFile ("Older.vyrchain").replaceWithText ("<VYRCHAIN version=\"" + juce::String (older) + "\">" + slots + "</VYRCHAIN>");
        ASSERT_TRUE (rack.getChainStore().loadChainFile (chainFile ("Older.vyrchain")));
        EXPECT_EQ (typesOf (rack).joinIntoString (","), "MURLE,NEWMOD");
        EXPECT_TRUE (rack.getChainStore().getLoadMessage().startsWith ("This version does not have NEWMOD")) << older;
    }
}

// A file chosen by mistake may be of any size: past what any chain reaches it is not read,
// although this one would parse (a valid chain padded with white space).
TEST_F (ChainFiles, FileTooLargeToBeAChainIsRefusedWithAMessage)
{
    RackProcessor rack;
    fillRack (rack);
    const auto before = rack.getChain().getSlots();

    {
        // The inner scope closes the stream, so the file is complete before its size is checked
        // and it is loaded.
        juce::FileOutputStream out (chainFile ("Huge.vyrchain"));
        ASSERT_TRUE (out.openedOk());
        out << "<VYRCHAIN version=\"1.1.0\">" << slotXml ("LISSO");
        // One block of 1,048,576 blanks, written 17 times, gives 17,825,792 bytes, just above the
        // 16,777,216 of 16 MB.
        const juce::String blanks = juce::String::repeatedString (" ", 1 << 20);
        for (int i = 0; i < 17; ++i)
            out << blanks;
        out << "</VYRCHAIN>";
    }
    ASSERT_GT (chainFile ("Huge.vyrchain").getSize(), 17 * (1 << 20));

    EXPECT_FALSE (rack.getChainStore().loadChainFile (chainFile ("Huge.vyrchain")));
    EXPECT_EQ (rack.getChainStore().getLoadMessage(),
               "This file is larger than 16 MB, far larger than any chain, and was not read. The rack was left as it was.");
    EXPECT_EQ (rack.getChain().getSlots(), before);
    EXPECT_EQ (rack.getChain().getChainName(), "Lead <vocal> & \"air\"");
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);

    // A device with no end is refused the same way rather than read until memory runs out.
    EXPECT_FALSE (rack.getChainStore().loadChainFile (juce::File ("/dev/zero")));
    // Only the slots are compared here, and that the call returned is part of the test.
    EXPECT_EQ (rack.getChain().getSlots(), before);
}

TEST_F (ChainFiles, ListingIsFlatFilteredAndSortedIgnoringCase)
{
    // The mixed case matters: sorted by character code, GAMMA would come before beta.
    writeChain ("beta.vyrchain", "VYRCHAIN", "");
    writeChain ("Alpha.vyrchain", "VYRCHAIN", "");
    writeChain ("GAMMA.vyrchain", "VYRCHAIN", "");
    // Holds a valid chain, so it can only be left out because of its extension.
    writeChain ("notes.txt", "VYRCHAIN", "");
    chainFile ("sub").createDirectory();
    // A proper chain file one level down, which must not be listed because subfolders are not
    // searched.
    chainFile ("sub").getChildFile ("Deep.vyrchain").replaceWithText ("<VYRCHAIN/>");

    juce::StringArray names;
    for (const auto& f : ChainStore::getUserChainFiles())
        names.add (f.getFileName());

    EXPECT_EQ (names.joinIntoString ("|"), "Alpha.vyrchain|beta.vyrchain|GAMMA.vyrchain");
    EXPECT_EQ (ChainStore::getChainsFolder(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile ("Documents/QUINTAR/VYR-RACK/Chains"));
}

TEST_F (ChainFiles, SteppingWrapsThroughFactoryChainsAndFiles)
{
    const auto factory = ChainStore::getFactoryChains();
    ASSERT_EQ (factory.size(), 4u);

    writeChain ("A first.vyrchain", "VYRCHAIN", slotXml ("MURLE"));
    writeChain ("B second.vyrchain", "VYRCHAIN", slotXml ("EMBRA") + slotXml ("EMBRA"));

    struct Case { juce::String current; int direction; juce::String expected; };
    // The cycle runs through the four factory chains, then the files in listing order, and back to
    // the start. A name that matches nothing steps forward to the first entry or back to the last.
    const Case cases[] = {
        { "B second", 1, factory[0].name },
        { "B second", -1, "A first" },
        { "matches nothing", 1, factory[0].name },
        { "matches nothing", -1, "B second" },
        { factory[3].name, 1, "A first" },
        { factory[0].name, -1, "B second" },
        { factory[1].name, 1, factory[2].name },
        { "b second", 1, factory[0].name }, // names are compared exactly
    };

    for (const auto& c : cases)
    {
        RackProcessor rack;
        // The position is found from the chain name alone; the rack itself is empty.
        rack.getChain().setChainName (c.current);
        rack.getChainStore().stepChain (c.direction);
        EXPECT_EQ (rack.getChain().getChainName(), c.expected) << c.current << " " << c.direction;
    }

    // A chain file named like a factory chain is where the rack stands.
    writeChain (factory[1].name + ".vyrchain", "VYRCHAIN", slotXml ("CAPRO"));
    const auto files = ChainStore::getUserChainFiles();
    // The place of this file among the others depends on the factory chain's name, so it is looked
    // up rather than assumed.
    const int fileIndex = files.indexOf (chainFile (factory[1].name + ".vyrchain"));
    ASSERT_GE (fileIndex, 0);

    RackProcessor rack;
    rack.getChain().setChainName (factory[1].name);
    rack.getChainStore().stepChain (1);
    // Stepping goes on from the file: to the next file or, after the last one, round to the first
    // factory chain. Had the factory chain of that name been taken as the position, the result
    // would be factory[2].
    const auto expected = fileIndex + 1 < files.size() ? ChainStore::chainNameOfFile (files[fileIndex + 1]) : factory[0].name;
    EXPECT_EQ (rack.getChain().getChainName(), expected);
}
