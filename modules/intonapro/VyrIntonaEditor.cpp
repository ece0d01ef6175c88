/*
 * Lays out and draws the tuner's window and feeds it with live pitch data. VyrIntonaContent holds
 * the controls at fixed coordinates on a 1180 x 720 page, and the editor scales that page with a
 * transform. Edits travel to the processor through parameter attachments or direct calls. Results
 * come back by polling: the editor's timer copies new pitch frames from the engine in use into the
 * rings behind the pitch screen, and follows the program, latency, scale text and key toast as
 * well. The tick uses content, so the timer starts after content is built and stops before it is
 * destroyed.
 */
#include "modules/intonapro/VyrIntonaEditor.h"

#include "kit/StateText.h"
#include "modules/common/TunerTables.h"
#include "modules/intonapro/VyrIntonaAudioProcessor.h"

#include <BinaryData.h>

#include <cmath>

namespace mod_intonapro
{
namespace
{
// Letter spacing handed to drawTrackedText for the page's captions.
constexpr float trackingAmount = 2.2f;
constexpr int leftAligned = juce::Justification::left;

void tracked (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, juce::Colour c, const juce::Font& f)
{
    g.setColour (c);
    drawTrackedText (g, s, r, f, trackingAmount, leftAligned);
}

// The array must hold at least count entries, as nothing marks its end.
juce::StringArray namesOf (const char* const* names, int count)
{
    juce::StringArray result;
    for (int i = 0; i < count; ++i)
        result.add (names[i]);
    return result;
}

// Counts only bits 0 to 11, one per pitch class: 0x091 (bits 0, 4 and 7) gives 3.
int bitCount (uint16_t mask)
{
    int n = 0;
    for (int i = 0; i < 12; ++i)
        n += (mask >> i) & 1;
    return n;
}

// Packs the toggles n0..n11 into bits 0..11, the layout that scaleMask and applyNoteMask use, so
// masks can be compared directly. All twelve ids must exist as parameters, because the returned
// pointer is used unchecked.
uint16_t currentMask (VyrIntonaAudioProcessor& p)
{
    uint16_t mask = 0;
    for (int i = 0; i < 12; ++i)
        if (p.parameters.getRawParameterValue ("n" + juce::String (i))->load() > 0.5f)
            mask = (uint16_t) (mask | (1u << i));
    return mask;
}
} // namespace

// ---------------------------------------------------------------- theme button

void ThemeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    restoreAdaptSuspended scope;
    // The outline is inset by 0.6 on each side so its stroke is not clipped at the component's
    // edge; jmax keeps the size from going negative on a tiny button. At 40 x 32 this gives 38.8 x
    // 30.8.
    const float w = juce::jmax (0.0f, getWidth() - 1.2f), h = juce::jmax (0.0f, getHeight() - 1.2f);
    const juce::Rectangle<float> r (0.6f, 0.6f, w, h);
    g.setColour (juce::Colour (down ? 0xff223752 : highlighted ? 0xff15283b : 0xff111924));
    g.fillRoundedRectangle (r, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (highlighted ? design::cyan : 0xff33445a), 0.6f, 0.6f,
                                             juce::Colour (highlighted ? design::violet : 0xff182333), w + 0.6f, h + 0.6f, false));
    g.drawRoundedRectangle (r, 8.0f, 1.0f);

    const float cx = w * 0.5f + 0.6f, cy = h * 0.5f + 0.6f;
    if (lightTheme.load())
    {
        juce::Path moon;
        moon.addEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f);
        moon.addEllipse (cx + 5.0f - 6.0f, cy - 4.0f - 6.0f, 12.0f, 12.0f);
        // Even-odd filling leaves the area shared by the two circles empty; non-zero winding would
        // fill it.
        moon.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour (design::violet));
        g.fillPath (moon);
    }
    else
    {
        g.setColour (juce::Colour (design::cyan));
        g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f);
        for (int i = 0; i < 8; ++i)
        {
            // Angles run clockwise from the top, hence sin for x and minus cos for y. Ray 2, at 90
            // degrees, goes from (cx + 7, cy) to (cx + 10, cy).
            const float a = juce::degreesToRadians (45.0f * (float) i);
            g.drawLine (cx + 7.0f * std::sin (a), cy - 7.0f * std::cos (a), cx + 10.0f * std::sin (a), cy - 10.0f * std::cos (a), 1.6f);
        }
    }
}

