/*
 * Converts the rack's chain to XML and back for the host's saved state, chain files, factory
 * chains and a snapshot held in memory. Writing goes through createChainXml and reading through
 * applyChainXml, which builds a complete slot list before it touches the rack, so a refused chain
 * changes nothing but the load message. The root tag keeps the uses apart: VYRRACK for host state,
 * VYRCHAIN for the rest. Stepping treats factory chains and user files as one ring and finds its
 * place by the chain's name.
 */
#include "rack/ChainStore.h"

#include "rack/RackAudioPath.h"
#include "rack/RackChain.h"

#include "kit/DataFolder.h"
#include "kit/StateText.h"
#include "rack/ModuleStandIns.h"

#include <algorithm>

namespace
{
// Written into each saved chain and compared on loading. It affects only the wording of the
// placeholder message; a newer version number does not stop a chain from loading.
constexpr const char* chainVersion = "1.1.0";
} // namespace

ChainStore::ChainStore (RackChain& c, RackAudioPath& path) : chain (c), audioPath (path) {}

std::unique_ptr<juce::XmlElement> ChainStore::createChainXml (const juce::String& rootTag) const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("version", chainVersion);
    root->setAttribute ("name", chain.getChainName());

    // Element order is slot order, and applyChainXml rebuilds the chain in the same order.
    for (const auto& slot : chain.getSlots())
    {
        juce::MemoryBlock state;
        slot->processor->getStateInformation (state);

        auto* element = root->createNewChildElement ("SLOT");
        element->setAttribute ("type", slot->descriptor->type);
        element->setAttribute ("bypass", slot->bypassed.load() ? "1" : "0");
        // The state is binary, so it is encoded as text to fit in an attribute.
        element->setAttribute ("state", statetext::encode (state));
    }

    return root;
}

namespace
{
// The numbers of a dotted version, compared in turn; missing numbers count as 0.
bool isNewerVersion (const juce::String& version, const juce::String& than)
{
    juce::StringArray a, b;
    a.addTokens (version.trim(), ".", {});
    b.addTokens (than, ".", {});

    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        // Parts are compared as numbers, so 1.10.0 is newer than 1.9.0, where comparing text would
        // say the opposite. An index past the end yields an empty string and counts as 0, making
        // 1.1 equal to 1.1.0.
        const auto x = a[i].getLargeIntValue(), y = b[i].getLargeIntValue();
        if (x != y)
            return x > y;
    }

    return false;
}

juce::String placeholderMessage (const juce::StringArray& missingTypes, bool fromNewerVersion)
{
    return juce::String (fromNewerVersion ? "This chain was saved by a newer version of VYR-RACK. " : "")
           + "This version does not have " + missingTypes.joinIntoString (", ")
           + ": kept in place, unchanged, passing audio through.";
}
} // namespace

// Returns false only when SLOT elements exist but none names a type. An element with no SLOT at
// all is a valid empty chain and empties the rack.
bool ChainStore::applyChainXml (const juce::XmlElement& element)
{
    RackChain::SlotList list;
    juce::StringArray missingTypes;
    bool hasSlotElements = false;

    for (const auto* child : element.getChildIterator())
    {
        // The limit counts slots that were built, so elements without a type don't use up a place.
        // Whatever follows a full list is ignored.
        if ((int) list.size() >= RackChain::maxSlots)
            break;

        if (! child->getTagName().equalsIgnoreCase ("SLOT"))
            continue;

        // Set before the type is checked, so that nameless slots still count as evidence of a
        // damaged chain below.
        hasSlotElements = true;
        const auto type = child->getStringAttribute ("type");

        if (type.isEmpty())
            continue;

        // A type this version lacks (a module from a newer one) keeps its place and its state.
        const auto* entry = ModuleCatalog::findByType (type);

        if (entry == nullptr)
        {
            entry = &rack_standin::descriptorForUnknownType (type);
            missingTypes.addIfNotAlreadyThere (type);
        }

        auto slot = chain.createSlot (*entry);

        // A state the checked decoder refuses leaves the module at its defaults, like a missing one.
        juce::MemoryBlock state;

        if (statetext::decode (child->getStringAttribute ("state"), state) && state.getSize() > 0)
            slot->processor->setStateInformation (state.getData(), (int) state.getSize());

        // A missing attribute reads as 0, which leaves the slot active.
        slot->bypassed = child->getStringAttribute ("bypass").getIntValue() != 0;
        list.push_back (std::move (slot));
    }

    // SLOT elements of which none can be read: a damaged chain, not an empty one.
    if (hasSlotElements && list.empty())
    {
        setLoadMessage ("Nothing in this chain could be read: none of its slots names a module. The rack was left as it was.");
        return false;
    }

    const auto version = element.getStringAttribute ("version");
    // With no missing types this stores an empty message, clearing any warning from an earlier
    // load.
    setLoadMessage (missingTypes.isEmpty() ? juce::String() : placeholderMessage (missingTypes, isNewerVersion (version, chainVersion)));
    chain.setChainName (element.hasAttribute ("name") ? element.getStringAttribute ("name") : juce::String ("My chain"));
    // The slots change owner here, after the last point at which the chain can be refused.
    chain.replaceChain (std::move (list));
    return true;
}

