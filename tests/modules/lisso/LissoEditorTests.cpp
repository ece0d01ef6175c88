/*
 * Drives the de-esser's editor the way a user and a running engine would: synthetic mouse events,
 * values stored straight into the engine's published fields, and timer ticks fired by hand, so no
 * test waits on real time. Results are read back as plain parameter values, component fields or
 * rendered pixels. The fixture owns one processor and at most one editor, and content() is valid
 * only between openEditor and closeEditor. The theme flag and the window file live outside the
 * fixture, so they are reset on both sides of each test.
 */
#include "kit/ModuleHeader.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/lisso/LissoEditor.h"
#include "modules/lisso/LissoProcessor.h"
#include "tests/modules/lisso/LissoTestHelpers.h"

#include <gtest/gtest.h>

#include <malloc.h>

using namespace mod_lisso;

namespace
{
// A negative downAt.x, the default, means the event sits where the button went down. A drag or
// release must pass the original press point, because the event's mouse-down position and its "was
// dragged" flag are both derived from it.
juce::MouseEvent mouse (juce::Component& c, float x, float y, juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (x, y);
    const auto down = downAt.x < 0.0f ? at : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, down != at);
}

class LissoEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vyr::lightTheme = false;
        vyr::getWindowFile (vyr::vyr_lisso::kit()).deleteFile();
    }

    void TearDown() override
    {
        // The editor goes first, so that none is alive when the theme and the window file are
        // reset.
        closeEditor();
        vyr::lightTheme = false;
        vyr::getWindowFile (vyr::vyr_lisso::kit()).deleteFile();
    }

    LissoEditor& openEditor()
    {
        // The caller owns what createEditorIfNeeded returns. It hands back the active editor if
        // there is one, so close before opening again: reset would otherwise delete the very
        // object it was just given.
        editor.reset (dynamic_cast<LissoEditor*> (processor.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    void closeEditor()
    {
        // The processor has to forget its active editor while that editor still exists. The null
        // check lets TearDown run after a test that has already closed it.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    LissoContent& content() { return editor->getLissoContent(); }
    // Both helpers work in the parameter's own units (Hz, octaves), unlike getValue(), which is
    // normalised to 0..1.
    float plain (const char* id) { return processor.plainValue (id); }
    void set (const char* id, float v) { vyr::setParameterPlainValue (*processor.parameters.getParameter (id), v); }

    // x of a frequency on the 698 px screen.
    static float xAt (float hz) { return (std::log10 (hz) - std::log10 (20.0f)) / 3.0f * 698.0f; }

    // Declared before the editor so that it is destroyed after it; the editor refers to its
    // processor for as long as it lives.
    LissoProcessor processor;
    std::unique_ptr<LissoEditor> editor;
};
} // namespace

TEST_F (LissoEditorTest, OpensWithTheModuleColoursAndTheLayoutTable)
{
    processor.setCurrentProgram (8);
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 700);
    EXPECT_EQ (vyr::vyr_lisso::productColours().first, 0xffff5fa2u);
    EXPECT_EQ (vyr::vyr_lisso::productColours().second, 0xffb46bffu);

    auto& c = content();
    EXPECT_EQ (c.header.title, "VYR-LISSO");
    EXPECT_EQ (c.header.subtitle, "SMOOTH VOCAL DE-ESSER");
    EXPECT_EQ (c.header.presetBox.presetName, "Classic Broadband");

    struct Row { juce::Component* child; juce::Rectangle<int> bounds; };
    // The order of the rows matters as well as the bounds: row i must be child i of the content,
    // so a new component needs its row at the matching place.
    const Row rows[] = { { &c.header, { 0, 0, 1100, 92 } },         { &c.screen, { 31, 119, 698, 318 } },
                         { &c.smoothKnob, { 830, 132, 196, 236 } }, { &c.glyph, { 770, 118, 58, 100 } },
                         { &c.freqKnob, { 46, 482, 118, 158 } },    { &c.rangeKnob, { 196, 482, 118, 158 } },
                         { &c.speedKnob, { 346, 482, 118, 158 } },  { &c.mixKnob, { 496, 482, 118, 158 } },
                         { &c.modeSelector, { 780, 388, 276, 42 } }, { &c.listenToggle, { 684, 492, 190, 22 } },
                         { &c.autoToggle, { 684, 530, 190, 22 } },  { &c.linkToggle, { 684, 568, 190, 22 } },
                         { &c.inMeter, { 878, 490, 40, 148 } },     { &c.grMeter, { 928, 490, 40, 148 } },
                         { &c.outMeter, { 978, 490, 40, 148 } } };
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        EXPECT_EQ (rows[i].child->getBounds(), rows[i].bounds) << i;
        EXPECT_EQ (c.getChildComponent (i), rows[i].child) << i;
    }

    // These texts come from the program loaded at the top, not from the defaults: freq reads 6.50
    // kHz here, while an untouched processor stands at 7.1 kHz.
    EXPECT_EQ (c.rangeKnob.getValueText(), vyr::minusSign() + "8 dB");
    EXPECT_EQ (c.freqKnob.getValueText(), "6.50 kHz");
    EXPECT_EQ (c.speedKnob.getValueText(), "MEDIUM");
    EXPECT_EQ (c.smoothKnob.label, "SMOOTH");
    EXPECT_EQ (c.listenToggle.label, "LISTEN S");
    EXPECT_EQ (c.grMeter.mode, 1);
}

