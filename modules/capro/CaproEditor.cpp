#include "modules/capro/CaproProcessor.h"

namespace mod_capro
{
juce::AudioProcessorEditor* CaproProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
} // namespace mod_capro
