/*
 * Drives the editor shell through the test module without a host or a visible window. Tests open
 * an editor from the processor, call the header's callbacks and runTimerOnce() by hand instead of
 * waiting for clicks and timers, and read back colours, sizes and preset names. The theme flag,
 * the files on disk and the external opener are shared beyond one test, so the fixture resets them
 * around each one. An editor must be closed before the next is opened on the same processor.
 */
#include "tests/kit/KitTestModuleEditor.h"

#include "kit/OpenExternal.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

namespace
{
class ModuleEditorShell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Theme, window width and presets persist outside the fixture, so leftovers from another
        // run could change the colours, the opening size or the preset list.
        vyr::lightTheme = false;
        vyr::getThemeFile().deleteFile();
        vyr::getWindowFile (vyr::vyr_testmod::kit()).deleteFile();
        processor.presets.getPresetsFolder().deleteRecursively();
    }

    void TearDown() override
    {
        // The editor goes first, while the processor and the shared state it may read are still in
        // place.
        closeEditor();
        vyr::lightTheme = false;
        vyr::externalOpener() = {};
        processor.presets.getPresetsFolder().deleteRecursively();
    }

    kit_test::TestModuleEditor& openEditor()
    {
        // The caller owns the editor that JUCE returns. While one is active,
        // createEditorIfNeeded() returns that same pointer, and reset() would then delete the very
        // object it is given, so call closeEditor() before opening again.
        editor.reset (dynamic_cast<kit_test::TestModuleEditor*> (processor.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    // As a host or the rack does: the processor hears of the deletion first.
    void closeEditor()
    {
        // This clears the processor's active editor pointer. Without it the pointer would dangle
        // after the delete, and the next createEditorIfNeeded() would return it instead of
        // building a new editor.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Valid only while an editor is open.
    vyr::Header& header() { return editor->contentAs<kit_test::TestModuleContent>().header; }

    kit_test::TestModuleProcessor processor;
    // Declared after the processor and so destroyed before it, as an editor refers to its
    // processor.
    std::unique_ptr<kit_test::TestModuleEditor> editor;
};

TEST_F (ModuleEditorShell, OpensAtDesignSizeWithTheModuleColoursAndThePresetName)
{
    // Chosen before the editor exists, so the box has to pick up the name on opening, without a
    // tick or a click.
    processor.setCurrentProgram (1);
    auto& e = openEditor();

    EXPECT_EQ (processor.getActiveEditor(), &e);
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 700);
    ASSERT_NE (e.getModuleContent(), nullptr);
    EXPECT_EQ (e.getModuleContent()->getParentComponent(), &e);
    EXPECT_EQ (vyr::vyr_testmod::productColours().first, kit_test::TestModuleEditor::colourA);
    EXPECT_EQ (vyr::vyr_testmod::productColours().second, kit_test::TestModuleEditor::colourB);
    EXPECT_EQ (header().presetBox.presetName, "Bright");
    EXPECT_EQ (header().getBounds(), juce::Rectangle<int> (0, 0, 1100, 92));

    e.runTimerOnce();
    EXPECT_EQ (e.ticks, 1);
}

TEST_F (ModuleEditorShell, ArrowsStepAndRefreshThePresetBox)
{
    openEditor();
    auto& h = header();
    // Calling an empty std::function throws, so the wiring is checked before the handlers are
    // used.
    ASSERT_TRUE (h.nextButton.onClick && h.prevButton.onClick && h.presetBox.onClick && h.menuButton.onClick);

    h.nextButton.onClick();  // from "Default", which matches nothing: the first factory preset
    EXPECT_EQ (h.presetBox.presetName, "Warm");
    // Going back from the first entry wraps to the last one, "Loud", whose gain is 12.
    h.prevButton.onClick();
    EXPECT_EQ (h.presetBox.presetName, "Loud");
    EXPECT_EQ (processor.presets.currentName, "Loud");
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 12.0f);
}

TEST_F (ModuleEditorShell, ThemeSwitchRecoloursMenusAndDialogsOpenedAfterwards)
{
    openEditor();
    auto& lnf = editor->getKitLookAndFeel();
    const auto darkMenu = lnf.findColour (juce::PopupMenu::backgroundColourId);

    // The flag is set directly and the callback run by hand, so this covers the recolouring alone
    // and not the toggle's own flip and save.
    vyr::lightTheme = true;
    ASSERT_TRUE (header().themeToggle.onChange);
    header().themeToggle.onChange();

    EXPECT_NE (lnf.findColour (juce::PopupMenu::backgroundColourId), darkMenu);
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xffffffff));

    // Menus and the save dialog take the look-and-feel of the component they open at.
    EXPECT_EQ (&header().presetBox.getLookAndFeel(), &lnf);
    EXPECT_EQ (lnf.findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xffffffff));
    // The outline follows the module's first product colour, not the theme.
    EXPECT_EQ (lnf.findColour (juce::AlertWindow::outlineColourId), juce::Colour (kit_test::TestModuleEditor::colourA));
}

TEST_F (ModuleEditorShell, HeaderMenuOffersTheWebSiteOnly)
{
    juce::StringArray opened;
    // Replaces the real opener, so no browser starts. The lambda refers to a local list, which is
    // why TearDown puts an empty opener back.
    vyr::externalOpener() = [&] (const juce::String& what) { opened.add (what); return true; };

    const auto menu = vyr::buildHeaderMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, 5);
    EXPECT_TRUE (it.getItem().text.startsWith ("Visit "));
    EXPECT_FALSE (it.next());

    // JUCE reports 0 when a menu is dismissed, and 4 belongs to no item. Neither may open anything
    // or count as handled.
    EXPECT_FALSE (vyr::handleHeaderMenuResult (0));
    EXPECT_FALSE (vyr::handleHeaderMenuResult (4));
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_TRUE (vyr::handleHeaderMenuResult (5));
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].startsWith ("https://"));
}

