/*
 * Draws a rounded button whose icon depends on kind, and turns a release inside it into onClick.
 * Hover is not stored: paint() asks for it, and the enter and exit handlers only request a
 * repaint.
 */
#include "kit/IconButton.h"
#include "kit/Kit.h"
#include "kit/Theme.h"

namespace vyr
{
IconButton::IconButton (int kindToUse) : kind (kindToUse)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void IconButton::paint (juce::Graphics& g)
{
    const auto& pc = productColoursOf (*this);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = (w - 1.0f) / 2.0f + 0.5f, cy = (h - 1.0f) / 2.0f + 0.5f;
    // Inset by half a pixel so the 1 px outline covers whole pixels instead of straddling two.
    const juce::Rectangle<float> body (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    g.setColour (paletteColour (9));
    g.fillRoundedRectangle (body, 9.0f);
    g.setColour (isMouseOver() ? pc.a().withAlpha ((juce::uint8) 0xb2) : paletteColour (3));
    g.drawRoundedRectangle (body, 9.0f, 1.0f);

    g.setColour (juce::Colour (lightTheme ? 0xff3b4458 : 0xffc9d1df));

    if (kind == 2)
    {
        juce::Path gear;
        bool first = true;
        // Steps of 22.5 degrees, clockwise from the top, alternate tooth and gap radius; two
        // points per step give eight flat-topped teeth.
        for (int i = 0; i < 16; ++i)
        {
            const float r = (i % 2 == 0) ? 8.0f : 6.2f;
            const float t = (float) i * juce::MathConstants<float>::twoPi / 16.0f;

            for (const float a : { t - 0.17f, t + 0.17f })
            {
                const juce::Point<float> p (cx + r * std::sin (a), cy - r * std::cos (a));
                if (first) gear.startNewSubPath (p); else gear.lineTo (p);
                first = false;
            }
        }
        gear.closeSubPath();
        gear.addEllipse (cx - 2.8f, cy - 2.8f, 5.6f, 5.6f);
        // Even-odd filling turns the inner circle into a hole.
        gear.setUsingNonZeroWinding (false);
        g.fillPath (gear);
        return;
    }

    // The sign flips the chevron: -2.5 puts its tip at cx - 2.5, pointing left.
    const float o = kind == 0 ? -2.5f : 2.5f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - o, cy - 5.0f);
    chevron.lineTo (cx + o, cy);
    chevron.lineTo (cx - o, cy + 5.0f);
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void IconButton::mouseEnter (const juce::MouseEvent&) { repaint(); }
void IconButton::mouseExit (const juce::MouseEvent&) { repaint(); }

void IconButton::mouseUp (const juce::MouseEvent& e)
{
    // The pressed component receives the release even when the pointer has left it.
    if (onClick && releasedInside (e.position, getWidth(), getHeight()))
        onClick();
}
} // namespace vyr
