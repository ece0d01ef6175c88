// The equaliser editor as a user sees it: the content's keys and history buttons, the band
// panel's rules, the tick, rendered screens, and opening and closing while audio runs.

#include "tests/modules/carvo_editor/CarvoEditorTestHelpers.h"

#include "kit/DataFolder.h"
#include "tests/TestSignals.h"

#include <atomic>
#include <thread>

using namespace carvo_editor_test;
using namespace mod_carvo;

namespace
{
class CarvoEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vyr::lightTheme = false;
        vyr::getWindowFile (vyr::vyr_carvo::kit()).deleteFile();
        eq.clock = [this] { return now; };
    }

    void TearDown() override
    {
        closeEditor();
        vyr::lightTheme = false;
    }

    CarvoEditor& openEditor()
    {
        editor.reset (dynamic_cast<CarvoEditor*> (eq.createEditorIfNeeded()));
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
            eq.editorBeingDeleted (editor.get());
        editor.reset();
    }

    CarvoContent& content() { return editor->getCarvoContent(); }
    void later() { now += 500.0; }
    void set (int band, const char* suffix, float v) { carvo_test::setPlain (eq.parameters, bandParamId (band, suffix), v); }
    float value (int band, const char* suffix) { return carvo_test::plain (eq, bandParamId (band, suffix)); }

    bool press (int key, int modifiers) { return content().keyPressed (juce::KeyPress (key, juce::ModifierKeys (modifiers), 0)); }

    double now = 1000.0;
    CarvoProcessor eq;
    std::unique_ptr<CarvoEditor> editor;
};
} // namespace