TEST_F (LissoEditorTest, DraggingTheZoneSetsFreqAndWidthWithinTheirLimits)
{
    openEditor();
    auto& screen = content().screen;
    // The zone's edges lie half the width either side of the centre in octaves: 7100 Hz and 0.9
    // octaves give about 5197 and 9699 Hz, or x = 562 and 625.
    const float lowerX = xAt (7100.0f / std::exp2 (0.45f)), upperX = xAt (7100.0f * std::exp2 (0.45f));
    EXPECT_EQ (screen.zoneHitAt (lowerX + 3.0f), 1);
    // Hit codes: 1 the lower edge, 2 the upper edge, 3 the body, 0 outside. An edge can be grabbed
    // from a few pixels off; the midpoint is some 31 px from both and so counts as the body.
    EXPECT_EQ (screen.zoneHitAt (upperX - 8.0f), 2);
    EXPECT_EQ (screen.zoneHitAt ((lowerX + upperX) / 2.0f), 3);
    EXPECT_EQ (screen.zoneHitAt (100.0f), 0);

    // A press in the detection strip starts nothing, and its drags do nothing.
    screen.mouseDown (mouse (screen, lowerX, 250.0f));
    screen.mouseDrag (mouse (screen, lowerX - 80.0f, 250.0f, { lowerX, 250.0f }));
    screen.mouseUp (mouse (screen, lowerX - 80.0f, 250.0f, { lowerX, 250.0f }));
    EXPECT_FLOAT_EQ (plain ("freq"), 7100.0f);
    EXPECT_FLOAT_EQ (plain ("width"), 0.9f);

    // The lower edge dragged past the upper one: the two swap roles.
    screen.mouseDown (mouse (screen, lowerX, 120.0f));
    EXPECT_EQ (screen.dragMode, 1);
    // 12 kHz is picked to land just clear of the minimum width: the old upper edge at 9699 Hz
    // becomes the lower one, log2 (12000 / 9699) = 0.307 octaves, and the centre is their
    // geometric mean, about 10788 Hz.
    const float past = xAt (12000.0f);
    screen.mouseDrag (mouse (screen, past, 120.0f, { lowerX, 120.0f }));
    screen.mouseUp (mouse (screen, past, 120.0f, { lowerX, 120.0f }));
    const float upper = 7100.0f * std::exp2 (0.45f);
    EXPECT_NEAR (plain ("width"), std::log2 (12000.0f / upper), 0.011f);
    EXPECT_NEAR (plain ("freq"), std::sqrt (12000.0f * upper), 1.0f);
    EXPECT_EQ (screen.dragMode, 0);

    // Width held to 0.3..2 octaves, the centre to 2..16 kHz.
    screen.setZone (7000.0f, 7100.0f);
    // The raw widths here are 0.02 and 5.3 octaves, and the last pair's centre is sqrt (1000 x
    // 1500) = 1225 Hz, so each call runs into a different limit.
    EXPECT_FLOAT_EQ (plain ("width"), 0.3f);
    screen.setZone (500.0f, 20000.0f);
    EXPECT_FLOAT_EQ (plain ("width"), 2.0f);
    screen.setZone (1000.0f, 1500.0f);
    EXPECT_FLOAT_EQ (plain ("freq"), 2000.0f);

    // Moving the whole zone keeps its width; far right its centre stops at 16 kHz.
    screen.setZone (5000.0f, 10000.0f);
    const float startCentre = xAt (plain ("freq"));
    screen.mouseDown (mouse (screen, startCentre, 60.0f));
    EXPECT_EQ (screen.dragMode, 3);
    screen.mouseDrag (mouse (screen, startCentre + 40.0f, 60.0f, { startCentre, 60.0f }));
    EXPECT_NEAR (plain ("width"), 1.0f, 0.011f);
    EXPECT_GT (plain ("freq"), 7500.0f);
    // 400 px is about 1.7 decades on this screen, more than fifty times the frequency. Only the
    // centre is clamped; clamping the edges one by one would shrink the width.
    screen.mouseDrag (mouse (screen, startCentre + 400.0f, 60.0f, { startCentre, 60.0f }));
    screen.mouseUp (mouse (screen, startCentre + 400.0f, 60.0f, { startCentre, 60.0f }));
    EXPECT_NEAR (plain ("width"), 1.0f, 0.011f);
    EXPECT_FLOAT_EQ (plain ("freq"), 16000.0f);
}

