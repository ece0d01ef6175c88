#pragma once

#include "modules/common/EffectViews.h"
#include "modules/replo/DelayEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace mod_replo
{
class ReploProcessor;

/** The delay display: the repeats the settings make on a time line (bars placed by pan and
    shrinking with the feedback), the voice marker, a beat or seconds grid and the time texts. */
class ReploScreen : public juce::Component
{
public:
    /** One drawn repeat. */
    struct Repeat
    {
        float time;    ///< seconds after the voice
        float height;  ///< 0..1
        float pan;     ///< -1 left .. +1 right
    };

    /** The time window the screen spans and its grid. */
    struct Window
    {
        double seconds = 1.0;
        int beats = 0;        ///< with sync: 8 .. 32 beats, else 0
        double gridStep = 0;  ///< without sync: 0.25, 0.5 or 1 s
    };

    explicit ReploScreen (ReploProcessor& processor);

    void paint (juce::Graphics&) override;

    static Window windowFor (const DelaySettings& s);

    /** The repeats drawn for the settings, in time order, within the window. */
    static std::vector<Repeat> repeatsFor (const DelaySettings& s, const Window& window);

    /** The repeat gain base: 1 frozen, else 0.98 x feedback. */
    static double repeatBase (const DelaySettings& s) noexcept;

    /** The big time text ("1/8 D", "375 ms", "1/8 | 1/4"). */
    static juce::String timeText (const DelaySettings& s);

    /** The second line: "FREEZE" or the echo count, then the feedback. */
    static juce::String echoText (const DelaySettings& s);

    /** The third line: tempo, then REVERSE and 100 % WET (SEND) when they apply. */
    static juce::String tempoText (const DelaySettings& s);

    /** One grid line: its time, its label (empty for an unlabelled beat) and whether it starts a bar. */
    struct GridLine
    {
        double time;
        juce::String label;
        bool bar;
    };

    /** The grid lines from 0 to the window's end, in order. */
    static std::vector<GridLine> gridLines (const DelaySettings& s, const Window& window);

    ReploProcessor& processor;
    float inputLevel = 0.0f;  ///< 0..1 over -60..0 dB
    float wetLevel = 0.0f;    ///< linear wet peak
    float duckGainDb = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReploScreen)
};

/** The delay's ducking scope: voice detector level, threshold and the cut applied to the echoes. */
class DuckScope : public mod_common::DuckScopeView
{
public:
    DuckScope() : mod_common::DuckScopeView ("ECHO LEVEL", 11.0f) {}
};
} // namespace mod_replo
