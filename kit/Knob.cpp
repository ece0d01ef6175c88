/*
 * Joins a rotary slider with painted label and value text, tied to a parameter when the ID is
 * found. The attachment carries values between slider and parameter; each slider change repaints
 * the knob, and paint() fetches the text again through getValueText(). The size given at
 * construction fixes the slider's square and the text positions below it.
 */
#include "kit/Knob.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"

namespace vyr
{
Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& labelText,
            int knobSize, ValueToText toText, bool bipolar, const juce::String& minLabel, const juce::String& maxLabel)
    : param (state.getParameter (paramID)), label (labelText), valueToText (std::move (toText)),
      minText (minLabel), maxText (maxLabel), size (knobSize)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // From 1.25 pi to 2.75 pi: a 270 degree sweep with its gap at the bottom, and dragging stops
    // at the ends.
    slider.setRotaryParameters (3.9269908f, 8.639379f, true);
    slider.setVelocityBasedMode (false);
    slider.setMouseDragSensitivity (size < 150 ? 240 : 320);
    slider.setRepaintsOnMouseActivity (true);

    if (bipolar)
        slider.getProperties().set ("bipolar", true);

    slider.onValueChange = [this] { repaint(); };
    addAndMakeVisible (slider);

    if (param != nullptr)
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramID, slider);

        const auto& range = param->getNormalisableRange();
        // Snapping makes a reset land on a legal value: a linear range of 0 to 10 in steps of 1
        // with default 0.53 gives 5.3, then 5.
        const float plainDefault = range.snapToLegalValue (
            range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param->getDefaultValue())));
        // Must follow the attachment, whose constructor sets a double-click value of its own.
        // Alt-click resets as well.
        slider.setDoubleClickReturnValue (true, plainDefault, juce::ModifierKeys::altModifier);
    }

    // A 60 px knob becomes 96 by 100, or 96 by 112 with end labels.
    setSize (juce::jmax (96, size), size + (minText.isNotEmpty() ? 52 : 40));
}

void Knob::setLabel (juce::String newLabel)
{
    if (newLabel == label)
        return;
    label = std::move (newLabel);
    repaint();
}

Knob::~Knob()
{
    // The attachment listens to the slider, so it goes while the slider still exists.
    attachment.reset();
}

// Tries the caller's formatter, then the parameter's own text, then the bare slider number, which
// serves an unknown parameter ID.
juce::String Knob::getValueText() const
{
    const auto value = (float) slider.getValue();

    if (valueToText)
        return valueToText (value);

    if (param != nullptr)
        return param->getCurrentValueAsText();

    return juce::String (slider.getValue());
}

void Knob::resized()
{
    slider.setBounds ((getWidth() - size) / 2, 0, size, size);
}

void Knob::paint (juce::Graphics& g)
{
    const bool big = size >= 150;
    const float w = (float) getWidth();
    const float gate = isEnabled() ? 1.0f : 0.45f;
    float y = (float) size + 2.0f;

    if (minText.isNotEmpty())
    {
        const auto small = kitFont (9.5f, 0);
        // This row reaches 10 px up into the slider's square, beside the gap in the sweep; y then
        // moves down to clear it.
        const juce::Rectangle<float> row (4.0f, y - 12.0f, w - 8.0f, 12.0f);
        g.setColour (withAlphaTimes (paletteColour (1), gate));
        drawFittedLine (g, minText, row, small, juce::Justification::centredLeft);
        drawFittedLine (g, maxText, row, small, juce::Justification::centredRight);
        y = (float) size + 12.0f;
    }

    g.setColour (withAlphaTimes (paletteColour (0), gate));
    drawTrackedText (g, label, { 0.0f, y, w, big ? 18.0f : 16.0f }, kitFont (big ? 13.0f : 11.0f, 2),
                     big ? 3.0f : 2.0f, juce::Justification::centred);

    g.setColour (withAlphaTimes (paletteColour (big ? 0 : 1), gate));
    const auto valueArea = big ? juce::Rectangle<float> (0.0f, y + 20.0f, w, 24.0f)
                               : juce::Rectangle<float> (0.0f, y + 17.0f, w, 16.0f);
    drawFittedLine (g, getValueText(), valueArea, big ? kitFont (20.0f, 1) : kitFont (12.5f, 0),
                    juce::Justification::centred);
}
} // namespace vyr