juce::String ChainStore::getLoadMessage() const
{
    // The message is returned as a copy taken under the lock, so a concurrent setLoadMessage can't
    // change it in the caller's hands.
    const juce::SpinLock::ScopedLockType lock (messageLock);
    return loadMessage;
}

void ChainStore::setLoadMessage (const juce::String& message)
{
    const juce::SpinLock::ScopedLockType lock (messageLock);
    loadMessage = message;
}

void ChainStore::writeState (juce::MemoryBlock& destData) const
{
    auto xml = createChainXml ("VYRRACK");
    // The selection is added here and not in createChainXml, so chain files and snapshots don't
    // carry it.
    xml->setAttribute ("sel", chain.getSelectedSlot());
    destData.reset();
    juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void ChainStore::readState (const void* data, int sizeInBytes)
{
    const auto xml = statetext::xmlFromBinary (data, sizeInBytes);

    // Data that isn't a rack state leaves the current chain and selection alone.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VYRRACK"))
        return;

    if (! applyChainXml (*xml))
        return;

    const int sel = xml->hasAttribute ("sel") ? xml->getIntAttribute ("sel") : 0;
    // Clamped against the new chain, so this must follow applyChainXml: a saved 5 with three slots
    // selects 2, and an empty chain gives 0.
    chain.selectSlot (sel < 0 ? 0 : std::min (sel, std::max (0, chain.getNumSlots() - 1)));
}

//==============================================================================
juce::File ChainStore::getChainsFolder()
{
    auto folder = vyr::getMakerFolder().getChildFile ("VYR-RACK").getChildFile ("Chains");
    // Done on each call, so listing and saving can rely on the folder without a setup step.
    folder.createDirectory();
    return folder;
}

juce::Array<juce::File> ChainStore::getUserChainFiles()
{
    auto files = getChainsFolder().findChildFiles (juce::File::findFiles, false, "*.vyrchain");

    // The search promises no order. Comparing in upper case puts "alpha" before "Beta" and gives
    // stepChain a stable sequence.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().toUpperCase().compare (b.getFullPathName().toUpperCase()) < 0;
    });

    return files;
}

