#pragma once

#include "modules/toniq/KeyAnalyzer.h"

#include <juce_core/juce_core.h>

#include <array>

namespace mod_toniq
{
/** English name of a pitch class, with the flats of a flat key (key >= 0), else sharps. */
juce::String noteName (int pitchClass, int key);
/** "C MAJOR", "F# MINOR", ...; "-" for no key. */
juce::String keyName (int key);
/** "DO MAYOR", "FA# MENOR", ...; "-" for no key. */
juce::String keyNameSpanish (int key);
/** "8B", "8A", ...; "-" for no key. */
juce::String camelotCode (int key);
/** The seven pitch classes of the key's scale (natural minor for minor keys). */
std::array<int, 7> scaleNotes (int key);
/** The relative minor of a major key, the relative major of a minor key. */
int relativeKey (int key);

/** Replaces the key record "vyr-toniq.txt" in the data folder in one step; false, the old record
    untouched, when there is no key or the write fails. */
bool writeKeyRecord (const KeySnapshot& snapshot);
/** The one-line description COPY KEY puts on the clipboard; empty without a key. */
juce::String makeKeyClipboardText (const KeySnapshot& snapshot);
} // namespace mod_toniq
