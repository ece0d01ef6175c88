/*
 * Supplies note and scale names and turns a key and scale into a set of allowed pitch classes. The
 * rows of the interval table follow the order of scaleNames, so a change to one needs the same
 * change in the other.
 */
#include "modules/common/TunerTables.h"

#include <algorithm>
#include <vector>

namespace mod_common::tuner
{
const char* const keyNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

const char* const scaleNames[12] = { "Chromatic", "Major", "Minor", "Harmonic Minor", "Melodic Minor",
                                     "Major Pentatonic", "Minor Pentatonic", "Blues", "Dorian", "Phrygian",
                                     "Lydian", "Mixolydian" };

namespace
{
const std::vector<int>& intervals (int scale)
{
    static const std::vector<int> table[12] = {
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
        { 0, 2, 4, 5, 7, 9, 11 },
        { 0, 2, 3, 5, 7, 8, 10 },
        { 0, 2, 3, 5, 7, 8, 11 },
        { 0, 2, 3, 5, 7, 9, 11 },
        { 0, 2, 4, 7, 9 },
        { 0, 3, 5, 7, 10 },
        { 0, 3, 5, 6, 7, 10 },
        { 0, 2, 3, 5, 7, 9, 10 },
        { 0, 1, 3, 5, 7, 8, 10 },
        { 0, 2, 4, 6, 7, 9, 11 },
        { 0, 2, 4, 5, 7, 9, 10 },
    };
    return table[std::clamp (scale, 0, 11)];
}
} // namespace

uint16_t scaleMask (int key, int scale)
{
    uint16_t mask = 0;
    // The double modulo brings negative sums into 0..11 too. D major (key 2, scale 1) sets bits 1,
    // 2, 4, 6, 7, 9 and 11, giving 0xAD6.
    for (const int interval : intervals (scale))
        mask = (uint16_t) (mask | (1u << (unsigned) ((((key + interval) % 12) + 12) % 12)));
    return mask;
}

juce::String noteName (int midiNote)
{
    if (midiNote < 0)
        return "-";
    // Octaves start at C: 60 / 12 - 1 = 4, and note 0 is "C-1".
    return juce::String (keyNames[midiNote % 12]) + juce::String (midiNote / 12 - 1);
}
} // namespace mod_common::tuner