TEST_F (LissoEditorTest, DetectionStripGlyphAndMetersFollowTheEngine)
{
    openEditor();
    auto& c = content();
    auto& engine = processor.engine;

    // Bars: half of the bar area plus 6 px for 6 dB at range 12; range under 1 dB counts as 1.
    const float barArea = 318.0f - 236.0f - 26.0f;
    // The bar area is 56 px, so the three lit bars are 34, 50.8 and 62 px high; the last shows the
    // reduction capped at the range. At 0.4 dB the same formula would give 7.9 px, but so small a
    // reduction falls back to the 3 px idle bar.
    EXPECT_FLOAT_EQ (c.screen.barHeight (6.0f, 12.0f), barArea / 2.0f + 6.0f);
    EXPECT_FLOAT_EQ (c.screen.barHeight (0.8f, 0.2f), 0.8f * barArea + 6.0f);
    EXPECT_FLOAT_EQ (c.screen.barHeight (30.0f, 12.0f), barArea + 6.0f);
    EXPECT_FLOAT_EQ (c.screen.barHeight (0.4f, 12.0f), 3.0f);

    // A steady 6 dB reduction at range 12: glyph level 0.5 (halo 21 px, alpha 0.65), GR at 6 / 24.
    engine.currentReduction.store (6.0f);
    engine.peakReduction.store (6.0f);
    editor->runTimerOnce();
    EXPECT_FLOAT_EQ (c.glyph.level, 0.5f);
    EXPECT_EQ (SGlyph::haloRadius (c.glyph.level), 21);
    EXPECT_FLOAT_EQ (SGlyph::haloAlpha (c.glyph.level), 0.65f);
    EXPECT_EQ (SGlyph::haloRadius (0.0f), 10);
    EXPECT_FLOAT_EQ (SGlyph::haloAlpha (0.0f), 0.35f);
    EXPECT_FLOAT_EQ (c.grMeter.getLevel(), 0.25f);
    EXPECT_FLOAT_EQ (c.grMeter.getPeak(), -1.0f);
    EXPECT_EQ (c.screen.detectHistory[0], 6.0f);
    EXPECT_EQ (engine.peakReduction.load(), 0.0f); // taken by the tick
    EXPECT_EQ (SGlyph::valueText (6.0f), vyr::minusSign() + "6.0");
    // A value that rounds to zero carries no minus sign.
    EXPECT_EQ (SGlyph::valueText (0.04f), "0.0");

    // The reduction shown falls by 15 % a tick once the engine's does.
    engine.currentReduction.store (0.0f);
    // The previous tick emptied the peak, so nothing from the engine holds the value up: 6 x 0.85
    // = 5.1.
    editor->runTimerOnce();
    EXPECT_FLOAT_EQ (c.reductionShown, 5.1f);
    // Each tick writes one history entry and then advances the index, so two ticks leave it at 2.
    EXPECT_EQ (c.screen.historyIndex, 2);

    // IN meter: x0.86 per tick, the peak held 45 ticks, then 10 % lower per tick.
    engine.inputPeak.store (1.0f);
    editor->runTimerOnce();
    engine.inputPeak.store (0.0f);
    for (int t = 1; t <= 45; ++t)
    {
        editor->runTimerOnce();
        EXPECT_FLOAT_EQ (c.inputHold, t < 45 ? 1.0f : 0.9f) << t;
    }
    editor->runTimerOnce();
    EXPECT_FLOAT_EQ (c.inputHold, 0.81f);
    // The level has no hold: it has fallen on all 46 ticks since the peak, the loop's 45 and the
    // one after it.
    EXPECT_NEAR (c.inputLevel, std::pow (0.86f, 46.0f), 1.0e-6f);
    EXPECT_NEAR (c.inMeter.getPeak(), vyr::gainToMeter (0.81f, -60.0f), 0.005f);

    // With no audio at all the meters lie on the floor.
    for (int t = 0; t < 200; ++t)
        editor->runTimerOnce();
    // Exactly zero can be expected because the meter's scale ends at -60 dB, a gain of 0.001,
    // while 200 more ticks at x0.86 leave less than 1e-13.
    EXPECT_EQ (c.inMeter.getLevel(), 0.0f);
    EXPECT_EQ (c.outMeter.getLevel(), 0.0f);
    EXPECT_LT (c.reductionShown, 1.0e-6f);
}