// ---------------------------------------------------------------- content

VyrIntonaContent::VyrIntonaContent (VyrIntonaAudioProcessor& p, VyrIntonaLookAndFeel& lf)
    : processor (p), lookAndFeel (lf), pitchScreen (p, rings), readout (p), keyboard (p)
{
    // The cache shares one decoded image between open editors. If decoding fails the image is
    // invalid, and paint leaves it out.
    logo = juce::ImageCache::getFromMemory (VyrBinary::logo_png, VyrBinary::logo_pngSize);

    addAndMakeVisible (pitchScreen);
    addAndMakeVisible (readout);
    addAndMakeVisible (keyboard);

    addKnob (retune, "retune", "RETUNE SPEED", false);
    addKnob (humanize, "humanize", "HUMANIZE", false);
    addKnob (throat, "throat", "THROAT", false);
    addKnob (transpose, "transpose", "TRANSPOSE", true);
    addKnob (tracking, "tracking", "TRACKING", false);
    addKnob (mix, "mix", "MIX", false);
    addKnob (output, "output", "OUTPUT", true);
    // This is the property addKnob sets when its last argument is true, so throat is marked
    // bipolar like transpose and output.
    throat.slider.getProperties().set ("bipolar", true);

    addChoice (key, "key", "KEY", namesOf (keyNames, 12));
    addChoice (scale, "scale", "SCALE", namesOf (scaleNames, 12));
    addChoice (voice, "voice", "VOICE", { "Soprano", "Alto / Tenor", "Low Male" });
    addChoice (midiMode, "midiMode", "MIDI", { "MIDI Off", "MIDI Scale", "MIDI Exact" });
    addChoice (mode, "mode", "MODE", { "LIVE", "STUDIO" });
    mode.box.setTooltip ("LIVE: low latency, smoothest tuning.  STUDIO: classic formant engine (higher latency).");

    // Item ids are the program index plus one, because a combo box reserves id 0 for "nothing
    // selected". Programs without a name are left out, but the others keep their ids, so id - 1 is
    // still the right index.
    for (int i = 0; i < VyrIntonaAudioProcessor::numPrograms; ++i)
        if (const auto name = processor.getProgramName (i); name.isNotEmpty())
            programBox.addItem (name, i + 1);
    programBox.setSelectedId (processor.getCurrentProgram() + 1, juce::dontSendNotification);
    programBox.getProperties().set ("dark", true);
    programBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe8edf7));
    programBox.onChange = [this] { onPresetChanged(); };
    addAndMakeVisible (programBox);

    for (auto* b : { &previousButton, &nextButton })
    {
        b->getProperties().set ("dark", true);
        addAndMakeVisible (*b);
    }
    previousButton.onClick = [this] { onPreviousProgram(); };
    nextButton.onClick = [this] { onNextProgram(); };
    allButton.onClick = [this] { onAllNotes(); };
    resetButton.onClick = [this] { onResetNotes(); };
    themeButton.onClick = [this] { onThemeButton(); };
    allButton.setTooltip ("Enable all 12 notes");
    resetButton.setTooltip ("Back to the notes of the selected key / scale");
    themeButton.setTooltip ("Light / Dark");
    addAndMakeVisible (allButton);
    addAndMakeVisible (resetButton);
    addAndMakeVisible (themeButton);

    // Comes last because it triggers resized, which places the children set up above.
    setSize (1180, 720);
}

VyrIntonaContent::~VyrIntonaContent()
{
    // The sliders are members and outlive this destructor's body, so the page must take itself off
    // their listener lists while it is still whole.
    for (auto* k : knobs())
        k->slider.removeMouseListener (this);
    setLookAndFeel (nullptr);
}

