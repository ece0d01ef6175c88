/*
 * Drives a key finder's window by hand: drawing functions, small views and the whole content
 * component are called directly and judged by their values or pixels. Most window tests share one
 * path: a result is seeded into the processor's analyzer, a tick brings it into the view state,
 * and texts, toast or a rendered image are read from there. A reset takes one step more, because
 * an audio block has to carry it out before a tick can show it. The key record on disk, the
 * clipboard writer and the theme flag outlive a test, so the tests that change the last two put
 * them back.
 */
#include "kit/SharedGfx.h"
#include "kit/DataFolder.h"
#include "kit/Theme.h"
#include "modules/common/KeyFile.h"
#include "modules/toniq/KeyNaming.h"
#include "modules/toniq/ToniqEditor.h"
#include "tests/modules/intonacadra/CadraTestHelpers.h"
#include "tests/modules/intonapro/TunerProcessorHelpers.h"
#include "tests/modules/toniq/ToniqSignals.h"

#include <gtest/gtest.h>

using namespace mod_toniq;

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The event sits at (x, y) while its press is recorded at downAt, and the last argument marks it
// as moved when the two differ. Both positions are in c's own coordinates, since c is passed as
// the event component and as the originator.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1,
                             downAt != juce::Point<float> (x, y));
}

juce::File keyRecord()
{
    return vyr::getDataFolder().getChildFile ("vyr-toniq.txt");
}

/** A key finder with its window's content, driven by hand. */
struct Window
{
    Window() { processor.prepareToPlay (48000.0, 512); }

    // One call stands for one timer step, which the clock tests below take as 1/30 s.
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            content.tick();
    }

    /** Runs one block so the processor carries out a pending reset. */
    void runBlock()
    {
        // A new AudioBuffer holds undefined samples, so it is cleared before the processor reads
        // it.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // Declared before the content, which is built from it: members are constructed in this order
    // and destroyed in reverse, so the processor outlives its window.
    ToniqProcessor processor;
    ToniqContent content { processor, {} };
};

/** Renders a component in a theme. */
juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST (ToniqDrawing, CircleOfFifthsOffsetsAndKeyColours)
{
    // Each step adds a fifth of 7 semitones and wraps at 12: index 3 gives 21, which is 9, and
    // index 7 gives 49, which is 1.
    const int fifths[] { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 };
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (fifthsOf (i, 0), fifths[i]) << i;
        // Applying the step twice multiplies by 49, which leaves 1 when divided by 12, so the
        // index comes back.
        EXPECT_EQ (fifthsOf (fifthsOf (i, 0), 0), i) << "the mapping is its own inverse";
    }
    // The offset is added to the index before the mapping, and the sum may pass 11: 13 - 1 = 12
    // wraps to 0.
    EXPECT_EQ (fifthsOf (13, -1), 0);

    EXPECT_EQ (helixOffset (-1), 11);
    EXPECT_EQ (helixOffset (0), 8) << "C major";
    EXPECT_EQ (helixOffset (21), 8) << "A minor shows the same constellation as C major";
    for (int key = 0; key < 24; ++key)
    {
        // The relative major's tonic at position 4, the seven scale tones at positions 3..9.
        const int offset = helixOffset (key);
        // Keys 0 to 11 are major and 12 to 23 minor, with the root in key % 12. A minor key's
        // relative major lies three semitones up: 21 has root 9, and 9 + 3 wraps to 0, C.
        const int major = key < 12 ? key : (key % 12 + 3) % 12;
        EXPECT_EQ (fifthsOf (4, offset), major) << key;
        const auto scale = scaleNotes (key);
        for (int i = 3; i <= 9; ++i)
            EXPECT_NE (std::find (scale.begin(), scale.end(), fifthsOf (i, offset)), scale.end()) << key << " position " << i;
    }

    // No key, a major key and a minor key have one colour each; 4 and 16 share the root E, so only
    // the mode can make the difference.
    EXPECT_EQ (keyColour (-1).getARGB(), violet);
    EXPECT_EQ (keyColour (4).getARGB(), cyan);
    EXPECT_EQ (keyColour (16).getARGB(), pink);
    for (double t : { 0.0, 0.7, 13.1 })
        for (int p = 0; p < 12; ++p)
            EXPECT_TRUE (twinkle (p, t) >= 0.0f && twinkle (p, t) <= 1.0f);
}

