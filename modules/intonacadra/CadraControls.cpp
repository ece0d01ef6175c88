/*
 * Draws the tuner's two-arrow stepper, two-way switch and gear button, and turns mouse clicks on
 * the first two into parameter changes. Neither the stepper nor the switch keeps its own copy of
 * the value: paint reads the parameter, a click writes through the attachment as one complete
 * gesture, and the attachment's callback asks for the repaint. The stepper's only changing state
 * of its own is the hovered area, which uses the same numbering as its hit test. Menu picks and
 * arrow steps both end in that attachment, so host automation and clicks show up in the same way.
 */
#include "modules/intonacadra/CadraControls.h"

#include "modules/intonacadra/CadraLook.h"

#include <cmath>

namespace mod_intonacadra
{
namespace
{
// Clamps before the narrowing cast, so a fraction outside 0 to 1 saturates instead of wrapping
// round. For example 0.35 gives 89.25, rounded to 89.
juce::uint8 alphaOf (float f)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (255.0f * f));
}

// The right and bottom edges are excluded: an arrow at x 10 with width 40 accepts 10 to 49, not
// 50.
bool inside (juce::Rectangle<int> r, juce::Point<int> p)
{
    return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
}
} // namespace

void drawControlPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.setColour (juce::Colours::black.withAlpha (alphaOf (lightTheme.load() ? 0.06f : 0.35f)));
    g.fillRoundedRectangle (r.translated (0.0f, 3.0f), corner);
    g.setGradientFill (juce::ColourGradient::vertical (themeColour (0xff14161d), r.getY(), themeColour (0xff0a0b0f), r.getBottom()));
    g.fillRoundedRectangle (r, corner);
    g.setColour (themeColour (0xff262a35));
    // The half-pixel inset puts the one-pixel outline on whole pixels inside the fill, and the
    // limits stop a tiny panel from giving a negative size.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                            juce::jmax (0.0f, r.getHeight() - 1.0f), corner, 1.0f);
}

// ---------------------------------------------------------------- ChoiceStepper

ChoiceStepper::ChoiceStepper (juce::RangedAudioParameter& p, const juce::String& text)
    : parameter (p), attachment (p, [this] (float) { repaint(); }, nullptr), caption (text)
{
    attachment.sendInitialUpdate();
}

float ChoiceStepper::valueTextHeight() const
{
    const auto* c = choice();
    const auto name = c != nullptr ? c->getCurrentChoiceName() : juce::String();
    // Names of ten or more characters get the smaller font. When the parameter is not a choice the
    // name is empty, so the larger size is returned.
    return name.length() < 10 ? 19.0f : 13.5f;
}

void ChoiceStepper::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    drawControlPanel (g, { 0.0f, 0.0f, w, h }, 12.0f);

    g.setColour (themeColour (0xffe6e8ee));
    drawTrackedText (g, caption, { 0.0f, 4.0f, w, 32.0f }, kitFont (13.0f, 1), 1.5f, juce::Justification::centred);

    paintArrowButton (g, leftArrowBounds().toFloat(), true, hover == 1);
    paintArrowButton (g, rightArrowBounds().toFloat(), false, hover == 2);

    g.setColour (themeColour (0xff07080b));
    g.fillRoundedRectangle (54.0f, 38.0f, w - 108.0f, 40.0f, 6.0f);
    g.setColour (hover == 3 ? themeColour (0xff9b5cff).withAlpha ((juce::uint8) 153) : themeColour (0xff20232d));
    g.drawRoundedRectangle (54.5f, 38.5f, juce::jmax (0.0f, w - 109.0f), 39.0f, 6.0f, 1.0f);

    const auto* c = choice();
    g.setColour (ink());
    g.setFont (kitFont (valueTextHeight(), 1));
    g.drawFittedText (c != nullptr ? c->getCurrentChoiceName() : juce::String(),
                      { 58, 38, juce::roundToInt (juce::jmax (0.0f, w - 116.0f)), 40 }, juce::Justification::centred, 1, 0.8f);
}

