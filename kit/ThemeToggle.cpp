/*
 * Draws a two-part switch, moon at the left for dark and sun at the right for light, with a
 * gradient behind the half in force. Painting reads the global flag directly and the component
 * keeps no state of its own. A click changes that flag but repaints nothing here, so refreshing
 * the interface, this switch included, is left to the onChange handler.
 */
#include "kit/ThemeToggle.h"
#include "kit/IconButton.h"
#include "kit/Kit.h"
#include "kit/Theme.h"

namespace vyr
{
ThemeToggle::ThemeToggle()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ThemeToggle::paint (juce::Graphics& g)
{
    const auto& pc = productColoursOf (*this);
    const bool light = lightTheme;
    // One pixel less than the size, so that the outline, offset by 0.5, stays inside the bounds.
    // At width 60, e is 59 and f is 53; the halves then span 4.5 to 29 and 31 to 55.5, leaving 4
    // pixels at each side and 2 between. The clamps stop tiny sizes going negative.
    const float e = (float) juce::jmax (getWidth() - 1, 0), d = (float) juce::jmax (getHeight() - 1, 0);
    const float f = juce::jmax (e - 6.0f, 0.0f), hh = juce::jmax (d - 6.0f, 0.0f);

    g.setColour (paletteColour (9));
    g.fillRoundedRectangle (0.5f, 0.5f, e, d, 9.0f);
    g.setColour (paletteColour (3));
    g.drawRoundedRectangle (0.5f, 0.5f, e, d, 9.0f, 1.0f);

    const float halfW = juce::jmax (f / 2.0f - 2.0f, 0.0f);
    const juce::Rectangle<float> left (4.5f, 3.5f, halfW, hh), right (f / 2.0f + 4.5f, 3.5f, halfW, hh);
    const auto current = light ? right : left;

    g.setGradientFill (juce::ColourGradient (pc.a(), current.getTopLeft(), pc.b(), current.getBottomRight(), false));
    g.fillRoundedRectangle (current, 7.0f);

    // Moon: a disc with an offset disc cut away, in the centre of the left half.
    {
        const auto c = left.getCentre();
        juce::Path outsideBite;
        outsideBite.addRectangle (getLocalBounds().toFloat().expanded (2.0f));
        outsideBite.addEllipse (c.x - 2.2f, c.y - 8.6f, 11.0f, 11.0f);
        // With even-odd filling, the ellipse inside the rectangle is covered twice and so counts
        // as outside, which leaves a clip of everything but the bite.
        outsideBite.setUsingNonZeroWinding (false);

        // Restores the clip at the end of the block; otherwise the bite would stay cut out of
        // later drawing.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (outsideBite);
        g.setColour (juce::Colour (light ? 0xff8a93a6 : 0xffffffff));
        g.fillEllipse (c.x - 6.0f, c.y - 6.0f, 12.0f, 12.0f);
    }

    // Sun: disc and eight rays, in the centre of the right half.
    {
        const auto c = right.getCentre();
        g.setColour (juce::Colour (light ? 0xffffffff : 0xff6b7487));
        g.fillEllipse (c.x - 3.3f, c.y - 3.3f, 6.6f, 6.6f);

        // Rays stand 45 degrees apart, starting straight up and going clockwise, from radius 5.2
        // to 7.2, clear of the 3.3 disc.
        for (int i = 0; i < 8; ++i)
        {
            const float a = (float) i * juce::MathConstants<float>::pi / 4.0f;
            g.drawLine (c.x + 5.2f * std::sin (a), c.y - 5.2f * std::cos (a),
                        c.x + 7.2f * std::sin (a), c.y - 7.2f * std::cos (a), 1.5f);
        }
    }
}

void ThemeToggle::mouseUp (const juce::MouseEvent& e)
{
    // Dragging off the switch before releasing cancels the click, as on the icon buttons.
    if (! releasedInside (e.position, getWidth(), getHeight()))
        return;

    // The order matters: saveTheme writes whatever the flag now holds, and onChange must already
    // see the new theme.
    lightTheme = ! lightTheme;
    saveTheme();

    if (onChange)
        onChange();
}
} // namespace vyr
