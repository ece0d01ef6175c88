/*
 * Drives the editor without a screen: synthetic mouse events go straight into its components,
 * timer ticks are run by hand, and results are read from processor parameters, readout strings or
 * snapshot pixels. The fixture holds one processor and at most one editor, and each test starts
 * with open(). Meter values travel from the engine's fields through runTimerOnce() into the
 * content, so a test writes a field, ticks, then looks. The theme flag and the theme and window
 * files outlive a test, which is why they are reset around each one.
 */
#include "kit/Meter.h"
#include "kit/DataFolder.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/capro/CaproEditor.h"

#include <gtest/gtest.h>

using namespace mod_capro;

namespace
{
// Builds an event in the local coordinates of `c`. Without `downAt` the press point is the event's
// own position, which suits a click; a drag must pass where it began, because the distance moved
// is measured from there. A negative x marks the missing argument, so a press left of the
// component cannot be expressed. The last constructor argument tells JUCE whether the mouse has
// moved since the press.
juce::MouseEvent mouse (juce::Component& c, float x, float y, juce::ModifierKeys mods = {}, juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (x, y);
    const auto down = downAt.x < 0.0f ? at : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, down != at);
}

// Value in the parameter's own unit (dB for threshold), where normalised() gives 0 to 1. The id
// must exist: getParameter returns null for an unknown one, and it is dereferenced here.
float plain (CaproProcessor& p, const char* id)
{
    return vyr::getParameterPlainValue (*p.parameters.getParameter (id));
}

void set (CaproProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}

float normalised (CaproProcessor& p, const char* id)
{
    return p.parameters.getParameter (id)->getValue();
}

// The UTF-8 wrapper is needed because juce::String takes a bare char pointer as ASCII. minusInf is
// what the readouts show when there is nothing to measure.
const juce::String minus = vyr::minusSign();
const juce::String minusInf = minus + juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));

class CaproEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A theme or window size left by an earlier run would change colours and the 1100 x 700
        // start size, so both go before an editor opens.
        vyr::lightTheme = false;
        vyr::getThemeFile().deleteFile();
        vyr::getWindowFile (vyr::vyr_capro::kit()).deleteFile();
    }

    void TearDown() override
    {
        close();
        vyr::lightTheme = false;
        vyr::getThemeFile().deleteFile();
    }

    // Call close() before opening again: while an editor is alive createEditorIfNeeded returns
    // that same one, and reset() would then delete the object it has just stored.
    CaproEditor& open()
    {
        editor.reset (dynamic_cast<CaproEditor*> (processor.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    // The processor must be told before the editor dies, or it would keep a dangling pointer to
    // it. Calling this twice does no harm, so TearDown can follow a test that has already closed.
    void close()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    CaproContent& content() { return editor->content(); }

    // Scale 1 keeps image pixels equal to editor coordinates, which the pixel checks rely on.
    juce::Image render()
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    CaproProcessor processor;
    std::unique_ptr<CaproEditor> editor;
};
} // namespace

TEST_F (CaproEditorTest, FaderGesturesJumpDragFineResetAndWheel)
{
    auto& e = open();
    auto& fader = e.content().thresholdFader;
    // The click positions below are worked out for this height, so another layout should stop the
    // test here.
    ASSERT_EQ (fader.getHeight(), 520);
    const float T = fader.trackHeight(); // 410
    const float x = 70.0f;

    // At 0 dB the thumb sits at the top: a click on it does not move the value.
    ASSERT_FLOAT_EQ (fader.getValue(), 1.0f);
    fader.mouseDown (mouse (fader, x, fader.thumbCentreY (1.0f) + 10.0f));
    fader.mouseUp (mouse (fader, x, fader.thumbCentreY (1.0f) + 10.0f));
    EXPECT_FLOAT_EQ (plain (processor, "threshold"), 0.0f);

    // Dragging down by the whole travel goes from 1 to 0; with Shift only by 0.2.
    const float y0 = fader.thumbCentreY (1.0f);
    fader.mouseDown (mouse (fader, x, y0));
    fader.mouseDrag (mouse (fader, x, y0 + T, {}, { x, y0 }));
    fader.mouseUp (mouse (fader, x, y0 + T, {}, { x, y0 }));
    EXPECT_FLOAT_EQ (plain (processor, "threshold"), -30.0f);

    set (processor, "threshold", 0.0f);
    fader.mouseDown (mouse (fader, x, y0));
    fader.mouseDrag (mouse (fader, x, y0 + T, juce::ModifierKeys::shiftModifier, { x, y0 }));
    // Shift is already up at the release. The value must stay at 0.2 of the 30 dB range, -6 dB; a
    // release that applied the distance again without Shift would land on -30.
    fader.mouseUp (mouse (fader, x, y0 + T, {}, { x, y0 }));
    EXPECT_NEAR (plain (processor, "threshold"), -6.0f, 0.051f);

    // A click far below the thumb jumps there; a following drag moves from the new value.
    set (processor, "threshold", 0.0f);
    const float clickY = 40.0f + 0.5f * T; // half way: -15 dB
    fader.mouseDown (mouse (fader, x, clickY));
    EXPECT_NEAR (plain (processor, "threshold"), -15.0f, 0.051f);
    // Up by a tenth of the travel, 41 of 410 pixels, is 3 dB: -15 becomes -12.
    fader.mouseDrag (mouse (fader, x, clickY - 0.1f * T, {}, { x, clickY }));
    fader.mouseUp (mouse (fader, x, clickY - 0.1f * T, {}, { x, clickY }));
    EXPECT_NEAR (plain (processor, "threshold"), -12.0f, 0.051f);

    // Double click: the default of each fader.
    fader.mouseDoubleClick (mouse (fader, x, 300.0f));
    EXPECT_FLOAT_EQ (plain (processor, "threshold"), 0.0f);
    auto& ceiling = e.content().ceilingFader;
    // Moved off its default first, so that the reset has something to do.
    set (processor, "ceiling", -7.0f);
    ceiling.mouseDoubleClick (mouse (ceiling, x, 300.0f));
    EXPECT_FLOAT_EQ (plain (processor, "ceiling"), -1.0f);

    // Wheel: 0.2 of delta is 0.01 of the travel (0.3 dB here); the ends stop it.
    set (processor, "threshold", -15.0f);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    fader.mouseWheelMove (mouse (fader, x, 300.0f), wheel);
    EXPECT_NEAR (plain (processor, "threshold"), -14.7f, 1e-4f);
    // 50 of delta would be 2.5 times the whole travel, so the value has to be clamped at the end.
    wheel.deltaY = 50.0f;
    fader.mouseWheelMove (mouse (fader, x, 300.0f), wheel);
    EXPECT_FLOAT_EQ (plain (processor, "threshold"), 0.0f);
    wheel.deltaY = -50.0f;
    fader.mouseWheelMove (mouse (fader, x, 300.0f), wheel);
    EXPECT_FLOAT_EQ (plain (processor, "threshold"), -30.0f);

    // The fader follows changes made elsewhere (presets, host).
    processor.setCurrentProgram (6);
    EXPECT_FLOAT_EQ (fader.getValue(), normalised (processor, "threshold"));
}

TEST_F (CaproEditorTest, AFreshEditorShowsNoReductionNoLoudnessAndTheModeHelp)
{
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 700);
    EXPECT_EQ (vyr::vyr_capro::productColours().first, CaproEditor::colourA);
    EXPECT_EQ (content().header.presetBox.presetName, "Default");

    EXPECT_EQ (content().reductionText(), "0.0 dB");
    EXPECT_EQ (content().lufsText(), minusInf);
    EXPECT_EQ (content().outPeakText(), minusInf);
    EXPECT_EQ (content().modeHelpText(),
               juce::String (juce::CharPointer_UTF8 ("RECORD SAFE: el cantante puede gritar y la grabaci\xc3\xb3n nunca pasa de "))
                   + minus + "1.0 dB.");
    // The help text follows the parameter at once, with no tick in between; the dimming below
    // needs one.
    set (processor, "mode", 2.0f);
    EXPECT_TRUE (content().modeHelpText().startsWith ("LOUD: "));

    // First tick dims what RECORD SAFE ignores; other modes restore it.
    set (processor, "mode", 0.0f);
    e.runTimerOnce();
    // Component keeps its alpha in 8 bits, so 0.35 comes back as 89/255 and needs the tolerance.
    EXPECT_NEAR (content().releaseKnob.getAlpha(), 0.35f, 0.01f);
    EXPECT_NEAR (content().autoReleaseToggle.getAlpha(), 0.35f, 0.01f);
    set (processor, "mode", 1.0f);
    e.runTimerOnce();
    EXPECT_FLOAT_EQ (content().releaseKnob.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (content().autoReleaseToggle.getAlpha(), 1.0f);
}

TEST_F (CaproEditorTest, ReadoutsFollowTheEngineAndOutPeakResetsOnAClick)
{
    auto& e = open();
    auto& engine = processor.getEngine();

    // The test plays the audio thread here: it stores what the engine would publish, and the tick
    // collects it.
    engine.grMaxDb = 6.0f;
    e.runTimerOnce();
    EXPECT_EQ (content().reductionText(), minus + "6.0 dB");
    EXPECT_EQ (engine.grMaxDb.load(), 0.0f); // taken
    e.runTimerOnce();
    // With nothing new to show, the displayed reduction falls to 0.85 of itself per tick, here
    // from 6 to 5.1 dB.
    EXPECT_NEAR (content().grDisplay, 6.0f * 0.85f, 1e-5f);

    engine.outPeak = std::pow (10.0f, -0.3f / 20.0f);
    engine.lufs = -14.26f;
    e.runTimerOnce();
    EXPECT_EQ (content().outPeakText(), minus + "0.3");
    EXPECT_EQ (content().lufsText(), minus + "14.3");
    engine.outPeak = 0.0f;
    e.runTimerOnce();
    EXPECT_EQ (content().outPeakText(), minus + "0.3"); // held

    auto& c = content();
    // Left and top edges belong to the box, so the corner click at (924, 452) resets the held peak
    // while x = 1056 is already outside.
    c.mouseUp (mouse (c, 1056.0f, 480.0f)); // just right of the box
    EXPECT_EQ (c.outPeakText(), minus + "0.3");
    c.mouseUp (mouse (c, 924.0f, 452.0f));  // its top-left corner
    EXPECT_EQ (c.outPeakText(), minusInf);

    // -0.04 dB rounds to zero, which must be written without a minus sign.
    engine.outPeak = std::pow (10.0f, -0.04f / 20.0f);
    e.runTimerOnce();
    EXPECT_EQ (c.outPeakText(), "0.0");
    // Written straight into the held maximum, since a quieter engine peak could not lower it.
    // -59.6 dB already reads as minus infinity, as -69.6 does for loudness.
    c.outPeakMax = std::pow (10.0f, -59.6f / 20.0f);
    EXPECT_EQ (c.outPeakText(), minusInf);
    engine.lufs = -69.6f;
    e.runTimerOnce();
    EXPECT_EQ (c.lufsText(), minusInf);
}

TEST_F (CaproEditorTest, FaderMetersFallAndTheirPeaksHoldFor45Ticks)
{
    auto& e = open();
    auto& engine = processor.getEngine();
    // A single tick sees the peak; from then on the input is zero, so each later change is the
    // meter's own fall.
    engine.inPeak = 0.5f;
    e.runTimerOnce();
    engine.inPeak = 0.0f;
    auto& c = content();
    EXPECT_FLOAT_EQ (c.inMeter, 0.5f);
    e.runTimerOnce();
    EXPECT_FLOAT_EQ (c.inMeter, 0.5f * 0.86f);
    // The tick above was the first without a peak, so 43 more make 44. The 45th starts the fall of
    // the hold, by 0.9 per tick: 0.5, 0.45, 0.405.
    for (int i = 0; i < 43; ++i)
        e.runTimerOnce();
    EXPECT_FLOAT_EQ (c.inHold, 0.5f); // 44 ticks without a new peak: still held
    e.runTimerOnce();
    EXPECT_FLOAT_EQ (c.inHold, 0.45f);
    e.runTimerOnce();
    EXPECT_FLOAT_EQ (c.inHold, 0.405f);
    EXPECT_NEAR (c.thresholdFader.getPeak(), vyr::gainToMeter (c.inHold, -48.0f), 0.005f);
}

TEST_F (CaproEditorTest, FaderAndHistoryDrawOnlyWhatIsThere)
{
    // A fader alone on a known background: level and peak under 0.002 draw nothing.
    auto& e = open();
    auto& fader = e.content().ceilingFader;
    set (processor, "ceiling", -12.0f); // thumb at the bottom, out of the way
    auto snapshotOf = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); };
    const auto empty = snapshotOf (fader);
    // Set to a visible level first, so that the tiny one has to replace it.
    fader.setLevels (0.5f, 0.5f);
    fader.setLevels (0.001f, 0.001f);
    const auto tiny = snapshotOf (fader);
    const int cx = fader.getWidth() / 2;
    const float T = fader.trackHeight();
    for (int y = 50; y < (int) T + 30; y += 7)
        ASSERT_EQ (tiny.getPixelAt (cx, y), empty.getPixelAt (cx, y)) << y;
    fader.setLevels (0.8f, 0.9f);
    const auto lit = snapshotOf (fader);
    EXPECT_NE (lit.getPixelAt (cx, 250), empty.getPixelAt (cx, 250));
    // The track starts at y 40 and the bar keeps 4 pixels clear at both ends. With T = 410 that is
    // 446 - 402 * 0.9 = 84.
    const int peakY = (int) std::round (T + 40 - 4 - (T - 8) * 0.9f);
    EXPECT_NE (lit.getPixelAt (cx, peakY), empty.getPixelAt (cx, peakY));

    // History before the first push: no bars, the -1 dB ceiling lines, a flat curve at y 6.
    auto& history = e.content().history;
    const auto first = snapshotOf (history);
    const float h = (float) history.getHeight(), yc = h / 2;
    // Full scale lies 0.42 of the height from the centre line, so -1 dB (0.891) lies about 0.374
    // of it above.
    const int ceilY = (int) std::round (yc - 0.42f * h * std::pow (10.0f, -1.0f / 20.0f));
    const auto bg = first.getPixelAt (300, (int) yc);
    EXPECT_EQ (first.getPixelAt (300, (int) yc + 3), bg); // no level bars round the centre
    // The line is dashed: one column could fall into a gap, so twelve neighbours are searched.
    bool dash = false;
    for (int x = 200; x < 212; ++x)
        dash |= first.getPixelAt (x, ceilY) != first.getPixelAt (x, ceilY + 4);
    EXPECT_TRUE (dash);
    EXPECT_NE (first.getPixelAt (300, 6), first.getPixelAt (300, 14)); // the curve at y 6

    // Loud output fills bars around the centre line; 12 dB of reduction moves the curve to h/2 + 6.
    for (int i = 0; i < CaproHistory::length; ++i)
        history.push (12.0f, -3.0f, -3.0f, -1.0f);
    const auto full = snapshotOf (history);
    EXPECT_NE (full.getPixelAt (300, (int) yc + 20), bg);
    EXPECT_NE (full.getPixelAt (300, (int) (6 + h / 2)), first.getPixelAt (300, (int) (6 + h / 2)));
}