void ChoiceStepper::paintArrowButton (juce::Graphics& g, juce::Rectangle<float> r, bool pointsLeft, bool highlighted)
{
    g.setGradientFill (juce::ColourGradient::vertical (themeColour (highlighted ? 0xff2a2d3a : 0xff1c1f28), r.getY(),
                                                       themeColour (0xff0d0e13), r.getBottom()));
    g.fillRoundedRectangle (r, 7.0f);
    g.setColour (highlighted ? themeColour (0xff9b5cff).withAlpha ((juce::uint8) 204) : themeColour (0xff2e3240));
    g.drawRoundedRectangle (r.reduced (0.5f), 7.0f, 1.0f);

    const float mx = r.getCentreX(), my = r.getCentreY();
    juce::Path chevron;
    if (pointsLeft)
    {
        chevron.startNewSubPath (mx + 3.0f, my - 6.0f);
        chevron.lineTo (mx - 3.6f, my);
        chevron.lineTo (mx + 3.0f, my + 6.0f);
    }
    else
    {
        chevron.startNewSubPath (mx - 3.0f, my - 6.0f);
        chevron.lineTo (mx + 3.6f, my);
        chevron.lineTo (mx - 3.0f, my + 6.0f);
    }
    g.setColour (highlighted ? ink() : themeColour (0xffc9ccd6));
    g.strokePath (chevron, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The four-pixel gaps between the boxes belong to no area. The left arrow ends at x 49 and the
// value box starts at 54, so x 51 returns 0 and a click there does nothing. The result feeds both
// hover and mouseDown, so the numbers must agree with paint.
int ChoiceStepper::areaAt (juce::Point<int> p) const
{
    if (inside (leftArrowBounds(), p))
        return 1;
    if (inside (rightArrowBounds(), p))
        return 2;
    if (inside (valueBounds(), p))
        return 3;
    return 0;
}

void ChoiceStepper::mouseMove (const juce::MouseEvent& e)
{
    const int area = areaAt (e.getPosition());
    // Mouse moves arrive constantly, so a repaint is requested only when the pointer crosses into
    // another area.
    if (area != hover)
    {
        hover = area;
        repaint();
    }
}

void ChoiceStepper::mouseExit (const juce::MouseEvent&)
{
    hover = 0;
    repaint();
}

juce::PopupMenu ChoiceStepper::createMenu() const
{
    juce::PopupMenu menu;
    // Item ids are the choice index plus one, because a popup menu reports 0 when it is dismissed
    // without a pick. A parameter that is not a choice gives an empty menu.
    if (const auto* c = choice())
        for (int i = 0; i < c->choices.size(); ++i)
            menu.addItem (i + 1, c->choices[i], true, i == c->getIndex());
    return menu;
}

void ChoiceStepper::menuItemChosen (int id)
{
    // Undoes the plus one of createMenu, so id 3 selects index 2. Ids outside the list are
    // ignored. The attachment takes the plain index here, not a normalised value.
    if (const auto* c = choice(); c != nullptr && id >= 1 && id <= c->choices.size())
        attachment.setValueAsCompleteGesture ((float) (id - 1));
}

void ChoiceStepper::mouseDown (const juce::MouseEvent& e)
{
    switch (areaAt (e.getPosition()))
    {
        case 1: step (-1); break;
        case 2: step (1); break;
        case 3:
            if (choice() != nullptr)
            {
                // The menu answers later, when this component may already have been deleted along
                // with its editor. The safe pointer then reads as null and the pick is dropped.
                juce::Component::SafePointer<ChoiceStepper> safe (this);
                createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe] (int id) {
                    if (safe != nullptr && id > 0)
                        safe->menuItemChosen (id);
                });
            }
            break;
        default: break;
    }
}

void ChoiceStepper::step (int delta)
{
    if (const auto* c = choice())
    {
        const int n = c->choices.size();
        // The second addition and modulo keep the index in range for negative steps of any size,
        // since % keeps the sign in C++. With five choices at index 0, a step of -1 gives 4, and
        // -12 gives -7, then -2, then 3. The check on n prevents a modulo by zero.
        if (n > 0)
            attachment.setValueAsCompleteGesture ((float) (((n + c->getIndex() + delta) % n + n) % n));
    }
}

// ---------------------------------------------------------------- StyleSwitch

StyleSwitch::StyleSwitch (juce::RangedAudioParameter& p)
    : parameter (p), attachment (p, [this] (float) { repaint(); }, nullptr)
{
    attachment.sendInitialUpdate();
}

