/*
 * Draws and handles the small controls of the equaliser editor, with two helpers that turn a band
 * number into a colour and a frequency into text. Pills, chips and action buttons hold public
 * fields that their owner sets, and report a click through onClick when the mouse is released over
 * them. The toggle and the knob are tied to a processor parameter by an attachment instead, so
 * changes from the host and from the user reach the screen by the same path.
 */
#include "modules/carvo_editor/CarvoWidgets.h"

#include "kit/SharedGfx.h"
#include "kit/Theme.h"

namespace mod_carvo
{
namespace
{
juce::Colour firstColour (const juce::Component& c) { return vyr::productColoursOf (c).a(); }
juce::Colour secondColour (const juce::Component& c) { return vyr::productColoursOf (c).b(); }

// Half a pixel in from the edges, a 1 px outline fills whole pixels and stays sharp: at width 100
// it is centred on 0.5 and 99.5. The jmax prevents a negative size before layout.
juce::Rectangle<float> insetHalf (const juce::Component& c)
{
    return { 0.5f, 0.5f, (float) juce::jmax (c.getWidth() - 1, 0), (float) juce::jmax (c.getHeight() - 1, 0) };
}

// JUCE sends mouseUp to the component that was pressed even when the pointer has left it, so this
// test lets the user drag off to cancel. The far edges count as outside: at width 50, x = 49 is in
// and x = 50 is out.
bool releasedInside (const juce::Component& c, const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    return p.x >= 0 && p.y >= 0 && p.x < c.getWidth() && p.y < c.getHeight();
}

void fillTriangle (juce::Graphics& g, float x, float y)
{
    juce::Path t;
    t.addTriangle (x - 3.5f, y - 2.0f, x + 3.5f, y - 2.0f, x, y + 2.5f);
    g.fillPath (t);
}
} // namespace

juce::uint32 bandColour (int n)
{
    static const juce::uint32 colours[] { 0xff24c9ff, 0xff3ddc84, 0xffffc93f, 0xffff4fc4,
                                          0xffff7a3d, 0xffb46bff, 0xff2ee6d6, 0xffff5f6e };
    // The C++ remainder keeps the sign of n, so -1 % 8 is -1 and adding 8 makes it 7. The second
    // modulo is for the other values: 3 becomes 11, then 3 again.
    return colours[((n % 8) + 8) % 8];
}

juce::String shortFrequencyText (float hz)
{
    if (hz >= 10000.0f)
        return juce::String (juce::roundToInt (hz / 1000.0f)) + "k";
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 1) + "k";
    return juce::String (juce::roundToInt (hz));
}

//==============================================================================
PillButton::PillButton() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
PillButton::~PillButton() = default;

// Must add up the same fonts, tracking and gaps as paint(). The final 30 leaves 15 px at either
// end: a 40 px text with a menu arrow asks for 40 + 16 + 30 = 86, and paint() then starts the text
// at 43 - 28 = 15.
float PillButton::getPreferredWidth() const
{
    float w = vyr::trackedTextWidth (text, vyr::kitFont (11.0f, 2), 2.4f);
    if (valueText.isNotEmpty())
        w += vyr::trackedTextWidth (valueText, vyr::kitFont (11.0f, 0), 1.6f) + 7.0f;
    if (hasMenu)
        w += 16.0f;
    return w + 30.0f;
}

void PillButton::mouseUp (const juce::MouseEvent& e)
{
    if (releasedInside (*this, e) && onClick)
        onClick();
}

