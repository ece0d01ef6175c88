/*
 * Paints the tuner's controls from colours written for a dark design, turning them into
 * light-theme forms at the moment of use. Most painters pass a constant through ac, which consults
 * the theme flag in force and the thread's suspend switch, so a repaint is enough to pick up a new
 * theme. applyTunerColours differs: it stores colours already adapted, so it has to run again
 * after the flag changes. Single components choose variants through their properties ("dark",
 * "primary", "violet", "bipolar"). The theme flag itself is kept between sessions in a small text
 * file.
 */
#include "modules/common/TunerLook.h"

#include "kit/DataFolder.h"
#include "kit/SharedGfx.h"
#include "kit/StateText.h"

#include <cmath>

namespace mod_common::tuner
{
std::atomic<bool> lightTheme { false };
thread_local bool adaptSuspended = false;
// Not owned: the flag pointed to must outlive the time this is set. Null means that lightTheme
// decides.
thread_local const std::atomic<bool>* themeFlagOverride = nullptr;

namespace
{
juce::uint8 alphaByte (float f)
{
    // Clamping comes before the narrowing cast because a byte would wrap: 1.2 gives 306, which
    // would turn into 50, a nearly transparent colour, instead of 255.
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (f * 255.0f));
}

// Replaces the colour's alpha instead of multiplying it. A caller that wants to keep the colour's
// own transparency has to multiply that in first, as the knob painter's scaled does.
juce::Colour withAlphaF (juce::Colour c, float f)
{
    return c.withAlpha (alphaByte (f));
}

bool lightThemeInForce()
{
    // Relaxed order is enough, since the flag is a lone value and no other data is published
    // through it.
    return (themeFlagOverride != nullptr ? *themeFlagOverride : lightTheme).load (std::memory_order_relaxed);
}

// Turns dark-design brightness upside down along a piecewise linear curve, so dark panels become
// pale and pale text becomes dark. For b = 0.1 the segment 0.05 to 0.15 applies: 0.955 + (0.90 -
// 0.955) * 0.05 / 0.10 = 0.9275.
float lightBrightness (float b)
{
    static const float xs[] = { 0.0f, 0.05f, 0.15f, 0.30f, 0.50f, 0.65f, 0.80f, 1.0f };
    static const float ys[] = { 0.97f, 0.955f, 0.90f, 0.74f, 0.50f, 0.34f, 0.20f, 0.10f };
    if (b <= 0.0f)
        return ys[0];
    // The first xs not below b closes the segment, so xs must stay strictly ascending: equal
    // neighbours would divide by zero. Both tables need eight entries to match the loop bound.
    for (int i = 1; i < 8; ++i)
        if (xs[i] >= b)
            return ys[i - 1] + (ys[i] - ys[i - 1]) * (b - xs[i - 1]) / (xs[i] - xs[i - 1]);
    return ys[7];
}

bool hasFlag (const juce::Component& c, const char* name)
{
    // A property that was never set counts as false, so components need to carry only the flags
    // they switch on.
    return (bool) c.getProperties().getWithDefault (name, false);
}

bool mouseOnOrIn (juce::Component& c)
{
    // The true argument includes child components, so a pointer over the label inside a combo box
    // or slider still lights up its parent.
    return c.isMouseOverOrDragging (true) || c.isMouseOver (true);
}
} // namespace

juce::Colour adaptColour (juce::Colour c)
{
    if (! lightThemeInForce() || adaptSuspended)
        return c;
    return lightThemeColour (c);
}

