/*
 * Drives the drive module's editor as a host and a user would, then checks component state or
 * counts pixels in a rendered image. The usual order is to open the editor, set a parameter, let
 * the timer tick, then read or render. Where the tick is left out, the value has to arrive through
 * an attachment or be read during painting. Meter values travel from the engine's atomics into the
 * screen's history on a tick. Several tests use BraxeScreen alone, through its static functions or
 * on a bare processor.
 */
#include "kit/ValueText.h"
#include "modules/braxe/BraxeEditor.h"
#include "modules/braxe/BraxeProcessor.h"
#include "modules/common/EffectViews.h"
#include "tests/modules/common/EditorTestHelpers.h"

#include <set>

using namespace mod_braxe;

namespace
{
using BraxeEditorTest = editor_test::EditorFixture<BraxeProcessor, BraxeEditor, vyr::vyr_braxe::kit>;
using editor_test::clickAt;

// In the coordinates of the whole content, so it fits images rendered from the content but not
// from the screen alone.
const juce::Rectangle<int> routingDiagram { 471, 360, 158, 70 };
} // namespace

TEST_F (BraxeEditorTest, OpensWithItsLayoutCaptionsAndDriveTexts)
{
    auto& e = openEditor();
    auto& c = e.getBraxeContent();
    EXPECT_EQ (c.header.subtitle, "VOCAL DRIVE & DISTORTION");
    EXPECT_EQ (vyr::vyr_braxe::productColours().second, 0xffffc23au);

    struct Row { juce::Component* child; juce::Rectangle<int> bounds; };
    const Row rows[] = { { &c.screen, { 32, 120, 1036, 138 } },      { &c.stageBToggle, { 667, 297, 120, 22 } },
                         { &c.typePickerA, { 171, 290, 262, 36 } },   { &c.driveB, { 673, 342, 96, 132 } },
                         { &c.mixA, { 349, 360, 96, 94 } },          { &c.routingSwitch, { 471, 318, 158, 34 } },
                         { &c.autoGainToggle, { 475, 488, 150, 22 } }, { &c.output, { 942, 559, 96, 84 } } };
    for (const auto& row : rows)
        EXPECT_EQ (row.child->getBounds(), row.bounds);

    // Drive is linear in decibels over 36 dB: 0.35 * 36 = 12.6.
    EXPECT_EQ (c.driveA.getValueText(), "+12.6 dB");  // 35 %
    set ("a_drive", 100.0f);
    EXPECT_EQ (c.driveA.getValueText(), "+36.0 dB");
    set ("a_drive", 0.0f);
    EXPECT_EQ (c.driveA.getValueText(), "+0.0 dB");
    EXPECT_EQ (c.input.getValueText(), "0.0 dB");
    EXPECT_EQ (c.lowCut.getValueText(), "80 Hz");
    EXPECT_EQ (c.shapeA.label, "BIAS");
    EXPECT_EQ (c.shapeB.label, "WARMTH");

    // The caption of the shape knob follows the stage's type. Only stage A changes here, so B must
    // keep the caption of its own type.
    set ("a_type", (float) crush);
    tick();
    EXPECT_EQ (c.shapeA.label, "RATE");
    EXPECT_EQ (c.shapeB.label, "WARMTH");
    // Type indices outside the range still have to yield a text instead of reading past a table:
    // 12 is beyond the last type, and -3 gets the tube's description.
    EXPECT_EQ (BraxeContent::shapeCaption (12), "FOCUS");
    EXPECT_EQ (BraxeContent::typeDescription (-3), "WARM EVEN HARMONICS, LIKE A TUBE PREAMP");
}

TEST_F (BraxeEditorTest, StageOffDimsItsPanelWithinOneTick)
{
    // Stage B is off by default, so it is switched on before the editor opens to get a lit image
    // to compare with.
    set ("b_on", 1.0f);
    openEditor();
    auto& c = editor->getBraxeContent();
    const auto on = editor_test::render (c);
    set ("b_on", 0.0f);
    // A single tick has to finish the dimming. A fade over several ticks would fail the alpha
    // checks below.
    tick();
    for (auto* child : std::initializer_list<juce::Component*> { &c.typePickerB, &c.driveB, &c.shapeB, &c.toneB, &c.mixB })
        EXPECT_NEAR (child->getAlpha(), 0.4f, 0.005f);
    // The toggle stays at full strength while the panel is dimmed, and stage A is not touched by
    // B's state.
    EXPECT_NEAR (c.stageBToggle.getAlpha(), 1.0f, 0.005f);
    EXPECT_NEAR (c.driveA.getAlpha(), 1.0f, 0.005f);
    const auto off = editor_test::render (c);
    EXPECT_GT (editor_test::differingPixels (on, off, { 700, 505, 330, 12 }), 30);  // the description at half alpha
}

