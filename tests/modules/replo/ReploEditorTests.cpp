/*
 * Tests the Replo editor through its parameters, mouse clicks and rendered pixels, and the static
 * functions of ReploScreen that turn settings into windows, grid lines, repeats and texts. The
 * editor tests change parameters with set, call tick so the open editor picks them up, and then
 * read its components or the parameters it wrote back. The screen tests need no editor: they build
 * a DelaySettings value and compare the results directly.
 */
#include "kit/ValueText.h"
#include "modules/replo/ReploEditor.h"
#include "modules/replo/ReploProcessor.h"
#include "tests/modules/common/EditorTestHelpers.h"

using namespace mod_replo;

namespace
{
using ReploEditorTest = editor_test::EditorFixture<ReploProcessor, ReploEditor, vyr::vyr_replo::kit>;
const juce::String dot = mod_common::dotSeparator();

using editor_test::clickAt;

// Both sides get the same division and the other fields keep their defaults, so a test depends
// only on the two arguments.
DelaySettings synced (int div, double bpm)
{
    DelaySettings s;
    s.sync = true;
    s.divL = s.divR = div;
    s.bpm = bpm;
    return s;
}
} // namespace

TEST_F (ReploEditorTest, OpensWithItsColoursHeaderAndLayout)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (vyr::vyr_replo::productColours().first, 0xffffb43cu);
    EXPECT_EQ (vyr::vyr_replo::productColours().second, 0xffff4faeu);
    auto& c = e.getReploContent();
    EXPECT_EQ (c.header.title, "VYR-REPLO");
    EXPECT_EQ (c.header.subtitle, "PING-PONG VOCAL DELAY");

    struct Row { juce::Component* child; juce::Rectangle<int> bounds; };
    const Row rows[] = { { &c.screen, { 32, 120, 700, 234 } },     { &c.duckScope, { 768, 152, 300, 104 } },
                         { &c.modeSelector, { 21, 378, 598, 43 } }, { &c.quickDiv, { 636, 378, 443, 43 } },
                         { &c.timeRMs, { 176, 460, 96, 110 } },     { &c.linkButton, { 140, 480, 32, 32 } },
                         { &c.feedbackKnob, { 320, 452, 96, 132 } }, { &c.dryKnob, { 968, 464, 96, 102 } },
                         { &c.modToggle, { 800, 609, 170, 22 } } };
    for (const auto& row : rows)
        EXPECT_EQ (row.child->getBounds(), row.bounds);

    // Sync is on by default: the division knobs show.
    EXPECT_TRUE (c.timeLSync.isVisible() && c.timeRSync.isVisible());
    EXPECT_FALSE (c.timeLMs.isVisible() || c.timeRMs.isVisible());
    // Index 7 is the default division on both sides, and 1/8 D is the second quick cell, hence
    // index 1.
    EXPECT_EQ (c.timeLSync.getValueText(), "1/8 D");
    EXPECT_EQ (c.quickDiv.activeIndex, 1);
    EXPECT_TRUE (c.linkButton.linked);

    set ("sync", 0.0f);
    tick();
    EXPECT_TRUE (c.timeLMs.isVisible() && c.timeRMs.isVisible());
    EXPECT_FALSE (c.timeLSync.isVisible());
    // With sync off no division applies, so no quick cell is lit.
    EXPECT_EQ (c.quickDiv.activeIndex, -1);
}

TEST_F (ReploEditorTest, LinkedTimesFollowWhicheverSideMovedWithinOneTick)
{
    openEditor();
    // Lets the editor settle on its starting values first. A first tick with link on copies left
    // to right, which could otherwise hide the move of the right side.
    tick();
    set ("divr", 8.0f);  // TIME R from 1/8 D to 1/4
    tick();
    EXPECT_EQ (get ("divl"), 8.0f);
    set ("divl", 5.0f);
    tick();
    EXPECT_EQ (get ("divr"), 5.0f);

    // Sync is still on here, so the linked millisecond pair follows even while its knobs are
    // hidden.
    set ("msr", 500.0f);
    tick();
    EXPECT_EQ (get ("msl"), 500.0f);

    // Link off: the sides stay apart, and no quick cell is lit for different divisions.
    set ("link", 0.0f);
    set ("divr", 8.0f);
    tick();
    EXPECT_EQ (get ("divl"), 5.0f);
    EXPECT_EQ (editor->getReploContent().quickDiv.activeIndex, -1);
}

