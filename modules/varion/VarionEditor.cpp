/*
 * Draws the control panel of a pitch and formant shifter and turns clicks on it into parameter
 * changes. Most of the state lives in the processor: clicks write there, and a periodic tick reads
 * it back to update the spectrum picture, meters, button highlight and captions. A clicked
 * character button therefore does not light itself; the highlight follows the character parameter
 * on a later tick. Small helpers turn plain parameter values into knob texts and Spanish captions.
 * Positions are absolute pixels, so the cards in paint and the child bounds in resized have to be
 * changed together.
 */
#include "modules/varion/VarionEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/varion/VarionProcessor.h"

#include <cmath>

namespace mod_varion
{
namespace
{
juce::Colour first() { return vyr::vyr_varion::productColours().a(); }
juce::Colour second() { return vyr::vyr_varion::productColours().b(); }

int nearestEven (float v) { return (int) std::nearbyint (v); }

// The light theme gets the second colour with 30 % black mixed in, which darkens the formant
// caption; otherwise the colour is used unchanged.
juce::Colour secondForTheme()
{
    return vyr::lightTheme ? second().interpolatedWith (juce::Colours::black, 0.3f) : second();
}

// A button's text with its left edge, top and width in panel pixels. The height is not stored,
// because resized gives all of them 28.
struct ButtonPlace
{
    const char* label;
    int x, y, w;
};
// The row order carries meaning: row i becomes character i + 1, so KID is 1 and ALIEN is 8.
// Swapping rows changes the number sent to applyCharacter, and the row count has to match the loop
// of eight in the VarionContent constructor.
const ButtonPlace buttonPlaces[] = { { "KID", 42, 532, 44 },     { "GIANT", 91, 532, 62 },   { "DEMON", 157, 532, 66 },
                                     { "CHIPMUNK", 228, 532, 88 }, { "ROBOT", 42, 565, 66 }, { "FEMALE", 113, 565, 66 },
                                     { "MALE", 184, 565, 52 },   { "ALIEN", 241, 565, 57 } };

// Indexed by semitones modulo 12. Entry 0 is empty because intervalLine deals with unison and
// whole octaves before it looks here.
const char* const intervalNames[] = { "",      "SEGUNDA MENOR", "SEGUNDA", "TERCERA MENOR", "TERCERA MAYOR", "CUARTA",
                                      "TRITONO", "QUINTA",      "SEXTA MENOR", "SEXTA",   "SEPTIMA MENOR", "SEPTIMA MAYOR" };
} // namespace

// The sign is chosen after rounding, so -0.4 reads "0 st" without a minus. The digits come from
// the absolute value, which leaves the minus character to the kit.
juce::String pitchValueText (float value)
{
    const int n = nearestEven (value);
    const juce::String sign = n > 0 ? juce::String ("+") : n < 0 ? vyr::minusSign() : juce::String();
    return sign + juce::String (std::abs (n)) + " st";
}

// Values within 0.04 of zero carry no sign, so 0.03 prints "0.0" and not "+0.0".
juce::String formantValueText (float value)
{
    const juce::String sign = value > 0.04f ? juce::String ("+") : value < -0.04f ? vyr::minusSign() : juce::String();
    return sign + juce::String (std::abs (value), 1);
}

// The checks run from strongest to weakest: mode 2 has a fixed text whatever the pitch, then a
// pitch that rounds to 0, then the named interval. For example, -19 in mode 0 gives a = 19 and 19
// % 12 = 7, so the line is "QUINTA + OCTAVA ABAJO"; in mode 1 the same text gets "+ " in front.
juce::String intervalLine (float pitchValue, float modeValue)
{
    const int p = nearestEven (pitchValue);
    const int m = nearestEven (modeValue);
    if (m == 2)
        return "OCTAVA ABAJO + ARRIBA";
    if (p == 0)
        return "VOZ ORIGINAL";
    const int a = std::abs (p);
    juce::String base;
    // Whole octaves need their own branch because a remainder of 0 has no name in the table. 12
    // gives "OCTAVA"; the other wording fits 24.
    if (a % 12 == 0)
        base = a == 12 ? "OCTAVA" : "2 OCTAVAS";
    else
        base = juce::String (intervalNames[a % 12]) + (a >= 12 ? " + OCTAVA" : "");
    base += p > 0 ? " ARRIBA" : " ABAJO";
    return m == 1 ? "+ " + base : base;
}

// An active link hides the formant value altogether. Without it, values from -0.05 to 0.05 count
// as natural, so a tiny offset does not change the caption.
juce::String formantLine (float formantValue, float link)
{
    if (link > 0.5f)
        return "SIGUE AL TONO";
    if (formantValue > 0.05f)
        return juce::String::fromUTF8 ("VOZ M\xc3\x81S FINA");
    if (formantValue < -0.05f)
        return juce::String::fromUTF8 ("VOZ M\xc3\x81S GRUESA");
    return "VOZ NATURAL";
}

//==============================================================================
CharButton::CharButton (int buttonIndex, const juce::String& text) : index (buttonIndex), label (text)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// JUCE sends the release to the component where the press began, even when the pointer has left
// it. The bounds check lets the user cancel by dragging off the button before letting go.
void CharButton::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight() && onClick)
        onClick (index);
}

