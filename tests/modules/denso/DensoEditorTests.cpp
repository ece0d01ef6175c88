/*
 * Checks the compressor-gate's editor and its transfer view, from plot geometry and label texts to
 * rendered pixels, dimming and meter fall. The fixture keeps one processor and opens and closes
 * editors over it; the theme flag, theme file and window file are shared by the whole process, so
 * they are reset around each fixture test. Ticks are run by hand through runTimerOnce or refresh,
 * so a parameter, theme or bus change is checked only after the tick that picks it up. Drawing is
 * checked on off-screen snapshots, by colour within a tolerance or by counting changed pixels.
 */
#include "kit/ModuleHeader.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/denso/DensoEditor.h"
#include "tests/modules/denso/DensoTestHelpers.h"

#include <gtest/gtest.h>

using namespace denso_test;
using mod_denso::DensoContent;
using mod_denso::DensoEditor;
using mod_denso::DensoEngine;
using mod_denso::DensoProcessor;
using mod_denso::DensoTransfer;

namespace
{
const juce::String minus = vyr::minusSign();

// Draws a new view each time, so no earlier state reaches the picture. 388 x 344 is the size the
// view has in the editor, and at scale 1 image pixels are component coordinates.
juce::Image renderTransfer (const DensoEngine::Params& p, float detectorDb, float grDb, float gateGainDb, bool open)
{
    DensoTransfer view;
    view.setBounds (0, 0, 388, 344);
    view.setState (p, detectorDb, grDb, gateGainDb, open);
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}

// Compares red, green and blue one by one and leaves alpha out. The limit is exclusive: against
// white with a tolerance of 10, a channel of 246 passes and 245 does not.
bool isNear (juce::Colour c, juce::uint32 argb, int tolerance = 40)
{
    const juce::Colour e (argb);
    return std::abs (c.getRed() - e.getRed()) < tolerance && std::abs (c.getGreen() - e.getGreen()) < tolerance
           && std::abs (c.getBlue() - e.getBlue()) < tolerance;
}

// Whether any pixel of the rectangle is close to the colour.
bool anyNear (const juce::Image& image, juce::Rectangle<int> r, juce::uint32 argb, int tolerance)
{
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (isNear (image.getPixelAt (x, y), argb, tolerance))
                return true;
    return false;
}

// How many pixels of the rectangle differ between two images.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r)
{
    int n = 0;
    // An exact comparison, so even the smallest colour change counts as a differing pixel.
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

// Holds the processor for one test and the editor currently open on it. The editor is declared
// last, so it is destroyed before the processor it refers to.
class DensoEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A saved theme or width left on the machine would change colours and sizes, so both files
        // go before an editor can read them.
        vyr::lightTheme = false;
        vyr::getThemeFile().deleteFile();
        vyr::getWindowFile (vyr::vyr_denso::kit()).deleteFile();
    }

    void TearDown() override
    {
        // The editor goes first, while the processor is still there to be told about it.
        closeEditor();
        vyr::lightTheme = false;
        vyr::getWindowFile (vyr::vyr_denso::kit()).deleteFile();
    }