TEST_F (CarvoEditorTest, KeysUndoRedoAndDeleteTheSelectedBand)
{
    openEditor();
    auto& c = content();
    EXPECT_EQ (c.selectedBand, -1);
    EXPECT_FALSE (c.undoButton.enabled);
    EXPECT_FALSE (press (juce::KeyPress::deleteKey, 0)) << "Delete without a selection is not consumed";
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier)) << "an empty undo is consumed";

    c.screen.addBand (bell, 1000.0f, 4.0f, 1.0f, false, 0.0f);
    EXPECT_EQ (c.selectedBand, 0);
    EXPECT_EQ (c.bandPanel.band, 0);
    c.tick();
    EXPECT_TRUE (c.undoButton.enabled);

    later();
    EXPECT_TRUE (press (juce::KeyPress::backspaceKey, 0));
    EXPECT_FALSE (c.screen.isBandOn (0));
    EXPECT_EQ (c.selectedBand, -1);

    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier));  // the band comes back, not selected
    EXPECT_TRUE (c.screen.isBandOn (0));
    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier));  // before the band existed
    EXPECT_FALSE (c.screen.isBandOn (0));
    EXPECT_TRUE (c.redoButton.enabled);
    EXPECT_TRUE (press ('Y', juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (c.screen.isBandOn (0));
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (c.screen.isBandOn (0));
    EXPECT_FALSE (c.redoButton.enabled);
    EXPECT_FALSE (press ('x', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (press ('z', 0));
}

TEST_F (CarvoEditorTest, SlotButtonsAndCopy)
{
    openEditor();
    auto& c = content();
    EXPECT_TRUE (c.slotAButton.lit);
    set (0, "on", 1.0f);
    set (0, "gain", 5.0f);

    c.slotBButton.onClick();  // the first B is a copy of A
    EXPECT_TRUE (c.slotBButton.lit);
    EXPECT_FALSE (c.slotAButton.lit);
    EXPECT_EQ (eq.getUndoDepth(), 1u);
    EXPECT_NEAR (value (0, "gain"), 5.0f, 1e-3f);
    c.slotBButton.onClick();  // already active: nothing
    EXPECT_EQ (eq.getUndoDepth(), 1u);

    set (0, "gain", -2.0f);
    c.copyButton.onClick();   // A := the current settings, no undo step
    EXPECT_EQ (eq.getUndoDepth(), 1u);
    set (0, "gain", 9.0f);
    c.slotAButton.onClick();
    EXPECT_NEAR (value (0, "gain"), -2.0f, 1e-3f);
    EXPECT_TRUE (c.slotAButton.lit);
}

TEST_F (CarvoEditorTest, TickDeselectsABandTheHostSwitchedOffAndPresetsClearTheSelection)
{
    openEditor();
    auto& c = content();
    const int band = c.screen.addBand (bell, 1000.0f, 4.0f, 1.0f, false, 0.0f);
    ASSERT_EQ (c.selectedBand, band);
    set (band, "on", 0.0f);
    c.tick();
    EXPECT_EQ (c.selectedBand, -1);
    EXPECT_EQ (c.bandPanel.band, -1);
    EXPECT_FALSE (c.bandPanel.freqKnob->isVisible());

    set (band, "on", 1.0f);
    c.selectBand (band);
    ASSERT_EQ (c.selectedBand, band);
    c.header.nextButton.onClick();
    EXPECT_EQ (c.selectedBand, -1);

    // A new editor starts without a selection.
    c.selectBand (0);
    closeEditor();
    openEditor();
    EXPECT_EQ (content().selectedBand, -1);
}

TEST_F (CarvoEditorTest, BandPanelHintsAndEnableRules)
{
    EXPECT_EQ (BandPanel::hintText (0), "NO BANDS YET  " + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")) + "  DOUBLE-CLICK THE SCREEN TO CREATE ONE");
    EXPECT_TRUE (BandPanel::hintText (1).startsWith ("1 BAND (MAX 24)"));
    EXPECT_TRUE (BandPanel::hintText (3).startsWith ("3 BANDS (MAX 24)"));
    EXPECT_TRUE (BandPanel::hintText (3).endsWith ("DOUBLE-CLICK THE SCREEN TO ADD"));

    openEditor();
    auto& c = content();
    auto& panel = c.bandPanel;
    const int b = c.screen.addBand (notch, 3000.0f, 0.0f, 4.0f, false, 0.0f);
    panel.refresh();
    EXPECT_EQ (panel.slopeChip.text, "NO SLOPE");
    EXPECT_FALSE (panel.slopeChip.enabled);
    EXPECT_FALSE (panel.gainKnob->isEnabled());
    EXPECT_NEAR (panel.gainKnob->getAlpha(), 0.35f, 0.01f);
    EXPECT_FALSE (panel.dynamicToggle->isEnabled());
    EXPECT_FALSE (panel.previousButton.enabled) << "one band in use";
    EXPECT_EQ (panel.typeChip.text, "NOTCH");
    EXPECT_EQ (panel.typeChip.swatchText, "1");

    // A dynamic Bell: the dynamic section opens; THRESH waits for AUTO off.
    c.screen.applyBandCommand (b, 10);
    set (b, "dyn", 1.0f);
    panel.refresh();
    EXPECT_EQ (panel.slopeChip.text, "NO SLOPE");
    EXPECT_TRUE (panel.gainKnob->isEnabled());
    EXPECT_NEAR (panel.gainKnob->getAlpha(), 1.0f, 0.01f);
    EXPECT_TRUE (panel.rangeKnob->isEnabled());
    EXPECT_FALSE (panel.thresholdKnob->isEnabled());
    set (b, "dauto", 0.0f);
    panel.refresh();
    EXPECT_TRUE (panel.thresholdKnob->isEnabled());
    EXPECT_GE (panel.thresholdKnob->activity, 0.0f);

    // Type menu through the panel: a High Shelf shows its slope.
    panel.applyType (b, 3);
    EXPECT_EQ (panel.slopeChip.text, "12 DB/OCT");
    EXPECT_NEAR (value (b, "q"), 0.71f, 1e-3f);

    // DYNAMIC from the panel: a 0 dB range starts at -4 dB, +3 dB is kept.
    set (b, "dyn", 0.0f);
    set (b, "drng", 0.0f);
    panel.dynamicToggle->onChange (true);
    EXPECT_NEAR (value (b, "drng"), -4.0f, 1e-4f);
    set (b, "drng", 3.0f);
    panel.dynamicToggle->onChange (true);
    EXPECT_NEAR (value (b, "drng"), 3.0f, 1e-4f);

    // SOLO from the panel clears every other solo; the arrows step through the bands in use.
    const int other = c.screen.addBand (bell, 200.0f, 0.0f, 1.0f, false, 0.0f);
    set (b, "solo", 1.0f);
    c.selectBand (other);
    set (other, "solo", 1.0f);
    panel.soloToggle->onChange (true);
    EXPECT_FLOAT_EQ (value (b, "solo"), 0.0f);
    panel.refresh();
    EXPECT_TRUE (panel.nextButton.enabled);
    panel.stepBand (+1);
    EXPECT_EQ (c.selectedBand, b);
    panel.stepBand (+1);
    EXPECT_EQ (c.selectedBand, other);
}

TEST_F (CarvoEditorTest, RendersHintsInfoBoxAndVocalCurves)
{
    auto& e = openEditor();
    auto& c = content();
    auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    // The empty EQ's hint in the screen's middle (secondary text colour).
    const auto hintArea = juce::Rectangle<int> (32 + 300, 114 + 219 - 92, 436, 16);
    EXPECT_GT (countNear (image, hintArea, vyr::palette()[1], 20), 30);

    // A band near the right edge opens its info box to the left of the handle.
    const int b = c.screen.addBand (bell, 15000.0f, 6.0f, 2.0f, false, 0.0f);
    c.screen.updateHover ({ c.screen.bandX (b), c.screen.bandY (b) });
    const auto box = c.screen.bandInfoBounds (b);
    EXPECT_LT (box.getRight(), c.screen.bandX (b));
    EXPECT_LE (box.getRight(), 1036.0f - 46.0f);
    image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (countNear (image, hintArea, vyr::palette()[1], 20), 0) << "the hint goes with the first band";
    const auto boxInEditor = box.translated (32.0f, 114.0f).toNearestInt().reduced (3);
    EXPECT_GT (countNear (image, boxInEditor, 0xff0b0f16, 12), boxInEditor.getWidth() * boxInEditor.getHeight() / 2);

    // A band near the top drops the box below the handle.
    set (b, "gain", 18.0f);
    EXPECT_GT (c.screen.bandInfoBounds (b).getY(), c.screen.bandY (b));

    // Analyser: a vowel played through the processor fills the output area after a few ticks.
    eq.prepareToPlay (48000.0, 512);
    const auto vowel = vyr_test::sawVowel (220.0, 48000.0, 48000);
    for (size_t start = 0; start + 4096 <= vowel.size(); start += 4096)
    {
        play (eq, std::vector<float> (vowel.begin() + (long) start, vowel.begin() + (long) start + 4096));
        e.runTimerOnce();
    }
    EXPECT_EQ (c.screen.getAnalysis().outputCurve.size(), 519u);
    EXPECT_EQ (c.screen.getAnalysis().inputCurve.size(), 519u);
    const float at700 = c.screen.getAnalysis().outputCurve[(size_t) std::lround (c.screen.freqToX (700.0f) / 2.0f)];
    const float at15k = c.screen.getAnalysis().outputCurve[(size_t) std::lround (c.screen.freqToX (15000.0f) / 2.0f)];
    EXPECT_GT (at700, -60.0f);
    EXPECT_GT (at700, at15k) << "a vowel has its energy low";
}

TEST_F (CarvoEditorTest, ScalesToTheHostsWidths)
{
    auto& e = openEditor();
    for (int width : { 660, 1100, 1760 })
    {
        e.setSize (width, juce::roundToInt (width * 700.0 / 1100.0));
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), width);
        // The screen's panel fills the middle of the editor at every size.
        const auto centre = image.getPixelAt (width / 2, juce::roundToInt (width * 700.0 / 1100.0 * 0.45));
        EXPECT_FALSE (centre.isTransparent());
    }
}

TEST_F (CarvoEditorTest, OpensAndClosesTwentyTimesWhileAudioRuns)
{
    eq.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([this, &running]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto noise = vyr_test::whiteNoise (256, 0.3f);
        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise.data(), 256);
            eq.processBlock (buffer, midi);
            std::this_thread::yield();
        }
    });

    set (0, "on", 1.0f);
    set (0, "dyn", 1.0f);
    for (int i = 0; i < 20; ++i)
    {
        auto& e = openEditor();
        juce::Component::SafePointer<juce::Component> screen (&content().screen), panel (&content().bandPanel);
        content().selectBand (0);
        for (int t = 0; t < 3; ++t)
            e.runTimerOnce();
        closeEditor();
        ASSERT_EQ (screen, nullptr) << i;
        ASSERT_EQ (panel, nullptr) << i;
        ASSERT_EQ (eq.getActiveEditor(), nullptr) << i;
    }
    running = false;
    audio.join();
    EXPECT_FALSE (vyr::getWindowFile (vyr::vyr_carvo::kit()).exists()) << "a module editor never writes its width";
}

