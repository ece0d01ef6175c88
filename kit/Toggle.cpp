/*
 * Shows a parameter as an on/off switch and flips it on a click. The parameter is the source of
 * truth: a click only sends the new value through the attachment, whose callback then updates the
 * cached state and repaints. Automation and preset changes therefore reach the switch by the same
 * path as clicks.
 */
#include "kit/Toggle.h"
#include "kit/IconButton.h"
#include "kit/Kit.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"

namespace vyr
{
Toggle::Toggle (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& labelText)
    : label (labelText)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // A wrong ID is a programming error; the switch then stays off and does nothing.
    auto* parameter = state.getParameter (paramID);
    jassert (parameter != nullptr);

    if (parameter != nullptr)
    {
        // The callback captures this, which is sound because the attachment is a member and stops
        // listening when it is destroyed.
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float value)
        {
            on = value > 0.5f;
            repaint();
        });
        // Runs the callback once with the current value, so the first paint already shows the
        // right state.
        attachment->sendInitialUpdate();
    }
}

Toggle::~Toggle() = default;

void Toggle::paint (juce::Graphics& g)
{
    const auto& pc = productColoursOf (*this);
    const float gate = isEnabled() ? 1.0f : 0.45f;
    const float w = (float) getWidth(), h = (float) getHeight();
    // Centres the 18 pixel track: at height 30, t is 6 and the thumb spans 9 to 21. The thumb runs
    // from x 3 to 15 when off and 19 to 31 when on, 3 pixels from either end.
    const float t = (h - 18.0f) / 2.0f;
    float thumbX;
    juce::Colour thumb;

    if (on)
    {
        g.setGradientFill (juce::ColourGradient (withAlphaTimes (pc.a(), gate), 0.0f, 0.0f,
                                                 withAlphaTimes (pc.b(), gate), 34.0f, 0.0f, false));
        g.fillRoundedRectangle (0.0f, t, 34.0f, 18.0f, 9.0f);
        thumb = juce::Colours::white;
        thumbX = 19.0f;
    }
    else
    {
        g.setColour (withAlphaTimes (paletteColour (8), gate));
        g.fillRoundedRectangle (0.0f, t, 34.0f, 18.0f, 9.0f);
        g.setColour (withAlphaTimes (paletteColour (3), gate));
        // Inset by half a pixel so the 1 pixel stroke stays within the 34 by 18 track.
        g.drawRoundedRectangle (0.5f, t + 0.5f, 33.0f, 17.0f, 9.0f, 1.0f);
        thumb = paletteColour (2);
        thumbX = 3.0f;
    }

    g.setColour (withAlphaTimes (thumb, gate));
    g.fillEllipse (thumbX, t + 3.0f, 12.0f, 12.0f);

    g.setColour (withAlphaTimes (paletteColour (0), gate));
    drawTrackedText (g, label, { 43.0f, 0.0f, juce::jmax (w - 43.0f, 0.0f), h }, kitFont (10.5f, 2), 2.0f,
                     juce::Justification::centredLeft);
}

void Toggle::mouseUp (const juce::MouseEvent& e)
{
    // The attachment is null when the ID was unknown. The cached state is left alone here, as the
    // callback sets it.
    if (attachment != nullptr && releasedInside (e.position, getWidth(), getHeight()))
        attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
}
} // namespace vyr
