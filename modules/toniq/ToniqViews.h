#pragma once

#include "modules/toniq/KeyAnalyzer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace mod_toniq
{
/** What the window's views draw: the analyser's latest result and the animation clock. Written
    only by the content's tick; the views keep a pointer and read it. */
struct ViewState
{
    KeySnapshot snapshot;
    double time = 0.0;
    double phase = 0.0;
    double lockAge = 99.0;
    bool listening = true;
    bool locked = false;
};

/** The twelve pitch classes as stars on a slowly turning helix ordered by fifths: the key's
    seven tones lie together in the middle and light up once it locks. Passive. */
class HelixView : public juce::Component
{
public:
    explicit HelixView (const ViewState* viewState);
    ~HelixView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The helix point of parameter t and its depth (1 nearest the viewer). */
    juce::Point<float> pointAt (double t) const;
    float depthAt (double t) const;

    /** Radius of the centre's light: a burst that shrinks to 52 over the first 0.6 s of a lock. */
    static float centreGlowRadius (double lockAge);

    /** True while the ring picture is cached (tests). */
    bool hasCachedRings() const { return rings.isValid(); }

private:
    const ViewState* state;
    juce::Image rings;
    bool ringsLight = false;
    float ringsScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelixView)
};

/** The key timeline: the heard part of the song as three waves coloured by the keys found,
    section markers with start times and keys, and the playhead. Passive. */
class OrbitView : public juce::Component
{
public:
    explicit OrbitView (const ViewState* viewState);

    void paint (juce::Graphics&) override;

    /** Seconds the width stands for: max (1.15 T, 30). */
    static double scaleSeconds (double analysedSeconds);
    /** "m:ss" of the whole seconds. */
    static juce::String timeText (float seconds);
    /** Where section `index` starting at startSeconds is marked, on a strip of that width. */
    static float markerX (int index, float startSeconds, double scale, float width);

private:
    const ViewState* state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbitView)
};

/** The listen sphere: shows listening, searching or locked, and toggles listening on a click. */
class OrbButton : public juce::Component
{
public:
    explicit OrbButton (const ViewState* viewState);

    std::function<void()> onClick;

    /** "PAUSED", "LOCKED" or "LISTEN". */
    static juce::String word (const ViewState&);
    /** The heard seconds while listening, "clic = seguir" when paused. */
    static juce::String line (const ViewState&);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    const ViewState* state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbButton)
};

/** A glass text button: kind 1 the filled primary one, 0 a plain one. */
class GlassButton : public juce::Component
{
public:
    GlassButton (juce::String caption, int buttonKind);

    std::function<void()> onClick;
    juce::String text;
    int kind;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassButton)
};

/** The AUTO / BEAT / VOZ selector bound to the parameter "source". */
class GlassSource : public juce::Component
{
public:
    explicit GlassSource (juce::AudioProcessorValueTreeState& parameters);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    int selected = 0;

private:
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassSource)
};
} // namespace mod_toniq