void PillButton::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const juce::Rectangle<float> body (1.5f, 1.5f, juce::jmax (W - 3.0f, 0.0f), juce::jmax (H - 3.0f, 0.0f));
    g.setColour (vyr::lightTheme ? juce::Colours::white.withAlpha ((juce::uint8) 217) : juce::Colour (0xff0b0f16).withAlpha ((juce::uint8) 235));
    g.fillRoundedRectangle (body, 9.0f);

    if (active)
    {
        // The wide, faint stroke goes down first as a glow; drawn after the gradient outline, it
        // would tint it.
        g.setColour (firstColour (*this).withAlpha ((juce::uint8) 0x40));
        g.drawRoundedRectangle (insetHalf (*this), 10.0f, 4.0f);
        g.setGradientFill (juce::ColourGradient (firstColour (*this), 1.5f, 0.0f, secondColour (*this), W - 1.5f, 0.0f, false));
        g.drawRoundedRectangle (body, 9.0f, 2.0f);
    }
    else
    {
        g.setColour (isMouseOver() ? firstColour (*this).withAlpha ((juce::uint8) 0x99) : vyr::paletteColour (3));
        g.drawRoundedRectangle (body, 9.0f, 1.0f);
    }

    const auto bold = vyr::kitFont (11.0f, 2), regular = vyr::kitFont (11.0f, 0);
    // L, M and A are the widths of text, value and arrow, gaps included and 0 for a part not
    // shown. T is the left end of the group when centred in the pill.
    const float L = vyr::trackedTextWidth (text, bold, 2.4f);
    const float M = valueText.isNotEmpty() ? vyr::trackedTextWidth (valueText, regular, 1.6f) + 7.0f : 0.0f;
    const float A = hasMenu ? 16.0f : 0.0f;
    const float T = (W - 3.0f) / 2.0f + 1.5f - (L + M + A) / 2.0f;
    g.setColour (vyr::paletteColour (0));
    vyr::drawTrackedText (g, text, { T, 1.5f, L + 4.0f, H - 3.0f }, bold, 2.4f, juce::Justification::centredLeft);
    if (valueText.isNotEmpty())
    {
        auto c = vyr::paletteColour (1);
        if (active)
            c = vyr::lightTheme ? firstColour (*this).interpolatedWith (juce::Colours::black, 0.42f) : firstColour (*this);
        g.setColour (c);
        vyr::drawTrackedText (g, valueText, { T + L + 7.0f, 1.5f, M + 4.0f, H - 3.0f }, regular, 1.6f, juce::Justification::centredLeft);
    }
    if (hasMenu)
    {
        g.setColour (vyr::paletteColour (1));
        fillTriangle (g, T + L + M + 10.0f, (H - 3.0f) / 2.0f + 1.5f);
    }
}

//==============================================================================
MenuChip::MenuChip() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
MenuChip::~MenuChip() = default;

void MenuChip::mouseUp (const juce::MouseEvent& e)
{
    if (releasedInside (*this, e) && onClick)
        onClick();
}

void MenuChip::paint (juce::Graphics& g)
{
    const float F = enabled ? 1.0f : 0.4f;
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto r = insetHalf (*this);
    g.setColour (vyr::withAlphaTimes (vyr::paletteColour (9), F));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (isMouseOver() && enabled ? firstColour (*this).withAlpha ((juce::uint8) 0xb2) : vyr::paletteColour (3));
    g.drawRoundedRectangle (r, 8.0f, 1.0f);

    float x0 = 9.5f;
    const juce::Colour swatch (swatchColour);
    if (swatch.getAlpha() != 0)
    {
        const juce::Rectangle<float> square (7.5f, H / 2.0f - 8.0f, 16.0f, 16.0f);
        g.setColour (vyr::withAlphaTimes (swatch, F));
        g.fillEllipse (square);
        g.setColour (juce::Colour (0xff0b0f16));
        g.setFont (vyr::kitFont (9.5f, 2));
        g.drawText (swatchText, square, juce::Justification::centred, true);
        x0 = 29.5f;
    }
    g.setColour (vyr::withAlphaTimes (vyr::paletteColour (0), F));
    // The text box ends at W - 14.5 wherever it starts, just short of the arrow's left corner at W
    // - 14. At W = 100 with a swatch it runs from 29.5 to 85.5.
    vyr::drawTrackedText (g, text, { x0, 0.5f, W - 0.5f - x0 - 14.0f, H - 1.0f }, vyr::kitFont (10.0f, 2), 1.3f,
                          juce::Justification::centredLeft);
    g.setColour (vyr::withAlphaTimes (vyr::paletteColour (1), F));
    fillTriangle (g, W - 10.5f, H / 2.0f);
}

