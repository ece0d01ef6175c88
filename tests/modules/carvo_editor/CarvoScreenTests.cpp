// The equaliser's curve screen: texts and mappings as tables, band handles, and the gestures
// driven through points, modifiers and click counts.

#include "tests/modules/carvo_editor/CarvoEditorTestHelpers.h"

#include "kit/ValueText.h"
#include "tests/TestSignals.h"

using namespace carvo_editor_test;
using namespace mod_carvo;

// Checks the curve screen of an equaliser from its text and axis mappings up to whole gestures.
// Gestures go in as points, modifiers and click counts through pressAt, dragTo, release, wheelAt
// and updateHover, and the results are read back from the processor's band parameters, its undo
// depth and the screen's pointer state. Hovering comes before the press where a marker is clicked,
// because the press acts on what is hovered. Expected positions come from the screen's own gainToY
// and freqToX, so the mapping tests carry the gesture tests: a wrong axis could hide there but not
// here.
TEST (CarvoEditorTexts, NotesFrequenciesMillisecondsAndColours)
{
    struct Note { float hz; bool cents; const char* text; };
    // Cents count from the nearest semitone and are left out at zero: 1000 Hz is 14.21 semitones
    // above A4, so B5 plus 21 cents. Zero and negative frequencies have no logarithm and must give
    // an empty text.
    for (const auto& c : { Note { 440.0f, false, "A4" }, Note { 440.0f, true, "A4" }, Note { 1000.0f, false, "B5" },
                           Note { 1000.0f, true, "B5 +21c" }, Note { 50.0f, true, "G1 +35c" }, Note { 27.5f, false, "A0" },
                           Note { 16.35f, false, "C0" }, Note { 0.0f, true, "" }, Note { -5.0f, false, "" } })
        EXPECT_EQ (noteNameForFrequency (c.hz, c.cents), juce::String (c.text)) << c.hz;
    EXPECT_EQ (noteNameForFrequency (430.0f, true), "A4 -40c");

    struct Short { float hz; const char* text; };
    // The k form is chosen before rounding, so 999.6 prints as 1000 while 1000 prints as 1.0k. The
    // decimal is gone by 12345, which prints as 12k.
    for (const auto& c : { Short { 999.6f, "1000" }, Short { 1000.0f, "1.0k" }, Short { 1500.0f, "1.5k" },
                           Short { 12345.0f, "12k" }, Short { 80.0f, "80" } })
        EXPECT_EQ (shortFrequencyText (c.hz), juce::String (c.text)) << c.hz;

    EXPECT_EQ (vyr::formatMillisecondsFine (4.5f), "4.5 ms");
    // The decimal depends on the value before rounding: 9.96 is below 10, keeps its decimal and
    // rounds up to 10.0, while 10 itself prints without one.
    EXPECT_EQ (vyr::formatMillisecondsFine (9.96f), "10.0 ms");
    EXPECT_EQ (vyr::formatMillisecondsFine (10.0f), "10 ms");
    EXPECT_EQ (vyr::formatMillisecondsFine (80.0f), "80 ms");

    EXPECT_EQ (bandColour (0), 0xff24c9ffu);
    EXPECT_EQ (bandColour (8), bandColour (0));
    // The colours repeat after eight bands and a negative index wraps too: -1 lands on entry 7,
    // the same as 23 modulo 8.
    EXPECT_EQ (bandColour (-1), 0xffff5f6eu);
    EXPECT_EQ (bandColour (23), 0xffff5f6eu);
}

