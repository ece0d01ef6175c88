/*
 * Converts between a parameter's plain units and its 0..1 form, snapping in both directions so
 * that callers see legal values.
 */
#include "kit/ParameterValue.h"

#include <cmath>

namespace vyr
{
void setParameterPlainValue (juce::RangedAudioParameter& parameter, float plain, ChangeGesture gesture)
{
    if (! std::isfinite (plain))
        return;

    const auto& range = parameter.getNormalisableRange();
    // Snapping comes first because convertTo0to1 expects a value inside the range: 12 on a 0..10
    // range goes out as 1.0.
    const float normalised = range.convertTo0to1 (range.snapToLegalValue (plain));

    if (gesture == ChangeGesture::own)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    if (gesture == ChangeGesture::own)
        parameter.endChangeGesture();
}

float getParameterPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue())));
}
} // namespace vyr
