#pragma once

#include "kit/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace vyr
{
/** One row of a module's factory preset table: the name, then a value for each id of the table. */
template <size_t numIds>
struct PresetRow
{
    const char* name;
    float values[numIds];
};

/** The factory presets of a table, in row order: each row's values paired with the ids in turn.
    Ids the table does not list return to their defaults when a preset is applied. */
template <size_t numIds, size_t numRows>
std::vector<FactoryPreset> makeFactoryPresets (const char* const (&ids)[numIds], const PresetRow<numIds> (&rows)[numRows])
{
    std::vector<FactoryPreset> table;
    table.reserve (numRows);
    for (const auto& row : rows)
    {
        FactoryPreset preset { row.name, {} };
        for (size_t i = 0; i < numIds; ++i)
            preset.values.emplace_back (ids[i], row.values[i]);
        table.push_back (std::move (preset));
    }
    return table;
}

/** A range in steps of interval whose knob middle is at centre. */
juce::NormalisableRange<float> rangeWithCentre (float start, float end, float interval, float centre);

/** Stores the host's tempo in bpm when the play head gives one strictly between 20 and 400; leaves
    bpm as it is when there is no play head, no position, no tempo or one outside that span. */
void takeHostTempo (juce::AudioPlayHead* playHead, std::atomic<double>& bpm);
} // namespace vyr
