#include "rack/ModuleStandIns.h"

#include "rack/ModuleFactories.h"

namespace rack_standin
{
StandInProcessor::BusesProperties StandInProcessor::makeBuses (bool withSidechain)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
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
    const auto out = layouts.getMainOutputChannelSet();
    return (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono())
           && layouts.getMainInputChannelSet() == out;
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
} // namespace rack_standin