TEST (CarvoScreenMapping, GainAxisLabelsAndCurvePointCounts)
{
    const juce::String m = vyr::minusSign();
    struct Labels { int range; juce::StringArray texts; };
    // Labels run from the bottom up and stop at the range itself, although the axis reaches 15
    // percent further. The step is 3 dB for a range of 6 and 6 dB for 12 and 18.
    for (const auto& c : { Labels { 12, { m + "12", m + "6", "0", "+6", "+12" } },
                           Labels { 6, { m + "6", m + "3", "0", "+3", "+6" } },
                           Labels { 18, { m + "18", m + "12", m + "6", "0", "+6", "+12", "+18" } } })
    {
        juce::StringArray got;
        for (const auto& [v, text] : CarvoScreen::gainLabels (c.range))
            got.add (text);
        EXPECT_EQ (got, c.texts) << c.range;
    }

    ScreenFixture f;
    // The response is drawn in steps of about 3 px: 1036 / 3 gives 345 whole segments, and a curve
    // needs one point more than it has segments.
    EXPECT_EQ (f.screen.responseSegments(), 345);
    EXPECT_EQ ((int) f.screen.bandCurve (0).size(), 346);
    std::vector<float> flat ((size_t) CarvoAnalyzer::numBins, -30.0f), out;
    spectrumToDisplayCurve (flat, 1036.0f, 48000.0, -92.0f, 0.0f, 4.5f, out);
    // The spectrum has a point every 2 px with both edges included: 1036 / 2 + 1 = 519.
    EXPECT_EQ (out.size(), 519u);

    // The axis spans +-1.15 R between y 50 and H - 30.
    for (const auto& [range, span] : { std::pair { 12, 13.8f }, std::pair { 6, 6.9f }, std::pair { 18, 20.7f } })
    {
        f.screen.setDisplayRange (range);
        EXPECT_NEAR (f.screen.yToGain (50.0f), span, 1e-4f);
        EXPECT_NEAR (f.screen.yToGain (438.0f - 30.0f), -span, 1e-4f);
        EXPECT_NEAR (f.screen.gainToY (f.screen.yToGain (200.0f)), 200.0f, 1e-3f);
    }
    EXPECT_NEAR (f.screen.freqToX (20.0f), 0.0f, 1e-3f);
    EXPECT_NEAR (f.screen.freqToX (20000.0f), 1036.0f, 1e-2f);
    // The frequency axis is logarithmic over three decades, so one pixel is a ratio of about
    // 1.0067 and not a fixed number of hertz.
    EXPECT_NEAR (f.screen.xToFreq (f.screen.freqToX (1234.0f)), 1234.0f, 0.1f);
}

TEST (CarvoScreenMapping, DisplayCurveTiltsAtOneKilohertzAndClamps)
{
    const float W = 1036.0f;
    std::vector<float> out;
    // Inverts the curve's layout, three decades over W and a point every 2 px. 1000 Hz is 1.699
    // decades above 20 Hz, so x is about 586.7 and the index 293.
    const auto indexOf = [W] (float hz) { return (size_t) std::lround (std::log10 (hz / 20.0f) / 3.0f * W / 2.0f); };

    std::vector<float> flat ((size_t) CarvoAnalyzer::numBins, -40.0f);
    spectrumToDisplayCurve (flat, W, 48000.0, -92.0f, 0.0f, 4.5f, out);
    EXPECT_NEAR (out[indexOf (1000.0f)], -40.0f, 0.1f);
    EXPECT_NEAR (out[indexOf (8000.0f)], -40.0f + 13.5f, 0.2f);        // three octaves up
    // The tilt pivots at 1 kHz, so low frequencies sink as far as high ones rise: three octaves at
    // 4.5 dB take -40 down to -53.5, still well above the floor.
    EXPECT_NEAR (out[indexOf (125.0f)], -40.0f - 13.5f, 0.2f);
    // Without tilt a flat spectrum must stay flat right to both ends, so resampling and smoothing
    // may add no level of their own.
    spectrumToDisplayCurve (flat, W, 48000.0, -92.0f, 0.0f, 0.0f, out);
    for (float v : out)
        EXPECT_NEAR (v, -40.0f, 1e-4f);

    // Loud tops are held at the ceiling, silence at the floor (the end points are not smoothed).
    std::vector<float> loud ((size_t) CarvoAnalyzer::numBins, 10.0f), quiet ((size_t) CarvoAnalyzer::numBins, -140.0f);
    spectrumToDisplayCurve (loud, W, 48000.0, -92.0f, 0.0f, 4.5f, out);
    // At 20 kHz the tilt adds about 19.4 dB to the +10 input, so the last point would stand near
    // +29 without the ceiling.
    EXPECT_FLOAT_EQ (out.back(), 0.0f);
    spectrumToDisplayCurve (quiet, W, 48000.0, -92.0f, 0.0f, 4.5f, out);
    EXPECT_FLOAT_EQ (out.front(), -92.0f);
    // An inner point does go through the smoothing, but its neighbours are at the floor as well,
    // so the average is still exactly -92.
    EXPECT_FLOAT_EQ (out[300], -92.0f);

    // A single loud bin is held over every pixel that covers it (peak hold above ~300 Hz).
    std::vector<float> peak ((size_t) CarvoAnalyzer::numBins, -90.0f);
    // Bins are 5.86 Hz apart, so this is bin 853. Near 5 kHz neighbouring curve points lie about
    // 67 Hz apart, over ten bins, so sampling one bin per point could miss the peak.
    const int bin = (int) std::lround (5000.0 / (48000.0 / 8192.0));
    peak[(size_t) bin] = -10.0f;
    spectrumToDisplayCurve (peak, W, 48000.0, -92.0f, 0.0f, 0.0f, out);
    // A peak held in one point gives (-90 + 2 * -10 - 90) / 4 = -50, which clears the -60 limit; a
    // missed peak would leave the curve at -90.
    EXPECT_GT (*std::max_element (out.begin(), out.end()), -60.0f) << "held, then halved by the 1-2-1 smoothing";
}

