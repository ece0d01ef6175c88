#pragma once

#include <initializer_list>

// Drawing and tick helpers shared by the effect modules' editors (reverb, delay, doubler, drive):
// the editor backdrop and footer, the meter mapping, and the ducking readout and scope that the
// reverb and the delay both show.

#include "kit/Kit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace mod_common
{
/** The middle dot "·" and the status-line separator "  ·  " (two blanks each side). */
inline juce::String middleDot() { return juce::String::fromUTF8 ("\xc2\xb7"); }
inline juce::String dotSeparator() { return "  " + middleDot() + "  "; }

/** Value texts the doubler's and the drive's knobs share with their parameters: "85 %" and
    the signed whole number ("+10", minus sign and "20", "0" within half a unit). */
juce::String signedText (float value);

/** The colour mixed toward black by amount in the light theme, unchanged in the dark one. */
juce::Colour forLightTheme (juce::Colour colour, float amount);

/** A rounded patch of the panel fill behind a line of text about to be drawn in area (with the
    tracked width and justification drawTrackedText gets), so that bars, dots or lines drawn
    earlier do not run through it. */
void drawTextBacking (juce::Graphics& g, juce::Rectangle<float> area, float textWidth, int justification);

/** A line of text right-aligned in its area of a screen, over what the screen drew before. */
struct ScreenReadout
{
    juce::String text;
    juce::Rectangle<float> area;
    juce::Font font;
    float tracking;
    juce::Colour colour;
};

/** Every readout's patch (drawTextBacking) first, then every text, so no patch covers a
    neighbour's text. */
void drawScreenReadouts (juce::Graphics& g, std::initializer_list<ScreenReadout> readouts);

/** Palette 10 over the whole area, then the first colour's glow from the top left and the
    second's from the bottom right. */
void drawEditorBackdrop (juce::Graphics& g, float width, float height, const vyr::ProductColours& colours);

/** The footer rule at y 664 and its two texts: name and version at the left, tagline at the right. */
void drawEditorFooter (juce::Graphics& g, float width, const juce::String& nameAndVersion, const juce::String& tagline);

/** A decaying linear peak as a 0..1 meter level over -60..0 dB (0 at or below -60 dB). */
float meterLevel (float peak) noexcept;

/** Sets a component's alpha only when it differs (alphaChanged repaints it). */
void setAlphaIfChanged (juce::Component& component, float alpha);

/** The reverb's and the delay's duck amount as the cut it makes: "0 dB" under 0.05, else the minus
    sign and one decimal ("−8.0 dB"). */
juce::String duckAmountText (float value);

/** Text of the ducking readout: "--" when ducking is off, "0.0 dB" within 0.05 dB of no cut,
    else the minus sign and the cut with one decimal. */
juce::String duckReadoutText (bool duckOn, float gainDb);

/** Where the readout is drawn, and the slightly larger area its repaints cover. */
inline const juce::Rectangle<int> duckReadoutArea { 930, 118, 136, 28 };
inline const juce::Rectangle<int> duckReadoutRepaintArea { 930, 118, 140, 30 };

/** The readout, right-aligned in duckReadoutArea, bold 19. */
void drawDuckReadout (juce::Graphics& g, bool duckOn, float gainDb, const vyr::ProductColours& colours);

/** What the readout last showed. update() says whether it must be repainted: the gain moved by
    more than 0.05 dB, or ducking was switched (the text changes even when the gain holds still). */
struct DuckReadoutState
{
    float shownGainDb = 0.0f;
    bool shownOn = true;

    bool update (bool duckOn, float gainDb) noexcept;
};

class DuckScopeView;

/** One tick of a ducking section (the "duck", "duckthr" and "duckamt" parameters): the scope
    takes the detector level, the gain and the current settings; the three duck knobs dim to 45 %
    while ducking is off; the readout area of content is repainted when update() asks for it. */
void tickDuckSection (juce::Component& content, const juce::AudioProcessorValueTreeState& state, DuckScopeView& scope,
                      std::initializer_list<juce::Component*> knobs, DuckReadoutState& readout, float detectorDb, float gainDb);

/** The rounded well behind a row of cells (quick divisions, type picker): palette 9, outlined. */
void drawControlWell (juce::Graphics& g, juce::Rectangle<float> bounds);

/** The last 240 ticks (about 8 s) of a ducking detector: the voice level and the gain applied
    to the effect, drawn under the threshold and amount lines. */
class DuckScopeView : public juce::Component
{
public:
    static constexpr int historyLength = 240;

    /** levelLabel names the effect whose level is cut ("REVERB LEVEL", "ECHO LEVEL"). */
    DuckScopeView (juce::String levelLabel, float initialAmount);

    /** Stores one tick's detector level and gain (both dB) and advances the ring. */
    void push (float detectorLevelDb, float duckGainDb) noexcept;

    /** Index of entry j (0 = oldest) of the count stored. */
    int indexOf (int j) const noexcept { return (writeIndex + j - count + historyLength) % historyLength; }

    void paint (juce::Graphics&) override;

    std::array<float, historyLength> levelDb;
    std::array<float, historyLength> gainDb;
    int writeIndex = 0;
    int count = 0;
    float threshold = -42.0f;
    float amount;
    bool duckOn = true;

    const juce::String levelLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckScopeView)
};
} // namespace mod_common