// Splits colours in two groups. Saturated, bright ones are accents and keep their hue, only
// darkened until they stand out on a pale page. The rest are neutrals, whose brightness is
// inverted and whose tint is mostly removed.
juce::Colour lightThemeColour (juce::Colour c)
{
    float h = 0.0f, s = 0.0f, b = 0.0f;
    c.getHSB (h, s, b);
    if (s >= 0.35f && b >= 0.55f)
    {
        const float r = c.getFloatRed(), g = c.getFloatGreen(), bl = c.getFloatBlue();
        // The weights are applied to the stored components as they are, without linearising them,
        // so the caps below belong to this scale and not to true luminance.
        const float lum = 0.2126f * r + 0.7152f * g + 0.0722f * bl;
        const float cap = s < 0.6f ? 0.32f : 0.45f;
        if (lum <= cap)
            return c;
        // One factor for all three components keeps hue and saturation. For design::cyan (36, 201,
        // 255) lum is about 0.666 and the cap 0.45, so k is about 0.676 and the result about (24,
        // 136, 172). Since lum is above the cap here, k is always below 1.
        const float k = cap / lum;
        return juce::Colour::fromFloatRGBA (r * k, g * k, bl * k, c.getFloatAlpha());
    }
    // Near-black colours can have high saturation from a difference of a few steps, which would
    // show as a strong tint once they turn pale. Hence the extra cut below b = 0.3: 0xff06080d has
    // s of about 0.54 and b of about 0.05, so its factor is 0.17 and newS about 0.018.
    const float newS = s * 0.2f * juce::jlimit (0.15f, 1.0f, b / 0.3f);
    return juce::Colour::fromHSV (h, newS, lightBrightness (b), c.getFloatAlpha());
}

void applyTunerColours (juce::LookAndFeel& lf)
{
    const auto cyanSel = ac (design::cyan).withAlpha ((juce::uint8) 0x59);
    lf.setColour (juce::ComboBox::textColourId, ac (0xffe8edf7));
    lf.setColour (juce::ComboBox::arrowColourId, ac (design::cyan));
    lf.setColour (juce::PopupMenu::backgroundColourId, ac (0xff080d14));
    lf.setColour (juce::PopupMenu::textColourId, ac (0xffe8edf7));
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, ac (0xff14283c));
    lf.setColour (juce::PopupMenu::highlightedTextColourId, ac (design::cyan));
    lf.setColour (juce::PopupMenu::headerTextColourId, ac (0xff8794a7));
    lf.setColour (juce::Slider::textBoxTextColourId, ac (design::text));
    // Outline and background of the value box stay transparent because drawLabel paints a pill of
    // its own behind the number.
    lf.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lf.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    lf.setColour (juce::Slider::textBoxHighlightColourId, cyanSel);
    lf.setColour (juce::Label::textColourId, ac (design::text));
    lf.setColour (juce::TextEditor::textColourId, ac (design::text));
    lf.setColour (juce::TextEditor::backgroundColourId, ac (0xff0a1018));
    lf.setColour (juce::TextEditor::highlightColourId, cyanSel);
    lf.setColour (juce::CaretComponent::caretColourId, ac (design::cyan));
    lf.setColour (juce::TextButton::textColourOffId, ac (design::text));
    lf.setColour (juce::TextButton::textColourOnId, ac (0xffffffff));
}

juce::File getSettingsFolder()
{
    auto folder = vyr::getDocumentsFolder().getChildFile ("QUINTAR").getChildFile ("VYR-INTONA");
    // The result is ignored: if the folder can't be created, the caller still gets its path and
    // the file access that follows fails instead.
    folder.createDirectory();
    return folder;
}

void saveTheme (const std::atomic<bool>& flag)
{
    // The two false arguments select UTF-8 without a byte-order mark.
    getSettingsFolder().getChildFile ("theme.txt").replaceWithText (flag.load() ? "light" : "dark", false, false, "\r\n");
}

void loadTheme (std::atomic<bool>& flag)
{
    // A missing file, or one too large to be ours, leaves the theme as it is.
    juce::String text;
    if (statetext::readTextFile (getSettingsFolder().getChildFile ("theme.txt"), statetext::maxSettingsFileBytes, text)
        == statetext::FileText::read)
        flag = text.trim().equalsIgnoreCase ("light");
}

juce::Font kitFont (float height, int weight)
{
    return vyr::kitFont (height, weight);
}

float drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                       float tracking, int justification)
{
    return vyr::drawTrackedText (g, text, area, font, tracking, justification);
}

juce::Colour lightInk()
{
    // Makes the same test as adaptColour instead of calling it, because the light result is the
    // fixed lightText and not the mapped form of white. The two tests have to stay in step, or ink
    // and panels would follow different themes.
    return lightThemeInForce() && ! adaptSuspended ? juce::Colour (design::lightText) : juce::Colours::white;
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> r, bool highlighted)
{
    if (highlighted)
    {
        g.setColour (ac (design::violet).withAlpha ((juce::uint8) 20));
        // The halo reaches 3 px outside r, so the caller has to leave that margin free. Its radius
        // of 15 is the card's 12 plus those 3, which keeps the corners concentric.
        g.fillRoundedRectangle (r.expanded (3.0f), 15.0f);
        g.setColour (ac (0xff04060a));
        g.fillRoundedRectangle (r, 12.0f);
        g.setGradientFill (juce::ColourGradient (ac (design::cyan).withAlpha ((juce::uint8) 140), r.getTopLeft(),
                                                 ac (design::violet).withAlpha ((juce::uint8) 140), r.getBottomRight(), false));
        g.drawRoundedRectangle (r, 12.0f, 1.2f);
        return;
    }
    g.setGradientFill (juce::ColourGradient::vertical (ac (0xff0d131d), r.getY(), ac (0xff080b12), r.getBottom()));
    g.fillRoundedRectangle (r, 12.0f);
    g.setColour (ac (design::cardOutline));
    g.drawRoundedRectangle (r, 12.0f, 1.0f);
    // The bright line along the top edge starts 24 px in from each side, clear of the 12 px
    // corners, and fades to nothing at both ends.
    const juce::Rectangle<float> hair (r.getX() + 24.0f, r.getY(), r.getWidth() - 48.0f, 1.2f);
    juce::ColourGradient grad (juce::Colours::transparentBlack, hair.getX(), 0.0f, juce::Colours::transparentBlack, hair.getRight(), 0.0f, false);
    grad.addColour (0.3, ac (design::cyan).withAlpha ((juce::uint8) 140));
    grad.addColour (0.7, ac (design::violet).withAlpha ((juce::uint8) 140));
    g.setGradientFill (grad);
    g.fillRect (hair);
}

// ---------------------------------------------------------------- look-and-feel

void VyrIntonaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool highlighted, bool down)
{
    // A button flagged "dark" keeps the dark design in either theme. The guard needs a name so
    // that it lives until the method returns; without the flag it leaves a suspension set further
    // out in force.
    restoreAdaptSuspended scope (hasFlag (button, "dark"));
    const float w = juce::jmax (0.0f, button.getWidth() - 1.2f), h = juce::jmax (0.0f, button.getHeight() - 1.2f);
    // The inset of 0.6 px makes room for the outline, which is stroked half inside and half
    // outside this rectangle.
    const juce::Rectangle<float> r (0.6f, 0.6f, w, h);

    // Primary buttons use their colours without ac, so they look the same in both themes.
    // drawButtonText relies on this when it picks plain white for them.
    if (hasFlag (button, "primary"))
    {
        g.setColour (withAlphaF (juce::Colour (design::violet), highlighted ? 0.35f : 0.18f));
        g.fillRoundedRectangle (-2.4f, -2.4f, w + 6.0f, h + 6.0f, 9.0f);
        const auto from = down ? juce::Colour (0xff1aa6d6) : juce::Colour (design::cyan);
        const auto to = down ? juce::Colour (0xff8a3df0) : juce::Colour (0xffa755ff);
        g.setGradientFill (juce::ColourGradient::horizontal (from, r.getX(), to, r.getRight()));
        g.fillRoundedRectangle (r, 7.0f);
        return;
    }

    const bool on = button.getToggleState();
    // When several states hold at once, pressed wins over toggled on, and toggled on over hovered.
    const juce::uint32 top = down ? 0xff223752 : on ? 0xff1a2340 : highlighted ? 0xff15283b : 0xff111924;
    g.setGradientFill (juce::ColourGradient::vertical (ac (top), r.getY(), ac (0xff06090e), r.getBottom()));
    g.fillRoundedRectangle (r, 7.0f);
    const bool lit = down || on || highlighted;
    g.setGradientFill (juce::ColourGradient (ac (lit ? design::cyan : 0xff33445a), 0.6f, 0.6f,
                                             ac (lit ? design::violet : 0xff182333), w + 0.6f, h + 0.6f, false));
    g.drawRoundedRectangle (r, 7.0f, lit ? 1.3f : 0.9f);
}