TEST (ToniqDrawing, GlowMaskTintsAndTheColourLimit)
{
    GlowCache cache;
    const juce::Image::BitmapData mask (cache.mask, juce::Image::BitmapData::readOnly);
    // With an even side of 128 the centre falls between pixels 63 and 64, so all four middle
    // pixels must hold the same peak value.
    for (int i : { 63, 64 })
        for (int j : { 63, 64 })
            EXPECT_EQ (*mask.getPixelPointer (j, i), 248);
    // The mask has to reach zero at its corners and at the middle of a side, or a scaled glow
    // would show the edge of its square.
    const std::pair<int, int> rim[] { { 0, 0 }, { 127, 0 }, { 0, 127 }, { 127, 127 }, { 0, 64 } };
    for (auto [x, y] : rim)
        EXPECT_EQ (*mask.getPixelPointer (x, y), 0) << x << "," << y;

    // Alpha is not part of the key: glows that differ only in strength share one image.
    const auto& red = cache.getTinted (juce::Colour (0x80ff0000u));
    EXPECT_EQ (&red, &cache.getTinted (juce::Colour (0xffff0000u)));
    const auto centre = red.getPixelAt (64, 64);
    EXPECT_EQ (centre.getRed(), 255);
    EXPECT_NEAR (centre.getAlpha(), 248, 1);
    EXPECT_EQ (red.getPixelAt (0, 0).getAlpha(), 0);

    // Blues 1 to 32 join the red already stored, which makes 33 entries, the most the map holds.
    for (juce::uint32 i = 1; i < 33; ++i)
        cache.getTinted (juce::Colour (0xff000000u | i));
    EXPECT_EQ (cache.tinted.size(), 33u);
    // Blue 255 is not among the 32 above, so it is a new colour. Emptying the map also drops the
    // image behind the reference red, which must not be read after this call.
    cache.getTinted (juce::Colour (0xff0000ffu));
    EXPECT_EQ (cache.tinted.size(), 1u) << "the thirty-fourth colour empties the map first";

    // Invisible glows draw nothing and leave the shared cache alone.
    juce::SharedResourcePointer<GlowCache> shared;
    // The shared cache is one object for the whole process, kept alive by this pointer. It may
    // already hold colours from earlier drawing, so it is emptied before emptiness can prove
    // anything.
    shared->tinted.clear();
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    // Each of these three calls makes a different factor vanish: a size of 0.5, a strength of
    // 0.002, a colour with zero alpha. The others stay at values that would draw, so each early
    // exit is tested by itself.
    drawGlow (g, 20.0f, 20.0f, 0.5f, juce::Colour (0xff123456u), 1.0f);
    drawGlow (g, 20.0f, 20.0f, 10.0f, juce::Colour (0xff123456u), 0.002f);
    drawGlow (g, 20.0f, 20.0f, 10.0f, juce::Colour (0x00123456u), 1.0f);
    EXPECT_TRUE (shared->tinted.empty());
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
    drawGlow (g, 20.0f, 20.0f, 10.0f, juce::Colour (0xff123456u), 1.0f);
    EXPECT_EQ (shared->tinted.size(), 1u);
    EXPECT_GT (image.getPixelAt (20, 20).getAlpha(), 200);
}

