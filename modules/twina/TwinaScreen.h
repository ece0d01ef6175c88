#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace mod_twina
{
class TwinaProcessor;

/** The voice map: the original as a large bubble in the centre, each clone as a smaller bubble
    placed by its pan and the spread over a left-centre-right axis, with its live detune and
    delay. A click mutes or unmutes a voice; a right click (or Alt-click) solos a clone. */
class TwinaScreen : public juce::Component
{
public:
    static constexpr int originalId = 100;

    /** A drawn bubble: centre, radius and voice (clone index 0..5, or originalId). */
    struct HitTarget
    {
        float x, y, radius;
        int id;
    };

    explicit TwinaScreen (TwinaProcessor& processor);
    ~TwinaScreen() override;

    void paint (juce::Graphics&) override;

    /** The first bubble whose ring lies within 6 px of the position, else -1. */
    int voiceAt (juce::Point<float> position) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Flips a bool parameter as one gesture. */
    void toggleMute (const juce::String& parameterId);

    /** The detune and delay line under a clone ("+7c · 21ms"). */
    static juce::String cloneValues (float cents, float delayMs);

    /** The tag line: MONO SAFE, + OCTAVE −12 and 100 % WET (SEND) where they apply. */
    juce::String tagLine() const;

    TwinaProcessor& processor;
    std::vector<HitTarget> hitTargets;
    float inputLevel = 0.0f;  ///< 0..1 over -60..0 dB
    float wetLevel = 0.0f;    ///< linear wet peak

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwinaScreen)
};
} // namespace mod_twina
