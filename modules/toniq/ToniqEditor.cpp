/*
 * Shows the analyzer's current key and lets the user act on it. Each tick copies a snapshot from
 * the processor into viewState, advances the animation clocks and asks for a repaint; painting and
 * the text builders then read that copy, so one frame is consistent in itself. Control runs the
 * other way through a reset flag, the "listen" parameter, the key record and the clipboard, with
 * toasts reporting most outcomes. The editor at the end hosts this content and passes its ticks
 * on.
 */
#include "modules/toniq/ToniqEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/ParameterValue.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "modules/toniq/KeyNaming.h"

#include <cmath>

namespace mod_toniq
{
namespace
{
juce::String utf8 (const char* text)
{
    // The accents and symbols are UTF-8 bytes, which String's plain char constructor does not
    // decode.
    return juce::String (juce::CharPointer_UTF8 (text));
}

const juce::String& noKeyText()
{
    static const juce::String text ("TODAVIA NO HAY TONALIDAD");
    return text;
}

const juce::String& emDash()
{
    static const juce::String text = utf8 ("\xe2\x80\x94");
    return text;
}
} // namespace

bool copyToSystemClipboard (const juce::String& text)
{
    // Without an X server JUCE's clipboard calls would run on a null display; nothing can own the
    // selection then, so the copy has failed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;
    juce::SystemClipboard::copyTextToClipboard (text);
    // The copy call returns no result, so success is judged by reading the text back.
    return juce::SystemClipboard::getTextFromClipboard() == text;
}

// Replaceable at run time; copyKey() treats an empty function as a failed copy.
std::function<bool (const juce::String&)> clipboardWriter = copyToSystemClipboard;

//==============================================================================
ToniqContent::ToniqContent (ToniqProcessor& owner, std::function<void()> themeCallback)
    : processor (owner), source (owner.parameters), sendButton (utf8 ("SEND TO VYR-INTONA  \xe2\x9c\xa6"), 1),
      onThemeChanged (std::move (themeCallback))
{
    viewState.snapshot = {};
    // Later children lie in front. The orb's bounds overlap the helix's lower right corner, so the
    // orb must come after it to be drawn on top and receive the clicks there.
    for (auto* c : std::initializer_list<juce::Component*> { &helix, &orbit, &orb, &source, &resetButton, &copyButton,
                                                             &sendButton, &presetBox, &themeToggle, &menuButton })
        addAndMakeVisible (c);
    for (auto* c : std::initializer_list<juce::Component*> { &presetBox, &themeToggle, &menuButton })
        c->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Dropping the cached background makes the next paint rebuild it in the new theme's colours,
    // before the owner is told of the change.
    themeToggle.onChange = [this]
    {
        background = {};
        if (onThemeChanged)
            onThemeChanged();
    };

    presetBox.setName (processor.presets.currentName);
    presetBox.onClick = [this]
    {
        // The menu may finish after this content has been deleted, so its callback holds a
        // SafePointer instead of this.
        juce::Component::SafePointer<ToniqContent> safe (this);
        processor.presets.showMenu (presetBox, [safe]
        {
            if (safe != nullptr)
                safe->presetBox.setName (safe->processor.presets.currentName);
        });
    };
    menuButton.onClick = [this]
    {
        juce::Component::SafePointer<ToniqContent> safe (this);
        vyr::showHeaderMenu (menuButton, buildMenu(), [safe] (int result)
        {
            if (safe != nullptr)
                safe->handleMenuResult (result);
        });
    };
    orb.onClick = [this] { toggleListening(); };
    sendButton.onClick = [this] { send(); };
    copyButton.onClick = [this] { copyKey(); };
    resetButton.onClick = [this] { resetAnalysis(); };

    // Calls resized() at once, which is why the children are added beforehand.
    setSize (1100, 700);
    // Gives a paint before the first tick the analyzer's present values. The view's own locked and
    // listening flags are set in tick().
    viewState.snapshot = processor.analyzer.readSnapshot();
}

ToniqContent::~ToniqContent() = default;

juce::PopupMenu ToniqContent::buildMenu()
{
    juce::PopupMenu menu;
    // Id 1 is what handleMenuResult() tests for; keep the two in step.
    menu.addItem (1, utf8 ("Reiniciar el an\xc3\xa1lisis"));
    menu.addSeparator();
    vyr::addVisitSiteItem (menu);
    return menu;
}

// Acts on the two ids of buildMenu() and ignores other results, such as the 0 of a dismissed menu.
// A reset chosen here shows no toast, unlike the reset button.
void ToniqContent::handleMenuResult (int result)
{
    if (result == 1)
        processor.resetRequested.store (true);
    else if (result == vyr::visitSiteItemId)
        vyr::handleHeaderMenuResult (result);
}

// Fixed positions for the 1100 by 700 size set in the constructor. The paint code uses the same
// coordinates for its texts, so moving a child may mean moving its neighbours there too.
void ToniqContent::resized()
{
    menuButton.setBounds (1036, 24, 34, 32);
    themeToggle.setBounds (966, 24, 62, 32);
    presetBox.setBounds (788, 24, 170, 32);
    helix.setBounds (420, 62, 640, 440);
    orb.setBounds (928, 380, 144, 144);
    orbit.setBounds (30, 538, 1040, 96);
    source.setBounds (30, 646, 200, 36);
    resetButton.setBounds (240, 646, 86, 36);
    copyButton.setBounds (334, 646, 112, 36);
    sendButton.setBounds (872, 646, 198, 36);
}

// Advances the view by one frame. The steps of 1/30 second make time, lockAge and the toast run in
// real time at 30 calls a second; another rate would speed them up or slow them down.
void ToniqContent::tick()
{
    auto& s = viewState;
    s.snapshot = processor.analyzer.readSnapshot();
    s.time += 1.0 / 30.0;
    s.listening = processor.parameters.getRawParameterValue ("listen")->load() > 0.5f;
    // A lock counts only along with a key, so code that sees viewState.locked may use snapshot.key
    // without testing for a negative value.
    if (s.snapshot.locked && s.snapshot.key >= 0)
    {
        s.locked = true;
        s.phase += 0.006;
        // Restarts the age only on the change from unlocked to locked. A key that changes while
        // the lock holds does not restart it.
        if (! wasLocked)
            s.lockAge = 0.0;
    }
    else
    {
        s.locked = false;
        // Phase runs fastest while searching (0.03 a tick), slower once locked (0.006), and barely
        // moves while paused (about 0.0017).
        s.phase += s.listening ? 0.03 : 1.0 / 600.0;
    }
    // Stored after the comparison above, ready for the next tick.
    wasLocked = s.locked;
    s.lockAge += 1.0 / 30.0;
    if (toastTime > 0.0)
        toastTime = juce::jmax (0.0, toastTime - 1.0 / 30.0);
    // On every 30th tick, about once a second, picks up a preset name that changed without going
    // through the menu callback.
    if (++tickCount > 29)
    {
        tickCount = 0;
        presetBox.setName (processor.presets.currentName);
    }
    repaint();
}

void ToniqContent::setToast (const juce::String& text)
{
    toastText = text;
    // Seconds, counted down by tick(): 54 ticks at 30 a second. A new toast replaces the old one
    // and starts the time afresh.
    toastTime = 1.8;
}

// Sends the key from the last tick's snapshot. Having a key is enough; the lock is not required.
// The record is written on the calling thread, and its result picks the toast.
void ToniqContent::send()
{
    const auto& snapshot = viewState.snapshot;
    if (snapshot.key < 0)
        setToast (noKeyText());
    else if (writeKeyRecord (snapshot))
        setToast (utf8 ("\xe2\x9c\x93  ENVIADO A VYR-INTONA: ") + keyName (snapshot.key));
    else
        setToast ("NO SE PUDO ENVIAR");
}

void ToniqContent::copyKey()
{
    // Empty text is the sign that there is no usable key, so it is tested before the clipboard is
    // touched.
    const auto text = makeKeyClipboardText (viewState.snapshot);
    if (text.isEmpty())
        setToast (noKeyText());
    else if (clipboardWriter && clipboardWriter (text))
        setToast (utf8 ("\xe2\x9c\x93  COPIADO: ") + keyName (viewState.snapshot.key));
    else
        setToast ("NO SE PUDO COPIAR");
}

void ToniqContent::resetAnalysis()
{
    // Only raises the flag; the snapshot on screen stays as it is until a later tick reads a new
    // one.
    processor.resetRequested.store (true);
    setToast ("REINICIADO: VOLVIENDO A ESCUCHAR");
}

// Flips the parameter rather than viewState.listening, which follows at the next tick. The value
// above 0.5 counts as on, the same test as in tick().
void ToniqContent::toggleListening()
{
    if (auto* listen = processor.parameters.getParameter ("listen"))
    {
        const bool on = processor.parameters.getRawParameterValue ("listen")->load() > 0.5f;
        vyr::setParameterPlainValue (*listen, on ? 0.0f : 1.0f);
    }
}

//==============================================================================
juce::String ToniqContent::statusText() const
{
    // The order sets the priority: a pause hides even a locked key. When locked on A minor the
    // line reads "LA MENOR", then the notes A B C D E F G. Otherwise less than 0.3 seconds of
    // analysis asks for sound, and more reports the search.
    const auto& s = viewState;
    if (! s.listening)
        return "PAUSADO: CLIC EN LA ESFERA PARA SEGUIR";
    if (s.locked)
    {
        auto text = keyNameSpanish (s.snapshot.key) + utf8 ("  \xc2\xb7 ");
        for (int note : scaleNotes (s.snapshot.key))
            text << " " << noteName (note, s.snapshot.key);
        return text;
    }
    return s.snapshot.analysedSeconds < 0.3f ? utf8 ("DALE PLAY A TU BEAT O ACAPELLA\xe2\x80\xa6")
                                             : utf8 ("BUSCANDO LA TONALIDAD\xe2\x80\xa6");
}

juce::String ToniqContent::bpmText() const
{
    const float bpm = viewState.snapshot.bpm;
    // Written as a negated comparison so that NaN is caught along with zero and negatives;
    // infinity needs the second test.
    if (! (bpm > 0.0f) || ! std::isfinite (bpm))
        return emDash();
    const bool whole = std::abs (bpm - std::round (bpm)) < 1.0e-4f;
    return whole ? juce::String ((int) std::round (bpm)) : juce::String (bpm, 1);
}

int ToniqContent::certaintyPercent() const
{
    const auto& snap = viewState.snapshot;
    // A lock can lift the figure but not lower it: confidence 0.60 with score 0.95 gives 0.931,
    // shown as 93. Unlocked, confidence stands alone. The result is not clamped here; paint()
    // limits the bar.
    const float value = viewState.locked ? juce::jmax (snap.confidence, 0.98f * snap.score) : snap.confidence;
    return std::isfinite (value) ? juce::roundToInt (value * 100.0f) : 0;
}

juce::String ToniqContent::alternativesText() const
{
    // While locked with an alternative, paint() draws the same wording itself in two fonts, and
    // calls this just for the waiting text. A change to the format belongs in both places.
    const auto& snap = viewState.snapshot;
    if (! viewState.locked || snap.altKeys[0] < 0)
        return utf8 ("analizando las notas\xe2\x80\xa6");
    auto text = utf8 ("tambi\xc3\xa9n: ");
    for (int i = 0; i < 2; ++i)
    {
        const int alt = snap.altKeys[i];
        // A missing second alternative ends the list, so altKeys of 21 and -1 with a score of 0.87
        // give just "A Minor 87%".
        if (i == 1 && alt < 0)
            break;
        text << (alt < 0 ? juce::String ("-") : noteName (alt % 12, alt) + (alt > 11 ? " Minor" : " Major")) << " "
             << juce::String (juce::roundToInt (snap.altScores[i] * 100.0f)) << "%    ";
    }
    return text;
}

juce::String ToniqContent::keyLetterText() const
{
    const auto& s = viewState;
    if (s.locked)
        return noteName (s.snapshot.key % 12, s.snapshot.key);
    const int candidates[] { s.snapshot.key, s.snapshot.altKeys[0], s.snapshot.altKeys[1], s.snapshot.altKeys[2] };
    // While unlocked, the letter steps through the key and three alternatives, four a second: at
    // time 0.6, floor (2.4) is 2, which picks altKeys[1]. The jmax keeps the index from going
    // negative.
    int candidate = candidates[juce::jmax (0, (int) std::floor (s.time * 4.0)) % 4];
    // An empty alternative falls back to the main key, so the cycle shows "?" for it only when
    // there is no main key either.
    if (candidate == -1)
        candidate = s.snapshot.key;
    return candidate < 0 || candidate > 23 || ! s.listening ? juce::String ("?") : noteName (candidate % 12, candidate);
}

void ToniqContent::paintBackground (juce::Graphics& g)
{
    // A theme switched in another window changes the flag without this content's toggle.
    if (background.isValid() && backgroundLight != vyr::lightTheme)
        background = {};
    if (! background.isValid())
    {
        // Remembers which theme the image was made for, as the test above compares it on each
        // paint.
        backgroundLight = vyr::lightTheme;
        const int w = juce::jmax (1, getWidth()), h = juce::jmax (1, getHeight());
        const bool light = vyr::lightTheme;
        background = juce::Image (juce::Image::RGB, w, h, true);
        juce::Graphics b (background);
        b.fillAll (juce::Colour (light ? 0xfff4f1fbu : 0xff05030cu));

        struct Glow
        {
            float x, y, rx, ry;
            juce::uint32 colour;
            float alphaLight, alphaDark;
        };
        // Centres are fractions of the size and radii are pixels: the violet glow sits at 770, 294
        // in an 1100 by 700 window.
        const Glow glows[] { { 0.70f, 0.42f, 420.0f, 300.0f, violet, 0.22f, 0.38f },
                             { 0.86f, 0.70f, 360.0f, 260.0f, pink, 0.18f, 0.26f },
                             { 0.56f, 0.18f, 380.0f, 260.0f, cyan, 0.20f, 0.18f },
                             { 0.08f, 0.92f, 500.0f, 320.0f, amber, 0.16f, 0.10f } };
        for (const auto& glow : glows)
            fillEllipseGlow (b, glow.x * (float) w, glow.y * (float) h, glow.rx, glow.ry, juce::Colour (glow.colour),
                             light ? glow.alphaLight : glow.alphaDark);

        // The fixed seed gives the same stars whenever the image is rebuilt, so a theme change
        // recolours them without moving them. Each star takes four draws in a set order; adding
        // one would rearrange the whole field.
        juce::Random random (7);
        for (int i = 0; i < 160; ++i)
        {
            const float r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat(), r4 = random.nextFloat();
            const float radius = 0.2f + 1.2f * r3;
            b.setColour (juce::Colour (light ? 0xff7a6fb0u : 0xffffffffu).withAlpha (0.08f + 0.55f * r4));
            b.fillEllipse ((float) w * r1 - radius, (float) h * r2 - radius, 2.0f * radius, 2.0f * radius);
        }
    }
    if (! g.getClipBounds().isEmpty())
        g.drawImageAt (background, 0, 0);
}

void ToniqContent::paintKey (juce::Graphics& g)
{
    const auto& s = viewState;
    const auto font = vyr::kitFont (178.0f, 2);
    juce::String mode;

    if (s.locked)
    {
        const int key = s.snapshot.key;
        const auto name = keyLetterText();
        float letterWidth = 0.0f;
        // The letter is laid out alone so that its width can place the accidental, which is drawn
        // as an outline 4 pixels closer than the letter's width would put it.
        const auto letter = makeTrackedTextPath (name.substring (0, 1), font, 0.0f, 44.0f, 232.0f, &letterWidth);
        const auto box = letter.getBounds();
        // The gradient runs 60 pixels past the letter, so the letter itself stops short of the
        // last colour.
        g.setGradientFill (brandGradient (box.getX(), box.getY(), box.getRight() + 60.0f, box.getBottom()));
        g.fillPath (letter);
        if (name.length() > 1)
        {
            const auto sign = makeTrackedTextPath (name.substring (1), font, 0.0f, 44.0f + letterWidth - 4.0f, 232.0f);
            g.setColour (toniqText().withAlpha (0.75f));
            g.strokePath (sign, juce::PathStrokeType (2.0f));
        }
        mode = key > 11 ? "MINOR" : "MAJOR";
    }
    else
    {
        const auto text = keyLetterText();
        g.setColour (toniqText().withAlpha (115.0f / 255.0f));
        // Without a lock the whole candidate is outlined, never filled, which marks it as
        // provisional.
        g.strokePath (makeTrackedTextPath (text, font, -6.0f, 44.0f, 232.0f), juce::PathStrokeType (2.0f));
        mode = utf8 ("\xc2\xb7 \xc2\xb7 \xc2\xb7");
    }
    drawTrackedTextAt (g, mode, 44.0f, 300.0f, vyr::kitFont (44.0f, 0), 14.0f, toniqText(), false);
}

// Paints back to front, starting with the background, which covers the full area. The child
// components draw themselves after this returns.
void ToniqContent::paint (juce::Graphics& g)
{
    const auto& s = viewState;
    const auto& snap = s.snapshot;
    paintBackground (g);

    if (auto* gfx = vyr::SharedGfx::getInstance())
    {
        const auto& logo = vyr::lightTheme ? gfx->getLogoLight() : gfx->getLogo();
        // The height test guards the division below. The logo is always 20 high: an image of 300
        // by 60 is drawn 100 wide.
        if (logo.isValid() && logo.getHeight() > 0)
            g.drawImage (logo, { 30.0f, 30.0f, 20.0f * (float) logo.getWidth() / (float) logo.getHeight(), 20.0f },
                         juce::RectanglePlacement::centred);
    }

    {
        // Measured at the origin, then moved so its middle lies at 550, half the window's width.
        // The gradient needs the final box, so it is set after the move.
        float width = 0.0f;
        auto wordmark = makeTrackedTextPath ("VYR-TONIQ", vyr::kitFont (22.0f, 2), 8.0f, 0.0f, 0.0f, &width);
        wordmark.applyTransform (juce::AffineTransform::translation (550.0f - width / 2.0f, 44.0f));
        const auto box = wordmark.getBounds();
        g.setGradientFill (brandGradient (box.getX(), 0.0f, box.getRight(), 0.0f));
        g.fillPath (wordmark);
    }
    drawTrackedTextAt (g, "HARMONIC CONSTELLATION", 550.0f, 60.0f, vyr::kitFont (8.0f, 1), 5.0f, toniqMuted(), true);

    paintKey (g);
    drawTrackedTextAt (g, statusText(), 44.0f, 330.0f, vyr::kitFont (11.0f, 1), 4.0f, toniqMuted(), false);

    // Each chip moves x past itself, so the order of the calls is the order on screen. The first
    // two need a lock, while the tempo shows as soon as it is valid.
    float x = 44.0f;
    drawInfoChip (g, x, "REL", s.locked ? keyName (relativeKey (snap.key)) : emDash());
    drawInfoChip (g, x, "CAMELOT", s.locked ? camelotCode (snap.key) : emDash());
    drawInfoChip (g, x, "BPM", bpmText());

    drawTrackedTextAt (g, "CERTEZA", 44.0f, 460.0f, vyr::kitFont (9.0f, 1), 4.0f, toniqMuted(), false);
    const int percent = certaintyPercent();
    g.setColour (toniqText());
    vyr::drawTrackedText (g, juce::String (percent) + "%", { 300.0f, 450.0f, 74.0f, 14.0f }, vyr::kitFont (10.0f, 2), 0.0f,
                          juce::Justification::centredRight);
    g.setColour (vyr::lightTheme ? juce::Colour (0x29503c8cu) : juce::Colours::white.withAlpha (0.14f));
    g.fillRoundedRectangle ({ 44.0f, 468.0f, 330.0f, 4.0f }, 2.0f);
    // The gradient spans the full 330 pixel track, so a growing bar uncovers more colours instead
    // of squeezing them all in. At 50 percent it is 165 wide.
    g.setGradientFill (brandGradient (44.0f, 0.0f, 374.0f, 0.0f));
    g.fillRoundedRectangle ({ 44.0f, 468.0f, 330.0f * juce::jlimit (0.0f, 1.0f, (float) percent / 100.0f), 4.0f }, 2.0f);

    if (s.locked && snap.altKeys[0] >= 0)
    {
        float runX = 44.0f;
        const auto regular = vyr::kitFont (11.0f, 0), bold = vyr::kitFont (11.0f, 2);
        drawTextRun (g, runX, utf8 ("tambi\xc3\xa9n: "), regular, toniqMuted());
        for (int i = 0; i < 2; ++i)
        {
            const int alt = snap.altKeys[i];
            if (i == 1 && alt < 0)
                break;
            drawTextRun (g, runX, (alt < 0 ? juce::String ("-") : noteName (alt % 12, alt) + (alt > 11 ? " Minor" : " Major")) + " ",
                         bold, toniqText());
            drawTextRun (g, runX, juce::String (juce::roundToInt (snap.altScores[i] * 100.0f)) + "%    ", regular, toniqMuted());
        }
    }
    else
    {
        g.setColour (toniqMuted());
        vyr::drawTrackedText (g, alternativesText(), { 44.0f, 482.0f, 330.0f, 18.0f }, vyr::kitFont (11.0f, 0), 0.0f,
                              juce::Justification::centredLeft);
    }

    if (toastTime > 0.0)
    {
        const float a = toastAlpha();
        const auto font = vyr::kitFont (9.5f, 2);
        // The pill keeps its right edge at 1070 and grows to the left, with 18 pixels of padding
        // at each end of the text.
        const float w = vyr::trackedTextWidth (toastText, font, 2.0f) + 36.0f;
        const juce::Rectangle<float> pill (1070.0f - w, 604.0f, w, 30.0f);
        g.setColour (juce::Colour (vyr::lightTheme ? 0xffffffffu : 0xff120c22u).withAlpha (0.92f * a));
        g.fillRoundedRectangle (pill, 15.0f);
        g.setColour (juce::Colour (cyan).withAlpha (0.8f * a));
        g.drawRoundedRectangle (pill, 15.0f, 1.0f);
        drawTrackedTextAt (g, toastText, 1070.0f - w / 2.0f, 622.5f, font, 2.0f, toniqText().withAlpha (a), true);
    }
}

//==============================================================================
ToniqEditor::ToniqEditor (ToniqProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_toniq::kit(), { colourA, colourB })
{
    // The base editor owns the content from here and supplies the callback that the theme toggle
    // runs.
    setModuleContent (std::make_unique<ToniqContent> (owner, themeCallback()));
}

ToniqEditor::~ToniqEditor() = default;

void ToniqEditor::tick()
{
    content().tick();
}

// The caller takes ownership of the returned editor, as JUCE requires of this method.
juce::AudioProcessorEditor* ToniqProcessor::createEditor()
{
    return new ToniqEditor (*this);
}
} // namespace mod_toniq