TEST_F (LissoEditorTest, ResetSZoneTouchesOnlyFreqAndWidth)
{
    processor.setCurrentProgram (3);
    // Moves both zone values off 7100 Hz and 0.9, and listen on, so that the reset has something
    // to restore and something it must leave alone.
    set ("width", 1.7f);
    set ("freq", 11000.0f);
    set ("listen", 1.0f);
    openEditor();
    juce::StringArray ids;
    std::vector<float> before;
    for (auto* p : processor.getParameters())
    {
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (p)->paramID);
        before.push_back (p->getValue());
    }

    // Calls the menu's result handler directly with the reset item's id, so no popup has to be
    // shown.
    content().onHeaderMenuResult (1);
    EXPECT_FLOAT_EQ (plain ("freq"), 7100.0f);
    EXPECT_FLOAT_EQ (plain ("width"), 0.9f);
    for (int i = 0; i < ids.size(); ++i)
    {
        if (ids[i] != "freq" && ids[i] != "width")
        {
            EXPECT_EQ (processor.getParameters()[i]->getValue(), before[(size_t) i]) << ids[i];
        }
    }
    EXPECT_EQ (processor.presets.currentName, "Harsh Mic");

    content().onHeaderMenuResult (0); // dismissed
    EXPECT_FLOAT_EQ (plain ("freq"), 7100.0f);

    const auto menu = LissoContent::buildHeaderMenu();
    // The iterator starts before the first item, so next() must succeed before each getItem().
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, 1);
    EXPECT_EQ (it.getItem().text, "Reset S-zone (7.1 kHz)");
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSeparator);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, vyr::visitSiteItemId);
}

