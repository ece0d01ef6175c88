#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace mod_intonacadra
{
/** The raised panel under the steppers and the style switch. */
void drawControlPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner);

/** A choice parameter with two wrapping arrow buttons and a value box that opens the list. */
class ChoiceStepper : public juce::Component
{
public:
    ChoiceStepper (juce::RangedAudioParameter& parameter, const juce::String& caption);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Moves the choice by delta, wrapping at both ends, as one gesture. */
    void step (int delta);

    juce::Rectangle<int> leftArrowBounds() const { return { 10, 38, 40, 40 }; }
    juce::Rectangle<int> rightArrowBounds() const { return { getWidth() - 50, 38, 40, 40 }; }
    juce::Rectangle<int> valueBounds() const { return { 54, 38, getWidth() - 108, 40 }; }
    /** 0 none, 1 left arrow, 2 right arrow, 3 value box. */
    int getHover() const { return hover; }
    /** Height of the value text's font for the current choice. */
    float valueTextHeight() const;
    /** The list the value box opens, for the current choice. */
    juce::PopupMenu createMenu() const;
    /** What picking item id of that list does. */
    void menuItemChosen (int id);

private:
    int areaAt (juce::Point<int> p) const;
    juce::AudioParameterChoice* choice() const { return dynamic_cast<juce::AudioParameterChoice*> (&parameter); }
    void paintArrowButton (juce::Graphics&, juce::Rectangle<float>, bool pointsLeft, bool highlighted);

    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    juce::String caption;
    int hover = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceStepper)
};

/** The NATURAL / HARD switch of the "style" parameter. */
class StyleSwitch : public juce::Component
{
public:
    explicit StyleSwitch (juce::RangedAudioParameter& parameter);
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSwitch)
};

/** The settings gear: eight teeth and a hole, the same colours in both themes. */
class GearButton : public juce::Button
{
public:
    explicit GearButton (const juce::String& name) : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    /** The fill colour for a button state. */
    static juce::Colour colourFor (bool highlighted, bool down);
};
} // namespace mod_intonacadra