//==============================================================================
ActionButton::ActionButton (const juce::String& t, int k) : text (t), kind (k)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ActionButton::~ActionButton() = default;

// Tests the class's own enabled field, not Component::isEnabled(), so owners must set that field
// to block clicks.
void ActionButton::mouseUp (const juce::MouseEvent& e)
{
    if (enabled && releasedInside (*this, e) && onClick)
        onClick();
}

void ActionButton::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto r = insetHalf (*this);
    if (lit)
    {
        g.setGradientFill (juce::ColourGradient (firstColour (*this), 0.5f, 0.5f, secondColour (*this), W - 0.5f, H - 0.5f, false));
        g.fillRoundedRectangle (r, 8.0f);
    }
    else
    {
        g.setColour (vyr::paletteColour (9));
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (isMouseOver() && enabled ? firstColour (*this).withAlpha ((juce::uint8) 0xb2) : vyr::paletteColour (3));
        g.drawRoundedRectangle (r, 8.0f, 1.0f);
    }

    auto content = lit ? juce::Colours::white : juce::Colour (vyr::lightTheme ? 0xff3b4458 : 0xffc9d1df);
    content = content.withAlpha ((juce::uint8) (enabled ? 255 : 89));
    g.setColour (content);
    const float cx = W / 2.0f, cy = H / 2.0f;
    if (kind == textKind)
    {
        vyr::drawTrackedText (g, text, r, vyr::kitFont (10.0f, 2), 1.6f, juce::Justification::centred);
    }
    else if (kind == undoKind || kind == redoKind)
    {
        // Redo is undo mirrored: s flips the angles and the horizontal offsets.
        const float s = kind == undoKind ? 1.0f : -1.0f;
        juce::Path arc;
        arc.addCentredArc (cx, cy + 1.5f, 6.5f, 6.0f, 0.0f, -1.9f * s, 1.25f * s, true);
        g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // Start of the arc, where the head sits. JUCE measures arc angles clockwise from the top,
        // hence sine for x and minus cosine for y: about cx - 6.2, cy + 3.4 for undo. Radii and
        // angle must match addCentredArc above.
        const float ex = cx + 6.5f * std::sin (-1.9f * s), ey = cy + 1.5f - 6.0f * std::cos (-1.9f * s);
        juce::Path head;
        head.addTriangle (ex - 4.0f * s, ey - 3.5f, ex + 3.0f * s, ey - 4.0f, ex - 0.5f * s, ey + 3.2f);
        g.fillPath (head);
    }
    else if (kind == copyKind)
    {
        g.drawRoundedRectangle (cx - 6.0f, cy - 6.0f, 9.0f, 9.0f, 2.0f, 1.5f);
        g.fillRoundedRectangle (cx - 2.0f, cy - 2.0f, 9.0f, 9.0f, 2.0f);
    }
}

//==============================================================================
SmallToggle::SmallToggle (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                          const juce::String& l, juce::uint32 c)
    : label (l), colour (c)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    if (auto* p = state.getParameter (parameterId))
    {
        // Within the class, on is written only here, so clicks and automation both pass through
        // the parameter. With an unknown parameter id there is no attachment, and mouseUp()
        // ignores clicks.
        attachment = std::make_unique<juce::ParameterAttachment> (*p, [this] (float v)
        {
            on = v > 0.5f;
            repaint();
        });
        // Runs the lambda once now; otherwise the toggle would show off until the parameter first
        // changes.
        attachment->sendInitialUpdate();
    }
}

SmallToggle::~SmallToggle() = default;

