#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace mod_intonacadra
{
class VyrIntonaAudioProcessor;

/** One key of the scale piano, in component coordinates. */
struct PianoKey
{
    int note = 0;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    bool black = false;
};

/** Three octaves, C3 to C6: shows the note switches, highlights the note being corrected to, and
    toggles a pitch class when any of its keys is clicked. Its colours are fixed in both themes. */
class CadraPiano : public juce::Component
{
public:
    static constexpr int lowestNote = 48, highestNote = 84;

    explicit CadraPiano (VyrIntonaAudioProcessor& processor);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** White keys ascending, then black keys ascending, for the current size. */
    std::vector<PianoKey> layoutKeys() const;
    /** The key shown as current for a note (octaves folded into the keyboard), -1 for none. */
    static int shownNote (int note);
    /** The key under a point (black keys first), or nullptr. */
    static const PianoKey* keyAt (const std::vector<PianoKey>& keys, juce::Point<float> p);

    int currentNote = -1;

private:
    VyrIntonaAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CadraPiano)
};
} // namespace mod_intonacadra
