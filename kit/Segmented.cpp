/*
 * Draws a row of labelled segments and keeps it in step with one parameter. A click does not
 * change the shown index directly: mouseUp sends the new value to the parameter through the
 * attachment, whose callback then updates the index and repaints, so host automation and clicks
 * take the same path.
 */
#include "kit/Segmented.h"
#include "kit/IconButton.h"
#include "kit/Kit.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"

namespace vyr
{
Segmented::Segmented (juce::AudioProcessorValueTreeState& state, const juce::String& paramID,
                      const juce::StringArray& labelTexts, bool isTwoState)
    : labels (labelTexts), twoState (isTwoState), param (state.getParameter (paramID))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    jassert (param != nullptr);

    if (param != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (*param, [this] (float value)
        {
            index = juce::roundToInt (value);
            repaint();
        });
        // Runs the callback once, so the row starts at the parameter's current value instead of 0.
        attachment->sendInitialUpdate();
    }
}

Segmented::~Segmented() = default;

int Segmented::choiceAt (float x, int width, int n)
{
    if (n <= 0 || width <= 0)
        return 0;

    // With width 300 and 3 choices, x = 150 gives 1. A release at x = 300 gives 3, which is
    // limited to 2.
    const int choice = (int) std::floor ((double) x * n / width);
    return juce::jlimit (0, n - 1, choice);
}

void Segmented::paint (juce::Graphics& g)
{
    const auto& pc = productColoursOf (*this);
    const float gate = isEnabled() ? 1.0f : 0.45f;
    const float w = (float) getWidth(), h = (float) getHeight();
    const int n = labels.size();

    g.setColour (withAlphaTimes (paletteColour (9), gate));
    g.fillRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 10.0f);
    g.setColour (withAlphaTimes (paletteColour (3), gate));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 10.0f, 1.0f);

    if (n <= 0)
        return;

    // Takes off the 3.5 px inset at both ends and the 3 px gaps, then shares the rest: a width of
    // 200 with 3 labels gives (193 - 6) / 3, about 62.3 each.
    const float sw = (juce::jmax (w - 7.0f, 0.0f) - 3.0f * (float) (n - 1)) / (float) n;
    const float sh = juce::jmax (h - 7.0f, 0.0f);
    const auto font = kitFont (11.0f, 2);

    for (int i = 0; i < n; ++i)
    {
        const float x = 3.5f + (float) i * (sw + 3.0f);
        // A two-state row lights all its segments together when on, and none when off.
        const bool selected = twoState ? index > 0 : i == index;

        if (selected)
        {
            g.setColour (withAlphaTimes (pc.a().withAlpha ((juce::uint8) 0x4c), gate));
            g.fillRoundedRectangle (x - 2.0f, 1.5f, sw + 4.0f, sh + 4.0f, 9.0f);
            // The white label needs a fill dark enough under it, which pale product colours
            // are not on the light panels.
            g.setGradientFill (juce::ColourGradient (withAlphaTimes (fillUnderWhiteText (pc.a()), gate), x, 3.5f,
                                                     withAlphaTimes (fillUnderWhiteText (pc.b()), gate), x + sw, 3.5f + sh, false));
            g.fillRoundedRectangle (x, 3.5f, sw, sh, 8.0f);
            g.setColour (withAlphaTimes (juce::Colours::white, gate));
        }
        else
        {
            g.setColour (withAlphaTimes (paletteColour (1), gate));
        }

        drawTrackedText (g, labels[i], { x, 3.5f, sw, sh }, font, 2.0f, juce::Justification::centred);
    }
}

void Segmented::mouseUp (const juce::MouseEvent& e)
{
    if (attachment == nullptr || ! releasedInside (e.position, getWidth(), getHeight()))
        return;

    // The click position doesn't matter here; the shown state is simply inverted.
    if (twoState)
        attachment->setValueAsCompleteGesture (index <= 0 ? 1.0f : 0.0f);
    else
        attachment->setValueAsCompleteGesture ((float) choiceAt (e.position.x, getWidth(), labels.size()));
}
} // namespace vyr