// Sets up one knob and ties it to the parameter called id. The knob's caption is only stored here;
// paint draws it.
void VyrIntonaContent::addKnob (TunerKnob& knob, const juce::String& id, const juce::String& caption, bool bipolar)
{
    knob.caption = caption;
    auto& s = knob.slider;
    addAndMakeVisible (s);
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 20);
    // Angles are clockwise from the top: 1.25 pi is 225 degrees and 2.75 pi is 495, a sweep of 270
    // degrees with the gap at the bottom. The final true stops a drag at the ends instead of
    // letting it wrap round.
    s.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    if (bipolar)
        s.getProperties().set ("bipolar", true);
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, id, s);
    if (auto* parameter = processor.parameters.getParameter (id))
    {
        // The parameter keeps its default as 0..1, while the slider works in plain values, so the
        // default is converted and then snapped to a value the range allows. This follows the
        // attachment, which gives the slider its range.
        const auto range = parameter->getNormalisableRange();
        s.setDoubleClickReturnValue (true, (double) range.snapToLegalValue (range.convertFrom0to1 (parameter->getDefaultValue())));
    }
    // The caption, drawn by the page above the knob, changes colour with the mouse over the knob.
    s.addMouseListener (this, false);
    // paint keeps a caption highlighted while its knob is dragged, even with the pointer off the
    // knob, so the start and end of a drag need a repaint beyond those of enter and exit.
    s.onDragStart = [this] { repaint(); };
    s.onDragEnd = [this] { repaint(); };
}

// Used both to draw a caption and to invalidate it, so the two areas cannot drift apart. It is 20
// wider than the knob on each side and ends 4 above it: retune at (54, 586, 150, 116) gives (34,
// 566, 190, 16).
juce::Rectangle<float> VyrIntonaContent::captionArea (const TunerKnob& knob)
{
    const auto b = knob.slider.getBounds().toFloat();
    return { b.getX() - 20.0f, b.getY() - 20.0f, b.getWidth() + 40.0f, 16.0f };
}

// Receives the page's own mouse events as well as the sliders'. For the page's own, eventComponent
// matches no knob and nothing is repainted.
void VyrIntonaContent::mouseEnter (const juce::MouseEvent& e) { repaintCaptionOf (e.eventComponent); }

void VyrIntonaContent::mouseExit (const juce::MouseEvent& e) { repaintCaptionOf (e.eventComponent); }

void VyrIntonaContent::repaintCaptionOf (const juce::Component* component)
{
    for (auto* k : knobs())
        if (&k->slider == component)
            repaint (captionArea (*k).getSmallestIntegerContainer());
}

void VyrIntonaContent::addChoice (TunerChoice& choice, const juce::String& id, const juce::String& caption, const juce::StringArray& items)
{
    choice.caption = caption;
    // The items must be in place before the attachment is made, since it selects the current value
    // at once. It maps the parameter's 0..1 value over the number of items, so both their order
    // and their count must match the parameter's choices.
    choice.box.addItemList (items, 1);
    addAndMakeVisible (choice.box);
    choice.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.parameters, id, choice.box);
}

// Coordinates are in design pixels and ignore the actual size, because the editor scales the page
// as a whole. paint repeats many of these positions for cards and captions, so move both together.
void VyrIntonaContent::resized()
{
    previousButton.setBounds (432, 16, 32, 32);
    programBox.setBounds (470, 16, 250, 32);
    nextButton.setBounds (726, 16, 32, 32);
    themeButton.setBounds (958, 16, 40, 32);
    key.box.setBounds (40, 104, 110, 28);
    scale.box.setBounds (166, 104, 210, 28);
    voice.box.setBounds (392, 104, 170, 28);
    midiMode.box.setBounds (578, 104, 160, 28);
    mode.box.setBounds (754, 104, 130, 28);
    pitchScreen.setBounds (24, 150, 828, 296);
    readout.setBounds (864, 150, 292, 398);
    keyboard.setBounds (196, 466, 520, 72);
    allButton.setBounds (730, 466, 106, 33);
    resetButton.setBounds (730, 505, 106, 33);
    retune.slider.setBounds (54, 586, 150, 116);
    TunerKnob* others[] = { &humanize, &throat, &transpose, &tracking, &mix, &output };
    // The left edges run from 300 to 1000 in steps of 140; the last knob ends at 1112, inside the
    // card's right edge at 1156.
    for (int i = 0; i < 6; ++i)
        others[i]->slider.setBounds (300 + 140 * i, 594, 112, 100);
}

void VyrIntonaContent::onPresetChanged()
{
    // Id 0 means nothing is selected and must not become program -1.
    if (const int id = programBox.getSelectedId(); id > 0)
        processor.setCurrentProgram (id - 1);
}

