#pragma once

#include "rack/ModuleCatalog.h"
#include "rack/RackProcessor.h"
#include "../TestProcessorBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyr_test
{
/** A module with a few real parameters, for the rack's parameter and key plumbing. */
class ParamModule : public TestProcessorBase
{
public:
    ParamModule()
    {
        addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain",
                                                            juce::NormalisableRange<float> (-10.0f, 10.0f, 0.5f), 0.0f));
        addParameter (mode = new juce::AudioParameterInt (juce::ParameterID { "mode", 1 }, "Mode", 0, 3, 0));
        addParameter (gainAgain = new juce::AudioParameterFloat (juce::ParameterID { "gain2", 1 }, "Gain 2",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
    }

    const juce::String getName() const override { return "ParamModule"; }

    /** What the key-result function of the test key finder reports for this instance. */
    KeyResult key;

    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterInt* mode = nullptr;
    juce::AudioParameterFloat* gainAgain = nullptr;
};

inline juce::AudioProcessor* createParamModule() { return new ParamModule(); }

inline KeyResult paramModuleKey (juce::AudioProcessor* p)
{
    return static_cast<ParamModule*> (p)->key;
}

/** A key finder entry like the catalog's TONIQ, but made of ParamModules whose key a test sets. */
inline const ModuleDescriptor& testKeyFinder()
{
    static const ModuleDescriptor entry { "TONIQ", "VYR-TONIQ", "", "KEY + SCALE FINDER", 0xff8b5cff, 0xff2ff3ff,
                                          &createParamModule, &paramModuleKey };
    return entry;
}

/** The state block a stand-in module holds. */
inline juce::MemoryBlock stateOf (const RackChain::Slot& slot)
{
    juce::MemoryBlock block;
    slot.processor->getStateInformation (block);
    return block;
}
} // namespace vyr_test