TEST (ToniqDrawing, EverySymbolTheWindowDrawsHasAnOutline)
{
    // Star, check mark, ellipsis, em dash, middle dot and the Spanish accents of its texts.
    const auto symbols = utf8 ("\xe2\x9c\xa6\xe2\x9c\x93\xe2\x80\xa6\xe2\x80\x94\xc2\xb7\xc3\x93\xc3\xa1\xc3\xa9\xc3\xb3\xc3\xad\xc3\xb1");
    for (int weight = 0; weight <= 2; ++weight)
    {
        const auto font = vyr::kitFont (20.0f, weight);
        for (auto t = symbols.getCharPointer(); ! t.isEmpty();)
        {
            const auto c = t.getAndAdvance();
            const auto text = juce::String::charToString (c);
            // Kit symbols skip the glyph lookup in the font, but they must still yield an outline
            // and a width below.
            if (! vyr::isKitSymbol (c))
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                font.getGlyphPositions (text, glyphs, offsets);
                ASSERT_EQ (glyphs.size(), 1);
                EXPECT_GT (glyphs[0], 0) << "U+" << juce::String::toHexString ((int) c) << " weight " << weight;
            }
            float width = 0.0f;
            EXPECT_FALSE (makeTrackedTextPath (text, font, 2.0f, 0.0f, 20.0f, &width).isEmpty()) << juce::String::toHexString ((int) c);
            EXPECT_GT (width, 0.0f);
        }
    }

    // Tracking moves glyph k by k x tracking: "AB" grows by one tracking step.
    const auto font = vyr::kitFont (20.0f, 2);
    float plain = 0.0f, tracked = 0.0f;
    makeTrackedTextPath ("AB", font, 0.0f, 10.0f, 20.0f, &plain);
    makeTrackedTextPath ("AB", font, 8.0f, 10.0f, 20.0f, &tracked);
    EXPECT_NEAR (tracked - plain, 8.0f, 0.01f);
    // Starts at 1 so that the zero checked below must have been written by the call, even for
    // empty text.
    float none = 1.0f;
    EXPECT_TRUE (makeTrackedTextPath ({}, font, 8.0f, 10.0f, 20.0f, &none).isEmpty());
    EXPECT_EQ (none, 0.0f);
}

TEST (ToniqViews, OrbitScaleTimesAndMarkers)
{
    // The scale never falls below 30 s. At 60 s it is 69, which is 15 percent more than the time
    // played, so the playhead keeps some room on its right.
    EXPECT_EQ (OrbitView::scaleSeconds (0.0), 30.0);
    EXPECT_EQ (OrbitView::scaleSeconds (15.0), 30.0) << "the playhead at half the width";
    EXPECT_NEAR (OrbitView::scaleSeconds (60.0), 69.0, 1.0e-9);
    EXPECT_EQ (OrbitView::timeText (0.0f), "0:00");
    // Seconds are cut, not rounded: 59.9 must not turn into 0:60 or 1:00.
    EXPECT_EQ (OrbitView::timeText (59.9f), "0:59");
    EXPECT_EQ (OrbitView::timeText (125.0f), "2:05");
    EXPECT_EQ (OrbitView::markerX (0, 0.0f, 30.0, 1040.0f), 14.0f) << "the first section starts at x 14";
    EXPECT_EQ (OrbitView::markerX (1, 0.0f, 30.0, 1040.0f), 14.0f);
    // A marker sits at time / scale x width, here 15 / 30 x 1040 = 520. The result is held between
    // 14 and the width: time 0 is raised to 14, and 90 s on a 30 s scale stops at 1040.
    EXPECT_EQ (OrbitView::markerX (1, 15.0f, 30.0, 1040.0f), 520.0f);
    EXPECT_EQ (OrbitView::markerX (2, 90.0f, 30.0, 1040.0f), 1040.0f);

    // The radius shrinks in a straight line from 147 to 52 over 0.6 s and then stays. Halfway, at
    // 0.3 s, it is 147 - 95 / 2 = 99.5.
    EXPECT_FLOAT_EQ (HelixView::centreGlowRadius (0.0), 147.0f);
    EXPECT_FLOAT_EQ (HelixView::centreGlowRadius (0.3), 99.5f);
    EXPECT_FLOAT_EQ (HelixView::centreGlowRadius (0.6), 52.0f);
    EXPECT_FLOAT_EQ (HelixView::centreGlowRadius (5.0), 52.0f);

    // A fresh view state counts as listening and unlocked, which is why the first word is LISTEN
    // without any setup.
    ViewState s;
    s.snapshot.analysedSeconds = 0.0f;
    EXPECT_EQ (OrbButton::word (s), "LISTEN");
    EXPECT_EQ (OrbButton::line (s), "0.0 s");
    s.locked = true;
    s.snapshot.analysedSeconds = 12.34f;
    EXPECT_EQ (OrbButton::word (s), "LOCKED");
    EXPECT_EQ (OrbButton::line (s), "12.3 s");
    s.listening = false;
    EXPECT_EQ (OrbButton::word (s), "PAUSED") << "paused wins over a locked key";
    EXPECT_EQ (OrbButton::line (s), "clic = seguir");
}