void VyrIntonaContent::onPreviousProgram()
{
    // Adding 12 modulo 13 steps back by one without going negative: 5 gives 17 % 13 = 4, and 0
    // wraps to 12. Both numbers depend on numPrograms being 13. The program box is not touched
    // here; the editor's timer brings it into line.
    processor.setCurrentProgram ((processor.getCurrentProgram() + 12) % 13);
}

void VyrIntonaContent::onNextProgram()
{
    // Wraps from 12 to 0.
    processor.setCurrentProgram ((processor.getCurrentProgram() + 1) % 13);
}

void VyrIntonaContent::onAllNotes()
{
    // 4095 is 0xFFF, all twelve note bits set.
    processor.applyNoteMask (4095);
}

void VyrIntonaContent::onResetNotes()
{
    const int k = (int) processor.parameters.getRawParameterValue ("key")->load();
    const int s = (int) processor.parameters.getRawParameterValue ("scale")->load();
    // Restores the toggles only; the key and scale parameters stay as they are.
    processor.applyNoteMask (scaleMask (k, s));
}

void VyrIntonaContent::onThemeButton()
{
    // The flag is flipped before the save and the recolouring, so both run under the new theme.
    // The look-and-feel change then lets child components pick up the new colours before the
    // repaint.
    lightTheme = ! lightTheme.load();
    saveTheme();
    applyTunerColours (lookAndFeel);
    sendLookAndFeelChange();
    repaint();
}

// Compares the note toggles with the mask of the selected key and scale, so a single toggled note
// turns the text to "Custom". After ALL it reads "Custom (12 notes)", unless the selected scale
// itself has all twelve.
juce::String VyrIntonaContent::activeScaleText() const
{
    const auto mask = currentMask (processor);
    // The limits keep both indices inside the twelve-entry name tables.
    const int k = juce::jlimit (0, 11, (int) processor.parameters.getRawParameterValue ("key")->load());
    const int s = juce::jlimit (0, 11, (int) processor.parameters.getRawParameterValue ("scale")->load());
    if (mask != scaleMask (k, s))
        return "Custom (" + juce::String (bitCount (mask)) + " notes)";
    return juce::String (keyNames[k]) + " " + scaleNames[s];
}

juce::String VyrIntonaContent::latencyText() const
{
    return juce::String (processor.getLatencyMs()) + " ms";
}

