#pragma once

#include <juce_core/juce_core.h>

namespace statetext
{
/** Decodes a module state written by juce::MemoryBlock::toBase64Encoding ("<byte count>.<data>").
    Refuses, leaving dest empty, a text without the dot, a count that is not plain decimal digits,
    or a count larger than the characters after the dot can carry: the framework's own decoder
    would allocate whatever the count says. */
bool decode (const juce::String& text, juce::MemoryBlock& dest);

/** The framework's base-64 text form of a block. */
juce::String encode (const juce::MemoryBlock& block);
} // namespace statetext