TEST (ToniqViews, SourceSelectorThirdsHostValuesAndGlassButtonReleases)
{
    ToniqProcessor processor;
    GlassSource selector (processor.parameters);
    selector.setSize (200, 36);
    auto* source = processor.parameters.getParameter ("source");
    const auto value = [&] { return juce::roundToInt (processor.parameters.getRawParameterValue ("source")->load()); };

    struct Click
    {
        float x;
        int chosen;
    };
    // The 200-pixel width splits into thirds of about 66.7. A click at 66 is still the first, one
    // exactly on the boundary belongs to the second, and 250, past the right edge, is held to the
    // last.
    for (const auto& c : { Click { 0.0f, 0 }, Click { 199.0f, 2 }, Click { 200.0f / 3.0f, 1 }, Click { 66.0f, 0 }, Click { 250.0f, 2 } })
    {
        selector.mouseUp (mouseAt (selector, c.x, 18.0f, { c.x, 18.0f }));
        EXPECT_EQ (value(), c.chosen) << c.x;
        EXPECT_EQ (selector.selected, c.chosen) << c.x;
    }
    // The host interface takes values from 0 to 1, so the plain choice 1 has to be converted
    // first.
    source->setValueNotifyingHost (source->convertTo0to1 (1.0f));
    EXPECT_EQ (selector.selected, 1) << "a host value shows without a click";

    int clicks = 0;
    GlassButton button ("RESET", 0);
    button.setSize (86, 36);
    button.onClick = [&] { ++clicks; };
    // The button is 86 wide and 36 high. The first release misses to the right, the second above
    // the top edge, and both were pressed inside, so the release position alone decides.
    button.mouseUp (mouseAt (button, 120.0f, 18.0f, { 40.0f, 18.0f }));
    button.mouseUp (mouseAt (button, 40.0f, -3.0f, { 40.0f, 18.0f }));
    EXPECT_EQ (clicks, 0) << "pressed inside, released outside";
    button.mouseUp (mouseAt (button, 40.0f, 18.0f, { 40.0f, 18.0f }));
    EXPECT_EQ (clicks, 1);
}

TEST (ToniqWindow, WithoutAKeySendAndCopyChangeNothing)
{
    // An earlier test may have left a record behind, and the last check here relies on there being
    // none unless send writes it.
    keyRecord().deleteFile();
    Window w;
    w.tick();
    auto& c = w.content;
    EXPECT_EQ (c.keyLetterText(), "?");
    EXPECT_EQ (c.statusText(), utf8 ("DALE PLAY A TU BEAT O ACAPELLA\xe2\x80\xa6"));
    EXPECT_EQ (c.bpmText(), utf8 ("\xe2\x80\x94"));
    EXPECT_EQ (c.certaintyPercent(), 0);
    EXPECT_EQ (c.alternativesText(), utf8 ("analizando las notas\xe2\x80\xa6"));

    int copies = 0;
    // The writer is a global function object. It is kept here and put back below, because later
    // tests would otherwise call a lambda whose captured counter is gone.
    const auto saved = clipboardWriter;
    clipboardWriter = [&] (const juce::String&) { ++copies; return true; };
    for (auto action : { &ToniqContent::send, &ToniqContent::copyKey })
    {
        // Cleared on each round so that the message of send cannot pass for that of copyKey.
        c.toastText = {};
        (c.*action)();
        EXPECT_EQ (c.toastText, "TODAVIA NO HAY TONALIDAD");
        EXPECT_EQ (c.toastTime, 1.8);
    }
    clipboardWriter = saved;
    EXPECT_EQ (copies, 0);
    EXPECT_FALSE (keyRecord().exists());
}

