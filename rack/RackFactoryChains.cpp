/*
 * Lists the built-in chains by parsing their XML texts, and loads one of them into the rack by its
 * index in that list. The list is built afresh on each call.
 */
#include "rack/RackProcessor.h"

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

std::vector<FactoryChain> RackProcessor::getFactoryChains()
{
    std::vector<FactoryChain> result;

    for (const auto& text : factorychains::getTexts())
    {
        const auto xml = parseFactoryText (text);

        // Skipped texts take no place in the result, so an index counts parsed chains only;
        // loadFactoryChain builds the same list to look it up.
        if (xml == nullptr)
            continue;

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

void RackProcessor::loadFactoryChain (int index)
{
    const auto chains = getFactoryChains();

    if (! juce::isPositiveAndBelow (index, (int) chains.size()))
        return;

    const auto xml = parseFactoryText (chains[(size_t) index].xml);

    if (xml == nullptr)
        return;

    selectedSlot = 0;
    applyChainXml (*xml);
    setChainName (chains[(size_t) index].name);
    selectedSlot = 0;
    // Counted once more after the name and selection are set, so whoever follows the counter reads
    // their final values.
    ++changeCounter;
}
