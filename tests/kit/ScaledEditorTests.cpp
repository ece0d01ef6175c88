/*
 * Checks how a scaled editor picks its size, remembers its width in a text file per kit, scales
 * its content and shuts down. DemoEditor saves to the rack kit's file, while a small module editor
 * reads its own file and leaves it alone. The tests write the file first, construct an editor,
 * resize it and drive its timer by hand with runTimerOnce, so no real delay is needed. The file is
 * read back after enough ticks or after the editor's scope ends, because closing also saves a
 * pending width.
 */
#include "KitLookTestHelpers.h"

#include "tools/snapshots/KitDemo.h"

using kitlook_test::KitLookTest;

namespace
{
/** A module-kit editor: reads its window file, never writes it. */
class ModuleKitEditor : public vyr::ScaledEditor
{
public:
    explicit ModuleKitEditor (juce::AudioProcessor& p) : vyr::ScaledEditor (p, vyr::vyr_kitlooktest::kit())
    {
        setContent (&content);
    }

    ~ModuleKitEditor() override
    {
        // The timer stops first so that no tick arrives during teardown. The content is detached
        // here because it is a member of this class and so is destroyed before the ScaledEditor
        // base.
        stopTimer();
        flushWindowWidth();
        removeChildComponent (&content);
    }

    juce::Component content;
};

juce::File rackWindowFile() { return vyr::getWindowFile (vyr::vyr_default::kit()); }
} // namespace

using ScaledEditorTest = KitLookTest;

TEST_F (ScaledEditorTest, OpensAtTheRememberedWidth)
{
    EXPECT_EQ (rackWindowFile().getFileName(), "window_VYR-RACK.txt");
    EXPECT_EQ (rackWindowFile().getParentDirectory(), vyr::getDataFolder());

    struct Case { const char* text; int w, h; };
    // Widths from 660 to 1760 are accepted, both ends included; anything else opens at 1100 x 700
    // instead of being clamped. Height follows the 1100:700 shape, rounded: 800 x 700 / 1100 =
    // 509.09 gives 509, and 900 gives 572.7, so 573. The zero-padded 900 is as long as the refused
    // 99999999999, so length alone does not decide.
    const Case cases[] = {
        { "1760", 1760, 1120 }, { "660", 660, 420 }, { " 800 ", 800, 509 }, { "900\r\n", 900, 573 },
        { "1761", 1100, 700 }, { "659", 1100, 700 }, { "abc", 1100, 700 }, { "", 1100, 700 },
        { "-900", 1100, 700 }, { "99999999999", 1100, 700 }, { "00000000900", 900, 573 }, { "0", 1100, 700 },
    };
    const auto oversized = "900" + juce::String::repeatedString (" ", 1 << 20); // not ours: not read

    vyr::demo::DemoProcessor processor;

    for (const auto& c : cases)
    {
        ASSERT_TRUE (rackWindowFile().replaceWithText (c.text));
        vyr::demo::DemoEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), c.w) << "\"" << c.text << "\"";
        EXPECT_EQ (editor.getHeight(), c.h) << "\"" << c.text << "\"";
        EXPECT_FALSE (editor.isWidthDirty());
    }

    // Trimmed, this text would be a valid 900, so a width of 1100 shows that the file's size ruled
    // it out.
    ASSERT_TRUE (rackWindowFile().replaceWithText (oversized));
    EXPECT_EQ (vyr::demo::DemoEditor (processor).getWidth(), 1100);

    rackWindowFile().deleteFile();
    vyr::demo::DemoEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 1100);
}

TEST_F (ScaledEditorTest, RackWritesTheWidthAfterThirtyTicksOrAtClose)
{
    vyr::demo::DemoProcessor processor;

    {
        vyr::demo::DemoEditor untouched (processor);
        // Forty ticks are well past the delay of thirty, so a missing file means that opening
        // alone does not count as a change.
        for (int i = 0; i < 40; ++i)
            untouched.runTimerOnce();
    }
    EXPECT_FALSE (rackWindowFile().exists());

    {
        vyr::demo::DemoEditor editor (processor);
        editor.setSize (880, 560);
        for (int i = 0; i < 29; ++i)
            editor.runTimerOnce();
        EXPECT_FALSE (rackWindowFile().exists());

        editor.setSize (990, 630);   // a further resize restarts the delay
        for (int i = 0; i < 29; ++i)
            editor.runTimerOnce();
        EXPECT_FALSE (rackWindowFile().exists());
        // This is the thirtieth tick since the second resize. Had the count run on from the first
        // resize, the file would have appeared on the first tick of the loop above.
        editor.runTimerOnce();
        EXPECT_EQ (rackWindowFile().loadFileAsString(), "990");
        EXPECT_FALSE (editor.isWidthDirty());
    }

    {
        vyr::demo::DemoEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 990);
        editor.setSize (1320, 840);
        // One tick is too few to save, so the 1320 read below can only have been written as the
        // editor closed.
        editor.runTimerOnce();
    }
    EXPECT_EQ (rackWindowFile().loadFileAsString(), "1320");
}