juce::String ChainStore::chainNameOfFile (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

bool ChainStore::saveChainFile (const juce::String& name)
{
    const auto legalName = juce::File::createLegalFileName (name.trim());

    if (legalName.isEmpty())
        return false;

    const auto previousName = chain.getChainName();
    // The name must be set before the XML is made, because createChainXml reads it from the chain.
    // The previous name is kept to be put back if writing fails.
    chain.setChainName (legalName);

    // Joined by hand: getChildFile takes a name starting with "~" for a home-relative path and
    // would write the file somewhere else entirely.
    const juce::File file (getChainsFolder().getFullPathName() + juce::File::getSeparatorString()
                           + legalName + ".vyrchain");
    const auto xml = createChainXml ("VYRCHAIN");
    const bool written = xml->writeTo (file);

    if (! written)
        chain.setChainName (previousName);

    chain.countChange();
    return written;
}

bool ChainStore::loadChainFile (const juce::File& file)
{
    // Clears the last message first, since the return for a wrong root tag sets none of its own.
    setLoadMessage ({});
    juce::String text;

    if (statetext::readTextFile (file, statetext::maxXmlFileBytes, text) == statetext::FileText::tooLarge)
    {
        setLoadMessage ("This file is larger than " + statetext::sizeLimitText (statetext::maxXmlFileBytes)
                        + ", far larger than any chain, and was not read. The rack was left as it was.");
        return false;
    }

    const auto xml = statetext::parseXml (text);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VYRCHAIN"))
        return false;

    // The selection moves to the first slot before the slots are replaced, as the old index may
    // not exist in the new chain. The returned index restores it if the chain is refused.
    const int previousSelection = chain.selectSlot (0);

    if (! applyChainXml (*xml))
    {
        chain.selectSlot (previousSelection);
        return false;
    }

    // The file's name wins over the name stored inside, so a renamed file still matches when
    // stepChain looks for the current chain.
    chain.setChainName (chainNameOfFile (file));
    chain.selectSlot (0);
    return true;
}

void ChainStore::stepChain (int direction)
{
    const auto factory = getFactoryChains();
    const auto files = getUserChainFiles();
    const int numFactory = (int) factory.size();
    const int total = numFactory + files.size();

    if (total == 0)
        return;

    int current = -1;

    // The loop runs to the end, so if a factory chain and a user file share a name, the user file
    // counts as the current one.
    for (int i = 0; i < total; ++i)
    {
        const auto name = i < numFactory ? factory[(size_t) i].name : chainNameOfFile (files[i - numFactory]);

        if (name == chain.getChainName())
            current = i;
    }

    // Adding total before the second remainder keeps the index positive: with 5 chains, stepping
    // -1 from 0 gives -1, then 4. If the current name isn't in the list, stepping back starts at
    // the last chain and stepping forward at the first.
    const int target = current < 0 ? (direction <= 0 ? total - 1 : 0)
                                   : (((current + direction) % total) + total) % total;

    if (target < numFactory)
        loadFactoryChain (target);
    else
        loadChainFile (files[target - numFactory]);
}

//==============================================================================
namespace
{
std::unique_ptr<juce::XmlElement> parseFactoryText (const juce::String& text)
{
    auto xml = juce::parseXML (text);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VYRCHAIN"))
        return {};

    return xml;
}
} // namespace

std::vector<FactoryChain> ChainStore::getFactoryChains()
{
    std::vector<FactoryChain> result;

    for (const auto& text : factorychains::getTexts())
    {
        const auto xml = parseFactoryText (text);

        // Texts that don't parse are skipped, so an index counts usable chains and not texts.
        // stepChain and loadFactoryChain both index this filtered list.
        if (xml == nullptr)
            continue;

        // This local hides the rack's own chain member inside the loop.
        FactoryChain chain;
        chain.name = xml->getStringAttribute ("name");
        chain.xml = text;

        for (const auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("SLOT"))
                chain.slots.add (child->getStringAttribute ("type"));

        result.push_back (std::move (chain));
    }

    return result;
}

void ChainStore::loadFactoryChain (int index)
{
    const auto chains = getFactoryChains();

    if (! juce::isPositiveAndBelow (index, (int) chains.size()))
        return;

    const auto xml = parseFactoryText (chains[(size_t) index].xml);

    if (xml == nullptr)
        return;

    chain.selectSlot (0);
    applyChainXml (*xml);
    chain.setChainName (chains[(size_t) index].name);
    chain.selectSlot (0);
    chain.countChange();
}

//==============================================================================
void ChainStore::storeChainSnapshot()
{
    // Kept as text, the snapshot is independent of the live modules, and later edits don't reach
    // it.
    chainSnapshot = createChainXml ("VYRCHAIN")->toString();
}

void ChainStore::restoreChainSnapshot()
{
    // Bypass is lifted whether or not a snapshot can be restored.
    audioPath.setRackBypassed (false);

    if (const auto xml = statetext::parseXml (chainSnapshot))
    {
        applyChainXml (*xml);
        chain.selectSlot (0);
    }

    // A snapshot serves one restore; another needs storeChainSnapshot to be called again.
    chainSnapshot.clear();
}
