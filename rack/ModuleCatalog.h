#pragma once

#include "kit/KeyResult.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace juce { class AudioProcessor; }

/** One module that a rack slot can hold. Never changed after the catalog is built. */
struct ModuleDescriptor
{
    const char* type;
    const char* displayName;
    const char* edition;
    const char* category;
    juce::uint32 colourA;
    juce::uint32 colourB;
    juce::AudioProcessor* (*createProcessor)();
    KeyResult (*getKeyResult) (juce::AudioProcessor*);
};

/** The fixed, ordered list of the 16 modules. */
class ModuleCatalog
{
public:
    /** The entries in catalog order; built on first use, addresses stable until exit. */
    static const std::vector<ModuleDescriptor>& getDescriptors();

    /** First entry whose type equals the key, compared without regard to case; null when none. */
    static const ModuleDescriptor* findByType (const juce::String& type);
};
