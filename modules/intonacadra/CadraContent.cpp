/*
 * Builds and paints a fixed 720 by 720 plug-in panel and keeps its pitch displays moving. The
 * constructor binds the controls to the processor's parameters, and tick() copies new pitch frames
 * from the active engine into the dial and the piano. paint() draws the background, while the knob
 * captions and the Hard veil come from a separate transparent child on top, so they can cover the
 * sliders and be repainted alone. The settings menu is built, shown and handled in three steps
 * joined by item numbers.
 */
#include "modules/intonacadra/CadraContent.h"

#include "BinaryData.h"
#include "kit/ParameterValue.h"
#include "kit/SharedGfx.h"
#include "modules/intonacadra/CadraProcessor.h"

#include <cmath>

namespace mod_intonacadra
{
namespace
{
const char* const versionLine = "VYR-INTONA CADRA  v1.0.3";

// The id must name an existing parameter, because callers get a reference. The assertion reports a
// misspelt one in debug builds.
juce::RangedAudioParameter& parameterOf (VyrIntonaAudioProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}

// Measures the width of the union of the glyph boxes, leaving out boxes without area. Empty text
// gives 0.
float measureTextWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Rectangle<float> bounds;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto box = glyphs.getBoundingBox (i, 1, true);
        if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
            bounds = bounds.isEmpty() ? box : bounds.getUnion (box);
    }
    return bounds.getWidth();
}
} // namespace

constexpr float CadraContent::knobCentres[4];

CadraContent::CadraContent (VyrIntonaAudioProcessor& p, VyrIntonaLookAndFeel& lf)
    : processor (p),
      lookAndFeel (lf),
      keyStepper (parameterOf (p, "key"), "KEY"),
      scaleStepper (parameterOf (p, "scale"), "SCALE"),
      styleSwitch (parameterOf (p, "style")),
      piano (p)
{
    setLookAndFeel (&lookAndFeel);

    darkPicture = juce::ImageCache::getFromMemory (VyrBinary::cadra_dark_jpg, VyrBinary::cadra_dark_jpgSize);
    lightPicture = juce::ImageCache::getFromMemory (VyrBinary::cadra_light_jpg, VyrBinary::cadra_light_jpgSize);
    logo = juce::ImageCache::getFromMemory (VyrBinary::logo_png, VyrBinary::logo_pngSize);

    addAndMakeVisible (keyStepper);
    addAndMakeVisible (scaleStepper);
    addAndMakeVisible (styleSwitch);
    addAndMakeVisible (dial);
    addAndMakeVisible (piano);
    addAndMakeVisible (gearButton);
    gearButton.setTooltip ("Settings");
    gearButton.onClick = [this] { showSettingsMenu(); };

    setupKnob (knobs[0], "retune", "RETUNE SPEED", "FAST", "SLOW", false);
    setupKnob (knobs[1], "humanize", "HUMANIZE", "MIN", "MAX", false);
    setupKnob (knobs[2], "mix", "MIX", "DRY", "WET", false);
    setupKnob (knobs[3], "formant", "FORMANT", "LOW", "HIGH", true);

    // The painter is added after the other children, so it draws over the knobs; with mouse clicks
    // switched off, they still receive the pointer through it.
    painter.paintFunction = [this] (juce::Graphics& g) { paintKnobCaptions (g); };
    painter.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (painter);

    // The Hard veil lives in the caption band: a style change from the switch or the host must
    // repaint it as a knob change does.
    styleWatch = std::make_unique<juce::ParameterAttachment> (parameterOf (p, "style"), [this] (float) { repaintKnobCaptions(); }, nullptr);

    // Setting the size calls resized(), so this comes last, when the children exist.
    setSize (720, 720);
}

CadraContent::~CadraContent()
{
    // The parameter callbacks and mouse listeners point at this object and its sliders, so they
    // are detached before the members are destroyed. The look-and-feel is held by reference and is
    // released last.
    styleWatch.reset();
    for (auto& knob : knobs)
    {
        knob.slider.removeMouseListener (this);
        knob.attachment.reset();
    }
    setLookAndFeel (nullptr);
}