// Paints from back to front: background, glows, grid, header, then cards and their captions. Child
// components are painted afterwards, so a card drawn at a child's bounds lies behind it.
void VyrIntonaContent::paint (juce::Graphics& g)
{
    const bool light = lightTheme.load();
    const juce::Colour cyan (design::cyan), violet (design::violet);

    g.setGradientFill (juce::ColourGradient::vertical (ac (0xff070910), 0.0f, ac (0xff030407), 720.0f));
    g.fillAll();
    // The final true makes the gradient radial: the first point is the centre and the distance to
    // the second, 530, is the radius at which the glow has faded to nothing. The violet glow below
    // works the same way with a radius of 600.
    g.setGradientFill (juce::ColourGradient (ac (design::cyan).withAlpha (light ? 0.06f : 0.10f), 170.0f, 170.0f,
                                             ac (design::cyan).withAlpha (0.0f), 170.0f + 530.0f, 170.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (ac (design::violet).withAlpha (light ? 0.08f : 0.15f), 1020.0f, 640.0f,
                                             ac (design::violet).withAlpha (0.0f), 1020.0f + 600.0f, 640.0f, true));
    g.fillAll();

    g.setColour (ac (0xff7888ff).withAlpha (light ? 0.05f : 0.035f));
    // Grid lines start below the 64-pixel header; 656 is the rest of the 720 height.
    for (int x = 0; x < 1180; x += 54)
        g.fillRect (x, 64, 1, 656);
    for (int y = 64; y < 720; y += 54)
        g.fillRect (0, y, 1180, 1);

    {
        // The braces end this object's life with the header. The header is drawn in fixed colours,
        // whichever theme is on.
        restoreAdaptSuspended scope;
        g.setColour (juce::Colour (0xff06080d));
        g.fillRect (0, 0, 1180, 64);
        g.setGradientFill (juce::ColourGradient::horizontal (cyan, 0.0f, violet, 1180.0f));
        g.fillRect (0, 62, 1180, 2);

        const auto titleFont = kitFont (31.0f, 2);
        g.setFont (titleFont);
        // The cast picks the 0..255 overload of withAlpha; a plain int would be ambiguous with the
        // 0..1 float one. 0x40 is about a quarter opaque.
        g.setColour (violet.withAlpha ((juce::uint8) 0x40));
        const juce::Rectangle<float> title (26.0f, 10.0f, 200.0f, 40.0f);
        // Four faint copies, shifted 1.5 pixels left, right, up and down, form a halo under the
        // gradient title drawn next.
        for (const auto o : { juce::Point<float> (-1.5f, 0), juce::Point<float> (1.5f, 0), juce::Point<float> (0, -1.5f), juce::Point<float> (0, 1.5f) })
            g.drawText ("VYR-INTONA", title + o, juce::Justification::centredLeft, false);
        g.setGradientFill (juce::ColourGradient::horizontal (cyan, 26.0f, violet, 191.0f));
        g.drawText ("VYR-INTONA", title, juce::Justification::centredLeft, false);

        tracked (g, "PRO", { 172.0f, 14.0f, 120.0f, 18.0f }, juce::Colour (0xffe8edf7), kitFont (12.5f, 1));
        tracked (g, "VOCAL TUNER", { 172.0f, 32.0f, 160.0f, 16.0f }, juce::Colour (design::secondaryText), kitFont (9.0f, 1));
        tracked (g, "PRESET", { 360.0f, 24.0f, 70.0f, 16.0f }, juce::Colour (design::secondaryText), kitFont (9.5f, 1));
        if (logo.isValid())
        {
            // Scales the logo to a height of 40 and pins its right edge to 1156, in line with the
            // cards. A 300 x 100 image becomes 120 wide and starts at 1036. A valid image has a
            // non-zero height, so the division holds.
            const float w = logo.getWidth() * 40.0f / (float) logo.getHeight();
            g.drawImage (logo, { 1156.0f - w, 12.0f, w, 40.0f }, juce::RectanglePlacement::centred);
        }
    }

    drawCard (g, { 24.0f, 76.0f, 1132.0f, 64.0f }, false);
    // Captions take their left edge and width from the boxes, so they follow any change made in
    // resized.
    for (auto* c : choices())
        tracked (g, c->caption, { (float) c->box.getX(), 84.0f, (float) c->box.getWidth(), 16.0f }, ac (design::secondaryText), kitFont (9.5f, 1));

    tracked (g, "LATENCY", { 902.0f, 84.0f, 80.0f, 16.0f }, ac (design::secondaryText), kitFont (9.5f, 1));
    g.setColour (ac (design::text));
    g.setFont (kitFont (15.0f, 1));
    g.drawText (latencyText(), juce::Rectangle<float> (902.0f, 106.0f, 80.0f, 24.0f), juce::Justification::centredLeft, true);

    tracked (g, "ACTIVE SCALE", { 988.0f, 84.0f, 160.0f, 16.0f }, ac (design::secondaryText), kitFont (9.5f, 1));
    const auto scaleText = activeScaleText();
    g.setColour (ac (design::text));
    // The custom text is longer and gets a smaller font to fit the same 160 pixels. The prefix
    // must match the wording in activeScaleText.
    g.setFont (kitFont (scaleText.startsWith ("Custom") ? 13.0f : 15.0f, 1));
    g.drawText (scaleText, juce::Rectangle<float> (988.0f, 106.0f, 160.0f, 24.0f), juce::Justification::centredLeft, true);

    drawCard (g, pitchScreen.getBounds().toFloat(), true);
    drawCard (g, readout.getBounds().toFloat(), false);
    drawCard (g, { 24.0f, 456.0f, 828.0f, 92.0f }, false);

    tracked (g, "SCALE NOTES", { 44.0f, 478.0f, 160.0f, 16.0f }, ac (design::text), kitFont (11.0f, 1));
    g.setColour (ac (design::secondaryText));
    g.setFont (kitFont (10.5f, 0));
    g.drawText ("Click a key to turn", juce::Rectangle<float> (44.0f, 498.0f, 150.0f, 14.0f), juce::Justification::centredLeft, true);
    g.drawText ("a note on / off", juce::Rectangle<float> (44.0f, 512.0f, 150.0f, 14.0f), juce::Justification::centredLeft, true);

    drawCard (g, { 24.0f, 560.0f, 1132.0f, 148.0f }, false);
    for (auto* k : knobs())
    {
        // Read at paint time; the mouse and drag handlers only request the repaint.
        const bool hot = k->slider.isMouseOverOrDragging();
        const auto colour = hot ? (light ? juce::Colour (design::lightText) : juce::Colours::white) : ac (0xff93a4bf);
        g.setColour (colour);
        drawTrackedText (g, k->caption, captionArea (*k),
                         kitFont (k == &retune ? 11.0f : 9.5f, 1), trackingAmount, juce::Justification::horizontallyCentred);
    }
    g.setColour (ac (design::cardOutline));
    // A divider in the gap between the retune caption, which ends at 224, and the humanize
    // caption, which starts at 280.
    g.fillRect (250, 578, 1, 112);
}

// ---------------------------------------------------------------- editor

int VyrIntonaAudioProcessorEditor::widthFromWindowFile (const juce::File& file)
{
    // A file that cannot be read, has too few tokens or gives a width out of range falls back to
    // the design width.
    juce::String text;
    if (statetext::readTextFile (file, statetext::maxSettingsFileBytes, text) != statetext::FileText::read)
        return designWidth;
    juce::StringArray tokens;
    // "1416 x 864" splits into two numbers with empty strings between them, which must go before
    // the tokens are counted.
    tokens.addTokens (text, " x", {});
    tokens.removeEmptyStrings();
    if (tokens.size() < 2)
        return designWidth;
    // Text that is not a number reads as 0, which the range check rejects: "1416x864" gives 1416,
    // while "600x366" gives 1180.
    const int w = tokens[0].getIntValue();
    return w >= minWidth && w <= maxWidth ? w : designWidth;
}

VyrIntonaAudioProcessorEditor::VyrIntonaAudioProcessorEditor (VyrIntonaAudioProcessor& p)
    : juce::AudioProcessorEditor (p), tuner (p)
{
    applyTunerColours (lookAndFeel);
    loadTheme();
    // Applied again because loadTheme may have switched the theme since the first call.
    applyTunerColours (lookAndFeel);
    setLookAndFeel (&lookAndFeel);

    content = std::make_unique<VyrIntonaContent> (p, lookAndFeel);
    addAndMakeVisible (*content);
    // Added after the content, so it lies on top, and hidden until the timer has a key to
    // announce.
    addChildComponent (toast);

    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    // Both size limits have the design's ratio (0.6 and 1.6 times 1180 x 720), so the fixed ratio
    // never conflicts with them.
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio ((double) designWidth / designHeight);

    const int w = widthFromWindowFile (getSettingsFolder().getChildFile ("window.txt"));
    // The height is derived from the width to keep the ratio: 1416 gives 864. This calls resized,
    // so content and toast must already be children.
    setSize (w, w == designWidth ? designHeight : juce::roundToInt (w * (double) designHeight / designWidth));

    constructed = true;
    startTimer (33);
}

VyrIntonaAudioProcessorEditor::~VyrIntonaAudioProcessorEditor()
{
    // The order matters: no tick may run once content is gone, and the editor must let go of
    // lookAndFeel, a member that is destroyed before the component base class.
    stopTimer();
    content.reset();
    setLookAndFeel (nullptr);
}

void VyrIntonaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (design::page));
}

