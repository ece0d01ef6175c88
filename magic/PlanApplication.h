#pragma once

#include "magic/ChainRules.h"

class RackProcessor;

namespace magic
{
/** "MAGIC · TRAP" and so on, for a style clamped to 0..4. */
juce::String chainNameForStyle (int style);

/** Settles the key (a key finder slot of the rack with confidence 0.45 or more, else a key
    record younger than 12 hours), plans the chain for the report, style and amount, and installs
    it in the rack: key finder slots first and kept as they are, then fresh modules configured
    with the planned values, named after the style, slot 0 selected. Message thread.
    plan receives the plan as shown (with the key finder's card in front when there is one);
    keySource becomes "VYR-TONIQ" when a key source gave the key, else empty. */
void applyMagicChain (RackProcessor& rack, Report& report, int style, float amount, ChainPlan& plan, juce::String& keySource);
} // namespace magic