TEST (CarvoScreenHandles, CutsSitOnTheirSlopeNotchesAndBandPassesOnZero)
{
    ScreenFixture f;
    f.makeBand (0, lowCut, 1000.0f, 0.0f, 0.71f);
    f.set (0, "slope", 1.0f);  // 12 dB/oct Butterworth: -3 dB at the cutoff
    EXPECT_NEAR (f.screen.yToGain (f.screen.bandY (0)), -3.0f, 0.3f);
    EXPECT_NEAR (f.screen.bandX (0), f.screen.freqToX (1000.0f), 1e-3f);
    // At the cutoff a Q of 18 lifts this slope by about 25 dB, far off the axis, which is why the
    // handle may not follow the curve there.
    f.set (0, "q", 18.0f);  // a resonant cut peaks above 0: the handle stays at 0
    EXPECT_NEAR (f.screen.yToGain (f.screen.bandY (0)), 0.0f, 1e-3f);

    // A notch falls without limit at its centre, so a handle placed on its curve would leave the
    // plot. Both types stay on the zero line at low and high Q alike.
    for (int type : { (int) notch, (int) bandPass })
        for (float q : { 0.3f, 8.0f })
        {
            f.makeBand (1, type, 2000.0f, 0.0f, q);
            EXPECT_NEAR (f.screen.bandY (1), f.screen.gainToY (0.0f), 1e-3f) << type << " q " << q;
        }

    // A Bell beyond 1.1 R keeps its handle at 1.1 R.
    f.makeBand (2, bell, 500.0f, 17.0f);
    EXPECT_NEAR (f.screen.yToGain (f.screen.bandY (2)), 13.2f, 1e-3f);
    f.set (2, "dyn", 1.0f);
    f.set (2, "drng", -6.0f);
    // The range handle starts from the real gain and not from the held handle: 17 - 6 = 11,
    // whereas 13.2 - 6 would give 7.2.
    EXPECT_NEAR (f.screen.yToGain (f.screen.rangeHandleY (2)), 11.0f, 1e-3f);
}

