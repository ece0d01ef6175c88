#include "kit/PresetBox.h"
#include "kit/IconButton.h"
#include "kit/Kit.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"

namespace vyr
{
PresetBox::PresetBox()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PresetBox::setName (const juce::String& newName)
{
    if (newName == presetName)
        return;

    presetName = newName;
    repaint();
}

void PresetBox::paint (juce::Graphics& g)
{
    const auto& pc = productColoursOf (*this);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float L = juce::jmax (w - 1.0f - 24.0f, 0.0f), M = juce::jmax (h - 1.0f, 0.0f);
    const juce::Rectangle<float> body (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    g.setColour (paletteColour (9));
    g.fillRoundedRectangle (body, 9.0f);
    g.setColour (isMouseOver() ? pc.a().withAlpha ((juce::uint8) 0xb2) : paletteColour (3));
    g.drawRoundedRectangle (body, 9.0f, 1.0f);

    const auto font = kitFont (12.0f, 0);
    const juce::Rectangle<float> textArea (12.5f, 0.5f, L, M);

    g.setColour (paletteColour (1));
    drawFittedLine (g, caption, textArea, font, juce::Justification::centredLeft);

    g.setColour (paletteColour (0));
    drawFittedLine (g, presetName,
                    { 12.5f + captionWidth, 0.5f, juce::jmax (L - captionWidth - 16.0f, 0.0f), M },
                    font, juce::Justification::centredLeft);

    g.setColour (paletteColour (1));
    drawFittedLine (g, juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbe")), textArea, font,
                    juce::Justification::centredRight);
}

void PresetBox::mouseEnter (const juce::MouseEvent&) { repaint(); }
void PresetBox::mouseExit (const juce::MouseEvent&) { repaint(); }

void PresetBox::mouseUp (const juce::MouseEvent& e)
{
    // Dragging off the box before releasing cancels the click, as on the icon buttons.
    if (onClick && releasedInside (e.position, getWidth(), getHeight()))
        onClick();
}
} // namespace vyr