void CharButton::paint (juce::Graphics& g)
{
    // Three pixels less than the component, with a 1.5 pixel inset, leaves room for the outline
    // and the halo. The clamp to 0 keeps the rectangle valid while the button has no size yet.
    const float w = std::max ((float) getWidth() - 3.0f, 0.0f), h = std::max ((float) getHeight() - 3.0f, 0.0f);
    const juce::Rectangle<float> body (1.5f, 1.5f, w, h);
    const auto a = first();
    if (selected)
    {
        // The halo fills the full bounds first and the opaque-looking body is painted over it, so
        // only a thin rim remains visible. The cast selects the 0 to 255 alpha overload; 56 is
        // about 22 %.
        g.setColour (a.withAlpha ((juce::uint8) 56));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
        g.setColour (vyr::paletteColour (9));
        g.fillRoundedRectangle (body, 9.0f);
        g.setColour (a);
        g.drawRoundedRectangle (body, 9.0f, 2.0f);
    }
    else
    {
        const bool hover = isMouseOver();
        g.setColour (hover ? vyr::paletteColour (9).interpolatedWith (a, 0.08f) : vyr::paletteColour (9));
        g.fillRoundedRectangle (body, 9.0f);
        g.setColour (hover ? a.withAlpha ((juce::uint8) 153) : vyr::paletteColour (3));
        g.drawRoundedRectangle (body, 9.0f, 1.0f);
    }
    g.setColour (vyr::paletteColour (selected ? 0 : 1));
    vyr::drawTrackedText (g, label, body, vyr::kitFont (11.0f, 2), 2.6f, juce::Justification::centred);
}

//==============================================================================
ModeSwitch::ModeSwitch (VarionProcessor& owner) : processor (owner)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Choosing a segment also overwrites the current dry and wet settings, even if that segment was
// already active. A release outside the switch changes nothing, and the width test keeps the
// division below valid.
void ModeSwitch::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (p.x < 0 || p.y < 0 || p.x >= getWidth() || p.y >= getHeight() || getWidth() <= 0)
        return;
    // Thirds of the full width, ignoring the small gaps drawn between segments. At a width of 392,
    // x = 130 gives 0.99 and segment 0, while x = 131 gives 1.002 and segment 1.
    const int segment = juce::jlimit (0, 2, (int) ((float) p.x / (float) getWidth() * 3.0f));
    const float dryLevels[] = { 0.0f, 100.0f, 100.0f };
    const float wetLevels[] = { 100.0f, 80.0f, 70.0f };
    // Plain values, not normalised ones. HARMONY, for instance, writes mode 1, dry 100 and wet 80.
    // An id without a parameter is skipped in the loop.
    const std::pair<const char*, float> writes[] = { { "mode", (float) segment }, { "dry", dryLevels[segment] },
                                                     { "wet", wetLevels[segment] } };
    for (const auto& [id, value] : writes)
        if (auto* param = processor.parameters.getParameter (id))
            vyr::setParameterPlainValue (*param, value);
    repaint();
}