TEST (ToniqWindow, SendCopyResetAndTheMenu)
{
    keyRecord().deleteFile();
    Window w;
    auto& c = w.content;
    // The seed stands in for a finished analysis: key 21 is A minor, followed by its confidence
    // and tempo. The window knows nothing of it until the next tick.
    w.processor.analyzer.seed (21, 0.8f, 92.5f);
    w.tick();
    ASSERT_TRUE (c.viewState.locked);

    c.send();
    EXPECT_EQ (c.toastText, utf8 ("\xe2\x9c\x93  ENVIADO A VYR-INTONA: A MINOR"));
    ASSERT_TRUE (keyRecord().existsAsFile());
    EXPECT_TRUE (keyRecord().loadFileAsString().contains ("key=21"));

    // Both outcomes of the clipboard: taken, or refused (the text did not come back).
    const auto saved = clipboardWriter;
    juce::String copied;
    clipboardWriter = [&] (const juce::String& text) { copied = text; return true; };
    c.copyKey();
    EXPECT_EQ (c.toastText, utf8 ("\xe2\x9c\x93  COPIADO: A MINOR"));
    EXPECT_EQ (copied, makeKeyClipboardText (c.viewState.snapshot));
    clipboardWriter = [] (const juce::String&) { return false; };
    c.copyKey();
    EXPECT_EQ (c.toastText, "NO SE PUDO COPIAR");
    // Restored before the next step, because copyKey has to reach the real clipboard there.
    clipboardWriter = saved;

    // Here (no X server) the real clipboard cannot take the text: the failure is said, nothing crashes.
    const bool headless = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr;
    // With a display present, the outcome would depend on the desktop's clipboard and would
    // overwrite its content, so these checks run only without one.
    if (headless)
    {
        EXPECT_FALSE (copyToSystemClipboard ("x"));
        c.copyKey();
        EXPECT_EQ (c.toastText, "NO SE PUDO COPIAR");
    }

    c.resetAnalysis();
    EXPECT_EQ (c.toastText, "REINICIADO: VOLVIENDO A ESCUCHAR");
    // resetAnalysis only raises a flag. The block below carries the reset out and the tick after
    // it refreshes the view, so swapping those two would leave the old key in the view state.
    EXPECT_TRUE (w.processor.resetRequested.load());
    w.runBlock();
    w.tick();
    EXPECT_FALSE (c.viewState.locked);
    EXPECT_EQ (c.keyLetterText(), "?");
    EXPECT_EQ (OrbButton::line (c.viewState), "0.0 s");

    // The menu's reset: the same request, no message.
    w.processor.analyzer.seed (4, 0.7f, 0.0f);
    w.tick();
    c.toastText = {};
    c.handleMenuResult (1);
    EXPECT_TRUE (w.processor.resetRequested.load());
    EXPECT_TRUE (c.toastText.isEmpty());
    // Lowered by hand rather than by running a block, so that a flag raised by the next call would
    // stand out.
    w.processor.resetRequested = false;
    // A popup menu reports 0 when it is closed without a choice, so no real item may use that
    // number.
    c.handleMenuResult (0);
    EXPECT_FALSE (w.processor.resetRequested.load()) << "a dismissed menu does nothing";
    // The iterator visits separators too, and these carry the ID 0, hence the 0 between the two
    // real items.
    juce::Array<int> ids;
    const auto menu = ToniqContent::buildMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        ids.add (it.getItem().itemID);
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 0, 5 })) << "reset, a separator, the web site";
}

