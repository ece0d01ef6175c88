#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyr
{
/** Whether setParameterPlainValue wraps its change in a host gesture of its own. */
enum class ChangeGesture
{
    own,         ///< one complete gesture: a click, a menu choice, a preset, a plan
    heldByCaller ///< inside a gesture the caller began (a drag) and will end
};

/** The one way to set a parameter to a plain value: snapped to the parameter's legal values
    (its range and step; the nearest choice, whole number or switch state) and sent to the host.
    A value that is not finite changes nothing and reaches no host. Message thread. */
void setParameterPlainValue (juce::RangedAudioParameter& parameter, float plain,
                             ChangeGesture gesture = ChangeGesture::own);

/** The parameter's current plain value (normalised value clamped, converted and snapped). */
float getParameterPlainValue (const juce::RangedAudioParameter& parameter);
} // namespace vyr
