/*
 * Draws buttons, popup menus, labels and rotary sliders in the kit's style, with accent colours
 * read from the held kit instance while painting and neutral tones from the palette. A button is
 * painted as background, then text, and both steps classify it through the same property helpers,
 * so the text colour fits the fill beneath. Rotary sliders are passed on to the shared knob
 * painter.
 */
#include "kit/LookAndFeel.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"

namespace vyr
{
LookAndFeel::LookAndFeel (KitInstance& kitToUse) : kit (kitToUse)
{
    applyKitColours (*this);
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // With no SharedGfx instance the stock lookup answers, so text still gets a typeface. Bold is
    // the one font trait examined here.
    if (auto* gfx = SharedGfx::getInstance())
        return font.isBold() ? gfx->getBoldTypeface() : gfx->getRegularTypeface();

    return LookAndFeel_V4::getTypefaceForFont (font);
}

namespace
{
    bool isPrimary (const juce::Button& b)
    {
        // A button that is toggled on looks primary even without the property.
        return (bool) b.getProperties().getWithDefault ("primary", false) || b.getToggleState();
    }

    // Presence alone counts: a "dark" property holding false still makes the button dark.
    bool isDark (const juce::Button& b) { return b.getProperties().contains ("dark"); }

    // Red, green and blue times 0.8333333, truncated; alpha kept.
    juce::Colour pressed (juce::Colour c)
    {
        // For example, a channel of 200 becomes 166 (166.67 truncated).
        const auto scale = [] (juce::uint8 v) { return (juce::uint8) ((float) v * 0.8333333f); };
        return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
    }
} // namespace

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    const auto& pc = kit.colours;
    // Leaves a 1 px margin around the body: a 100 px wide button gets a body from 1 to 99. The
    // clamp keeps tiny buttons from giving a negative size.
    const float e = (float) juce::jmax (button.getWidth() - 2, 0);
    const float f = (float) juce::jmax (button.getHeight() - 2, 0);
    const float gate = button.isEnabled() ? 1.0f : 0.45f;
    const juce::Rectangle<float> body (1.0f, 1.0f, e, f);

    if (isPrimary (button))
    {
        // The glow reaches 3 px past the body on every side and must be painted first, or it would
        // tint the body.
        g.setColour (withAlphaTimes (pc.a().withAlpha (alphaFromFraction (highlighted ? 0.45f : 0.3f)), gate));
        g.fillRoundedRectangle (-2.0f, -2.0f, e + 6.0f, f + 6.0f, 12.0f);

        // Darkening applies to the gradient's two ends but not to the glow.
        auto a = down ? pressed (pc.a()) : pc.a();
        auto b = down ? pressed (pc.b()) : pc.b();
        g.setGradientFill (juce::ColourGradient (withAlphaTimes (a, gate), 1.0f, 1.0f,
                                                 withAlphaTimes (b, gate), e + 1.0f, f + 1.0f, false));
        g.fillRoundedRectangle (body, 10.0f);
        return;
    }

    auto fill = isDark (button) ? juce::Colour (0xff0b1018) : paletteColour (9);
    if (highlighted)
        fill = fill.interpolatedWith (pc.a(), 0.08f);

    g.setColour (withAlphaTimes (fill, gate));
    g.fillRoundedRectangle (body, 10.0f);

    // Hover takes precedence over dark, so a hovered dark button gets the accent outline.
    const auto outline = highlighted ? pc.a().withAlpha ((juce::uint8) 0x99)
                                     : isDark (button) ? juce::Colour (0xff2c3444) : paletteColour (3);
    g.setColour (withAlphaTimes (outline, gate));
    g.drawRoundedRectangle (body, 10.0f, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A 36 px high button gets 11.52; below about 31 px the lower limit holds, above about 41 px
    // the upper one.
    return kitFont (juce::jlimit (10.0f, 13.0f, 0.32f * (float) buttonHeight), 2);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool white = isPrimary (button) || isDark (button);
    const auto colour = white ? juce::Colour (0xffffffff) : paletteColour (0);

    g.setColour (withAlphaTimes (colour, button.isEnabled() ? 1.0f : 0.45f));
    drawTrackedText (g, button.getButtonText(), button.getLocalBounds().toFloat(),
                     getTextButtonFont (button, button.getHeight()), 2.2f,
                     juce::Justification::centred);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (kit.colours.a().withAlpha ((juce::uint8) 0x80));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return kitFont (14.0f, 0);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float, float, juce::Slider& slider)
{
    // The slider's own start and end angles are ignored, because drawKnob works out its sweep from
    // the position alone.
    drawKnob (g, juce::Rectangle<int> (x, y, width, height).toFloat(), position,
              slider.getProperties().contains ("bipolar"), slider.isMouseOverOrDragging (true),
              slider.isEnabled(), kit.colours);
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    return kitFont (juce::jlimit (10.0f, 14.0f, 0.6f * (float) label.getHeight()), 1);
}
} // namespace vyr