    // Close the open editor before calling this again: createEditorIfNeeded hands back the active
    // editor while there is one, and the pointer here already owns it.
    DensoEditor& openEditor()
    {
        editor.reset (dynamic_cast<DensoEditor*> (processor.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    // Does nothing when no editor is open, so a test may close its own and TearDown can still call
    // this.
    void closeEditor()
    {
        // The processor must forget its active editor before the object is deleted; otherwise the
        // next createEditorIfNeeded would return a dead pointer.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Needs an open editor. The reference dies with that editor, so it has to be fetched again
    // after a reopening.
    DensoContent& content() { return editor->getDensoContent(); }

    DensoProcessor processor;
    std::unique_ptr<DensoEditor> editor;
};
} // namespace

TEST (DensoTransfer, GeometryCurveAndLabels)
{
    // The margins are 34 px left and right, 14 above and 28 below: 388 - 68 = 320 and 344 - 42 =
    // 302. Sixty dB span each side, so 12 dB upwards is 12 x 302 / 60 = 60.4 px.
    const auto plot = DensoTransfer::plotFor (388, 344);
    EXPECT_EQ (plot.w, 320.0f);
    EXPECT_EQ (plot.h, 302.0f);
    EXPECT_FLOAT_EQ (plot.x (0.0f), 354.0f);
    EXPECT_FLOAT_EQ (plot.y (0.0f), 14.0f);
    EXPECT_FLOAT_EQ (plot.x (-60.0f), 34.0f);
    EXPECT_FLOAT_EQ (plot.y (-60.0f), 316.0f);
    EXPECT_FLOAT_EQ (plot.x (-90.0f), 34.0f);             // clamped at the left edge
    EXPECT_NEAR (plot.y (12.0f), 14.0f - 60.4f, 1e-4f);      // up to +12 dB drawn above the top
    // A view smaller than its margins gets a width of 0, not 40 - 68 = -28.
    EXPECT_EQ (DensoTransfer::plotFor (40, 20).w, 0.0f);

    DensoEngine::Params p;
    struct Case { int mode; float in, out; };
    // The defaults put the compressor at -18 dB, 4 : 1 with a 6 dB knee, and the gate at -52 dB
    // with a 30 dB range. An input of 0 dB is 18 over, so it loses 18 x 0.75 = 13.5 dB. The gate
    // passes exactly -52 and drops -52.25 to -82.25.
    const Case cases[] = {
        { DensoEngine::comp, -60.0f, -60.0f }, { DensoEngine::comp, -21.0f, -21.0f },
        { DensoEngine::comp, -18.0f, -18.5625f }, { DensoEngine::comp, 0.0f, -13.5f },
        { DensoEngine::gate, -52.0f, -52.0f }, { DensoEngine::gate, -52.25f, -82.25f }, { DensoEngine::gate, -10.0f, -10.0f },
        { DensoEngine::compGate, -53.0f, -83.0f }, { DensoEngine::compGate, 0.0f, -13.5f },
    };
    for (const auto& c : cases)
    {
        p.mode = c.mode;
        EXPECT_NEAR (DensoTransfer::outputLevel (p, c.in), c.out, 1e-4f) << c.mode << " at " << c.in;
    }
    p.mode = DensoEngine::gate;
    // At -20 dB the gate is open and leaves the level alone, so makeup leaking in would show as
    // -14.
    p.makeup = 6.0f;
    EXPECT_FLOAT_EQ (DensoTransfer::outputLevel (p, -20.0f), -20.0f) << "GATE ignores makeup";

    // The threshold label shows a decimal only when there is one, while the gate label rounds to
    // whole dB: -47.6 becomes 48.
    EXPECT_EQ (DensoTransfer::thresholdLabel (-18.0f), "THR " + minus + "18 dB");
    EXPECT_EQ (DensoTransfer::thresholdLabel (-12.5f), "THR " + minus + "12.5 dB");
    EXPECT_EQ (DensoTransfer::gateLabel (-52.0f), "GATE " + minus + "52");
    EXPECT_EQ (DensoTransfer::gateLabel (-47.6f), "GATE " + minus + "48");
}

TEST (DensoTransfer, RepaintsOnlyPastItsThresholds)
{
    DensoTransfer view;
    DensoEngine::Params p;
    // The first call sets the state that the later calls are measured from; the counts are taken
    // relative to it.
    view.setState (p, -30.0f, 0.0f, 0.0f, true);
    const int start = view.getRepaintRequests();
    view.setState (p, -30.2f, 0.0f, 0.0f, true);
    EXPECT_EQ (view.getRepaintRequests(), start);
    // Three readings move in this one call, yet it may ask for only one repaint.
    view.setState (p, -30.4f, 0.05f, 0.4f, true);
    EXPECT_EQ (view.getRepaintRequests(), start + 1);
    p.attack = 50.0f;
    p.release = 500.0f;
    p.style = DensoEngine::opto;
    view.setState (p, -30.4f, 0.05f, 0.4f, true);
    EXPECT_EQ (view.getRepaintRequests(), start + 1) << "attack, release and style alone never repaint";
    // A knee change of 0.0002 dB repaints although a 0.2 dB move of the detector did not: the knee
    // shapes the curve itself.
    p.knee = 6.0002f;
    view.setState (p, -30.4f, 0.05f, 0.4f, true);
    EXPECT_EQ (view.getRepaintRequests(), start + 2);
    // The gate's open flag is enough alone, with the levels and settings unchanged.
    view.setState (p, -30.4f, 0.05f, 0.4f, false);
    EXPECT_EQ (view.getRepaintRequests(), start + 3);
}

TEST (DensoTransfer, BadgeBallAndVignetteAsRendered)
{
    DensoEngine::Params p;
    // In plot terms this sits 8 px inside the top right corner: right edge 346 against 354, top 22
    // against 14.
    const juce::Rectangle<int> badge (258, 22, 88, 20);   // at W = 320

    // COMP: no badge; the ball shows where a -10 dB signal sits on the curve.
    auto image = renderTransfer (p, -10.0f, 0.0f, 0.0f, true);
    const auto plot = DensoTransfer::plotFor (388, 344);
    // With grDb at 0 the ball is looked for at -10 dB both in and out: x = 34 + 50 x 320 / 60,
    // about 301, and y = 14 + 10 x 302 / 60, about 64.
    const auto ball = juce::Point<float> (plot.x (-10.0f), plot.y (-10.0f)).roundToInt();
    EXPECT_TRUE (isNear (image.getPixelAt (ball.x, ball.y), 0xffffffff, 10));
    EXPECT_FALSE (anyNear (image, badge, 0xff3ddc84, 40));

    // The ball hides at -60 dB and below.
    image = renderTransfer (p, -60.0f, 0.0f, 0.0f, true);
    // The sample is taken 3 px in from the plot's bottom left corner, at (37, 313), where a ball
    // drawn at -60 dB would show.
    const auto hidden = juce::Point<float> (plot.x (-60.0f), plot.y (-60.0f)).roundToInt();
    EXPECT_FALSE (isNear (image.getPixelAt (hidden.x + 3, hidden.y - 3), 0xffffffff, 10));

    struct Case { bool light, open; juce::uint32 colour; };
    // The level stays at -70 dB in all four cases, so the badge colour can follow only the theme
    // and the open flag that is passed in.
    for (const auto& c : { Case { false, true, 0xff3ddc84 }, Case { false, false, 0xffff6b8b },
                           Case { true, true, 0xff1c9a57 }, Case { true, false, 0xffe0567a } })
    {
        vyr::lightTheme = c.light;
        p.mode = DensoEngine::gate;
        image = renderTransfer (p, -70.0f, 0.0f, -30.0f, c.open);
        EXPECT_TRUE (anyNear (image, badge, c.colour, 30))
            << (c.light ? "light " : "dark ") << (c.open ? "open" : "closed");
    }

    // The dark theme darkens the panel's corners; the light one leaves them flat.
    for (bool light : { false, true })
    {
        vyr::lightTheme = light;
        image = renderTransfer ({}, -120.0f, 0.0f, 0.0f, true);
        const auto corner = image.getPixelAt (40, 300), centre = image.getPixelAt (200, 100);
        const auto panel = juce::Colour (vyr::palette()[6]);
        if (light)
            EXPECT_TRUE (isNear (corner, panel.getARGB(), 6));
        else
            EXPECT_LT (corner.getBrightness(), centre.getBrightness() + 0.001f);
    }
    // This test does not use the fixture, so it has to put the shared theme flag back itself.
    vyr::lightTheme = false;
}

TEST_F (DensoEditorTest, OpensAtDesignSizeAndTheWindowFileSetsTheWidth)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 700);
    EXPECT_EQ (vyr::vyr_denso::productColours().first, 0xff4fb8ffu);
    EXPECT_EQ (vyr::vyr_denso::productColours().second, 0xff2effc0u);
    EXPECT_EQ (content().header.subtitle, juce::String (juce::CharPointer_UTF8 ("VOCAL COMPRESSOR \xc2\xb7 GATE")));
    EXPECT_EQ (content().transfer.getBounds(), juce::Rectangle<int> (21, 134, 388, 344));
    EXPECT_EQ (content().outMeter.getBounds(), juce::Rectangle<int> (987, 510, 40, 132));
    // The knob and the host have separate texts for the same parameter: the knob shows a plus sign
    // on makeup and the host's text does not.
    EXPECT_EQ (content().makeup.getValueText(), "+0.0 dB");
    EXPECT_EQ (processor.parameters.getParameter ("makeup")->getCurrentValueAsText(), "0.0 dB");
    EXPECT_EQ (content().threshold.getValueText(), minus + "18.0 dB");
    EXPECT_EQ (content().gateRange.getValueText(), minus + "30 dB");
    closeEditor();

    // The file holds a width, and the height follows the 1100 : 700 shape: 900 x 700 / 1100 =
    // 572.7, so 573. A width of 2000 is held at 1100.
    for (const auto& [text, w, h] : { std::tuple { "900", 900, 573 }, std::tuple { "2000", 1100, 700 } })
    {
        vyr::getWindowFile (vyr::vyr_denso::kit()).replaceWithText (text);
        auto& sized = openEditor();
        EXPECT_EQ (sized.getWidth(), w) << text;
        EXPECT_EQ (sized.getHeight(), h) << text;
        closeEditor();
        // The file keeps its 2000 although the editor opened at 1100, so neither the limiting nor
        // the closing writes back.
        EXPECT_EQ (vyr::getWindowFile (vyr::vyr_denso::kit()).loadFileAsString(), text) << "never written";
    }
}

TEST_F (DensoEditorTest, ModeDimsTheControlsItDoesNotUse)
{
    auto& e = openEditor();
    auto& c = content();
    // Dimming is applied by the tick, not by the parameter change, so a tick comes before each set
    // of checks.
    e.runTimerOnce();
    std::vector<juce::Component*> comp { &c.threshold, &c.ratio, &c.attack, &c.release, &c.knee, &c.makeup,
                                         &c.autoRelToggle, &c.styleSelector };
    std::vector<juce::Component*> gate { &c.gateThreshold, &c.gateRange, &c.gateHold };
    std::vector<juce::Component*> never { &c.modeSelector, &c.mix, &c.output, &c.schpfToggle, &c.inMeter, &c.grMeter, &c.outMeter };

    auto expectAlpha = [] (const std::vector<juce::Component*>& list, float alpha, const char* what)
    {
        for (auto* child : list)
            EXPECT_NEAR (child->getAlpha(), alpha, 0.01f) << what;
    };
    expectAlpha (comp, 1.0f, "COMP: compressor");
    expectAlpha (gate, 0.35f, "COMP: gate");
    expectAlpha (never, 1.0f, "COMP: never dimmed");

    setPlain (processor, "mode", 1.0f);
    e.runTimerOnce();
    expectAlpha (comp, 0.35f, "GATE: compressor");
    expectAlpha (gate, 1.0f, "GATE: gate");
    expectAlpha (never, 1.0f, "GATE: never dimmed");

    setPlain (processor, "mode", 2.0f);
    e.runTimerOnce();
    expectAlpha (comp, 1.0f, "COMP + GATE");
    expectAlpha (gate, 1.0f, "COMP + GATE");

    // On the light panels the unused controls stay visibly there, and follow a theme switch.
    setPlain (processor, "mode", 0.0f);
    // The mode does not change between these ticks, so the new alpha can come only from the theme:
    // 0.55 on light, 0.35 on dark.
    vyr::lightTheme = true;
    e.runTimerOnce();
    expectAlpha (gate, 0.55f, "light COMP: gate");
    vyr::lightTheme = false;
    e.runTimerOnce();
    expectAlpha (gate, 0.35f, "dark again: gate");
}

TEST_F (DensoEditorTest, MetersHoldPeaksAndScaleTheReduction)
{
    openEditor();
    auto& c = content();
    auto& engine = processor.engine;

    // The peaks are written straight into the engine and no audio runs, so each refresh sees
    // exactly the value set here.
    engine.inPeak = 0.5f;
    c.refresh();
    const float held = c.inMeter.getPeak();
    EXPECT_NEAR (held, vyr::gainToMeter (0.5f, -60.0f), 1e-6f);
    engine.inPeak = 0.0f;
    // The peak stays at 0.5 for 44 ticks after the one that read it; from the 45th on it is
    // multiplied by 0.9 a tick, giving 0.45 and then 0.405.
    for (int tick = 1; tick <= 44; ++tick)
    {
        c.refresh();
        EXPECT_EQ (c.inHold, 0.5f) << "tick " << tick;
    }
    c.refresh();
    EXPECT_FLOAT_EQ (c.inHold, 0.45f);
    c.refresh();
    EXPECT_FLOAT_EQ (c.inHold, 0.405f);

    // The reduction meter's full scale is 24 dB: 12 shows as 0.5, and 30 is held at 1. Reading
    // also resets the engine's maximum, so the next tick starts from 0.
    engine.grMaxDb = 12.0f;
    c.refresh();
    EXPECT_NEAR (c.grMeter.getLevel(), 0.5f, 1e-6f);
    EXPECT_EQ (engine.grMaxDb.load(), 0.0f) << "taken by the editor";
    engine.grMaxDb = 30.0f;
    c.refresh();
    EXPECT_EQ (c.grMeter.getLevel(), 1.0f);
    EXPECT_EQ (c.grMeter.getPeak(), -1.0f);
    c.refresh();
    // The displayed value keeps the full 30 dB although the bar stops at 1, so one tick's fall of
    // 12 % leads to 26.4.
    EXPECT_NEAR (c.grDisplay, 0.88f * 30.0f, 1e-4f) << "smooth fall";
}

TEST_F (DensoEditorTest, HeaderMenuHasOnlyTheWebSiteItem)
{
    openEditor();
    EXPECT_TRUE ((bool) content().header.menuButton.onClick);
    // The menu is built directly and no click is sent, so nothing pops up during the test.
    const auto menu = vyr::buildHeaderMenu();
    EXPECT_EQ (menu.getNumItems(), 1);
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, 5);
    EXPECT_TRUE (it.getItem().text.startsWith ("Visit "));
}

