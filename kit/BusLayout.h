#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyr
{
/** The bus layouts a processor accepts. Under every rule the main output is mono or stereo and
    the main input carries the same set; the rule's options widen that. */
struct BusRule
{
    /** A mono main input may also feed a stereo output. */
    bool monoIntoStereo = false;

    /** The second input bus (the sidechain), when the layout has one, is off, mono or stereo.
        Without this the rule looks at the main buses only. */
    bool sidechain = false;

    static constexpr BusRule sameInAndOut() { return {}; }
    static constexpr BusRule withMonoIntoStereo() { return { true, false }; }
    static constexpr BusRule withSidechain() { return { false, true }; }
};

/** The one test of a layout against a rule, for isBusesLayoutSupported. */
bool isLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts, BusRule rule);
} // namespace vyr