TEST (CarvoScreenGestures, DoubleClicksCreateTheRightBand)
{
    struct Case { float hz; float y; int type; float freq; float gain; float q; int slope; };
    ScreenFixture probe;
    const float midY = probe.screen.gainToY (6.0f);
    // The clicks share one height at +6 dB, so the table shows that only the bell takes its gain
    // from the mouse. Near the ends of the axis the click makes a cut with gain 0, Q 0.71 and
    // slope index 3.
    const Case cases[] = {
        { 30.0f, midY, lowCut, 30.0f, 0.0f, 0.71f, 3 },
        { 16000.0f, midY, highCut, 16000.0f, 0.0f, 0.71f, 3 },
        { 1000.0f, midY, bell, 1000.0f, 6.0f, 1.0f, 1 },
    };
    for (const auto& c : cases)
    {
        ScreenFixture f;
        f.screen.pressAt ({ f.screen.freqToX (c.hz), c.y }, mods(), 2);
        f.screen.release();
        ASSERT_EQ (f.eq.countUsedBands(), 1) << c.hz;
        EXPECT_EQ ((int) f.value (0, "type"), c.type) << c.hz;
        EXPECT_NEAR (f.value (0, "freq"), c.freq, c.freq * 0.002f) << c.hz;
        EXPECT_NEAR (f.value (0, "gain"), c.gain, 0.06f) << c.hz;
        EXPECT_NEAR (f.value (0, "q"), c.q, 0.01f) << c.hz;
        EXPECT_EQ ((int) f.value (0, "slope"), c.slope) << c.hz;
        EXPECT_EQ (f.screen.getSelectedBand(), 0);
        // The new selection must also be reported to the listener, not just stored in the screen.
        EXPECT_EQ (f.selections.back(), 0);
    }

    ScreenFixture f;
    // These two heights lie outside the plot, which runs from y 50 to 408, so even a double click
    // there adds no band.
    for (float y : { 30.0f, 438.0f - 2.0f })
        f.screen.pressAt ({ 500.0f, y }, mods(), 2);
    f.screen.pressAt ({ 500.0f, 200.0f }, mods(), 1);  // a single click on empty space creates nothing
    EXPECT_EQ (f.eq.countUsedBands(), 0);

    // Fills every slot with handles near x 61, so the double click at x 600 hits empty space and
    // can fail only for want of a free band. A full equaliser must answer -1 and leave band 0 as
    // it was, not reuse it.
    for (int b = 0; b < numBands; ++b)
        f.makeBand (b, bell, 30.0f, 0.0f);
    f.screen.pressAt ({ 600.0f, 200.0f }, mods(), 2);
    EXPECT_EQ (f.screen.addBand (bell, 1000.0f, 0.0f, 1.0f, false, 0.0f), -1);
    EXPECT_EQ (f.eq.countUsedBands(), 24);
    EXPECT_NEAR (f.value (0, "freq"), 30.0f, 0.1f);
}

TEST (CarvoScreenGestures, DragsMoveFrequencyGainAndQAsOneUndoStepEach)
{
    ScreenFixture f;
    f.makeBand (0, bell, 1000.0f, 0.0f);
    const auto h = f.handle (0);

    // A plain click leaves no undo step (nothing moved).
    f.screen.pressAt (h, mods(), 1);
    f.screen.release();
    // Setting up the band through the fixture does not count as an undo step either, so the depths
    // below count gestures alone.
    EXPECT_EQ (f.eq.getUndoDepth(), 0u);
    EXPECT_EQ (f.screen.getSelectedBand(), 0);

    // Plain drag: the handle follows the mouse.
    f.later();
    f.screen.pressAt (h, mods(), 1);
    // The points are offsets from the press position, not from the previous move, so the drag ends
    // at (100, -50). Ten moves must still collapse into one undo step.
    for (int i = 1; i <= 10; ++i)
        f.screen.dragTo (h + juce::Point<float> (10.0f * i, -5.0f * i), mods());
    f.screen.release();
    EXPECT_EQ (f.eq.getUndoDepth(), 1u);
    EXPECT_NEAR (f.screen.bandX (0), h.x + 100.0f, 0.5f);
    EXPECT_NEAR (f.value (0, "gain"), f.screen.yToGain (h.y - 50.0f), 0.06f);

    // Shift: 0.15 times as fast in frequency and gain.
    f.later();
    const float freq0 = f.value (0, "freq"), gain0 = f.value (0, "gain");
    const auto h2 = f.handle (0);
    f.screen.pressAt (h2, mods(), 1);
    // Shift is held only during the drag and not at the press, so the modifier has to be read on
    // each move.
    f.screen.dragTo (h2 + juce::Point<float> (100.0f, 40.0f), mods (juce::ModifierKeys::shiftModifier));
    f.screen.release();
    EXPECT_EQ (f.eq.getUndoDepth(), 2u);
    // 100 px count as 15, and 1000 to the power 15 / 1036 raises the frequency by a factor of
    // about 1.105.
    EXPECT_NEAR (f.value (0, "freq"), freq0 * std::pow (1000.0f, 0.15f * 100.0f / 1036.0f), freq0 * 0.002f);
    EXPECT_NEAR (f.value (0, "gain"), gain0 + 0.15f * (f.screen.yToGain (h2.y + 40.0f) - f.screen.yToGain (h2.y)), 0.06f);

    // Ctrl (or Alt) turns the vertical drag into Q: 60 px per octave up, 240 px with Shift.
    for (const auto& [flags, pixels] : { std::pair { (int) juce::ModifierKeys::ctrlModifier, 60.0f },
                                         std::pair { (int) juce::ModifierKeys::altModifier, 60.0f },
                                         std::pair { juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 240.0f } })
    {
        f.later();
        // The previous pass left Q at 2, so it is set back to 1 for the doubling to be measured
        // afresh.
        f.set (0, "q", 1.0f);
        const float freq = f.value (0, "freq");
        const auto p = f.handle (0);
        f.screen.pressAt (p, mods (flags), 1);
        // The 30 px sideways must be ignored while Q is dragged. Shift slows Q to a quarter and
        // not to 0.15, hence 240 px for the octave that otherwise takes 60.
        f.screen.dragTo (p + juce::Point<float> (30.0f, -pixels), mods (flags));
        f.screen.release();
        EXPECT_NEAR (f.value (0, "q"), 2.0f, 0.02f) << flags;
        EXPECT_NEAR (f.value (0, "freq"), freq, freq * 1e-4f) << "the frequency stays";
    }

    // A cut drags frequency and Q.
    f.later();
    f.makeBand (1, lowCut, 100.0f, 0.0f, 1.0f);
    const auto c = f.handle (1);
    f.screen.pressAt (c, mods(), 1);
    // A cut has no gain to drag, so the vertical movement is Q without a modifier: 60 px down is
    // one octave down, from 1 to 0.5.
    f.screen.dragTo (c + juce::Point<float> (0.0f, 60.0f), mods());
    f.screen.release();
    EXPECT_NEAR (f.value (1, "q"), 0.5f, 0.01f);
}

