/*
 * Draws a rounded box with a caption at the left, a name after it and an arrow at the right, and
 * runs onClick on a release inside. fitName decides the layout of the name, and both paint and
 * fittedName give it the same font and the area from nameArea, so the text reported is the text
 * drawn. The two must keep sharing these inputs. The layout is not stored but worked out on each
 * call, so a resize needs no extra step.
 */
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

namespace
{
    // The strip between the caption and the 16 pixels kept for the arrow. A box 300 wide with the
    // default caption width of 54 gives x 66.5 and width 300 - 25 - 54 - 16 = 205; a box too
    // narrow gives width 0, not a negative one.
    juce::Rectangle<float> nameArea (const PresetBox& box)
    {
        const float w = (float) box.getWidth(), h = (float) box.getHeight();
        const float L = juce::jmax (w - 1.0f - 24.0f, 0.0f), M = juce::jmax (h - 1.0f, 0.0f);
        return { 12.5f + box.captionWidth, 0.5f, juce::jmax (L - box.captionWidth - 16.0f, 0.0f), M };
    }

    float linePitch (const juce::Font& font) { return font.getHeight() + 1.0f; }
} // namespace

PresetBox::FittedName PresetBox::fitName (const juce::String& name, const juce::Font& font, float width, float height)
{
    if (name.isEmpty() || width <= 0.0f)
        return {};

    const auto scaleFor = [width] (float natural) { return natural <= width ? 1.0f : width / natural; };

    const float single = glyphRunWidth (font, name);
    // At width 100, a name 125 wide gets scale 0.8 and stays on one line; one 160 wide would need
    // 0.625, below the limit, and goes on to the two-line attempt.
    if (scaleFor (single) >= minimumNameScale)
        return { juce::StringArray (name), scaleFor (single) };

    // Two lines, broken at the space that makes the longer line shortest.
    if (height >= 2.0f * linePitch (font))
    {
        int bestBreak = -1;
        float bestWidth = 0.0f;
        // The space at the break belongs to neither line. In "Warm Pad - Soft" the break before
        // the dash is refused and the one after it allowed.
        for (int i = name.indexOfChar (' '); i >= 0; i = name.indexOfChar (i + 1, ' '))
        {
            const auto first = name.substring (0, i), second = name.substring (i + 1);
            // A joining dash or slash ends the first line rather than opening the second.
            if (first.trim().isEmpty() || second.trim().isEmpty() || second.startsWith ("- ") || second.startsWith ("/ "))
                continue;
            const float longer = juce::jmax (glyphRunWidth (font, first), glyphRunWidth (font, second));
            if (bestBreak < 0 || longer < bestWidth)
            {
                bestBreak = i;
                bestWidth = longer;
            }
        }

        if (bestBreak >= 0 && scaleFor (bestWidth) >= minimumNameScale)
            return { juce::StringArray (name.substring (0, bestBreak), name.substring (bestBreak + 1)), scaleFor (bestWidth) };
    }

    // Too long even so: one line at the smallest scale, cut with an ellipsis.
    const auto squeezed = font.withHorizontalScale (font.getHorizontalScale() * minimumNameScale);
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    auto stem = name;
    // The whole name is known not to fit at this scale, so one character goes before the first
    // measurement. trimEnd leaves no space before the ellipsis. If not even one character fits,
    // the stem runs empty and the result is a single empty line.
    do
        stem = stem.dropLastCharacters (1).trimEnd();
    while (stem.isNotEmpty() && glyphRunWidth (squeezed, stem + ellipsis) > width);

    return { juce::StringArray (stem.isEmpty() ? juce::String() : stem + ellipsis), minimumNameScale };
}

juce::String PresetBox::fittedName() const
{
    const auto area = nameArea (*this);
    return fitName (presetName, kitFont (12.0f, 0), area.getWidth(), area.getHeight()).lines.joinIntoString (" ");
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

    // The whole name matters more than its width: squeeze it, then break it, before cutting it.
    const auto area = nameArea (*this);
    const auto fitted = fitName (presetName, font, area.getWidth(), area.getHeight());
    // Multiplied rather than replaced, because fitName measured with the font's own scale already
    // in it.
    const auto nameFont = font.withHorizontalScale (font.getHorizontalScale() * fitted.horizontalScale);
    g.setColour (paletteColour (0));
    // An empty name or an area without width gives no lines, and then neither branch draws.
    if (fitted.lines.size() == 1)
    {
        drawTrackedText (g, fitted.lines[0], area, nameFont, 0.0f, juce::Justification::centredLeft);
    }
    else if (fitted.lines.size() == 2)
    {
        // The two lines meet at the centre: with a pitch of 13 and a centre of 15 they cover 2 to
        // 15 and 15 to 28.
        const float pitch = linePitch (font), centre = area.getCentreY();
        drawTrackedText (g, fitted.lines[0], area.withY (centre - pitch).withHeight (pitch), nameFont, 0.0f, juce::Justification::centredLeft);
        drawTrackedText (g, fitted.lines[1], area.withY (centre).withHeight (pitch), nameFont, 0.0f, juce::Justification::centredLeft);
    }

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