void ModeSwitch::paint (juce::Graphics& g)
{
    const float w = std::max ((float) getWidth() - 1.0f, 0.0f), h = std::max ((float) getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> frame (0.5f, 0.5f, w, h);
    g.setColour (vyr::paletteColour (9));
    g.fillRoundedRectangle (frame, 10.0f);
    g.setColour (vyr::paletteColour (3));
    g.drawRoundedRectangle (frame, 10.0f, 1.0f);

    const float iw = std::max (w - 6.0f, 0.0f), ih = std::max (h - 6.0f, 0.0f);
    // Two gaps of 3 pixels separate the three segments. At a width of 392, w is 391, iw is 385 and
    // s is about 126.3, so the segments start near 3.5, 132.8 and 262.2.
    const float s = (iw - 6.0f) / 3.0f;
    const int m = nearestEven (processor.parameters.getRawParameterValue ("mode")->load());
    const char* labels[] = { "SHIFT", "HARMONY", "OCTAVER" };
    const auto font = vyr::kitFont (11.0f, 2);
    for (int i = 0; i < 3; ++i)
    {
        const float x = (s + 3.0f) * (float) i + 3.5f;
        const juce::Rectangle<float> segment (x, 3.5f, std::max (s, 0.0f), ih);
        if (i == m)
        {
            // The glow reaches 2 pixels beyond the segment on each side and has to be drawn first,
            // or it would tint the gradient on top.
            g.setColour (first().withAlpha ((juce::uint8) 76));
            g.fillRoundedRectangle ({ x - 2.0f, 1.5f, std::max (s + 4.0f, 0.0f), std::max (ih + 4.0f, 0.0f) }, 9.0f);
            g.setGradientFill (juce::ColourGradient (vyr::fillUnderWhiteText (first()), x, 3.5f, vyr::fillUnderWhiteText (second()),
                                                     x + s, ih + 3.5f, false));
            g.fillRoundedRectangle (segment, 8.0f);
            g.setColour (juce::Colours::white);
        }
        else
        {
            g.setColour (vyr::paletteColour (1));
        }
        vyr::drawTrackedText (g, labels[i], segment, font, 2.0f, juce::Justification::centred);
    }
}

//==============================================================================
VarionContent::VarionContent (VarionProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      pitch (owner.parameters, "pitch", "PITCH", 192, pitchValueText, true),
      formant (owner.parameters, "formant", "FORMANT", 192, formantValueText, true),
      fine (owner.parameters, "fine", "FINE", 60, centText, true),
      glide (owner.parameters, "glide", "GLIDE", 60, vyr::formatMilliseconds),
      width (owner.parameters, "width", "WIDTH", 60, vyr::formatPercent),
      lowCut (owner.parameters, "lowcut", "LOW CUT", 60, lowCutText),
      dry (owner.parameters, "dry", "DRY", 60, vyr::formatPercent),
      wet (owner.parameters, "wet", "WET", 60, vyr::formatPercent),
      output (owner.parameters, "output", "OUTPUT", 60, [] (float v) { return vyr::formatDb (v, 1); }, true),
      modeSwitch (owner),
      engineSwitch (owner.parameters, "engine", { "NATURAL", "SMOOTH" }),
      linkToggle (owner.parameters, "link", "LINK FORMANT"),
      display (owner)
{
    for (auto* child : std::initializer_list<juce::Component*> { &header, &pitch, &formant, &fine, &glide, &width, &lowCut,
                                                                 &dry, &wet, &output, &modeSwitch, &engineSwitch, &linkToggle,
                                                                 &display, &inMeter, &outMeter })
        addAndMakeVisible (child);

    // Character numbers start at 1 because 0 is what onCharacterClicked sends to switch the
    // character off. The OwnedArray deletes the buttons, and each callback captures this content,
    // which owns them.
    for (int i = 0; i < 8; ++i)
    {
        auto* button = charButtons.add (new CharButton (i + 1, buttonPlaces[i].label));
        button->onClick = [this] (int index) { onCharacterClicked (index); };
        addAndMakeVisible (button);
    }

    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback));
    // Changing the size calls resized at once, so this comes after the buttons exist; earlier,
    // they would be left without bounds.
    setSize (1100, 700);
}

VarionContent::~VarionContent() = default;

juce::String VarionContent::tagline()
{
    return "A NEW VOICE, SAME SINGER";
}