TEST (CarvoScreenGestures, WheelRangeHandleAndDoubleClickOnAHandle)
{
    ScreenFixture f;
    f.makeBand (0, bell, 1000.0f, 3.0f, 1.0f);
    f.screen.wheelAt ({ 900.0f, 300.0f }, 0.25f, false);  // nothing under the mouse, nothing selected
    EXPECT_NEAR (f.value (0, "q"), 1.0f, 1e-3f);
    f.screen.wheelAt (f.handle (0), 0.25f, false);
    EXPECT_NEAR (f.value (0, "q"), 1.25f, 0.01f);
    f.screen.setSelectedBand (0, juce::dontSendNotification);
    // The reversed flag turns the same positive delta into a decrease, which takes Q from 1.25
    // back to 1.
    f.screen.wheelAt ({ 900.0f, 300.0f }, 0.25f, true);  // reversed, over empty space: the selection
    EXPECT_NEAR (f.value (0, "q"), 1.0f, 0.01f);

    // Range handle of a selected dynamic band.
    f.set (0, "dyn", 1.0f);
    f.set (0, "drng", -6.0f);
    const juce::Point<float> r (f.screen.bandX (0), f.screen.rangeHandleY (0));
    f.screen.pressAt (r, mods(), 1);
    EXPECT_EQ (f.screen.getPointer().rangeDragBand, 0);
    // The offset is the height of 3 dB and points down, since y grows downwards. The handle goes
    // from 3 - 6 = -3 dB to -6 dB, which makes the range -9.
    f.screen.dragTo (r + juce::Point<float> (0.0f, f.screen.gainToY (0.0f) - f.screen.gainToY (3.0f)), mods());
    f.screen.release();
    EXPECT_NEAR (f.value (0, "drng"), -9.0f, 0.06f);

    // Double click on a handle: the first click is an ordinary drag, the second removes the band.
    f.screen.pressAt (f.handle (0), mods(), 1);
    f.screen.release();
    f.screen.pressAt (f.handle (0), mods(), 2);
    EXPECT_EQ (f.eq.countUsedBands(), 0);
    EXPECT_EQ (f.screen.getSelectedBand(), -1);
    // Removing a band also switches its dynamics off, so the slot does not come back dynamic when
    // it is used again.
    EXPECT_FLOAT_EQ (f.value (0, "dyn"), 0.0f);
    EXPECT_NEAR (f.value (0, "freq"), 1000.0f, 1.0f) << "other settings stay";
}