// Inside the rack the sidechain bus is disabled: the switch is shown dimmed, cannot be used and
// says why; in a host that connects the sidechain it works as usual.
TEST_F (DensoEditorTest, ExternalSidechainSwitchIsInactiveWithoutASidechainBus)
{
    auto& e = openEditor();
    e.runTimerOnce();
    auto& c = content();
    EXPECT_FALSE (c.extscToggle.isEnabled());
    const auto withoutBus = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    closeEditor();

    auto layout = processor.getBusesLayout();
    // Input bus 1 is the sidechain; bus 0, the main input, keeps its layout.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    auto& e2 = openEditor();
    e2.runTimerOnce();
    // The content is fetched anew, because c belonged to the editor that has been closed.
    EXPECT_TRUE (content().extscToggle.isEnabled());
    const auto withBus = content().createComponentSnapshot (content().getLocalBounds(), true, 1.0f);
    // Both rectangles are in content coordinates: the switch covers y 564 to 586, and the reason
    // starts right below it at 586.
    EXPECT_GT (differingPixels (withoutBus, withBus, { 410, 586, 240, 13 }), 50) << "the reason is drawn under the switch";
    EXPECT_GT (differingPixels (withoutBus, withBus, { 410, 564, 36, 22 }), 20) << "the switch is dimmed";

    // The bus going away while the editor is open takes effect at the next tick.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    e2.runTimerOnce();
    EXPECT_FALSE (content().extscToggle.isEnabled());
}