TEST (ToniqWindow, SendIsFollowedByBothTuners)
{
    keyRecord().deleteFile();
    Window w;
    // Key 21 splits into root 21 % 12 = 9 and minor, the two values that each tuner must end up
    // with.
    w.processor.analyzer.seed (21, 0.9f, 0.0f);
    w.tick();
    w.content.send();

    auto tuner = intonapro_test::makeTuner();
    // Nothing passes from the window to the tuners in memory: send writes the record file, and
    // each tuner reads it when it is asked to poll.
    tuner->pollKeyFile (false);
    EXPECT_EQ (intonapro_test::getPlain (*tuner, "key"), 9.0f);
    EXPECT_EQ (intonapro_test::getPlain (*tuner, "scale"), 2.0f) << "minor";
    auto light = cadra_test::makeTuner();
    light->followKeyRecord (false);
    EXPECT_EQ (cadra_test::getPlain (*light, "key"), 9.0f);
    EXPECT_EQ (cadra_test::getPlain (*light, "scale"), 2.0f) << "minor";

    const auto record = mod_intonapro::readKeyFile();
    EXPECT_TRUE (record.valid);
    EXPECT_EQ (record.root, 9);
    // Removed so that a tuner polling in a later test does not pick up this A minor.
    keyRecord().deleteFile();
}

TEST (ToniqWindow, TickClockLockAgePresetsAndToast)
{
    // The expected times follow from counting ticks, so an extra tick anywhere in this test shifts
    // the numbers after it.
    Window w;
    auto& c = w.content;
    w.tick();
    EXPECT_NEAR (c.viewState.time, 1.0 / 30.0, 1.0e-12);
    EXPECT_GT (c.viewState.lockAge, 99.0) << "no lock yet";
    EXPECT_NEAR (c.viewState.phase, 0.03, 1.0e-12);

    w.processor.analyzer.seed (7, 0.9f, 96.0f);
    w.tick();
    // The age is set to zero and then advanced within the same tick, so it reads one step and not
    // zero. Five more ticks make 6/30.
    EXPECT_NEAR (c.viewState.lockAge, 1.0 / 30.0, 1.0e-12) << "restarted on the tick that locked";
    w.tick (5);
    EXPECT_NEAR (c.viewState.lockAge, 6.0 / 30.0, 1.0e-9) << "keeps growing while locked";
    EXPECT_EQ (c.bpmText(), "96");
    EXPECT_EQ (c.statusText(), keyNameSpanish (7) + utf8 ("  \xc2\xb7  G A B C D E F#"));
    EXPECT_EQ (c.certaintyPercent(), 90);

    // Same key, new tempo: the lock has not been interrupted, so only the tempo text may change.
    // Whole tempos show no decimals, others one.
    w.processor.analyzer.seed (7, 0.9f, 92.5f);
    w.tick();
    EXPECT_EQ (c.bpmText(), "92.5");
    EXPECT_NEAR (c.viewState.lockAge, 7.0 / 30.0, 1.0e-9) << "still locked: no restart";

    // Paused: the rotation slows, the texts say so.
    w.processor.parameters.getParameter ("listen")->setValueNotifyingHost (0.0f);
    // Without this reset the old G major would still be locked and the letter could not return to
    // the question mark. The block carries it out although listening is off.
    w.processor.resetRequested = true;
    w.runBlock();
    const double before = c.viewState.phase;
    w.tick();
    // Paused, the phase still moves, but 18 times slower: 1/600 per tick against 0.03.
    EXPECT_NEAR (c.viewState.phase - before, 1.0 / 600.0, 1.0e-12);
    EXPECT_EQ (c.statusText(), "PAUSADO: CLIC EN LA ESFERA PARA SEGUIR");
    EXPECT_EQ (c.keyLetterText(), "?");
    c.toggleListening();
    EXPECT_GT (w.processor.parameters.getRawParameterValue ("listen")->load(), 0.5f);

    // A program chosen by the host shows in the preset box within 30 ticks.
    w.processor.setCurrentProgram (2);
    // The loop gives up after 40 ticks, so a box that never follows the program fails the limit
    // below instead of hanging the test.
    int ticks = 0;
    while (c.presetBox.presetName != "Acapella" && ticks < 40)
    {
        w.tick();
        ++ticks;
    }
    EXPECT_LE (ticks, 30);

    // A toast lives 1.8 s, or 54 ticks. After 45 of them 0.3 s are left and it is still opaque;
    // from there alpha is the remaining time / 0.3, so three more ticks give 0.2 / 0.3 = 2/3 and
    // the last six end it.
    c.setToast ("X");
    EXPECT_EQ (c.toastAlpha(), 1.0f);
    w.tick (45);
    EXPECT_NEAR (c.toastTime, 0.3, 1.0e-9);
    EXPECT_NEAR (c.toastAlpha(), 1.0f, 1.0e-5f) << "full until its last 0.3 s";
    w.tick (3);
    EXPECT_NEAR (c.toastAlpha(), 2.0f / 3.0f, 1.0e-5f);
    w.tick (6);
    EXPECT_EQ (c.toastAlpha(), 0.0f);
}