TEST (CarvoScreenGestures, ClashAndResonanceClicksAddDynamicBells)
{
    struct Clash { float lo, hi, q; };
    // The band sits at the geometric mean with Q = centre / width, held between 0.5 and 4. 500 to
    // 1000 gives 707.1 / 500 = 1.414; 1000 to 1100 would give 10.5 and is cut to 4; 200 to 3200
    // would give 0.27 and is raised to 0.5.
    for (const auto& c : { Clash { 500.0f, 1000.0f, 1.41421f }, Clash { 1000.0f, 1100.0f, 4.0f }, Clash { 200.0f, 3200.0f, 0.5f } })
    {
        ScreenFixture f;
        ScreenAnalysis clash;
        clash.clashRegions = { { c.lo, c.hi } };
        f.screen.stageAnalysis (clash);
        // The hover stores both the mouse position and the region's index, and the press below
        // reuses that position.
        f.screen.updateHover ({ f.screen.freqToX (std::sqrt (c.lo * c.hi)), 438.0f - 40.0f });
        ASSERT_EQ (f.screen.getPointer().hoveredClash, 0);
        f.screen.pressAt (f.screen.getPointer().mousePos, mods(), 1);
        ASSERT_EQ (f.eq.countUsedBands(), 1);
        EXPECT_NEAR (f.value (0, "freq"), std::sqrt (c.lo * c.hi), 1.0f);
        EXPECT_NEAR (f.value (0, "q"), c.q, 0.01f) << c.lo << ".." << c.hi;
        EXPECT_FLOAT_EQ (f.value (0, "dyn"), 1.0f);
        EXPECT_NEAR (f.value (0, "drng"), -3.0f, 1e-4f);
        EXPECT_NEAR (f.value (0, "gain"), 0.0f, 1e-4f);
    }

    ScreenFixture f;
    f.screen.toggleResonanceFinder();
    ScreenAnalysis markers;
    markers.resonanceMarkers = { 3000.0f };
    f.screen.stageAnalysis (markers);
    // The mouse is 5 px beside the marker, near 3100 Hz. It must still catch the marker, and the
    // new band must take the marker's 3000 Hz and not the frequency under the mouse.
    f.screen.updateHover ({ f.screen.freqToX (3000.0f) + 5.0f, 70.0f });
    ASSERT_EQ (f.screen.getPointer().hoveredResonance, 0);
    f.screen.pressAt (f.screen.getPointer().mousePos, mods(), 1);
    ASSERT_EQ (f.eq.countUsedBands(), 1);
    EXPECT_NEAR (f.value (0, "freq"), 3000.0f, 1.0f);
    EXPECT_NEAR (f.value (0, "q"), 5.0f, 0.01f);
    EXPECT_FLOAT_EQ (f.value (0, "dyn"), 1.0f);
    EXPECT_NEAR (f.value (0, "drng"), -4.0f, 1e-4f);
}

TEST (CarvoScreenMenu, CommandsFollowTheTypeRulesAndAreOneUndoStepEach)
{
    ScreenFixture f;
    f.makeBand (0, bell, 800.0f, 4.0f, 3.0f);
    f.set (0, "dyn", 1.0f);
    f.set (0, "slope", 7.0f);

    // The menu's contents for a dynamic Bell.
    const auto menu = CarvoScreen::buildBandMenu (f.screen.readBand (0), 0, false);
    juce::StringArray items;
    // A star stands for the tick, so one string list can check texts and ticks together.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text + (it.getItem().isTicked ? "*" : ""));
    EXPECT_EQ (items[0], "BAND 1  " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "  800 Hz  G5");
    EXPECT_TRUE (items.contains ("BELL*"));
    EXPECT_TRUE (items.contains ("Dynamic*"));

    f.later();
    // Commands are given as bare menu ids, so renumbering the menu breaks these calls. Becoming a
    // cut resets Q and dynamics but keeps slope index 7.
    f.screen.applyBandCommand (0, 13);  // LOW CUT
    EXPECT_EQ ((int) f.value (0, "type"), (int) lowCut);
    EXPECT_NEAR (f.value (0, "q"), 0.71f, 1e-3f);
    EXPECT_FLOAT_EQ (f.value (0, "dyn"), 0.0f);
    EXPECT_EQ ((int) f.value (0, "slope"), 7);
    f.later();
    f.screen.applyBandCommand (0, 16);  // BAND PASS clamps the slope to 48 dB/oct
    EXPECT_EQ ((int) f.value (0, "slope"), 5);
    EXPECT_EQ (f.eq.getUndoDepth(), 2u);
    // One undo must bring back the type and the clamped slope together; the second restores type,
    // dynamics and Q.
    f.eq.undo();
    EXPECT_EQ ((int) f.value (0, "type"), (int) lowCut);
    EXPECT_EQ ((int) f.value (0, "slope"), 7);
    f.eq.undo();
    EXPECT_EQ ((int) f.value (0, "type"), (int) bell);
    EXPECT_FLOAT_EQ (f.value (0, "dyn"), 1.0f);
    EXPECT_NEAR (f.value (0, "q"), 3.0f, 1e-3f);

    // Solo is exclusive; Dynamic on starts a range of -4 dB; Bypass toggles; stereo and slope.
    f.makeBand (1, bell, 2000.0f, 0.0f);
    // Band 0 is soloed directly, so the command on band 1 has a solo to clear.
    f.set (0, "solo", 1.0f);
    f.screen.applyBandCommand (1, 61);
    EXPECT_FLOAT_EQ (f.value (0, "solo"), 0.0f);
    EXPECT_FLOAT_EQ (f.value (1, "solo"), 1.0f);
    f.screen.applyBandCommand (1, 60);
    EXPECT_FLOAT_EQ (f.value (1, "dyn"), 1.0f);
    EXPECT_NEAR (f.value (1, "drng"), -4.0f, 1e-4f);
    f.screen.applyBandCommand (1, 62);
    EXPECT_FLOAT_EQ (f.value (1, "byp"), 1.0f);
    f.screen.applyBandCommand (1, 53);
    EXPECT_EQ ((int) f.value (1, "st"), (int) placeMid);
    f.screen.applyBandCommand (1, 32);
    EXPECT_EQ ((int) f.value (1, "slope"), 2);
    f.screen.applyBandCommand (1, 70);
    EXPECT_FALSE (f.screen.isBandOn (1));
}