TEST_F (BraxeEditorTest, RoutingSwitchRedrawsTheDiagram)
{
    openEditor();
    auto& c = editor->getBraxeContent();
    const auto serial = editor_test::render (c);
    EXPECT_FALSE (c.parallel);
    set ("routing", 1.0f);
    tick();
    EXPECT_TRUE (c.parallel);
    const auto parallel = editor_test::render (c);
    EXPECT_GT (editor_test::differingPixels (serial, parallel, routingDiagram), 300);

    // Stacked badges: the A badge's stage colour now fills the upper branch around (550, 380).
    const auto a = juce::Colour (0xffff3d2e);
    EXPECT_GT (editor_test::countNear (parallel, { 533, 368, 34, 24 }, a, 40), 20);
    // In serial routing the upper rows, 368 to 379, hold none of A's colour.
    EXPECT_EQ (editor_test::countNear (serial, { 533, 368, 34, 12 }, a, 40), 0);
}

TEST_F (BraxeEditorTest, ADiagramPaintedBeforeTheTickShowsTheCurrentRouting)
{
    // The switch repaints as it is clicked; the diagram drawn then must not show the old routing.
    openEditor();
    auto& c = editor->getBraxeContent();
    // No tick follows, so painting has to read the routing parameter itself. The parallel flag may
    // still hold the old value at this point.
    set ("routing", 1.0f);
    const auto parallel = editor_test::render (c);
    EXPECT_GT (editor_test::countNear (parallel, { 533, 368, 34, 24 }, juce::Colour (0xffff3d2e), 40), 20);
}

TEST_F (BraxeEditorTest, SilenceFillsBothHistoriesWithTheFloor)
{
    openEditor();
    auto& screen = editor->getBraxeContent().screen;
    const int before = screen.count;
    // Peaks are linear gains and the history holds decibels: 20 * log10(0.5) = -6.02 dB, and 1.0
    // is 0 dB.
    processor.engine.inputPeak.store (0.5f);
    processor.engine.outputPeak.store (1.0f);
    tick();
    // writeIndex names the next slot to write, so the newest entry is one before it. Adding
    // historyLength - 1 instead of subtracting 1 keeps the sum from going negative: an index of 0
    // wraps to the last slot.
    const auto last = (size_t) ((screen.writeIndex + BraxeScreen::historyLength - 1) % BraxeScreen::historyLength);
    EXPECT_NEAR (screen.inputHistoryDb[last], -6.0206f, 1.0e-3f);
    EXPECT_NEAR (screen.outputHistoryDb[last], 0.0f, 1.0e-5f);
    // The tick takes the peak and leaves zero behind. Without that reset one loud block would be
    // repeated on later ticks.
    EXPECT_EQ (processor.engine.inputPeak.load(), 0.0f);
    // Enough ticks to go once round the ring and overwrite the loud entry above. A history longer
    // than 400 entries would need more.
    tick (400);
    EXPECT_EQ (screen.count, BraxeScreen::historyLength);
    EXPECT_GE (before, 0);
    for (int i = 0; i < BraxeScreen::historyLength; ++i)
    {
        // Exact equality holds because silence is stored as the floor itself; the logarithm of a
        // zero peak would be minus infinity.
        EXPECT_EQ (screen.inputHistoryDb[(size_t) i], -100.0f);
        EXPECT_EQ (screen.outputHistoryDb[(size_t) i], -100.0f);
    }
}

TEST_F (BraxeEditorTest, ScreenTitlesAndStatus)
{
    DriveSettings s;
    s.stageA.on = s.stageB.on = false;
    EXPECT_EQ (BraxeScreen::titleText (s), "BYPASS");
    // The fields are on, type, drive, shape, tone and mix, in that order.
    s.stageA = { true, fuzz, 0.5f, 0.3f, 0.0f, 1.0f };
    s.stageB = { true, fold, 0.5f, 0.3f, 0.0f, 1.0f };
    s.parallel = true;
    EXPECT_EQ (BraxeScreen::titleText (s), "FUZZ  +  FOLD");
    s.stageA.type = tube;
    s.stageB.type = tape;
    s.parallel = false;
    EXPECT_EQ (BraxeScreen::titleText (s), juce::String::fromUTF8 ("TUBE  \xe2\x86\x92  TAPE"));
    // A stage that is off drops out of the title together with the joining sign.
    s.stageA.on = false;
    EXPECT_EQ (BraxeScreen::titleText (s), "TAPE");

    BraxeScreen screen (processor);
    const auto dot = mod_common::dotSeparator();
    // Both values are rounded to one decimal: -1.26 reads 1.3 with a typographic minus sign, and
    // 0.04 reads 0.0 without a plus.
    processor.engine.dynamicOffsetDb.store (-1.26f);
    processor.engine.autoGainDb.store (0.04f);
    EXPECT_EQ (screen.statusText(), "SERIAL" + dot + "DYNAMIC " + vyr::minusSign() + "1.3 dB" + dot + "AUTO GAIN 0.0 dB" + dot + "VOCAL SAFE");
    // Each feature switched off takes its separator with it, so only the routing word is left.
    set ("dynamic", 0.0f);
    set ("autogain", 0.0f);
    set ("vocalsafe", 0.0f);
    set ("routing", 1.0f);
    EXPECT_EQ (screen.statusText(), "PARALLEL");
}

