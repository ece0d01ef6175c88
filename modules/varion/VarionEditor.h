#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/Meter.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/varion/VarionDisplay.h"

VYR_KIT_INSTANCE (vyr_varion, "VYR-VARION")

namespace mod_varion
{
class VarionProcessor;

/** The PITCH knob's text: "+7 st", "0 st", U+2212 "12 st". */
juce::String pitchValueText (float value);
/** The FORMANT knob's text with one decimal and no unit: "+4.0", "0.0", U+2212 "6.0". */
juce::String formantValueText (float value);
/** The Spanish line naming the interval of a pitch (semitones) in a mode. */
juce::String intervalLine (float pitch, float mode);
/** The Spanish line describing the formant setting. */
juce::String formantLine (float formant, float link);

/** One voice-character button (index 1..8). */
class CharButton : public juce::Component
{
public:
    CharButton (int index, const juce::String& label);

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onClick;
    const int index;
    const juce::String label;
    bool selected = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CharButton)
};

/** SHIFT / HARMONY / OCTAVER: writes the mode with its dry and wet levels. */
class ModeSwitch : public juce::Component
{
public:
    explicit ModeSwitch (VarionProcessor& processor);

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    VarionProcessor& processor;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitch)
};

/** The editor's content at 1100 x 700. */
class VarionContent : public juce::Component
{
public:
    VarionContent (VarionProcessor& processor, std::function<void()> themeCallback);
    ~VarionContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The 33 ms tick: display analysis, meters, character highlight, text lines. */
    void refresh();
    void onCharacterClicked (int index);
    void refreshPresetName();

    static juce::String tagline();

    VarionProcessor& processor;
    vyr::Header header { "VYR-VARION", "PITCH & FORMANT SHIFTER" };
    vyr::Knob pitch, formant, fine, glide, width, lowCut, dry, wet, output;
    ModeSwitch modeSwitch;
    vyr::Segmented engineSwitch;
    vyr::Toggle linkToggle;
    VarionDisplay display;
    juce::OwnedArray<CharButton> charButtons;
    vyr::Meter inMeter { 0, "IN" }, outMeter { 0, "OUT" };
    float heldIn = 0.0f, heldOut = 0.0f;
    int lastCharacter = -1;

private:
    float raw (const char* id) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarionContent)
};

/** The kit module editor of VYR-VARION in its own colours. */
class VarionEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xff3ff0c4;
    static constexpr juce::uint32 colourB = 0xffff4fd8;

    explicit VarionEditor (VarionProcessor& processor);
    ~VarionEditor() override;

    void tick() override;

    VarionContent& getVarionContent() const { return contentAs<VarionContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarionEditor)
};
} // namespace mod_varion
