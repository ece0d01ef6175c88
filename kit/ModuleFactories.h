#pragma once

#include "kit/KeyResult.h"

namespace juce { class AudioProcessor; }

// The create functions every module supplies to the catalog. Each returns a new, unprepared
// processor owned by the caller.
namespace mod_murle { juce::AudioProcessor* createProcessor(); }
namespace mod_intonapro { juce::AudioProcessor* createProcessor(); }
namespace mod_intonacadra { juce::AudioProcessor* createProcessor(); }
namespace mod_carvo { juce::AudioProcessor* createProcessor(); }
namespace mod_embra { juce::AudioProcessor* createProcessor(); }
namespace mod_denso { juce::AudioProcessor* createProcessor(); }
namespace mod_capro { juce::AudioProcessor* createProcessor(); }
namespace mod_braxe { juce::AudioProcessor* createProcessor(); }
namespace mod_lisso { juce::AudioProcessor* createProcessor(); }
namespace mod_levra { juce::AudioProcessor* createProcessor(); }
namespace mod_nimbra { juce::AudioProcessor* createProcessor(); }
namespace mod_twina { juce::AudioProcessor* createProcessor(); }
namespace mod_replo { juce::AudioProcessor* createProcessor(); }
namespace mod_nebra { juce::AudioProcessor* createProcessor(); }
namespace mod_varion { juce::AudioProcessor* createProcessor(); }
namespace mod_toniq
{
juce::AudioProcessor* createProcessor();
/** Reads the key analyser's current result of a processor made by createProcessor. */
KeyResult getKeyResult (juce::AudioProcessor* processor);
} // namespace mod_toniq