TEST_F (ModuleEditorShell, DrawsHeadlessAndScalesTheContent)
{
    auto& e = openEditor();
    // 1320 / 1100 and 840 / 700 are both 1.2, so the content is scaled evenly.
    e.setSize (1320, 840);
    EXPECT_FLOAT_EQ (e.getModuleContent()->getTransform().mat00, 1.2f);
    EXPECT_FLOAT_EQ (e.getModuleContent()->getTransform().mat11, 1.2f);

    const auto image = e.createComponentSnapshot (e.getLocalBounds());
    // The point (660, 600) is (550, 500) in design units, well below the header, which covers rows
    // 0 to 110 at this scale. Row 40 crosses the header, where some pixel must differ from the
    // background.
    const auto background = vyr::paletteColour (10);
    EXPECT_EQ (image.getPixelAt (660, 600), background);
    bool headerDrawn = false;
    for (int x = 0; x < 1320 && ! headerDrawn; x += 4)
        headerDrawn = image.getPixelAt (x, 40) != background;
    EXPECT_TRUE (headerDrawn);
}

TEST_F (ModuleEditorShell, ClosingDeletesTheContentAndNeverWritesTheWidth)
{
    auto& e = openEditor();
    // A SafePointer turns null when its component is deleted, which makes the deletion visible
    // after closing.
    juce::Component::SafePointer<juce::Component> content (e.getModuleContent());
    e.setSize (900, 573);
    // Ticks after the resize give a save made from the timer its chance to show up.
    for (int i = 0; i < 40; ++i)
        e.runTimerOnce();
    closeEditor();

    EXPECT_EQ (content, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_FALSE (vyr::getWindowFile (vyr::vyr_testmod::kit()).exists());

    openEditor();  // a second editor opens cleanly on the same processor
    EXPECT_EQ (header().presetBox.presetName, processor.presets.currentName);
}
} // namespace

namespace
{
TEST_F (ModuleEditorShell, OpensAndClosesManyTimesWithoutLeftovers)
{
    // Run under valgrind or a debug build (the framework's leak detector) to see leaks.
    for (int i = 0; i < 20; ++i)
    {
        auto& e = openEditor();
        juce::Component::SafePointer<juce::Component> content (e.getModuleContent());
        juce::Component::SafePointer<juce::Component> presetBox (&header().presetBox);
        // Widths run from 660 to 1610 in steps of 50, with the height rounded to the 1100 by 700
        // shape: 420 in the first round, 1025 in the last.
        e.setSize (660 + 50 * i, juce::roundToInt ((660 + 50 * i) * 700.0 / 1100.0));
        header().themeToggle.onChange();
        header().nextButton.onClick();
        e.runTimerOnce();
        closeEditor();

        ASSERT_EQ (processor.getActiveEditor(), nullptr) << i;
        ASSERT_EQ (content, nullptr) << i;
        ASSERT_EQ (presetBox, nullptr) << i;
    }

    EXPECT_FALSE (vyr::getWindowFile (vyr::vyr_testmod::kit()).exists());
}
} // namespace

namespace
{
TEST_F (ModuleEditorShell, FollowsAThemeSwitchMadeInAnotherEditor)
{
    // Two racks in one host: the switch in one flips the shared flag; the other module editor
    // recolours its menus and dialogs on its next tick.
    kit_test::TestModuleProcessor otherProcessor;
    // Declared after its processor, so the editor is destroyed first on leaving the test.
    std::unique_ptr<juce::AudioProcessorEditor> other (otherProcessor.createEditorIfNeeded());
    auto& otherEditor = dynamic_cast<kit_test::TestModuleEditor&> (*other);
    auto& e = openEditor();
    ASSERT_EQ (otherEditor.getKitLookAndFeel().findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff0b1018));

    auto& toggle = header().themeToggle;
    // Fixes the size so that the release at (10, 10) is sure to fall inside the toggle.
    toggle.setSize (62, 34);
    // A real release rather than a bare onChange call, because the toggle itself has to flip the
    // shared flag. Its callback reaches this editor only.
    toggle.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {},
                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &toggle, &toggle,
                                      juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false));
    ASSERT_TRUE (vyr::lightTheme.load());
    EXPECT_EQ (e.getKitLookAndFeel().findColour (juce::PopupMenu::backgroundColourId), juce::Colours::white);

    otherEditor.runTimerOnce();
    EXPECT_EQ (otherEditor.getKitLookAndFeel().findColour (juce::PopupMenu::backgroundColourId), juce::Colours::white);
    EXPECT_EQ (otherEditor.getKitLookAndFeel().findColour (juce::AlertWindow::textColourId), juce::Colour (0xff121826));
    // Following the theme must not use up the tick meant for the module.
    EXPECT_EQ (otherEditor.ticks, 1);
    // The toggle wrote this file, and TearDown does not remove it.
    vyr::getThemeFile().deleteFile();
    // Must come before the editor is destroyed at the end of the scope, as in closeEditor().
    otherProcessor.editorBeingDeleted (other.get());
}
} // namespace
