#pragma once

// The equaliser editor's own small widgets: pills above the curve screen, the band panel's menu
// chips, action buttons, pill toggles and compact knobs; and the value texts its views share.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace mod_carvo
{
/** Band index n's colour from a table of eight (n modulo 8; -1 gives the eighth). */
juce::uint32 bandColour (int n);

/** "12k" from 10 kHz, "1.5k" from 1 kHz, else a whole number without unit. */
juce::String shortFrequencyText (float hz);

class PillButton : public juce::Component
{
public:
    PillButton();
    ~PillButton() override;

    std::function<void()> onClick;
    juce::String text, valueText;
    bool active = false;
    bool hasMenu = false;

    float getPreferredWidth() const;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

class MenuChip : public juce::Component
{
public:
    MenuChip();
    ~MenuChip() override;

    std::function<void()> onClick;
    juce::String text;
    juce::uint32 swatchColour = 0;
    juce::String swatchText;
    bool enabled = true; // faded when false; clicks still arrive

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

class ActionButton : public juce::Component
{
public:
    enum Kind { textKind = 0, undoKind = 1, redoKind = 2, copyKind = 3 };

    ActionButton (const juce::String& text, int kind);
    ~ActionButton() override;

    std::function<void()> onClick;
    juce::String text;
    int kind = textKind;
    bool enabled = true; // when false: faded, no hover, no clicks
    bool lit = false;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

class SmallToggle : public juce::Component
{
public:
    SmallToggle (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                 const juce::String& label, juce::uint32 colour);
    ~SmallToggle() override;

    bool on = false;
    std::function<void (bool)> onChange;
    juce::String label;
    juce::uint32 colour = 0; // alpha 0: the product gradient

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

class MiniKnob : public juce::Component
{
public:
    MiniKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& label,
              std::function<juce::String (float)> valueToText, bool bipolar);
    ~MiniKnob() override;

    juce::Slider slider;
    float activity = -1.0f; // 0..1 bar under the knob; negative: none
    juce::String label;
    std::function<juce::String (float)> valueToText;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
} // namespace mod_carvo