TEST_F (CarvoEditorTest, MenusAndTheRenameDialogTakeTheKitLookAndCloseWithTheEditorOnADisplay)
{
    // Menus open as windows of their own, which need a display: ctest runs this again under Xvfb.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    set (0, "on", 1.0f);
    set (0, "type", 3.0f);   // a cut, so the slope chip opens its menu
    openEditor();
    content().selectBand (0);
    auto& kitLook = editor->getKitLookAndFeel();

    const std::vector<std::pair<const char*, std::function<void()>>> openers {
        { "settings", [this] { content().showSettingsMenu(); } },
        { "rename", [this] { content().showRenameDialog(); } },
        { "band", [this] { content().screen.showBandMenu (0); } },
        { "compare", [this] { content().screen.showCompareMenu(); } },
        { "type", [this] { content().bandPanel.typeChip.onClick(); } },
        { "slope", [this] { content().bandPanel.slopeChip.onClick(); } },
        { "stereo", [this] { content().bandPanel.stereoChip.onClick(); } },
    };
    for (const auto& [name, open] : openers)
    {
        const int before = juce::Component::getNumCurrentlyModalComponents();
        open();
        ASSERT_EQ (juce::Component::getNumCurrentlyModalComponents(), before + 1) << name;
        auto* window = juce::Component::getCurrentlyModalComponent (0);
        EXPECT_EQ (&window->getLookAndFeel(), &kitLook) << name << " falls back to the framework's look";
    }

    closeEditor();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0) << "menus outlived the editor";
}