void VyrIntonaAudioProcessorEditor::resized()
{
    const int width = getWidth(), height = getHeight();
    // Width alone sets the scale; the height follows through the fixed ratio.
    const float s = (float) width / designWidth;
    if (content != nullptr)
    {
        content->setBounds (0, 0, designWidth, designHeight);
        content->setTransform (juce::AffineTransform::scale (s));
    }
    // The toast is not part of the scaled page and never shrinks below 0.8, to stay readable. At
    // width 708 the page scale is 0.6, but the toast is 272 x 32, centred at x = 218.
    const float s2 = juce::jmax (0.8f, s);
    const int tw = juce::jmin (juce::roundToInt (s2 * 340.0f), width - 20);
    const int th = juce::roundToInt (s2 * 40.0f);
    toast.setBounds ((width - tw) / 2, juce::roundToInt (height * 0.16f), juce::jmax (0, tw), th);
}

// Runs on the message thread about 30 times a second: takes over new pitch frames, refreshes the
// views, then handles the program box and the toast.
void VyrIntonaAudioProcessorEditor::timerCallback()
{
    auto& c = *content;
    const auto& engine = tuner.getCurrentEngine();
    // jmax avoids a division by zero while the hop is still 0.
    c.pitchScreen.framesPerSecond = engine.analysisRate / juce::jmax (1, engine.yinHop);

    // Frames are read by index behind the published count; those the audio thread may have been
    // rewriting while they were copied are dropped, so a torn frame never reaches the screen.
    constexpr int historySize = vyr_dsp::PitchEngine::historySize;
    // Acquire order keeps the frame reads below from moving ahead of this load.
    const int count = engine.historyWrite.load (std::memory_order_acquire);
    // On the first tick, after a change of engine, or when the count has gone backwards, reading
    // restarts at the present count. No old frames are shown, and n is 0 for this tick.
    if (&engine != c.readEngine || c.readPosition > count)
    {
        c.readEngine = &engine;
        c.readPosition = count;
    }
    // Older frames have already been overwritten. The cap also keeps n within the size of scratch.
    if (count - c.readPosition > historySize)
        c.readPosition = count - historySize;

    const int first = c.readPosition;
    const int n = count - first;
    // firstSafe is an absolute frame index, like first and count, while scratch starts at first.
    // With first 100, count 110 and firstSafe 103, the loop below uses entries 3 to 9.
    const int firstSafe = engine.copyHistory (first, count, scratch.data());

    bool arrived = false;
    for (int i = firstSafe - first; i < n; ++i)
    {
        const auto& f = scratch[(size_t) i];
        c.rings.push (f.detected, f.corrected, f.target);
        arrived = true;
        // Every intact frame goes into the rings, but only voiced ones update the last values, so
        // the readout keeps the last note through short gaps.
        if (f.detected > 0.0f)
        {
            c.lastDetected = f.detected;
            c.lastCorrected = f.corrected;
            c.lastTarget = f.target;
            c.silence = 0;
        }
    }
    // Moves past dropped frames as well; they are not tried again.
    c.readPosition = count;

    // True only if frames arrived in this tick and the newest of them is voiced. A stopped host
    // delivers none, so the display then times out just as it does for silence.
    const bool voicedNow = arrived && c.lastDetected > 0.0f && c.rings.count > 0
                           && c.rings.detected[(size_t) c.rings.indexOfNewest (0)] > 0.0f;
    if (! voicedNow)
        ++c.silence;

    c.pitchScreen.updateCentre();
    c.pitchScreen.repaint();

    // Ten ticks without voice, about a third of a second, turn the readout and the key marker off.
    const bool active = c.silence < 10;
    c.readout.setValues (c.lastDetected, c.lastCorrected, c.lastTarget, active);

    // Rounds the target to the nearest semitone and takes its pitch class: 69.3 becomes 69, then
    // 9. -1 marks no key.
    c.keyboard.targetPitchClass = active && c.lastTarget > 0.0f ? ((juce::roundToInt (c.lastTarget) % 12) + 12) % 12 : -1;
    c.keyboard.repaint();

    // The program can change without the box, through the arrow buttons or the host. No
    // notification is sent, because onChange would apply the program again over later edits.
    if (c.programBox.getSelectedId() != tuner.getCurrentProgram() + 1)
        c.programBox.setSelectedId (tuner.getCurrentProgram() + 1, juce::dontSendNotification);

    // Covers the card with the latency and active scale, texts that are worked out in paint and
    // can change without any event reaching the page.
    c.repaint (24, 76, 1132, 64);

    const int counter = tuner.toastCounter.load();
    if (toast.firstTick)
    {
        // The first tick only adopts the counter, so a key applied before the window opened raises
        // no toast.
        toast.firstTick = false;
        toast.lastSeenCounter = counter;
    }
    else if (counter != toast.lastSeenCounter)
    {
        toast.lastSeenCounter = counter;
        toast.text = tuner.toastText;
        toast.remaining = VyrToniqToast::showSeconds;
    }
    if (toast.remaining > 0.0f)
    {
        // Counts down in seconds, taking the 33 ms tick as 1/30 s; keep it in step with
        // startTimer.
        toast.remaining -= 1.0f / 30.0f;
        toast.repaint();
    }
    toast.setVisible (toast.remaining > 0.0f);
}
} // namespace mod_intonapro
