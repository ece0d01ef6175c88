#pragma once

#include "modules/intonapro/TunerCommon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace mod_intonapro
{
class VyrIntonaAudioProcessor;

/** The last 1800 pitch frames the editor copied, in note numbers (0 or less: unvoiced). */
struct DisplayRings
{
    static constexpr int size = 1800;
    std::array<float, size> detected {}, corrected {}, target {};
    int write = 0; ///< next slot to write
    int count = 0; ///< frames held

    void push (float d, float c, float t) noexcept
    {
        detected[(size_t) write] = d;
        corrected[(size_t) write] = c;
        target[(size_t) write] = t;
        write = (write + 1) % size;
        count = juce::jmin (count + 1, size);
    }
    /** The k-th oldest held frame's index. */
    int indexOfOldest (int k) const noexcept { return ((write - count + k) % size + size) % size; }
    /** The frame i frames older than the newest. */
    int indexOfNewest (int i) const noexcept { return ((write - 1 - i) % size + size) % size; }
};

/** Piano-roll view of the detected and tuned pitch over the last 1800 frames, 14 semitones high. */
class PitchScreen : public juce::Component
{
public:
    PitchScreen (VyrIntonaAudioProcessor& p, const DisplayRings& r) : processor (p), rings (r) {}

    /** Moves the window towards the median corrected note of the last second. */
    void updateCentre();
    /** The trace of one ring: lines break at unvoiced frames and at jumps over 3 semitones. */
    juce::Path buildTrace (const std::array<float, DisplayRings::size>& ring, juce::Rectangle<float> plot, float lo, float hi) const;
    juce::Rectangle<float> plotArea() const;
    void paint (juce::Graphics&) override;

    float centre = 57.0f;
    double framesPerSecond = 400.0;

private:
    VyrIntonaAudioProcessor& processor;
    const DisplayRings& rings;
    std::vector<float> medianScratch;
};

/** The artwork, the target note in large letters, the correction in cents, the tuning meter,
    the MIDI badge and the input level. */
class NoteReadout : public juce::Component
{
public:
    explicit NoteReadout (VyrIntonaAudioProcessor& p) : processor (p) {}

    void setValues (float input, float tuned, float target, bool active);
    void paint (juce::Graphics&) override;

    /** Texts the readout shows, for the current values. */
    bool isValid() const { return active && target > 0.0f; }
    juce::String noteText() const;
    juce::String inputText() const;
    juce::String correctionText() const;
    /** Needle offset in cents, clamped to -50..50. */
    float needleCents() const;

    float input = -1.0f, tuned = -1.0f, target = -1.0f;
    bool active = false;

private:
    VyrIntonaAudioProcessor& processor;
    juce::Image darkPicture, lightPicture;
};

/** One octave of keys, one per note switch; a click toggles the note. */
class NoteKeyboard : public juce::Component
{
public:
    explicit NoteKeyboard (VyrIntonaAudioProcessor& p) : processor (p) {}

    juce::Rectangle<float> keyBounds (int pitchClass) const;
    int keyAt (juce::Point<float> p) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    int targetPitchClass = -1;
    int hoveredKey = -1;

private:
    void paintKey (juce::Graphics&, int pitchClass, uint16_t mask, uint16_t held);
    uint16_t noteMask() const;

    VyrIntonaAudioProcessor& processor;
};
} // namespace mod_intonapro