void StyleSwitch::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    drawControlPanel (g, { 0.0f, 0.0f, w, h }, 12.0f);

    const float half = juce::jmax (0.0f, w - 14.0f) / 2.0f;
    const float th = juce::jmax (0.0f, h - 14.0f);
    // getValue is normalised from 0 to 1, so anything above the middle shows as HARD. The thumb
    // fills one half inside a margin of 7: at width 200 each half is 93 wide, and the thumb starts
    // at 7 or at 100.
    const bool hard = parameter.getValue() > 0.5f;
    const float tx = hard ? half + 7.0f : 7.0f;

    g.setColour (themeColour (0xff9b5cff).withAlpha ((juce::uint8) 64));
    g.fillRoundedRectangle (tx - 2.0f, 5.0f, juce::jmax (0.0f, half + 4.0f), juce::jmax (0.0f, th + 4.0f), 10.0f);
    g.setGradientFill (juce::ColourGradient::vertical (themeColour (0xff6d32d9), 7.0f, themeColour (0xff3b1580), th + 7.0f));
    g.fillRoundedRectangle (tx, 7.0f, half, th, 9.0f);
    g.setColour (themeColour (0xffcf9bff));
    g.drawRoundedRectangle (tx + 0.5f, 7.5f, juce::jmax (0.0f, half - 1.0f), juce::jmax (0.0f, th - 1.0f), 9.0f, 1.5f);

    const auto font = kitFont (13.0f, 2);
    g.setColour (hard ? themeColour (0xff6e7381) : juce::Colours::white);
    drawTrackedText (g, "NATURAL", { 7.0f, 7.0f, half, th }, font, 1.2f, juce::Justification::centred);
    g.setColour (hard ? juce::Colours::white : themeColour (0xff6e7381));
    drawTrackedText (g, "HARD", { half + 7.0f, 7.0f, half, th }, font, 1.2f, juce::Justification::centred);
}

void StyleSwitch::mouseDown (const juce::MouseEvent& e)
{
    // The half that was clicked decides the value, so this is not a toggle: a second click on the
    // same side changes nothing. The exact middle counts as the left half.
    const float wanted = e.position.x > getWidth() / 2.0f ? 1.0f : 0.0f;
    // An unchanged value sends no gesture at all.
    if (std::abs (parameter.convertFrom0to1 (parameter.getValue()) - wanted) > 0.5f)
        attachment.setValueAsCompleteGesture (wanted);
}

// ---------------------------------------------------------------- GearButton

juce::Colour GearButton::colourFor (bool highlighted, bool down)
{
    // Pressed wins over highlighted, as a pressed button is usually also under the pointer.
    if (down)
        return juce::Colour (0xffcf9bff);
    return highlighted ? juce::Colours::white : juce::Colour (0xffb9bdc8);
}

void GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // This must stay a named local, so that it lasts until the fill at the end of the function.
    const ScopedNoThemeMapping fixedColours;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float r = juce::jmin (w, h) * 0.42f;
    const float cx = w / 2.0f, cy = h / 2.0f;
    auto at = [&] (float angle, float radius) { return juce::Point<float> (cx + radius * std::cos (angle), cy + radius * std::sin (angle)); };

    juce::Path gear;
    const float step = juce::MathConstants<float>::twoPi / 16.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float radius = i % 2 == 0 ? r : 0.78f * r;
        // Each of the 16 steps spans 22.5 degrees at one radius, alternating between r and 0.78 r.
        // Both ends of a step are added, so the line to the next step runs straight in or out and
        // forms the side of a tooth.
        const auto a = at ((float) i * step, radius), b = at ((float) (i + 1) * step, radius);
        if (i == 0)
            gear.startNewSubPath (a);
        else
            gear.lineTo (a);
        gear.lineTo (b);
    }
    gear.closeSubPath();
    gear.addEllipse (cx - 0.4f * r, cy - 0.4f * r, 0.8f * r, 0.8f * r);
    // Even-odd filling leaves the inner ellipse as a hole, whichever direction its outline runs
    // in.
    gear.setUsingNonZeroWinding (false);

    g.setColour (colourFor (highlighted, down));
    g.fillPath (gear);
}
} // namespace mod_intonacadra