juce::Font VyrIntonaLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is 42 % of the button height within 10 to 14: a height of 30 gives 12.6, while 20
    // would give 8.4 and is raised to 10.
    return kitFont (juce::jlimit (10.0f, 14.0f, buttonHeight * 0.42f), 1);
}

void VyrIntonaLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    // Needed again here, because the guard in drawButtonBackground has already restored the
    // earlier state by the time the text is drawn.
    restoreAdaptSuspended scope (hasFlag (button, "dark"));
    juce::Colour colour;
    if (hasFlag (button, "primary"))
        colour = juce::Colours::white;
    else if (highlighted || button.getToggleState())
        colour = lightInk();
    else
        colour = ac (0xffb9c4d6);
    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

void VyrIntonaLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (ac (0xff080d14));
    g.setColour (ac (design::cyan).withAlpha ((juce::uint8) 0x59));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font VyrIntonaLookAndFeel::getPopupMenuFont()
{
    return kitFont (14.0f, 0);
}

void VyrIntonaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down, int, int, int, int,
                                         juce::ComboBox& box)
{
    restoreAdaptSuspended scope (hasFlag (box, "dark"));
    const juce::Rectangle<float> r (0.6f, 0.6f, juce::jmax (0.0f, width - 1.2f), juce::jmax (0.0f, height - 1.2f));
    const bool hover = mouseOnOrIn (box);
    const juce::uint32 top = down ? 0xff17253a : hover ? 0xff131d2b : 0xff0f1621;
    g.setGradientFill (juce::ColourGradient::vertical (ac (top), r.getY(), ac (0xff05080d), r.getBottom()));
    g.fillRoundedRectangle (r, 7.0f);
    g.setGradientFill (juce::ColourGradient::horizontal (ac (design::cyan), 0.0f, ac (design::violet), (float) width));
    g.drawRoundedRectangle (r, 7.0f, down || hover ? 1.5f : 1.0f);
    g.setColour (withAlphaF (ac (design::cyan), down ? 0.9f : 0.3f));
    // The strip ends at width - 21, 2 px before the chevron begins at width - 19.
    g.fillRoundedRectangle (9.0f, 2.0f, (float) width - 30.0f, 1.4f, 0.7f);

    juce::Path chevron;
    const float mid = height * 0.5f;
    // y grows downwards, so the middle point at mid + 2.2 makes the chevron point down.
    chevron.startNewSubPath ((float) width - 19.0f, mid - 2.0f);
    chevron.lineTo ((float) width - 15.0f, mid + 2.2f);
    chevron.lineTo ((float) width - 11.0f, mid - 2.0f);
    g.setColour (ac (design::cyan));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font VyrIntonaLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return kitFont (juce::jlimit (11.0f, 15.0f, box.getHeight() * 0.42f), 1);
}

void VyrIntonaLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at width - 24, which keeps long entries 5 px away from the chevron drawn by
    // drawComboBox. Change these offsets together.
    label.setBounds (10, 1, box.getWidth() - 34, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void VyrIntonaLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // A label whose direct parent is a slider is taken to be that slider's value box and gets the
    // pill; other labels keep the stock drawing.
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
    if (slider == nullptr)
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }
    const juce::Rectangle<float> r (10.0f, 1.0f, juce::jmax (0.0f, label.getWidth() - 20.0f), juce::jmax (0.0f, label.getHeight() - 2.0f));
    g.setColour (ac (0xff0a0f17));
    g.fillRoundedRectangle (r, r.getHeight() * 0.5f);
    g.setColour (mouseOnOrIn (*slider) ? ac (design::cyan).withAlpha ((juce::uint8) 0x99) : ac (0xff222d3e));
    g.drawRoundedRectangle (r, r.getHeight() * 0.5f, 1.0f);
    // During an edit the text editor shows the text itself, and drawing it here as well would let
    // the old value show behind it.
    if (! label.isBeingEdited())
    {
        g.setColour (ac (design::text));
        g.setFont (kitFont (12.0f, 1));
        g.drawText (label.getText(), r, juce::Justification::centred, false);
    }
}

juce::Font VyrIntonaLookAndFeel::getLabelFont (juce::Label& label)
{
    return kitFont (juce::jlimit (10.0f, 14.0f, label.getHeight() * 0.62f), 1);
}