void SmallToggle::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! releasedInside (*this, e) || attachment == nullptr)
        return;
    // Taken before the parameter is set, because setting it runs the attachment's lambda and flips
    // on; reading ! on afterwards would hand onChange the old state.
    const bool next = ! on;
    attachment->setValueAsCompleteGesture (next ? 1.0f : 0.0f);
    // Only a click gets here; a change from the host repaints the toggle without calling onChange.
    if (onChange)
        onChange (next);
}

void SmallToggle::paint (juce::Graphics& g)
{
    const auto r = insetHalf (*this);
    const float corner = r.getHeight() / 2.0f;
    juce::Colour text;
    if (on)
    {
        if (juce::Colour (colour).getAlpha() != 0)
            g.setColour (juce::Colour (colour));
        else
            g.setGradientFill (juce::ColourGradient (firstColour (*this), 0.5f, 0.0f, secondColour (*this), (float) getWidth() - 0.5f, 0.0f, false));
        g.fillRoundedRectangle (r, corner);
        text = juce::Colours::white;
    }
    else
    {
        g.setColour (vyr::paletteColour (9));
        g.fillRoundedRectangle (r, corner);
        g.setColour (vyr::paletteColour (3));
        g.drawRoundedRectangle (r, corner, 1.0f);
        text = vyr::paletteColour (1);
    }
    g.setColour (text);
    vyr::drawTrackedText (g, label, r, vyr::kitFont (9.5f, 2), 1.6f, juce::Justification::centred);
}

//==============================================================================
MiniKnob::MiniKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& l,
                    std::function<juce::String (float)> toText, bool bipolar)
    : label (l), valueToText (std::move (toText))
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Angles run clockwise from the top: 1.25 pi is lower left and 2.75 pi lower right, a 270
    // degree sweep with the gap at the bottom. The last argument stops a drag at the ends.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setMouseDragSensitivity (200);
    slider.setVelocityBasedMode (false);
    if (bipolar)
        slider.getProperties().set ("bipolar", true);
    addAndMakeVisible (slider);
    // The value text is drawn by this component, not by the slider, so the parent has to be
    // repainted too.
    slider.onValueChange = [this] { repaint(); };

    if (auto* p = state.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
        // getDefaultValue() is normalised, 0 to 1, while the slider works in real units, hence the
        // conversion. The modifier lets a single Alt-click reset the knob as well.
        slider.setDoubleClickReturnValue (true, p->convertFrom0to1 (p->getDefaultValue()), juce::ModifierKeys::altModifier);
    }
}

MiniKnob::~MiniKnob()
{
    attachment.reset(); // before the slider it listens to
}

void MiniKnob::resized()
{
    slider.setBounds ((getWidth() - 46) / 2, 0, 46, 46);
}

void MiniKnob::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    if (activity >= 0.0f)
    {
        g.setColour (vyr::paletteColour (8));
        g.fillRoundedRectangle (W / 2.0f - 15.0f, 46.0f, 30.0f, 2.5f, 1.2f);
        const auto base = juce::Colour (vyr::lightTheme ? 0xff1c9a57 : 0xff3ddc84);
        // The blend is clamped to 0 to 1. An activity of 0.5 gives a colour halfway to amber and a
        // bar 15 of the 30 px wide.
        g.setColour (base.interpolatedWith (juce::Colour (0xffffb547), juce::jlimit (0.0f, 1.0f, activity)));
        g.fillRoundedRectangle (W / 2.0f - 15.0f, 46.0f, juce::jmax (30.0f * activity, 0.0f), 2.5f, 1.2f);
    }
    g.setColour (vyr::paletteColour (0));
    vyr::drawTrackedText (g, label, { 0.0f, 50.0f, W, 12.0f }, vyr::kitFont (9.0f, 2), 1.5f, juce::Justification::centred);
    g.setColour (vyr::paletteColour (1));
    g.setFont (vyr::kitFont (11.0f, 0));
    const float v = (float) slider.getValue();
    g.drawText (valueToText ? valueToText (v) : juce::String (v), juce::Rectangle<float> (0.0f, 62.0f, W, 13.0f),
                juce::Justification::centred, true);
}
} // namespace mod_carvo
