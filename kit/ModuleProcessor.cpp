/*
 * Links a module's parameter tree to the host: factory presets appear as programs, and the state
 * is saved as binary XML and restored from it. The parameter tree is the common ground, since the
 * preset manager points at it and both state methods work on it. Derived modules add their own
 * properties through the two extra-state hooks.
 */
#include "kit/ModuleProcessor.h"
#include "kit/ParameterState.h"


namespace vyr
{
ModuleProcessor::ModuleProcessor (const BusesProperties& buses,
                                  const juce::String& name,
                                  const juce::String& tag,
                                  const juce::String& version,
                                  juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (buses),
      parameters (*this, nullptr, juce::Identifier (tag), std::move (layout)),
      displayName (name),
      stateTag (tag),
      versionText (version)
{
    presets.state = &parameters;
}

ModuleProcessor::~ModuleProcessor() = default;

bool ModuleProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The rule is read at call time, so a value assigned in the derived constructor counts.
    return isLayoutSupported (layouts, busRule);
}

int ModuleProcessor::getNumPrograms()
{
    return (int) presets.factory.size();
}

int ModuleProcessor::getCurrentProgram()
{
    return 0;
}

void ModuleProcessor::setCurrentProgram (int index)
{
    presets.applyFactoryPreset (index);
}

const juce::String ModuleProcessor::getProgramName (int index)
{
    if (index < 0 || index >= (int) presets.factory.size())
        return {};

    return presets.factory[(size_t) index].name;
}

void ModuleProcessor::changeProgramName (int, const juce::String&)
{
}

void ModuleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes the parameter values into the tree under the tree's lock.
    auto copy = parameters.copyState();
    // The properties go on the copy, which leaves the live tree untouched. The module's hook runs
    // last and sees both of them.
    copy.setProperty ("preset", presets.currentName, nullptr);
    copy.setProperty ("version", versionText, nullptr);
    writeExtraState (copy);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void ModuleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = readModuleState (data, sizeInBytes, parameters);
    // Refused data returns before anything is changed, so the current preset name and parameters
    // stay as they were.
    if (! restored.isValid())
        return;

    // A state without a stored name shows as "Default".
    presets.currentName = restored.getProperty ("preset", "Default").toString();
    readExtraState (restored);
    applyParameterState (parameters, restored);
}

void ModuleProcessor::writeExtraState (juce::ValueTree&)
{
}

void ModuleProcessor::readExtraState (const juce::ValueTree&)
{
}
} // namespace vyr