TEST_F (ScaledEditorTest, ModuleEditorsReadButNeverWriteTheirWidth)
{
    const auto file = vyr::getWindowFile (vyr::vyr_kitlooktest::kit());
    EXPECT_EQ (file.getFileName(), "window_VYR-KITLOOKTEST.txt");
    ASSERT_TRUE (file.replaceWithText ("900"));

    vyr::demo::DemoProcessor processor;
    {
        ModuleKitEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 900);
        editor.setSize (1320, 840);
        for (int i = 0; i < 40; ++i)
            editor.runTimerOnce();
        // The forty ticks covered the delayed save; this last resize leaves a change pending, so
        // the flush in the destructor is covered too.
        editor.setSize (700, 445);
    }
    EXPECT_EQ (file.loadFileAsString(), "900");
}

TEST_F (ScaledEditorTest, ContentStaysAtDesignSizeAndIsScaled)
{
    vyr::demo::DemoProcessor processor;
    vyr::demo::DemoEditor editor (processor);
    auto* content = editor.getContent();
    ASSERT_NE (content, nullptr);

    editor.setSize (1320, 840);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 1100, 700));
    EXPECT_EQ (content->getTransform(), juce::AffineTransform::scale (1.2f));
    // Mapping the content's own bounds into the editor applies the transform: 1100 x 1.2 = 1320
    // and 700 x 1.2 = 840, so the content fills the window.
    const auto shown = editor.getLocalArea (content, content->getLocalBounds().toFloat());
    EXPECT_NEAR (shown.getWidth(), 1320.0f, 0.01f);
    EXPECT_NEAR (shown.getHeight(), 840.0f, 0.01f);

    editor.setSize (660, 420);
    EXPECT_EQ (content->getTransform(), juce::AffineTransform::scale (0.6f));

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits match the accepted file widths: 660 at the low end, and 1760 x 700 / 1100 = 1120
    // for the greatest height.
    EXPECT_EQ (constrainer->getMinimumWidth(), 660);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1120);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1100.0 / 700.0);
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (ScaledEditorTest, ConstructionLoadsTheThemeAndInstallsTheKitLook)
{
    // The file must be written before the editor is built, because construction is what loads the
    // theme.
    ASSERT_TRUE (vyr::getThemeFile().replaceWithText ("light"));
    vyr::demo::DemoProcessor processor;
    vyr::demo::DemoEditor editor (processor);

    EXPECT_TRUE (vyr::lightTheme.load());
    EXPECT_EQ (&editor.getLookAndFeel(), &editor.getKitLookAndFeel());
    EXPECT_EQ (&vyr::kitOf (editor.getDemoContent().header.presetBox), &vyr::vyr_default::kit());
    EXPECT_EQ (editor.getKitLookAndFeel().findColour (juce::PopupMenu::backgroundColourId), juce::Colours::white);
}

TEST_F (ScaledEditorTest, MenusAndDialogsOpenedFromAnEditorCloseWithIt)
{
    // A stand-in for the preset menu or the save dialog: a modal window that borrowed the editor's
    // look-and-feel and deletes itself when dismissed.
    vyr::demo::DemoProcessor processor;
    auto editor = std::make_unique<vyr::demo::DemoEditor> (processor);
    auto* window = new juce::Component();
    window->setLookAndFeel (&editor->getKitLookAndFeel());
    juce::Component::SafePointer<juce::Component> safeWindow (window);
    // Starts at -1 so that the 0 passed on dismissal can be told from a callback that has not run.
    int result = -1;
    window->enterModalState (false, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), true);

    juce::Component unrelated;   // modal with a look-and-feel of its own: left alone
    unrelated.enterModalState (false);

    editor.reset();
    ASSERT_NE (safeWindow, nullptr);   // deleted through the modal manager, after its callback
    EXPECT_FALSE (safeWindow->isCurrentlyModal (false));
    // The borrowed look-and-feel dies with the editor while the window lives a little longer, so
    // the window must already be back on the default one.
    EXPECT_EQ (&safeWindow->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    EXPECT_TRUE (unrelated.isCurrentlyModal (false));

    // The modal manager delivers the callback and deletes the window asynchronously, so messages
    // have to run before either can be checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (result, 0);
    EXPECT_EQ (safeWindow, nullptr);
    unrelated.exitModalState (0);
}