// The values differ before the editor exists, so the first tick cannot tell which side moved and
// the left one wins, for divisions and milliseconds alike.
TEST_F (ReploEditorTest, FirstTickCopiesLeftToRightWhenOpenedLinkedWithDifferentTimes)
{
    set ("link", 0.0f);
    set ("divl", 5.0f);
    set ("divr", 8.0f);
    set ("msl", 250.0f);
    set ("msr", 900.0f);
    set ("link", 1.0f);
    openEditor();
    tick();
    EXPECT_EQ (get ("divr"), 5.0f);
    EXPECT_EQ (get ("msr"), 250.0f);
    EXPECT_EQ (get ("divl"), 5.0f);
}

TEST_F (ReploEditorTest, QuickDivisionCellsSwitchSyncOnAndSetBothSides)
{
    openEditor();
    auto& c = editor->getReploContent();
    set ("sync", 0.0f);
    tick();
    auto& q = c.quickDiv;
    const char* names[] = { "1/4", "1/8 D", "1/8", "1/8 T", "1/16" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (divisionName ((float) QuickDiv::divisions[i]), names[i]);

    // Five cells share 443 pixels, 88.6 each, so x = 221.5 is the middle of the third. The checks
    // follow without a tick because the click itself has to write the parameters and light the
    // cell.
    q.mouseUp (clickAt (q, 443.0f * 2.5f / 5.0f, 20.0f));  // the third cell
    EXPECT_EQ (get ("sync"), 1.0f);
    EXPECT_EQ (get ("divl"), 5.0f);
    EXPECT_EQ (get ("divr"), 5.0f);
    EXPECT_EQ (q.activeIndex, 2);

    q.mouseUp (clickAt (q, 442.0f, 20.0f));
    EXPECT_EQ (get ("divl"), 2.0f);
    EXPECT_EQ (q.activeIndex, 4);
    q.mouseUp (clickAt (q, 500.0f, 20.0f));  // released outside: nothing
    EXPECT_EQ (get ("divl"), 2.0f);

    // The lit cell draws the product gradient, the others the plain fill.
    const auto image = editor_test::render (q);
    // The fifth cell is lit after the last valid click. The first area lies inside it (from x =
    // 354.4) and the second inside the first cell (up to 88.6), so neither picks up a neighbour's
    // colour.
    const auto lit = editor_test::countNear (image, { 355, 5, 80, 30 }, juce::Colour (0xffff4fae), 40);
    const auto unlit = editor_test::countNear (image, { 5, 5, 80, 30 }, juce::Colour (0xffff4fae), 40);
    EXPECT_GT (lit, 50);
    EXPECT_EQ (unlit, 0);
}

TEST_F (ReploEditorTest, LinkButtonFlipsTheParameter)
{
    openEditor();
    auto& link = editor->getReploContent().linkButton;
    link.mouseUp (clickAt (link, 16.0f, 16.0f));
    EXPECT_EQ (get ("link"), 0.0f);
    // Read without a tick, so the button has to update its own state on the click.
    EXPECT_FALSE (link.linked);
    link.mouseUp (clickAt (link, 16.0f, 16.0f));
    EXPECT_EQ (get ("link"), 1.0f);
    EXPECT_TRUE (link.linked);
}

TEST_F (ReploEditorTest, MonoDimsWidthAndDuckOffDimsTheDuckSection)
{
    openEditor();
    auto& c = editor->getReploContent();
    set ("mode", 0.0f);
    set ("duck", 0.0f);
    tick();
    // JUCE keeps a component's alpha in 8 bits, so 0.45 reads back as 115/255, about 0.451; the
    // tolerance allows for that.
    EXPECT_NEAR (c.widthKnob.getAlpha(), 0.45f, 0.005f);
    for (auto* k : { &c.duckAmountKnob, &c.duckThresholdKnob, &c.duckReleaseKnob })
        EXPECT_NEAR (k->getAlpha(), 0.45f, 0.005f);
    EXPECT_FALSE (c.readout.shownOn);  // the readout repaints for the switch even with no ducking
    // Kept to compare with the picture after the switch, which proves the readout area was really
    // redrawn.
    const auto off = editor_test::render (c);

    set ("mode", 1.0f);
    set ("duck", 1.0f);
    tick();
    EXPECT_NEAR (c.widthKnob.getAlpha(), 1.0f, 0.005f);
    EXPECT_NEAR (c.duckAmountKnob.getAlpha(), 1.0f, 0.005f);
    EXPECT_TRUE (c.readout.shownOn);
    EXPECT_GT (editor_test::differingPixels (off, editor_test::render (c), mod_common::duckReadoutArea), 40);

    // Written straight into the engine's meters in place of audio, so the next tick has known
    // values to show.
    processor.engine.duckGainDb.store (-3.04f);
    processor.engine.wetPeakHold.store (0.3f);
    tick();
    EXPECT_FLOAT_EQ (c.readout.shownGainDb, -3.04f);
    EXPECT_FLOAT_EQ (c.screen.duckGainDb, -3.04f);
    EXPECT_FLOAT_EQ (c.screen.wetLevel, 0.3f);
    // The tick takes the peak and leaves zero behind, so each peak is shown once.
    EXPECT_EQ (processor.engine.wetPeakHold.load(), 0.0f);
    tick();
    // With no new peak the shown level falls by a factor of 0.88 per tick, from 0.3 to 0.264.
    EXPECT_NEAR (c.screen.wetLevel, 0.3f * 0.88f, 1.0e-6f);
}

TEST (ReploScreen, WindowsAndGridLabels)
{
    {
        const auto s = synced (7, 120.0);  // 1/8 D at 120 bpm: 0.375 s
        const auto w = ReploScreen::windowFor (s);
        EXPECT_EQ (w.beats, 8);
        EXPECT_DOUBLE_EQ (w.seconds, 4.0);
        juce::StringArray labels;
        for (const auto& line : ReploScreen::gridLines (s, w))
            labels.add (line.label);
        // Eight beats have nine lines because both ends are drawn, and the count restarts after
        // every fourth beat.
        EXPECT_EQ (labels.joinIntoString (" "), "1 2 3 4 1 2 3 4 1");
    }
    {
        const auto s = synced (13, 60.0);  // 1/1 at 60 bpm: 4 s
        const auto w = ReploScreen::windowFor (s);
        EXPECT_EQ (w.beats, 24);
        EXPECT_DOUBLE_EQ (w.seconds, 24.0);
        juce::StringArray labels;
        // In the long window only some lines carry a label: 24 beats make 6 bars, and their 7 bar
        // lines are numbered through.
        for (const auto& line : ReploScreen::gridLines (s, w))
            if (line.label.isNotEmpty())
                labels.add (line.label);
        EXPECT_EQ (labels.joinIntoString (" "), "1 2 3 4 5 6 7");
    }
    {
        DelaySettings s;
        s.sync = false;
        s.msL = s.msR = 2000.0f;
        const auto w = ReploScreen::windowFor (s);
        EXPECT_DOUBLE_EQ (w.seconds, 16.0);
        EXPECT_DOUBLE_EQ (w.gridStep, 1.0);
        const auto lines = ReploScreen::gridLines (s, w);
        // A step of 1 s over 16 s gives 17 lines with both ends. The assertion stops the test
        // here, since the checks below index into the list.
        ASSERT_EQ (lines.size(), 17u);
        EXPECT_EQ (lines.front().label, "0.0 s");
        EXPECT_EQ (lines[1].label, "1.0 s");
        EXPECT_EQ (lines.back().label, "16.0 s");

        s.msL = s.msR = 300.0f;  // 2.4 s rounds up to 3 s: quarter seconds, two decimals
        const auto shortWindow = ReploScreen::windowFor (s);
        EXPECT_DOUBLE_EQ (shortWindow.seconds, 3.0);
        EXPECT_EQ (ReploScreen::gridLines (s, shortWindow)[1].label, "0.25 s");
    }
}

TEST (ReploScreen, EchoCountsRepeatsAndTexts)
{
    DelaySettings s;  // feedback 46 %, wet 56 %, ping-pong, 1/8 D
    EXPECT_EQ (ReploScreen::echoText (s), "9 ECHOES" + dot + "FEEDBACK 46 %");
    EXPECT_EQ (ReploScreen::tempoText (s), "120 BPM");
    EXPECT_EQ (ReploScreen::timeText (s), "1/8 D");

    // The window stays usable for the later cases, because time, division and tempo do not change
    // until the last repeats are checked.
    const auto window = ReploScreen::windowFor (s);
    auto repeats = ReploScreen::repeatsFor (s, window);
    ASSERT_GE (repeats.size(), 4u);
    for (size_t i = 0; i < repeats.size(); ++i)
    {
        EXPECT_FLOAT_EQ (repeats[i].pan, i % 2 == 0 ? -0.9f : 0.9f) << i;  // left, right, left ...
        if (i > 0)
        {
            EXPECT_LT (repeats[i].height, repeats[i - 1].height) << i;
        }
    }

    s.feedback = 0.0f;
    EXPECT_EQ (ReploScreen::echoText (s), "1 ECHO" + dot + "FEEDBACK 0 %");
    // Without feedback the first repeat remains, as it comes from the input and not from the loop.
    EXPECT_EQ (ReploScreen::repeatsFor (s, window).size(), 1u);

    s.feedback = 0.46f;
    s.freeze = true;
    EXPECT_EQ (ReploScreen::echoText (s), "FREEZE" + dot + "FEEDBACK 46 %");
    repeats = ReploScreen::repeatsFor (s, window);
    // The tenth repeat falls at 3.75 s and an eleventh would be at 4.125 s, past the window.
    // Frozen repeats do not decay, so all heights match.
    EXPECT_EQ (repeats.size(), 10u);  // every 0.375 s up to 4 s
    for (const auto& r : repeats)
        EXPECT_FLOAT_EQ (r.height, repeats.front().height);

    s.freeze = false;
    s.mode = mono;
    for (const auto& r : ReploScreen::repeatsFor (s, window))
        EXPECT_EQ (r.pan, 0.0f);

    s.reverse = true;
    s.dry = 0.0f;
    s.bpm = 93.6;
    // The tempo is rounded to whole numbers, 93.6 to 94, and a dry level of zero adds the send
    // note.
    EXPECT_EQ (ReploScreen::tempoText (s), "94 BPM" + dot + "REVERSE" + dot + "100 % WET (SEND)");

    s.link = false;
    s.divR = 8;
    EXPECT_EQ (ReploScreen::timeText (s), "1/8 D | 1/4");
    s.sync = false;
    s.msL = 250.4f;
    s.msR = 250.0f;
    // Both times round to 250 ms, so the text shows one value even though link is off and the
    // settings differ by 0.4 ms.
    EXPECT_EQ (ReploScreen::timeText (s), "250 ms");
    s.msR = 400.0f;
    EXPECT_EQ (ReploScreen::timeText (s), "250 ms | 400 ms");
}

TEST_F (ReploEditorTest, OpensAndClosesAtEveryWidthAndBothThemes)
{
    // The checks live in the shared fixture, which this test runs with the Replo processor and
    // editor.
    expectScalesAtEveryWidth();
}