void CadraContent::setupKnob (CadraKnob& knob, const juce::String& paramId, const juce::String& title, const juce::String& leftText,
                              const juce::String& rightText, bool bipolar)
{
    knob.title = title;
    knob.leftText = leftText;
    knob.rightText = rightText;
    addAndMakeVisible (knob.slider);

    auto& s = knob.slider;
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Angles are in radians clockwise from twelve o'clock: 225 to 495 degrees, a 270 degree sweep
    // from lower left to lower right. The last argument stops a drag at the ends instead of
    // wrapping round.
    s.setRotaryParameters (3.9269908f, 8.6393797f, true);
    s.getProperties().set ("violet", true);
    if (bipolar)
        s.getProperties().set ("bipolar", true);

    // The attachment gives the slider the parameter's range and present value. It is made before
    // onValueChange is set, so this first update requests no caption repaint.
    auto& parameter = parameterOf (processor, paramId.toRawUTF8());
    knob.attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, s, nullptr);
    // getDefaultValue() is normalised from 0 to 1, whereas the slider works in plain units, so the
    // default is converted first.
    s.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
    // Host automation also moves the slider through the attachment, so this one callback covers
    // both mouse and host changes to the value text.
    s.onValueChange = [this] { repaintKnobCaptions(); };
    // The title lights while the knob is under the mouse: entering and leaving repaint it too.
    s.addMouseListener (this, false);
}

void CadraContent::mouseEnter (const juce::MouseEvent& e)
{
    // This component receives its own mouse events here as well as those of the knobs it listens
    // to; its own do not affect a title.
    if (e.eventComponent != this)
        repaintKnobCaptions();
}

void CadraContent::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        repaintKnobCaptions();
}

void CadraContent::repaintKnobCaptions()
{
    // Counts requests rather than finished paints, since JUCE may merge several repaints into one.
    ++captionRepaints;
    painter.repaint (captionArea());
}

void CadraContent::resized()
{
    keyStepper.setBounds (26, 106, 196, 92);
    scaleStepper.setBounds (26, 210, 196, 92);
    styleSwitch.setBounds (26, 314, 196, 58);
    dial.setBounds (222, 104, 276, 276);
    gearButton.setBounds (656, 24, 40, 40);
    // Each knob is 116 wide, hence the 58 to the left of its centre. The captions use the same
    // centres, so moving one moves both.
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i].slider.setBounds ((int) knobCentres[i] - 58, 394, 116, 116);
    piano.setBounds (26, 586, 668, 100);
    // The painter covers the whole panel, so its drawing coordinates equal this component's.
    painter.setBounds (getLocalBounds());
}

// Reads the frames that arrived since the last call and passes the newest voiced one to the
// displays. The write count is loaded once and bounds the copy, so frames arriving meanwhile wait
// for the next tick.
void CadraContent::tick()
{
    const auto& engine = processor.getActiveEngine();
    const int count = engine.historyWrite.load (std::memory_order_acquire);
    // Another engine has its own history and count. Reading starts at its present count, so
    // nothing old is replayed and this tick copies no frames.
    if (&engine != followedHistory)
    {
        followedHistory = &engine;
        readPosition = count;
    }
    // A reader that has fallen more than one history length behind skips to the oldest frame that
    // can still be there. With a length of N, position 100 and count 150 + N, it moves to 150.
    if (count - readPosition > vyr_dsp::PitchEngine::historySize)
        readPosition = count - vyr_dsp::PitchEngine::historySize;

    // Frames the audio thread may have been rewriting while they were copied are skipped.
    bool voicedArrived = false;
    const int firstSafe = engine.copyHistory (readPosition, count, scratch.data());
    for (int i = firstSafe; i < count; ++i)
    {
        // The copy starts at readPosition, so that frame sits at index 0 of scratch.
        const auto& frame = scratch[(size_t) (i - readPosition)];
        // Frames without a detected pitch do not replace lastFrame, so the displays hold the last
        // note through short gaps.
        if (frame.detected > 0.0f)
        {
            lastFrame = frame;
            voicedArrived = true;
        }
    }
    readPosition = count;
    // Counts ticks in a row without a voiced frame. The cap keeps the counter from overflowing
    // during long silence; beyond 10 its exact value makes no difference.
    silentTicks = voicedArrived ? 0 : juce::jmin (silentTicks + 1, 100000);

    dial.detectedNote = lastFrame.detected;
    dial.outputNote = lastFrame.corrected;
    dial.targetNote = lastFrame.target;
    // The ninth silent tick still counts as voiced and the tenth does not, which bridges brief
    // pauses between notes.
    dial.voiced = silentTicks < 10;
    dial.repaint();

    // The piano lights the nearest whole note, so a target of 60.4 gives 60; -1 stands for no key.
    piano.currentNote = silentTicks < 10 && lastFrame.target > 0.0f ? juce::roundToInt (lastFrame.target) : -1;
    piano.repaint();
}

