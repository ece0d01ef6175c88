/*
 * Opens the reverb's editor on a live processor and checks what a user would see: layout, knob
 * texts, visibility, dimming, meters and painted pixels. A test changes a parameter with set() or
 * stores a value in the engine, usually calls tick() for one refresh, then reads the components or
 * compares two rendered images. Closing the editor ends the life of its components, so references
 * into it must be fetched again after reopening.
 */
#include "kit/ValueText.h"
#include "modules/nebra/NebraEditor.h"
#include "modules/nebra/NebraProcessor.h"
#include "tests/modules/common/EditorTestHelpers.h"

using namespace mod_nebra;

namespace
{
using NebraEditorTest = editor_test::EditorFixture<NebraProcessor, NebraEditor, vyr::vyr_nebra::kit>;
const juce::String dot = mod_common::dotSeparator();
} // namespace

TEST_F (NebraEditorTest, OpensWithItsColoursHeaderAndLayout)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 700);
    EXPECT_EQ (vyr::vyr_nebra::productColours().first, 0xff4f8bffu);
    EXPECT_EQ (vyr::vyr_nebra::productColours().second, 0xffc46bffu);

    auto& c = e.getNebraContent();
    EXPECT_EQ (c.header.title, "VYR-NEBRA");
    EXPECT_EQ (c.header.subtitle, "VOCAL REVERB SPACE");
    EXPECT_EQ (c.header.presetBox.presetName, "Default");

    // Each row ties a component to its bounds in its parent. The free and the synced pre-delay
    // knob share one rectangle, because the editor shows one of them at a time.
    struct Row { juce::Component* child; juce::Rectangle<int> bounds; };
    const Row rows[] = { { &c.screen, { 32, 120, 700, 234 } },       { &c.duck, { 772, 121, 110, 22 } },
                         { &c.duckScope, { 768, 152, 300, 104 } },   { &c.duckRelease, { 970, 264, 96, 86 } },
                         { &c.space, { 21, 378, 1058, 43 } },        { &c.size, { 32, 462, 96, 104 } },
                         { &c.predelayFree, { 267, 462, 96, 104 } }, { &c.predelaySynced, { 267, 462, 96, 104 } },
                         { &c.mod, { 737, 462, 96, 104 } },          { &c.dry, { 972, 462, 96, 104 } },
                         { &c.reverbEq, { 620, 609, 150, 22 } } };
    for (const auto& row : rows)
        EXPECT_EQ (row.child->getBounds(), row.bounds) << row.child->getName();

    EXPECT_EQ (c.predelaySynced.label, "PRE-DELAY");
    EXPECT_EQ (c.duckThreshold.getValueText(), vyr::minusSign() + "42 dB");
    // The amount is a positive parameter, 8 by default, but is shown as a reduction and so gains a
    // minus; the threshold is negative itself.
    EXPECT_EQ (c.duckAmount.getValueText(), vyr::minusSign() + "8.0 dB");
    EXPECT_EQ (c.damp.getValueText(), "6.50 kHz");
    for (auto* display : std::initializer_list<juce::Component*> { &c.screen, &c.duckScope })
    {
        // Both flags start true, so the check passes only if the call has written false to each.
        bool self = true, children = true;
        display->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
    }
}

TEST_F (NebraEditorTest, TempoSyncSwapsThePreDelayKnobWithinOneTick)
{
    openEditor();
    auto& c = editor->getNebraContent();
    EXPECT_TRUE (c.predelayFree.isVisible());
    EXPECT_FALSE (c.predelaySynced.isVisible());

    set ("sync", 1.0f);
    tick();
    EXPECT_FALSE (c.predelayFree.isVisible());
    EXPECT_TRUE (c.predelaySynced.isVisible());
    EXPECT_EQ (c.predelaySynced.getValueText(), "1/32");

    set ("sync", 0.0f);
    tick();
    EXPECT_TRUE (c.predelayFree.isVisible());
    EXPECT_FALSE (c.predelaySynced.isVisible());

    // An editor opened with sync on starts with the synced knob.
    set ("sync", 1.0f);
    closeEditor();
    openEditor();
    // Fetched again through editor, because c still refers to the content of the editor closed
    // above.
    EXPECT_TRUE (editor->getNebraContent().predelaySynced.isVisible());
    EXPECT_FALSE (editor->getNebraContent().predelayFree.isVisible());
}

