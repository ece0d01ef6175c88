#pragma once

#include "modules/common/EffectViews.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mod_nebra
{
class NebraProcessor;

/** The space display: a perspective room whose rings follow Size and fade with Decay, a particle
    cloud lit by the reverb, a core that swells with the input, the pre-delay and decay envelope,
    and the space name with the main settings. Display only. */
class NebraScreen : public juce::Component
{
public:
    explicit NebraScreen (NebraProcessor& processor);

    void paint (juce::Graphics&) override;

    /** The ring fade of a decay: 0 at 0.2 s (fastest) .. 1 at 20 s (slowest). */
    static float fadeOf (float decaySeconds) noexcept;

    /** The right-hand status line ("120 BPM  ·  PRE 1/16  ·  FREEZE ..."), empty when nothing applies. */
    juce::String statusLine() const;

    /** The box's left text: "PRE 1/16" when synced, else "PRE 24 ms". */
    juce::String predelayText() const;

    NebraProcessor& processor;
    float inputLevel = 0.0f;   ///< 0..1 over -60..0 dB
    float reverbLevel = 0.0f;  ///< linear reverb peak

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NebraScreen)
};

/** The reverb's ducking scope: voice level, threshold and the cut applied to the reverb. */
class NebraDuckScope : public mod_common::DuckScopeView
{
public:
    NebraDuckScope() : mod_common::DuckScopeView ("REVERB LEVEL", 8.0f) {}
};
} // namespace mod_nebra