// Draws end labels, title and value text for the four knobs, then the Hard veil over the first
// two. It runs as the painter's paint function, after the sliders have been drawn.
void CadraContent::paintKnobCaptions (juce::Graphics& g)
{
    const auto medium = vyr::SharedGfx::getInstance()->getMediumTypeface();
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const float c = knobCentres[i];
        const auto& knob = knobs[i];

        g.setColour (themeColour (0xff8a8f9c));
        g.setFont (juce::Font (medium).withHeight (11.5f));
        g.drawText (knob.leftText, juce::Rectangle<float> (c - 80.0f, 496.0f, 60.0f, 16.0f), juce::Justification::centredLeft, false);
        g.drawText (knob.rightText, juce::Rectangle<float> (c + 20.0f, 496.0f, 60.0f, 16.0f), juce::Justification::centredRight, false);

        const bool hot = knob.slider.isMouseOverOrDragging();
        g.setColour (hot ? (lightTheme.load() ? juce::Colour (0xff0e141c) : juce::Colours::white) : themeColour (0xffe6e8ee));
        drawTrackedText (g, knob.title, { c - 85.0f, 516.0f, 170.0f, 22.0f }, kitFont (13.5f, 2), 0.8f, juce::Justification::centred);

        g.setColour (themeColour (0xffc9ccd6));
        g.setFont (juce::Font (medium).withHeight (15.0f));
        // The text comes from the parameter, so units and rounding follow its own formatter. The
        // ids below must keep the order of the setupKnob calls.
        juce::String value;
        if (knob.attachment != nullptr)
            if (auto* p = processor.parameters.getParameter (i == 0 ? "retune" : i == 1 ? "humanize" : i == 2 ? "mix" : "formant"))
                value = p->getCurrentValueAsText();
        g.drawText (value, juce::Rectangle<float> (c - 60.0f, 538.0f, 120.0f, 20.0f), juce::Justification::centred, false);
    }

    // getValue() is normalised, so the upper half of the range counts as Hard.
    if (auto* style = processor.parameters.getParameter ("style"); style != nullptr && style->getValue() > 0.5f)
    {
        // At alpha 140 of 255 the knobs show through dimmed. The veil is paint alone and does not
        // disable them.
        g.setColour (themeColour (0xff0b0c11).withAlpha ((juce::uint8) 140));
        g.fillRect (26.0f, 392.0f, 330.0f, 170.0f);
        // The notice crosses the RETUNE and HUMANIZE knobs: it sits on a plate of its own.
        const juce::Rectangle<float> notice (26.0f, 462.0f, 330.0f, 20.0f);
        const auto noticeFont = kitFont (12.0f, 2);
        const juce::String noticeText ("HARD TUNE ON");
        // Tracking adds a gap between neighbouring letters, one fewer than the characters: 12
        // characters give 11 gaps of 2.5, or 27.5 extra. The 2.5 must match the tracking passed to
        // drawTrackedText below.
        const float noticeWidth = noticeFont.getStringWidthFloat (noticeText) + 2.5f * (float) (noticeText.length() - 1);
        g.setColour (themeColour (0xff0b0c11).withAlpha ((juce::uint8) 235));
        // The plate leaves 12 on either side of the text and is 24 high.
        g.fillRoundedRectangle (notice.withSizeKeepingCentre (noticeWidth + 24.0f, notice.getHeight() + 4.0f), 6.0f);
        const juce::Colour violet (0xffcf9bff);
        g.setColour (lightTheme.load() ? violet.interpolatedWith (juce::Colours::black, 0.42f) : violet);
        drawTrackedText (g, "HARD TUNE ON", notice, noticeFont, 2.5f, juce::Justification::centred);
    }
}