TEST_F (NebraEditorTest, DuckOffDimsTheDuckKnobsAndTheReadoutFollowsTheSwitch)
{
    openEditor();
    auto& c = editor->getNebraContent();
    tick();
    for (auto* k : { &c.duckAmount, &c.duckThreshold, &c.duckRelease })
        EXPECT_NEAR (k->getAlpha(), 1.0f, 0.005f);

    // Nothing ducks (gain 0 dB): switching DUCK off must still change what the readout shows.
    set ("duck", 0.0f);
    tick();
    EXPECT_FALSE (c.readout.shownOn);
    // JUCE keeps a component's alpha in eight bits, so 0.45 comes back as 115/255, about 0.451;
    // the tolerance covers that step.
    for (auto* k : { &c.duckAmount, &c.duckThreshold, &c.duckRelease })
        EXPECT_NEAR (k->getAlpha(), 0.45f, 0.005f);
    EXPECT_FALSE (c.duckScope.duckOn);

    // The off picture has to be taken before the switch goes back on, as render() draws the
    // content in its present state.
    const auto off = editor_test::render (c);
    set ("duck", 1.0f);
    tick();
    EXPECT_TRUE (c.readout.shownOn);
    const auto on = editor_test::render (c);
    EXPECT_GT (editor_test::differingPixels (off, on, mod_common::duckReadoutArea), 40);
    // "DUCK OFF" over the scope only while ducking is off.
    EXPECT_GT (editor_test::differingPixels (off, on, { 868, 190, 100, 30 }), 40);
}

TEST_F (NebraEditorTest, MetersAreTakenFromTheEngineAndDecay)
{
    openEditor();
    auto& c = editor->getNebraContent();
    // No audio runs here, so the values are put straight into the engine. The tick takes the two
    // peak holds and resets them to 0, which lets the next tick start from a new peak.
    processor.engine.inputPeakHold.store (0.5f);
    processor.engine.reverbPeakHold.store (0.2f);
    processor.engine.inputLevelDb.store (-20.0f);
    processor.engine.duckGainDb.store (-3.04f);
    tick();
    EXPECT_EQ (processor.engine.inputPeakHold.load(), 0.0f);
    EXPECT_EQ (processor.engine.reverbPeakHold.load(), 0.0f);
    // A peak of 0.5 is about -6.02 dB; on a scale from -60 to 0 dB that is (60 - 6.02) / 60, about
    // 0.90. The reverb level stays linear.
    EXPECT_NEAR (c.screen.inputLevel, (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (c.screen.reverbLevel, 0.2f);
    EXPECT_FLOAT_EQ (c.readout.shownGainDb, -3.04f);
    EXPECT_EQ (c.duckScope.count, 1);
    EXPECT_EQ (c.duckScope.levelDb[0], -20.0f);
    EXPECT_EQ (c.duckScope.gainDb[0], -3.04f);

    tick();
    // The holds are now 0, so the levels fall by a fixed factor per tick: 0.2 x 0.93 = 0.186 and
    // 0.5 x 0.85 = 0.425.
    EXPECT_NEAR (c.screen.reverbLevel, 0.2f * 0.93f, 1.0e-6f);
    EXPECT_NEAR (c.inputMeter, 0.5f * 0.85f, 1.0e-6f);
}

TEST_F (NebraEditorTest, StatusLineAndBoxTexts)
{
    // A screen built on the processor is enough: its texts follow the parameters at the time of
    // the call, so no tick is needed after set().
    NebraScreen screen (processor);
    EXPECT_EQ (screen.statusLine(), "REVERB EQ");
    EXPECT_EQ (screen.predelayText(), "PRE 24 ms");
    set ("reverbeq", 0.0f);
    EXPECT_EQ (screen.statusLine(), "");

    set ("sync", 1.0f);
    set ("prediv", 3.0f);
    set ("freeze", 1.0f);
    set ("reverbeq", 1.0f);
    set ("dry", 0.0f);
    // Parts that do not apply drop out. 120 BPM is the processor's starting tempo, as no play head
    // is set here.
    EXPECT_EQ (screen.statusLine(), "120 BPM" + dot + "PRE 1/16" + dot + "FREEZE" + dot + "REVERB EQ" + dot + "100 % WET (SEND)");
    EXPECT_EQ (screen.predelayText(), "PRE 1/16");

    EXPECT_FLOAT_EQ (NebraScreen::fadeOf (0.2f), 0.0f);
    EXPECT_FLOAT_EQ (NebraScreen::fadeOf (0.05f), 0.0f);
    // The points fit a logarithmic scale: 2 s is ten times 0.2 s and a tenth of 20 s, so it lands
    // at 0.5.
    EXPECT_NEAR (NebraScreen::fadeOf (2.0f), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (NebraScreen::fadeOf (20.0f), 1.0f);
}

TEST_F (NebraEditorTest, SlowDecayKeepsTheOuterRingsBrighterThanFastDecay)
{
    auto& e = openEditor();
    auto& c = e.getNebraContent();
    // render() draws the whole content, so the area is offset by the screen's position: with the
    // screen at 32, 120 it starts at 142, 220.
    const auto ringArea = juce::Rectangle<int> (c.screen.getX() + 110, c.screen.getY() + 100, 90, 40);
    const auto rings = [&] (float decay) {
        set ("decay", decay);
        return editor_test::render (c);
    };
    const auto fast = rings (0.2f), slow = rings (20.0f);
    set ("freeze", 1.0f);
    const auto frozen = editor_test::render (c);
    EXPECT_GT (editor_test::differingPixels (fast, slow, ringArea), 20);
    EXPECT_GT (editor_test::differingPixels (fast, frozen, ringArea), 20);
}

TEST_F (NebraEditorTest, OpensAndClosesAtEveryWidthAndBothThemes)
{
    expectScalesAtEveryWidth();
}