TEST (ToniqWindow, SearchingCyclesCandidatesAndAlternativesRead)
{
    Window w;
    auto& c = w.content;
    // The state is written directly and no tick follows, since a tick would replace these values
    // with the analyzer's own.
    auto& s = c.viewState;
    s.snapshot.key = 0;
    s.snapshot.altKeys[0] = 7;
    s.snapshot.altKeys[1] = -1;
    s.snapshot.altKeys[2] = 21;
    // While searching, the letter moves every quarter second through the best key and its three
    // alternatives. An empty slot, -1, falls back to the best key, so the second alternative shows
    // C again.
    const juce::String expected[] { "C", "G", "C", "A" };
    for (int q = 0; q < 8; ++q)
    {
        // The extra 0.01 keeps the time clear of the quarter-second boundaries, where rounding
        // could pick the neighbouring slot.
        s.time = 0.25 * q + 0.01;
        EXPECT_EQ (c.keyLetterText(), expected[q % 4]) << q;
    }

    s.locked = true;
    s.snapshot.altScores[0] = 0.61f;
    s.snapshot.altScores[1] = 0.2f;
    // The empty second slot adds nothing to the text. The third holds a key but is given no score
    // here, and it does not appear either.
    EXPECT_EQ (c.alternativesText(), utf8 ("tambi\xc3\xa9n: G Major 61%    "));
    s.snapshot.altKeys[1] = 21;
    EXPECT_EQ (c.alternativesText(), utf8 ("tambi\xc3\xa9n: G Major 61%    A Minor 20%    "));
    // The first slot decides: once it is empty the text falls back to the waiting message,
    // although the second slot still holds A minor.
    s.snapshot.altKeys[0] = -1;
    EXPECT_EQ (c.alternativesText(), utf8 ("analizando las notas\xe2\x80\xa6")) << "locked without an alternative";
}

TEST (ToniqWindow, BackgroundRebuildsIdenticallyAndAfterATheme)
{
    Window w;
    auto& c = w.content;
    render (c);
    ASSERT_TRUE (c.background.isValid());
    // A juce::Image is a shared handle to its pixels, so a deep copy is needed to keep the first
    // picture apart from whatever is drawn later.
    const auto first = c.background.createCopy();
    c.background = {};
    render (c);
    const juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly), b (c.background, juce::Image::BitmapData::readOnly);
    bool same = true;
    for (int y = 0; y < first.getHeight() && same; ++y)
        same = std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) a.lineStride) == 0;
    EXPECT_TRUE (same) << "the stars come from a fixed seed";

    // The flag has to change before the callback runs, since the callback only releases the old
    // picture and the next render reads the flag.
    vyr::lightTheme = true;
    c.themeToggle.onChange();
    EXPECT_FALSE (c.background.isValid()) << "the toggle releases the picture";
    render (c);
    EXPECT_GT (c.background.getPixelAt (2, 2).getBrightness(), 0.8f);
    // This time the toggle's callback is not called, so rendering itself must notice that the
    // stored picture belongs to the other theme. It also leaves the dark theme for later tests.
    vyr::lightTheme = false;
    render (c);
    EXPECT_LT (c.background.getPixelAt (2, 2).getBrightness(), 0.2f) << "a theme switched elsewhere rebuilds it too";
}