// Paints from back to front: gradient, glow, picture, the fades over it, header, separators,
// footer and border. Moving a block changes what covers what.
void CadraContent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool light = lightTheme.load();

    g.setGradientFill (juce::ColourGradient::vertical (themeColour (0xff0e0f15), 0.0f, themeColour (0xff060709), h));
    g.fillAll();

    {
        const auto violet = themeColour (0xff9b5cff);
        // A radial gradient centred at (360, 240) whose second point lies at the top edge, giving
        // a radius of 240. The centre alpha is 31 in the dark theme and 18 in the light one.
        juce::ColourGradient glow (violet.withAlpha ((juce::uint8) juce::roundToInt (255.0f * (light ? 0.07f : 0.12f))), 360.0f, 240.0f,
                                   violet.withAlpha ((juce::uint8) 0), 360.0f, 0.0f, true);
        g.setGradientFill (glow);
        g.fillAll();
    }

    const auto& picture = light ? lightPicture : darkPicture;
    if (picture.isValid())
    {
        const int ph = picture.getHeight(), pw = picture.getWidth();
        // Crops a full-height strip with the 280 to 330 shape of the target, so the picture is not
        // stretched. It starts 30 percent in, or further left if it would run past the edge. A
        // 1200 by 660 picture gives a strip of 560 from 360; at 700 by 660 the start falls from
        // 210 to 140.
        const int sw = juce::roundToInt (ph * 280.0 / 330.0);
        const int offset = juce::roundToInt (pw * 0.3);
        const int sx = offset < 0 ? 0 : juce::jmin (offset, pw - sw);
        g.drawImage (picture, 440, 86, 280, 330, sx, 0, sw, ph);
    }

    {
        // Three fades to one panel colour hide the picture's left, bottom and top edges. The right
        // edge needs none, as it meets the panel's border at 720.
        const auto c = themeColour (0xff0b0c11);
        g.setGradientFill (juce::ColourGradient::horizontal (c, 440.0f, c.withAlpha ((juce::uint8) 0), 560.0f));
        g.fillRect (440.0f, 86.0f, 280.0f, 330.0f);
        g.setGradientFill (juce::ColourGradient::vertical (c.withAlpha ((juce::uint8) 0), 306.0f, c, 416.0f));
        g.fillRect (440.0f, 86.0f, 280.0f, 330.0f);
        g.setGradientFill (juce::ColourGradient::vertical (c, 86.0f, c.withAlpha ((juce::uint8) 0), 126.0f));
        g.fillRect (440.0f, 86.0f, 280.0f, 330.0f);
    }

    {
        // The header uses literal colours instead of themeColour, so it stays dark in both themes.
        // The guard lasts until the end of this block.
        const ScopedNoThemeMapping fixedColours;
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff121319), 0.0f, juce::Colour (0xff07080b), 86.0f));
        g.fillRect (0.0f, 0.0f, 720.0f, 86.0f);

        // The tab narrows from 340 to 296 and ends 2 below the header bar. The divider is drawn
        // later and therefore crosses it.
        juce::Path tab;
        tab.startNewSubPath (190.0f, 0.0f);
        tab.lineTo (530.0f, 0.0f);
        tab.lineTo (508.0f, 88.0f);
        tab.lineTo (212.0f, 88.0f);
        tab.closeSubPath();
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff191b22), 0.0f, juce::Colour (0xff0a0b0e), 88.0f));
        g.fillPath (tab);
        g.setColour (juce::Colour (0xff2a2d38));
        g.strokePath (tab, juce::PathStrokeType (1.0f));

        {
            const juce::Colour violet (0xff9b5cff);
            juce::ColourGradient divider (violet.withAlpha ((juce::uint8) 0), 0.0f, 0.0f, violet.withAlpha ((juce::uint8) 0), 720.0f, 0.0f, false);
            divider.addColour (0.5, violet.withAlpha ((juce::uint8) 230));
            g.setGradientFill (divider);
            g.fillRect (0.0f, 86.0f, 720.0f, 1.5f);
        }

        // The title is drawn in three runs because the middle one has its own colours. Their
        // widths are summed first to centre the whole on 360: widths of 60, 50 and 190 start the
        // runs at 210, 270 and 320.
        const auto titleFont = kitFont (44.0f, 2);
        const juce::String runs[3] = { "VY", "R-", "INTONA" };
        float widths[3], total = 0.0f;
        for (int i = 0; i < 3; ++i)
            total += widths[i] = measureTextWidth (titleFont, runs[i]);
        float x = 360.0f - total / 2.0f;
        g.setFont (titleFont);
        for (int i = 0; i < 3; ++i)
        {
            // The 4 extra pixels give the text some room in its box. x advances by the measured
            // width alone, so they open no gap between runs.
            const juce::Rectangle<float> box (x, 8.0f, widths[i] + 4.0f, 50.0f);
            if (i == 1)
            {
                // The faint offset copy is drawn first, so the gradient text lies on top of it as
                // a glow.
                g.setColour (juce::Colour (0xff9b5cff).withAlpha ((juce::uint8) 89));
                g.drawText (runs[i], box.translated (-1.0f, 1.0f), juce::Justification::centredLeft, false);
                g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xffe0c4ff), 16.0f, juce::Colour (0xff8a3df0), 58.0f));
            }
            else
            {
                g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white, 16.0f, juce::Colour (0xff8d93a1), 58.0f));
            }
            g.drawText (runs[i], box, juce::Justification::centredLeft, false);
            x += widths[i];
        }

        g.setColour (juce::Colour (0xffb67cff));
        drawTrackedText (g, "CADRA", { 220.0f, 56.0f, 280.0f, 26.0f }, kitFont (19.0f, 1), 7.0f, juce::Justification::centred);

        // The logo is scaled to a height of 34 and keeps its proportions: 200 by 100 would become
        // 68 by 34.
        if (logo.isValid())
            g.drawImage (logo, juce::Rectangle<float> (30.0f, 26.0f, logo.getWidth() * 34.0f / logo.getHeight(), 34.0f),
                         juce::RectanglePlacement::centred);

        g.setColour (juce::Colour (0xffa4a9b6));
        drawTrackedText (g, "REAL VOICE", { 520.0f, 24.0f, 128.0f, 18.0f }, kitFont (10.5f, 1), 2.0f, juce::Justification::centredRight);
        drawTrackedText (g, "MORE EMOTION", { 520.0f, 44.0f, 128.0f, 18.0f }, kitFont (10.5f, 1), 2.0f, juce::Justification::centredRight);
    }

    g.setColour (themeColour (0xff1e2129));
    for (const float x : { 188.0f, 360.0f, 532.0f })
        g.fillRect (x, 400.0f, 1.0f, 158.0f);
    g.fillRect (26.0f, 572.0f, 668.0f, 1.0f);

    g.setColour (themeColour (0xff7b8090));
    drawTrackedText (g, versionLine, { 28.0f, 694.0f, 300.0f, 20.0f }, kitFont (10.5f, 1), 2.2f, juce::Justification::centredLeft);
    drawTrackedText (g, "IN KEY, IN FEELING", { 470.0f, 694.0f, 224.0f, 20.0f }, kitFont (10.5f, 1), 1.6f, juce::Justification::centredRight);

    // Drawn last so that no background layer covers the border.
    g.setColour (themeColour (0xff23262f));
    g.drawRect (0.0f, 0.0f, w, h, 1.0f);
}

