/*
 * Builds knob ranges skewed around a chosen centre, and copies a plausible host tempo into an
 * atomic, which keeps its previous value when the host offers nothing usable.
 */
#include "kit/PresetTable.h"

namespace vyr
{
juce::NormalisableRange<float> rangeWithCentre (float start, float end, float interval, float centre)
{
    juce::NormalisableRange<float> range (start, end, interval);
    range.setSkewForCentre (centre);
    return range;
}

void takeHostTempo (juce::AudioPlayHead* playHead, std::atomic<double>& bpm)
{
    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            if (const auto tempo = position->getBpm())
                if (*tempo > 20.0 && *tempo < 400.0)
                    bpm.store (*tempo);
}
} // namespace vyr
