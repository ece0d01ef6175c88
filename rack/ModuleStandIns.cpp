/*
 * Provides a placeholder processor for unknown module types. It keeps the state bytes it is given
 * and hands them back unchanged, so saving does not lose them. descriptorForUnknownType makes one
 * descriptor per type text, whose createProcessor yields such a placeholder, and isStandIn
 * recognises one by its class.
 */
#include "rack/ModuleStandIns.h"

#include "kit/BusLayout.h"

#include <deque>
#include <mutex>

namespace rack_standin
{
StandInProcessor::BusesProperties StandInProcessor::makeBuses (bool withSidechain)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    // The sidechain bus exists but starts disabled.
    if (withSidechain)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
    return buses;
}

StandInProcessor::StandInProcessor (juce::String tag, bool withSidechain)
    : juce::AudioProcessor (makeBuses (withSidechain)), stateTag (std::move (tag))
{
}

bool StandInProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return vyr::isLayoutSupported (layouts, vyr::BusRule::sameInAndOut());
}

void StandInProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Assigning an empty block hands memcpy a null pointer inside the framework.
    if (state.getSize() > 0)
        destData = state;
    else
        destData.reset();
}

void StandInProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
        state.replaceAll (data, (size_t) sizeInBytes);
    else
        state.reset();
}

bool isStandIn (const juce::AudioProcessor* processor)
{
    return dynamic_cast<const StandInProcessor*> (processor) != nullptr;
}

namespace
{
juce::AudioProcessor* createStandIn()
{
    return new StandInProcessor ({}, false);
}

// The descriptor holds raw pointers into type, so a filled entry must stay in place with its type
// unchanged.
struct UnknownEntry
{
    std::string type;
    ModuleDescriptor descriptor;
};
} // namespace

const ModuleDescriptor& descriptorForUnknownType (const juce::String& type)
{
    // A deque never moves what it holds, so the text the entry points at stays where it is.
    static std::mutex lock;
    static std::deque<UnknownEntry> entries;

    // Held over both search and insertion, so two threads cannot add the same type twice.
    const std::lock_guard<std::mutex> guard (lock);
    const auto wanted = type.toStdString();

    // Case counts here, unlike in ModuleCatalog::findByType, so "Foo" and "FOO" get an entry each.
    for (const auto& entry : entries)
        if (entry.type == wanted)
            return entry.descriptor;

    auto& entry = entries.emplace_back();
    // The text has to be stored first, since the descriptor takes its address.
    entry.type = wanted;
    entry.descriptor = { entry.type.c_str(), entry.type.c_str(), "", unknownCategory,
                         0xff8a94a8, 0xff5d6678, createStandIn, nullptr };
    return entry.descriptor;
}
} // namespace rack_standin