TEST_F (LissoEditorTest, OpeningAndClosingWhileAudioRunsLeavesTheAudioAsItWasAndLeaksNothing)
{
    // Editors come and go while the voice plays; the output is the one of a processor that never
    // had an editor, and every editor saw the feed. After ten rounds (which fill the process-wide
    // caches of fonts and looks) forty more leave the heap as it was, give or take the caches.
    LissoProcessor quiet;
    processor.prepareToPlay (48000.0, 512);
    quiet.prepareToPlay (48000.0, 512);
    const auto voice = lisso_test::sibilantVoice (48000.0, 4).samples;
    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    juce::MidiBuffer midi;
    int block = 0;
    size_t heapAfterWarmUp = 0;
    for (int round = 0; round < 50; ++round)
    {
        // The baseline is taken between rounds, with no editor open, as the final reading is.
        if (round == 10)
            heapAfterWarmUp = mallinfo2().uordblks;
        openEditor();
        for (int i = 0; i < 10; ++i, ++block)
        {
            // The block counter runs on across rounds; wrapping at 512 short of the end keeps
            // every read inside the voice.
            const auto* src = voice.data() + (size_t) ((block * 512) % ((int) voice.size() - 512));
            for (int ch = 0; ch < 2; ++ch)
            {
                // processBlock works in place, so both buffers are filled afresh for each block.
                a.copyFrom (ch, 0, src, 512);
                b.copyFrom (ch, 0, src, 512);
            }
            processor.processBlock (a, midi);
            quiet.processBlock (b, midi);
            ASSERT_EQ (0, std::memcmp (a.getReadPointer (0), b.getReadPointer (0), 512 * sizeof (float))) << block;
            if (i % 3 == 2)
                editor->runTimerOnce();
        }
        EXPECT_TRUE (content().screen.analyzer.hasData) << round;
        closeEditor();
        // Lets messages still queued after the close be handled, so that they do not count as heap
        // growth.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    // One editor's worth of components, analyser and curves is far more than this.
    EXPECT_LT ((long) mallinfo2().uordblks - (long) heapAfterWarmUp, 40L * 256L);
}

TEST_F (LissoEditorTest, TheStripShowsIdleBarsBeforeAudioAndLitOnesForReductions)
{
    openEditor();
    auto& screen = content().screen;
    // Samples bar i two pixels in from its left edge: a hundred bars share 690 px after a 4 px
    // margin, so bar 50 is read at x = 351. Each call renders the screen anew, so a change to the
    // history shows without a tick.
    const auto pixel = [&] (int i, int y)
    {
        const auto image = screen.createComponentSnapshot (screen.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (juce::roundToInt ((698.0f - 8.0f) / 100.0f * (float) i + 4.0f + 2.0f), y);
    };
    // Compares the summed channel differences, leaving some room for blending at the bar's edges.
    const auto near = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 30; };

    // Before any audio: every bar is 3 px high in the idle colour, and nothing stands above it.
    const int base = 318 - 4;
    const auto idle = juce::Colour (39, 48, 66);
    EXPECT_TRUE (near (pixel (50, base - 2), idle)) << pixel (50, base - 2).toDisplayString (false);
    EXPECT_FALSE (near (pixel (50, base - 20), juce::Colour (LissoEditor::colourA)));

    // The newest entry (drawn at the right) of a full-range reduction lights the whole bar area.
    screen.detectHistory[(size_t) ((screen.historyIndex + 99) % 100)] = 12.0f;
    // The index points at the next slot to write, so 99 steps on, modulo 100, is the newest entry.
    // A full bar is 62 px high, so 40 px above the base lies well inside it.
    const auto lit = pixel (99, base - 40);
    EXPECT_GT (lit.getRed(), 150) << lit.toDisplayString (false);
    EXPECT_GT (lit.getBlue(), 150) << lit.toDisplayString (false);
}
