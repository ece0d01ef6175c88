/*
 * Tests the main output, then the main input, then the sidechain, and refuses at the first
 * mismatch; a disabled main output fails too.
 */
#include "kit/BusLayout.h"

namespace vyr
{
namespace
{
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

bool isLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts, BusRule rule)
{
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();
    if (! isMonoOrStereo (out))
        return false;
    // Past the output check, a differing mono input means a stereo output; stereo into mono stays
    // refused.
    if (in != out && ! (rule.monoIntoStereo && in == juce::AudioChannelSet::mono()))
        return false;

    if (rule.sidechain && layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);
        return side.isDisabled() || isMonoOrStereo (side);
    }
    return true;
}
} // namespace vyr