TEST (ToniqWindow, ALockedFlatKeyFillsItsLetterAndStrokesTheSign)
{
    // B flat major against B major: only the flat key has the outlined sign right of the letter.
    float letterWidth = 0.0f;
    // The width of the letter B tells where the sign begins, so the compared area lies to the
    // right of a letter that both pictures share.
    makeTrackedTextPath ("B", vyr::kitFont (178.0f, 2), 0.0f, 44.0f, 232.0f, &letterWidth);
    const juce::Rectangle<int> signArea ((int) (44.0f + letterWidth), 60, 80, 180);

    juce::Image shots[2];
    for (int i = 0; i < 2; ++i)
    {
        Window w;
        // Keys 10 and 11 are both major and so have the same colour, which leaves the flat sign as
        // the difference to be found in the area.
        w.processor.analyzer.seed (i == 0 ? 10 : 11, 0.9f, 0.0f);
        w.tick();
        EXPECT_EQ (w.content.keyLetterText(), i == 0 ? "Bb" : "B");
        shots[i] = render (w.content);
    }
    int changed = 0;
    for (int y = signArea.getY(); y < signArea.getBottom(); ++y)
        for (int x = signArea.getX(); x < signArea.getRight(); ++x)
            changed += shots[0].getPixelAt (x, y) != shots[1].getPixelAt (x, y) ? 1 : 0;

    // The sign filled would cover far more pixels than its 2-pixel outline.
    const auto sign = makeTrackedTextPath ("b", vyr::kitFont (178.0f, 2), 0.0f, 44.0f + letterWidth - 4.0f, 232.0f);
    juce::Image filled (juce::Image::ARGB, 1100, 700, true);
    {
        juce::Graphics g (filled);
        g.setColour (juce::Colours::white);
        g.fillPath (sign);
    }
    // Counts every pixel the filled sign touches, soft edges included, as the measure for the
    // outline. If that were 1000 pixels, the two pictures could differ in at most 699 of them.
    int filledPixels = 0;
    for (int y = signArea.getY(); y < signArea.getBottom(); ++y)
        for (int x = signArea.getX(); x < signArea.getRight(); ++x)
            filledPixels += filled.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (changed, 100);
    EXPECT_LT (changed, filledPixels * 7 / 10);
}

TEST (ToniqWindow, EditorOpensScalesAndClosesInBothStates)
{
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        ToniqProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        // The caller owns the editor. It is declared after the processor, so it is destroyed
        // first.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* toniq = dynamic_cast<ToniqEditor*> (editor.get());
        ASSERT_NE (toniq, nullptr);
        for (int width : { 660, 1100, 1760 })
        {
            // Keeps the 1100 x 700 proportion: 660 wide gives 420 high, and 1760 gives 1120.
            editor->setSize (width, width * 700 / 1100);
            toniq->runTimerOnce();
            const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            EXPECT_EQ (shot.getWidth(), width);
            // The orb (lower right) and the key letter (upper left) are drawn at every size.
            const auto orb = shot.getPixelAt (width * 1000 / 1100, width * 452 / 1100);
            // The sampled point is (1000, 452) in the 1100-wide layout and scales with the window,
            // so at 660 it is read at (600, 271).
            EXPECT_GT (orb.getBrightness(), 0.4f) << width;
        }
        processor.analyzer.seed (2, 0.9f, 120.0f);
        toniq->runTimerOnce();
        EXPECT_TRUE (toniq->content().viewState.locked);
        // A JUCE processor keeps track of its active editor and has to be told before that editor
        // is deleted, which happens at the end of this scope.
        processor.editorBeingDeleted (editor.get());
    }
    vyr::lightTheme = false;
}