TEST (CarvoScreenMenu, AResultAfterTheScreenIsGoneDoesNothing)
{
    CarvoProcessor eq;
    std::function<void (int)> handler;
    {
        CarvoScreen screen (eq);
        screen.setBounds (0, 0, 1036, 438);
        screen.addBand (bell, 1000.0f, 0.0f, 1.0f, false, 0.0f);
        // The handler is made from a plain pointer and outlives the screen, as a menu result can
        // arrive late. It has to notice that the screen is gone before using it.
        handler = CarvoScreen::bandMenuHandler (&screen, 0);
    }
    handler (70);
    handler (61);
    // The processor is still alive, so a command that got through would show here as a removed
    // band or a solo.
    EXPECT_EQ (eq.countUsedBands(), 1);
    EXPECT_FLOAT_EQ (carvo_test::plain (eq, "b1_solo"), 0.0f);
}

TEST (CarvoScreenGestures, SynthesizedMouseEventsReachTheGestures)
{
    ScreenFixture f;
    const auto event = [&f] (juce::Point<float> p, int clicks, int flags)
    {
        // The press position passed to the event equals the current one, so JUCE's own drag offset
        // reads zero. The drag can work only if the screen remembers where the press happened.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys (flags),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &f.screen, &f.screen,
                                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false);
    };
    const int left = juce::ModifierKeys::leftButtonModifier;
    const juce::Point<float> at (f.screen.freqToX (2000.0f), f.screen.gainToY (-3.0f));

    f.screen.mouseMove (event (at, 1, 0));
    EXPECT_TRUE (f.screen.getPointer().mouseInside);
    f.screen.mouseDown (event (at, 2, left));  // a double click on empty space
    ASSERT_EQ (f.eq.countUsedBands(), 1);
    EXPECT_EQ (f.screen.getPointer().dragBand, 0) << "the new band is dragged at once";
    f.screen.mouseDrag (event (at.translated (0.0f, -40.0f), 2, left));
    f.screen.mouseUp (event (at.translated (0.0f, -40.0f), 2, 0));
    EXPECT_EQ (f.screen.getPointer().dragBand, -1);
    EXPECT_NEAR (f.value (0, "gain"), f.screen.yToGain (at.y - 40.0f), 0.06f);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.25f;
    f.screen.mouseWheelMove (event (f.handle (0), 1, 0), wheel);
    EXPECT_NEAR (f.value (0, "q"), 1.25f, 0.01f);

    f.screen.mouseExit (event (at, 1, 0));
    EXPECT_FALSE (f.screen.getPointer().mouseInside);
    EXPECT_EQ (f.screen.getPointer().hoveredBand, -1);
}