// Builds the menu without showing it. The item numbers are a contract with handleSettingsMenu: 11
// to 13 voice, 21 and 22 theme, 31 and 32 scale notes. Zero stays unused because JUCE returns it
// for a dismissed menu.
juce::PopupMenu CadraContent::createSettingsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (versionLine);

    // The normalised value is turned back into an index so that the current voice gets the tick.
    const int voice = juce::roundToInt (parameterOf (processor, "voice").convertFrom0to1 (parameterOf (processor, "voice").getValue()));
    juce::PopupMenu voices;
    voices.addItem (11, "Soprano", true, voice == 0);
    voices.addItem (12, "Alto / Tenor", true, voice == 1);
    voices.addItem (13, "Low Male", true, voice == 2);
    menu.addSubMenu ("Voice type", voices);

    juce::PopupMenu theme;
    theme.addItem (21, "Dark", true, ! lightTheme.load());
    theme.addItem (22, "Light", true, lightTheme.load());
    menu.addSubMenu ("Theme", theme);

    juce::PopupMenu notes;
    notes.addItem (31, "All 12 notes");
    notes.addItem (32, "Back to key / scale");
    menu.addSubMenu ("Scale notes", notes);
    return menu;
}

void CadraContent::showSettingsMenu()
{
    // The menu is asynchronous and the panel may be closed while it is open. The safe pointer then
    // becomes null and the choice is dropped.
    juce::Component::SafePointer<CadraContent> safe (this);
    createSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gearButton), [safe] (int id) {
        if (safe != nullptr && id != 0)
            safe->handleSettingsMenu (id);
    });
}

void CadraContent::handleSettingsMenu (int itemId)
{
    if (itemId >= 11 && itemId <= 13)
    {
        // Item 11 is voice 0, so item 12 sets the plain value 1.
        vyr::setParameterPlainValue (parameterOf (processor, "voice"), (float) (itemId - 11));
    }
    else if (itemId == 21 || itemId == 22)
    {
        // The flag changes before the repaint, because paint() and the captions choose their
        // colours and picture from it. sendLookAndFeelChange() passes the new colours on to the
        // child components.
        lightTheme = itemId == 22;
        saveTheme();
        applyThemeColours (lookAndFeel);
        sendLookAndFeelChange();
        repaint();
    }
    else if (itemId == 31)
    {
        // 4095 has the twelve lowest bits set, one for each note of the octave.
        processor.setCustomNotes (4095);
    }
    else if (itemId == 32)
    {
        auto index = [this] (const char* id)
        {
            auto& p = parameterOf (processor, id);
            return juce::roundToInt (p.convertFrom0to1 (p.getValue()));
        };
        // The mask is computed from the key and scale selected at this moment and replaces the
        // custom note set.
        processor.setCustomNotes (scaleMask (index ("key"), index ("scale")));
    }
}
} // namespace mod_intonacadra