// Paints from back to front: ticks, halo, track, value arc, shadow, body, face, pointer. Nearly
// all sizes are fractions of the diameter D, so the knob scales as a whole, with minimum widths
// that keep thin strokes visible when it is small.
void VyrIntonaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                             float startAngle, float endAngle, juce::Slider& slider)
{
    const bool hover = slider.isMouseOverOrDragging();
    const bool enabled = slider.isEnabled();
    const bool violetPair = hasFlag (slider, "violet");
    const auto c1 = ac (violetPair ? 0xff7b3cf0 : design::cyan);
    const auto c2 = ac (violetPair ? 0xffcf9bff : design::violet);

    const float D = juce::jmin (height * 0.96f, width * 0.94f);
    // Below 8 px nothing is drawn, which also covers areas of zero or negative size.
    if (D < 8.0f)
        return;
    const float cx = x + width * 0.5f, cy = y + height * 0.5f, R = D * 0.5f;
    // Only large knobs have ticks. Small ones use that room for a ring further out and a
    // relatively larger body. An area of 60 by 60 gives D = 56.4, which is large, with a ring
    // radius of about 22.6 and a stroke of about 3.5.
    const bool big = D >= 44.0f;
    const float ring = (big ? 0.8f : 0.9f) * R;
    const float bodyR = (big ? 0.6f : 0.68f) * R;
    const float t = juce::jmax (1.7f, (big ? 0.062f : 0.085f) * D);
    const float k = enabled ? 1.0f : 0.45f;
    const float angle = startAngle + pos * (endAngle - startAngle);
    // Angles run clockwise from twelve o'clock, as JUCE's arcs do, hence sine for x and minus
    // cosine for y: angle 0 gives the point straight above the centre.
    auto at = [&] (float a, float q) { return juce::Point<float> (cx + q * std::sin (a), cy - q * std::cos (a)); };
    auto scaled = [&] (juce::Colour c, float f) { return withAlphaF (c, c.getFloatAlpha() * f); };

    if (big)
        for (int i = 0; i <= 20; ++i)
        {
            const float f = i / 20.0f;
            const float a = startAngle + f * (endAngle - startAngle);
            const bool major = i % 5 == 0;
            // The small margin keeps a tick lit when pos stands exactly on it but rounding puts f
            // a hair above.
            g.setColour (f <= pos + 0.0001f ? scaled (c1.interpolatedWith (c2, f), k) : withAlphaF (ac (0xff3a475c), 0.85f * k));
            const float inner = major ? 0.915f * R - 0.03f * R : 0.915f * R;
            g.drawLine (juce::Line<float> (at (a, inner), at (a, R)), juce::jmax (0.8f, (major ? 0.022f : 0.016f) * D));
        }

    {
        juce::ColourGradient halo (withAlphaF (c2, hover ? 0.26f : 0.14f), cx, cy, c2.withAlpha ((juce::uint8) 0), cx + 1.15f * R, cy, true);
        g.setGradientFill (halo);
        g.fillEllipse (cx - 1.15f * R, cy - 1.15f * R, 2.3f * R, 2.3f * R);
    }

    const juce::PathStrokeType stroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    {
        juce::Path track;
        track.addCentredArc (cx, cy, ring, ring, 0.0f, startAngle, endAngle, true);
        g.setColour (scaled (ac (0xff1b2433), k));
        g.strokePath (track, stroke);
    }

    // A bipolar knob grows its arc from the middle of the travel, to the left or right, instead of
    // from the start.
    const float reference = (bool) slider.getProperties().getWithDefault ("bipolar", false) ? (startAngle + endAngle) * 0.5f : startAngle;
    // At the reference point the arc has no length, and its rounded caps would still leave a blob,
    // so arc and end dot are both left out.
    if (std::abs (angle - reference) > 0.01f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, ring, ring, 0.0f, juce::jmin (reference, angle), juce::jmax (reference, angle), true);
        g.setColour (withAlphaF (c2, (hover ? 0.34f : 0.22f) * k));
        g.strokePath (value, juce::PathStrokeType (2.1f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // The gradient is pinned to the ends of the whole track and not to those of the arc, so a
        // given spot on the ring keeps its colour while the knob turns.
        g.setGradientFill (juce::ColourGradient (scaled (c1, k), at (startAngle, ring), scaled (c2, k), at (endAngle, ring), false));
        g.strokePath (value, stroke);
        const auto dot = at (angle, ring);
        const float d = 1.15f * t;
        g.setColour (withAlphaF (lightInk(), 0.85f * k));
        g.fillEllipse (dot.x - d * 0.5f, dot.y - d * 0.5f, d, d);
    }

    const juce::Rectangle<float> body (cx - bodyR, cy - bodyR, 2.0f * bodyR, 2.0f * bodyR);
    g.setColour (juce::Colours::black.withAlpha (lightTheme.load() ? 0.18f : 0.55f));
    g.fillEllipse (body.expanded (0.03f * D).translated (0.0f, 0.04f * D));

    {
        juce::ColourGradient grad (scaled (ac (0xff39445a), k), body.getTopLeft(), scaled (ac (0xff06080d), k), body.getBottomRight(), false);
        grad.addColour (0.35, scaled (ac (0xff1c2536), k));
        grad.addColour (0.7, scaled (ac (0xff0d121c), k));
        g.setGradientFill (grad);
        g.fillEllipse (body);
        g.setGradientFill (juce::ColourGradient (withAlphaF (c1, hover ? 0.75f : 0.42f), body.getTopLeft(),
                                                 withAlphaF (c2, hover ? 0.75f : 0.42f), body.getBottomRight(), false));
        g.drawEllipse (body, juce::jmax (0.8f, 0.018f * D));
    }

    const auto face = body.reduced (0.2f * bodyR);
    g.setGradientFill (juce::ColourGradient::vertical (scaled (ac (0xff222c40), k), face.getY(), scaled (ac (0xff080b12), k), face.getBottom()));
    g.fillEllipse (face);
    g.setColour (withAlphaF (lightInk(), 0.1f * k));
    g.fillEllipse (face.getX() + 0.12f * face.getWidth(), face.getY() + 0.12f * face.getHeight(), 0.76f * face.getWidth(),
                   0.24f * face.getHeight());

    const float pw = juce::jmax (1.4f, 0.055f * D);
    // The pointer runs from 0.3 to 0.88 of the body radius, past the face, which ends at 0.8, and
    // onto the rim. The wide faint line must come first so that the sharp one lies on top of its
    // glow.
    const juce::Line<float> pointer (at (angle, 0.3f * bodyR), at (angle, 0.88f * bodyR));
    g.setColour (withAlphaF (c1, 0.3f * k));
    g.drawLine (pointer, 2.4f * pw);
    g.setColour (withAlphaF (lightInk(), 0.96f * k));
    g.drawLine (pointer, pw);
}
} // namespace mod_common::tuner
