/*
 * Saves and restores the whole rack as XML, for the host's session and for the user's chain files.
 * Both routes share createChainXml and applyChainXml and differ in the root tag and in who decides
 * the selection and the name. User files and factory chains also form one circular list that
 * stepChain walks, finding its place by chain name.
 */
#include "rack/RackProcessor.h"

#include "rack/DataFolder.h"
#include "rack/StateText.h"

#include <algorithm>

namespace
{
constexpr const char* chainVersion = "1.1.0";
} // namespace

std::unique_ptr<juce::XmlElement> RackProcessor::createChainXml (const juce::String& rootTag) const
{
    // The root carries version and name, and each slot becomes a SLOT child in chain order; that
    // order is what applyChainXml rebuilds.
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("version", chainVersion);
    root->setAttribute ("name", getChainName());

    for (const auto& slot : getSlots())
    {
        juce::MemoryBlock state;
        slot->processor->getStateInformation (state);

        auto* element = root->createNewChildElement ("SLOT");
        element->setAttribute ("type", slot->descriptor->type);
        element->setAttribute ("bypass", slot->bypassed.load() ? "1" : "0");
        element->setAttribute ("state", statetext::encode (state));
    }

    return root;
}

bool RackProcessor::applyChainXml (const juce::XmlElement& chain)
{
    SlotList list;

    for (const auto* child : chain.getChildIterator())
    {
        if ((int) list.size() >= maxSlots)
            break;

        if (! child->getTagName().equalsIgnoreCase ("SLOT"))
            continue;

        const auto* entry = ModuleCatalog::findByType (child->getStringAttribute ("type"));

        // An entry of unknown type is dropped and takes no place in the count, so the restored
        // chain can be shorter than the saved one.
        if (entry == nullptr)
            continue;

        auto slot = createSlot (*entry);

        // A state the checked decoder refuses leaves the module at its defaults, like a missing one.
        juce::MemoryBlock state;

        if (statetext::decode (child->getStringAttribute ("state"), state) && state.getSize() > 0)
            slot->processor->setStateInformation (state.getData(), (int) state.getSize());

        slot->bypassed = child->getStringAttribute ("bypass").getIntValue() != 0;
        list.push_back (std::move (slot));
    }

    setChainName (chain.hasAttribute ("name") ? chain.getStringAttribute ("name") : juce::String ("My chain"));
    replaceChain (std::move (list));
    return true;
}

void RackProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = createChainXml ("VYRRACK");
    xml->setAttribute ("sel", selectedSlot.load());
    destData.reset();
    copyXmlToBinary (*xml, destData);
}

void RackProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = statetext::xmlFromBinary (data, sizeInBytes);

    // Data that is no rack state is ignored before anything is touched, which leaves the current
    // chain in place.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VYRRACK"))
        return;

    const ScopedHostRestore restoring;
    applyChainXml (*xml);

    const int sel = xml->hasAttribute ("sel") ? xml->getIntAttribute ("sel") : 0;
    // Clamped against the chain as rebuilt, not as saved: a stored 7 with three slots gives 2, and
    // an empty chain gives 0.
    selectedSlot = sel < 0 ? 0 : std::min (sel, std::max (0, getNumSlots() - 1));
}

//==============================================================================
juce::File RackProcessor::getChainsFolder()
{
    auto folder = vyr::getMakerFolder().getChildFile ("VYR-RACK").getChildFile ("Chains");
    folder.createDirectory();
    return folder;
}

juce::Array<juce::File> RackProcessor::getUserChainFiles()
{
    auto files = getChainsFolder().findChildFiles (juce::File::findFiles, false, "*.vyrchain");

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        // Upper-casing both paths makes the order ignore case, so "bass" sorts before "Drums".
        return a.getFullPathName().toUpperCase().compare (b.getFullPathName().toUpperCase()) < 0;
    });

    return files;
}

juce::String RackProcessor::chainNameOfFile (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

bool RackProcessor::saveChainFile (const juce::String& name)
{
    const auto legalName = juce::File::createLegalFileName (name.trim());

    if (legalName.isEmpty())
        return false;

    const auto previousName = getChainName();
    // The name has to be set before the XML is built, because createChainXml reads it from the
    // processor; a failed write puts the old one back.
    setChainName (legalName);

    // Joined by hand: getChildFile takes a name starting with "~" for a home-relative path and
    // would write the file somewhere else entirely.
    const juce::File file (getChainsFolder().getFullPathName() + juce::File::getSeparatorString()
                           + legalName + ".vyrchain");
    const auto xml = createChainXml ("VYRCHAIN");
    const bool written = xml->writeTo (file);

    if (! written)
        setChainName (previousName);

    ++changeCounter;
    return written;
}

bool RackProcessor::loadChainFile (const juce::File& file)
{
    const auto xml = statetext::parseXml (file.loadFileAsString());

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VYRCHAIN"))
        return false;

    selectedSlot = 0;
    applyChainXml (*xml);
    // The file name overrides the name stored inside the file. stepChain looks for the current
    // chain by file name, so a renamed file is still found.
    setChainName (chainNameOfFile (file));
    selectedSlot = 0;
    return true;
}

void RackProcessor::stepChain (int direction)
{
    const auto factory = getFactoryChains();
    const auto files = getUserChainFiles();
    const int numFactory = (int) factory.size();
    const int total = numFactory + files.size();

    if (total == 0)
        return;

    // Factory chains take the indices from 0 to numFactory - 1 and user files follow in sorted
    // order. With no break in the loop the last match counts, so a user file is preferred to a
    // factory chain of the same name.
    int current = -1;

    for (int i = 0; i < total; ++i)
    {
        const auto name = i < numFactory ? factory[(size_t) i].name : chainNameOfFile (files[i - numFactory]);

        if (name == getChainName())
            current = i;
    }

    // The second modulo brings a negative remainder back into range: with five chains, stepping by
    // -1 from 0 gives -1, then 4. A current name that is not in the list starts from the last
    // chain when going back and from the first when going forward.
    const int target = current < 0 ? (direction <= 0 ? total - 1 : 0)
                                   : (((current + direction) % total) + total) % total;

    if (target < numFactory)
        loadFactoryChain (target);
    else
        loadChainFile (files[target - numFactory]);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RackProcessor();
}