// An unknown id reads as 0 instead of dereferencing a null pointer. The value is the parameter's
// plain one, not the 0 to 1 form.
float VarionContent::raw (const char* id) const
{
    if (auto* value = processor.parameters.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

void VarionContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    pitch.setBounds (74, 158, 196, 232);
    formant.setBounds (830, 158, 196, 232);
    display.setBounds (337, 140, 426, 280);
    modeSwitch.setBounds (354, 428, 392, 34);
    engineSwitch.setBounds (52, 444, 240, 26);
    for (int i = 0; i < charButtons.size(); ++i)
        charButtons[i]->setBounds (buttonPlaces[i].x, buttonPlaces[i].y, buttonPlaces[i].w, 28);
    linkToggle.setBounds (44, 604, 200, 22);
    // Centres are 74 pixels apart and the knobs are 74 wide, so neighbours touch without
    // overlapping: the first spans 375 to 449 and the second starts at 449.
    const int centres[] = { 412, 486, 560, 634, 708, 782, 856 };
    vyr::Knob* small[] = { &fine, &glide, &width, &lowCut, &dry, &wet, &output };
    for (int i = 0; i < 7; ++i)
        small[i]->setBounds (centres[i] - 37, 516, 74, 100);
    inMeter.setBounds (945, 512, 26, 116);
    outMeter.setBounds (1005, 512, 30, 116);
}

void VarionContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (vyr::paletteColour (10));

    const auto a = first(), b = second();
    // Two radial glows fade to alpha 0, so the second fill leaves the first visible. The distance
    // between the two points is the radius, about 710 pixels here, measured from a centre at 12 %
    // of the width on the top edge.
    g.setGradientFill (juce::ColourGradient (a.withAlpha ((juce::uint8) (vyr::lightTheme ? 41 : 33)), 0.12f * w, 0.0f,
                                             a.withAlpha ((juce::uint8) 0), 0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (b.withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                             b.withAlpha ((juce::uint8) 0), 0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    vyr::drawCard (g, { 22.0f, 110.0f, 300.0f, 370.0f }, 14.0f);
    vyr::drawCard (g, { 335.0f, 110.0f, 430.0f, 370.0f }, 14.0f);
    vyr::drawCard (g, { 778.0f, 110.0f, 300.0f, 370.0f }, 14.0f);
    vyr::drawCard (g, { 22.0f, 494.0f, 1056.0f, 148.0f }, 14.0f);

    g.setColour (vyr::paletteColour (1));
    const auto caption = vyr::kitFont (10.0f, 2);
    vyr::drawTrackedText (g, "VOICE SHAPE", { 354.0f, 124.0f, 200.0f, 14.0f }, caption, 3.0f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "CHARACTER", { 44.0f, 510.0f, 200.0f, 14.0f }, caption, 3.0f, juce::Justification::centredLeft);

    const auto lineFont = vyr::kitFont (11.0f, 2);
    g.setColour (vyr::productColourForTheme (vyr::vyr_varion::productColours()));
    vyr::drawTrackedText (g, intervalLine (raw ("pitch"), raw ("mode")), { 22.0f, 404.0f, 300.0f, 16.0f }, lineFont, 3.5f,
                          juce::Justification::centred);
    g.setColour (secondForTheme());
    vyr::drawTrackedText (g, formantLine (raw ("formant"), raw ("link")), { 778.0f, 404.0f, 300.0f, 16.0f }, lineFont, 3.5f,
                          juce::Justification::centred);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (0.0f, 664.0f, w, 1.0f);
    g.setColour (vyr::paletteColour (1));
    const auto font = vyr::kitFont (10.5f, 0);
    const juce::Rectangle<float> footer (26.0f, 664.0f, juce::jmax (w - 52.0f, 0.0f), 36.0f);
    vyr::drawTrackedText (g, "VYR-VARION   v1.0.0", footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, tagline(), footer, font, 3.5f, juce::Justification::centredRight);
}

// Clicking the active character turns it off: with 3 active, a click on 3 sends 0 and a click on 5
// sends 5.
void VarionContent::onCharacterClicked (int index)
{
    const int current = nearestEven (raw ("character"));
    processor.applyCharacter (index == current ? 0 : index);
    refreshPresetName();
}

void VarionContent::refreshPresetName()
{
    vyr::refreshPresetBox (header, processor.presets);
}

void VarionContent::refresh()
{
    display.analyseTaps();
    display.repaint();
    modeSwitch.repaint();

    // A peak hold that rises at once and loses 14 % per tick. At 33 ms per tick a held level
    // halves in about 150 ms, so short peaks stay visible between ticks.
    heldIn = std::max (heldIn * 0.86f, processor.displayTaps.inputPeak.load());
    heldOut = std::max (heldOut * 0.86f, processor.displayTaps.outputPeak.load());
    inMeter.setLevels (vyr::gainToMeter (heldIn, -48.0f), -1.0f);
    outMeter.setLevels (vyr::gainToMeter (heldOut, -48.0f), -1.0f);

    const int c = nearestEven (raw ("character"));
    // Buttons are touched only when the number changes. lastCharacter starts at -1, so an initial
    // value of 0 to 8 is handled on the first tick. A value outside 1 to 8 clears the highlight
    // and indexes nothing.
    if (c != lastCharacter)
    {
        lastCharacter = c;
        for (auto* button : charButtons)
            if (button->selected)
            {
                button->selected = false;
                button->repaint();
            }
        if (c >= 1 && c <= 8)
        {
            charButtons[c - 1]->selected = true;
            charButtons[c - 1]->repaint();
        }
    }

    // This component paints the two captions itself from the live parameters, so their areas are
    // invalidated here without redrawing the whole panel.
    repaint (22, 406, 300, 30);
    repaint (778, 406, 300, 30);
}

//==============================================================================
VarionEditor::VarionEditor (VarionProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_varion::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<VarionContent> (owner, themeCallback()));
}

VarionEditor::~VarionEditor() = default;

void VarionEditor::tick()
{
    // The typed accessor needs content to exist, so a tick without any does nothing.
    if (getModuleContent() != nullptr)
        getVarionContent().refresh();
}
} // namespace mod_varion