TEST_F (CaproEditorTest, OpensInBothThemesScalesAndClosesRepeatedly)
{
    for (bool light : { false, true })
    {
        vyr::lightTheme = light;
        // Saved as well as set, so that reading the theme file would give the same theme.
        vyr::saveTheme();
        for (int i = 0; i < 5; ++i)
        {
            auto& e = open();
            // 660 x 420 is 0.6 of 1100 x 700, and the content must be scaled by that factor rather
            // than laid out anew.
            e.setSize (660, 420);
            EXPECT_NEAR (e.getModuleContent()->getTransform().mat00, 0.6f, 0.001f);
            const auto image = render();
            // The background follows the theme: light pixels in light, dark in dark.
            const auto corner = image.getPixelAt (5, 415);
            EXPECT_EQ (corner.getBrightness() > 0.5f, light);
            close();
        }
    }
    // Resizing from code and closing must not store a window size.
    EXPECT_FALSE (vyr::getWindowFile (vyr::vyr_capro::kit()).existsAsFile());
}

TEST_F (CaproEditorTest, LimitingAVocalShowsTheReductionInItsColour)
{
    processor.setCurrentProgram (6); // Loud Club: -10 dB of drive
    processor.prepareToPlay (48000.0, 512);
    auto& e = open();
    // 1600 samples are a thirtieth of a second at 48 kHz, so each tick follows one block and the
    // loop covers 1.33 s.
    juce::AudioBuffer<float> block (2, 1600);
    juce::MidiBuffer midi;
    for (int t = 0; t < 40; ++t)
    {
        for (int i = 0; i < 1600; ++i)
        {
            // The phase counts on across blocks, so there is no click at their edges. Half scale
            // is -6 dB; 10 dB of drive lifts it to about +4, enough for well over 2 dB of
            // reduction.
            const float v = 0.5f * std::sin ((float) (t * 1600 + i) * 0.05f);
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        processor.processBlock (block, midi);
        e.runTimerOnce();
    }
    EXPECT_GT (content().grDisplay, 2.0f);
    EXPECT_TRUE (content().lufsText().startsWith (minus));
    const auto image = render();
    // Somewhere in the reduction readout the dark theme's warning colour is drawn.
    bool warm = false;
    // Smoothed text edges blend with the background, so one pixel of the full colour is enough.
    for (int y = 130; y < 154 && ! warm; ++y)
        for (int x = 980; x < 1060 && ! warm; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            warm = p.getRed() > 200 && p.getGreen() < 140 && p.getBlue() > 100;
        }
    EXPECT_TRUE (warm);
}
