#include "rack/RackProcessor.h"

// Rack state (the host's stored block) is written and read by the chain XML code.
void RackProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void RackProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RackProcessor();
}