TEST_F (CarvoEditorTest, SidechainSwitchIsDimmedWithoutASidechainBus)
{
    set (0, "on", 1.0f);
    set (0, "dyn", 1.0f);
    openEditor();
    content().selectBand (0);
    auto& sc = *content().bandPanel.sidechainToggle;

    // As inside the rack: the bus is off, so a band set to SC detects from its own input.
    content().bandPanel.refresh();
    EXPECT_FALSE (sc.isEnabled());
    EXPECT_NEAR (sc.getAlpha(), 0.35f, 0.005f);
    EXPECT_TRUE (content().bandPanel.autoToggle->isEnabled());

    auto layout = eq.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (eq.setBusesLayout (layout));
    content().bandPanel.refresh();
    EXPECT_TRUE (sc.isEnabled());
    EXPECT_NEAR (sc.getAlpha(), 1.0f, 0.005f);
}

// A host restores states on its own thread while the editor is open: the editor's tick reads the
// undo and A/B history and the preset name meanwhile, and the user edits that history. The restore
// leaves the history's clear to the message thread, and the name and history end as it left them.
TEST_F (CarvoEditorTest, AStateRestoredOnAHostThreadWhileTheEditorIsOpen)
{
    std::vector<juce::MemoryBlock> states;
    for (const char* name : { "Warm Lead", "Bright Pop" })
    {
        eq.presets.currentName = name;
        set (0, "gain", name[0] == 'W' ? 3.0f : -3.0f);
        states.emplace_back();
        eq.getStateInformation (states.back());
    }
    auto& e = openEditor();

    std::atomic<bool> running { true };
    std::thread host ([&] {
        for (int i = 0; running || i < 20; ++i)
        {
            const auto& s = states[(size_t) (i % 2)];
            eq.setStateInformation (s.getData(), (int) s.getSize());
        }
    });
    for (int i = 0; i < 200; ++i)
    {
        if (i % 3 == 0)
            eq.switchAB();
        else if (i % 3 == 1)
            eq.undo();
        e.runTimerOnce();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    running = false;
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    e.runTimerOnce();

    EXPECT_TRUE (eq.presets.currentName == "Warm Lead" || eq.presets.currentName == "Bright Pop");
    EXPECT_FALSE (eq.canUndo());
    EXPECT_FALSE (eq.canRedo());
    EXPECT_EQ (eq.getActiveSlot(), 0);
}