TEST_F (BraxeEditorTest, BothStagesOffDrawNoCurve)
{
    openEditor();
    auto& screen = editor->getBraxeContent().screen;  // in the editor: drawn in the module's colours
    set ("a_on", 0.0f);
    set ("b_on", 0.0f);
    const auto none = editor_test::render (screen);
    // In the screen's own coordinates, since the screen is rendered alone: x runs from 868 to 1010
    // of its 1036 pixels.
    const juce::Rectangle<int> plot (1036 - 182 + 14, 40, 142, 80);
    EXPECT_EQ (editor_test::countNear (none, plot, juce::Colour (0xffff3d2e), 50), 0);
    set ("a_on", 1.0f);
    const auto tube = editor_test::render (screen);
    EXPECT_GT (editor_test::countNear (tube, plot, juce::Colour (0xffff3d2e), 50), 60);
}

TEST (BraxeScreen, CrushAtFullDriveIsAFourStepStaircase)
{
    StageSettings crushStage { true, crush, 1.0f, 0.5f, 0.0f, 1.0f };
    std::set<float> levels;
    for (float v : BraxeScreen::transferCurve (crushStage))
    {
        // Full drive leaves steps of a quarter, so four times each level must be a whole number.
        EXPECT_FLOAT_EQ (v * 4.0f, std::round (v * 4.0f)) << v;
        levels.insert (v);
    }
    // From -1 to 1 in quarters there are at most 2 * 4 + 1 = 9 levels. The lower bound rules out a
    // curve that has collapsed to a flat line.
    EXPECT_LE (levels.size(), 9u);
    EXPECT_GE (levels.size(), 3u);

    // A dry mix leaves the straight line.
    crushStage.mix = 0.0f;
    const auto straight = BraxeScreen::transferCurve (crushStage);
    // Point i stands for the input -1 + i / 40, so index 40 is the centre and index 80 is full
    // scale.
    EXPECT_FLOAT_EQ (straight[0], -1.0f);
    EXPECT_FLOAT_EQ (straight[40], 0.0f);
    EXPECT_FLOAT_EQ (straight[80], 1.0f);
}

TEST (BraxeScreen, LevelBarsSpanTheirHalfHeightFromMinus48Decibels)
{
    BraxeProcessor processor;
    // A global shared by all tests in the process. The bar colour below belongs to the dark theme,
    // so the flag is set before anything is drawn.
    vyr::lightTheme = false;
    BraxeScreen screen (processor);
    screen.setSize (1036, 138);
    for (int i = 0; i < BraxeScreen::historyLength; ++i)
        screen.push (i < 150 ? -48.0f : 0.0f, -100.0f);
    const auto image = editor_test::render (screen);
    const auto bar = juce::Colour (0xff2a3241);
    // The centre line is m = 170 / 2 = 85 and the half height F = 58 / 2 = 29. The two probes
    // below land on rows 57 and 112, just inside the ends of a full bar.
    const float m = (138.0f - 24.0f + 56.0f) / 2.0f, F = (138.0f - 80.0f) / 2.0f;
    // 0 dB: the full half height on both sides of the centre line (right half of the history).
    EXPECT_EQ (editor_test::countNear (image, { 600, (int) (m - F) + 1, 1, 1 }, bar, 6), 1);
    EXPECT_EQ (editor_test::countNear (image, { 600, (int) (m + F) - 2, 1, 1 }, bar, 6), 1);
    // -48 dB: nothing (left half).
    EXPECT_EQ (editor_test::countNear (image, { 100, (int) m - 10, 200, 20 }, bar, 6), 0);
}

TEST_F (BraxeEditorTest, TypeArrowsWrapAndTheMenuResultSetsTheType)
{
    openEditor();
    auto& picker = editor->getBraxeContent().typePickerA;
    EXPECT_EQ (picker.index, tube);
    // The picker is 262 pixels wide: x = 10 hits the left arrow and x = 255 the right one, while x
    // = 300 lies outside. Going back from the first type wraps to the last.
    picker.mouseUp (clickAt (picker, 10.0f, 18.0f));
    EXPECT_EQ (get ("a_type"), (float) radio);
    EXPECT_EQ (picker.index, radio);
    picker.mouseUp (clickAt (picker, 255.0f, 18.0f));
    EXPECT_EQ (get ("a_type"), (float) tube);
    picker.mouseUp (clickAt (picker, 300.0f, 18.0f));  // outside
    EXPECT_EQ (get ("a_type"), (float) tube);

    picker.chooseFromMenu (0);  // dismissed
    EXPECT_EQ (get ("a_type"), (float) tube);
    // Menu results count from 1 because 0 means dismissed, so 6 selects type index 5.
    picker.chooseFromMenu (6);
    EXPECT_EQ (get ("a_type"), (float) fold);

    // A preset or the host moves the picker through its attachment.
    set ("a_type", (float) crush);
    EXPECT_EQ (picker.index, crush);
}

TEST_F (BraxeEditorTest, OpensAndClosesAtEveryWidthAndBothThemes)
{
    expectScalesAtEveryWidth();
}
