/*
 * Drives a RackContent without a window against a real RackProcessor and checks that the embedded
 * module editor follows the chain. The tests change the chain through rack.getChain(), call
 * refresh() or tick() by hand instead of waiting for a timer, and compare what the content shows
 * with the editor and module counts kept by the test modules. Where a release was made on another
 * thread, the test runs handleAsyncUpdate() itself. The counts, the theme flag and the external
 * opener are shared by the whole process, so the fixture resets them around a test.
 */
#include "rack_editor/RackContent.h"
#include "tests/rack_editor/RackEditorTestSupport.h"

#include "kit/OpenExternal.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

#include <thread>

using namespace rack_editor_test;

// Owns the rack and the content under test. No content exists until makeContent() is called, which
// leaves a test free to fill the chain or set nextEditorSize() first.
class RackContentTest : public ::testing::Test
{
protected:
    RackContentTest()
    {
        vyr::lightTheme = false;
        nextEditorSize() = { 1100, 700 };
        // The counts are a function-local static, so without this reset a test would start with
        // the numbers of the one before.
        counts() = {};
    }

    ~RackContentTest() override
    {
        // The content goes first, while the rack and the counter its callback writes to still
        // exist.
        content.reset();
        vyr::lightTheme = false;
        // Saves the flag after resetting it; in the other order the light theme left by a test
        // could be what is saved.
        vyr::saveTheme();
        vyr::externalOpener() = nullptr;
    }

    // On return the selected slot's editor is embedded, if it has one. The new content is built
    // before the assignment deletes an old one, so call content.reset() first when two must not
    // share the rack.
    void makeContent()
    {
        content = std::make_unique<RackContent> (rack, [this] { ++themeCallbacks; });
        content->setBounds (0, 0, 1100, 700);
    }

    // The index is not checked, and the pointer is good only while the chain or a pending release
    // keeps the module.
    juce::AudioProcessor* moduleAt (int index) { return rack.getChain().getSlots()[(size_t) index]->processor.get(); }
    juce::Component& holder() { return content->getModuleArea().editorHolder; }

    RackProcessor rack;
    std::unique_ptr<RackContent> content;
    int themeCallbacks = 0;
};

// The editor is tied to the slot's id, not to its index or bypass state. Moving slot 0 to 2 turns
// the chain A, B, A into B, A, A, with the selected slot now at index 2.
TEST_F (RackContentTest, EditorFollowsTheSelectedSlotIdOnly)
{
    setChain (rack, { &entryA(), &entryB(), &entryA() });
    makeContent();

    auto* first = content->getModuleEditor();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), &holder());
    EXPECT_EQ (moduleAt (0)->getActiveEditor(), first);
    EXPECT_EQ (content->getModuleSlotId(), slotIdAt (rack, 0));

    // Moving the selected slot keeps the editor object.
    rack.getChain().moveSlot (0, 2);
    content->refresh();
    EXPECT_EQ (content->getModuleEditor(), first);

    // Bypass dims without recreating; turning on restores.
    rack.getChain().setSlotBypassed (2, true);
    content->refresh();
    EXPECT_EQ (content->getModuleEditor(), first);
    // JUCE keeps a component's alpha in 8 bits, so 0.45 comes back as 115 / 255, about 0.451;
    // hence the tolerance.
    EXPECT_NEAR (holder().getAlpha(), 0.45f, 0.003f);
    rack.getChain().setSlotBypassed (2, false);
    content->refresh();
    EXPECT_FLOAT_EQ (holder().getAlpha(), 1.0f);

    // Selecting another slot replaces it, and the old processor is told.
    rack.getChain().selectSlot (0);
    content->refresh();
    EXPECT_NE (content->getModuleEditor(), nullptr);
    // Index 2 holds the slot that was selected first. A null here shows that its processor no
    // longer refers to the deleted editor.
    EXPECT_EQ (moduleAt (2)->getActiveEditor(), nullptr);
    EXPECT_EQ (moduleAt (0)->getActiveEditor(), content->getModuleEditor());
    EXPECT_EQ (counts().editorsAlive, 1);
    EXPECT_EQ (counts().editorsCreated, 2);

    // A forced rebuild recreates it.
    content->rebuildModuleView (true);
    // The selected id has not changed, so a plain refresh() would have kept the editor.
    EXPECT_EQ (counts().editorsCreated, 3);
    EXPECT_EQ (counts().editorsAlive, 1);
    EXPECT_EQ (counts().editorsDeletedWhileActive, 0);
}

TEST_F (RackContentTest, ReplaceAndDuplicateEmbedTheNewSlot)
{
    setChain (rack, { &entryA(), &entryB() });
    makeContent();
    const int created = counts().editorsCreated;

    // A duplicate of slot 0 is selected and embedded.
    rack.getChain().duplicateSlot (0);
    content->refresh();
    // The copy goes in right after its source, so it lands at index 1 and takes the selection.
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 1);
    EXPECT_EQ (content->getModuleSlotId(), slotIdAt (rack, 1));
    EXPECT_EQ (counts().editorsCreated, created + 1);

    // Replacing the selected slot by a module without an editor leaves the holder empty.
    rack.getChain().replaceChain ({ rack.getChain().getSlots()[0], rack.getChain().createSlot (entryWithoutEditor()) });
    content->refresh();
    // The selection stays at index 1, now the module without an editor, so refresh() has to delete
    // the duplicate's editor and finds none to put in its place.
    EXPECT_EQ (content->getModuleEditor(), nullptr);
    EXPECT_EQ (counts().editorsAlive, 0);
    EXPECT_EQ (counts().editorsDeletedWhileActive, 0);
    EXPECT_TRUE (holder().isVisible());
}

// The editor is scaled by the smaller ratio to the 764 x 486 holder, rounded and centred. 1180 x
// 720 gives 764 / 1180 = 0.647, a height of 466 and (486 - 466) / 2 = 10 above it. 400 x 800 gives
// 486 / 800 = 0.6075, a width of 243 and a left edge of 260.5, rounded to 261. A size of 0 x 0
// comes out as a 486 square, just as 1 x 1 would.
TEST_F (RackContentTest, FitRules)
{
    struct Case { int w, h; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { 1100, 700, { 0, 0, 764, 486 } },
        { 1180, 720, { 0, 10, 764, 466 } },
        { 400, 800, { 261, 0, 243, 486 } },
        { 764, 486, { 0, 0, 764, 486 } },
        { 0, 0, { 139, 0, 486, 486 } },
    };

    setChain (rack, { &entryA() });

    for (const auto& c : cases)
    {
        nextEditorSize() = { c.w, c.h };
        makeContent();
        ASSERT_NE (content->getModuleEditor(), nullptr);
        EXPECT_EQ (content->getModuleEditor()->getBounds(), c.bounds) << c.w << " x " << c.h;
        EXPECT_FALSE (content->getModuleEditor()->isResizable());
        // Without this, makeContent() would have two contents on the rack while it replaces the
        // old one.
        content.reset();
    }
}

TEST_F (RackContentTest, EveryWayOutDropsTheEditorOnce)
{
    // Removing the selected slot: the rack's release goes through onSlotReleased first.
    setChain (rack, { &entryA(), &entryB() });
    makeContent();
    // Made on the test's own thread, so the release runs within this call: the editor is gone
    // before its module is destroyed, with no refresh() in between.
    rack.getChain().removeSlot (0);
    EXPECT_EQ (content->getModuleEditor(), nullptr) << "removed before the next refresh";
    EXPECT_EQ (counts().modulesDestroyedWithActiveEditor, 0);
    content->refresh();
    EXPECT_EQ (content->getModuleSlotId(), slotIdAt (rack, 0));

    // Clearing the chain hides the holder.
    rack.getChain().clearChain();
    content->refresh();
    EXPECT_EQ (content->getModuleEditor(), nullptr);
    EXPECT_FALSE (holder().isVisible());

    // Loading a factory chain drops the editor.
    setChain (rack, { &entryA() });
    content->refresh();
    ASSERT_NE (content->getModuleEditor(), nullptr);
    rack.getChainStore().loadFactoryChain (0);
    content->refresh();
    // Only TestEditor objects are counted, so editors of the factory chain's own modules do not
    // show here.
    EXPECT_EQ (counts().editorsAlive, 0);

    // A release made on another thread waits for the message thread.
    setChain (rack, { &entryA() });
    content->refresh();
    auto* module = moduleAt (0);
    // The immediate join() keeps the two threads from using the rack at once; the thread is there
    // only to make the release take the deferred path.
    std::thread ([this] { rack.getChain().replaceChain ({}); }).join();
    EXPECT_EQ (counts().modulesAlive, 1) << "still pending";
    content->refresh();
    // The module can still be asked because the pending release keeps it alive until
    // handleAsyncUpdate().
    EXPECT_EQ (module->getActiveEditor(), nullptr);
    rack.handleAsyncUpdate();
    EXPECT_EQ (counts().modulesAlive, 0);

    // Destroying the content with an editor embedded.
    setChain (rack, { &entryB() });
    makeContent();
    module = moduleAt (0);
    ASSERT_NE (module->getActiveEditor(), nullptr);
    content.reset();
    EXPECT_EQ (module->getActiveEditor(), nullptr);
    // A handler left behind would call into the deleted content at the next release.
    EXPECT_FALSE (rack.getChain().hasSlotReleasedHandler());

    EXPECT_EQ (counts().editorsAlive, 0);
    EXPECT_EQ (counts().editorsDeletedWhileActive, 0);
    EXPECT_EQ (counts().modulesDestroyedWithActiveEditor, 0);
}

TEST_F (RackContentTest, WindowClosedWhileAReleaseWaitsForTheMessageThread)
{
    // The host restores a state on its own thread, then closes the window before the deferred
    // release runs: the editor goes with the window, and the release finds none to delete.
    setChain (rack, { &entryA() });
    makeContent();
    auto* module = moduleAt (0);
    ASSERT_NE (module->getActiveEditor(), nullptr);
    // The chain now holds B while A waits for its release, so two modules are alive until
    // handleAsyncUpdate() leaves only B.
    std::thread ([this] { rack.getChain().replaceChain ({ rack.getChain().createSlot (entryB()) }); }).join();
    content.reset();
    EXPECT_EQ (module->getActiveEditor(), nullptr);
    EXPECT_EQ (counts().editorsAlive, 0);
    rack.handleAsyncUpdate();
    EXPECT_EQ (counts().modulesAlive, 1);
    EXPECT_EQ (counts().editorsDeletedWhileActive, 0);
    EXPECT_EQ (counts().modulesDestroyedWithActiveEditor, 0);
}

TEST_F (RackContentTest, ModuleWithoutEditorIsRetriedAtTheNextRefresh)
{
    setChain (rack, { &entryWithoutEditor() });
    makeContent();
    EXPECT_EQ (content->getModuleEditor(), nullptr);
    EXPECT_TRUE (holder().isVisible());

    rack.getChain().replaceChain ({ rack.getChain().getSlots()[0], rack.getChain().createSlot (entryA()) });
    rack.getChain().selectSlot (1);
    content->refresh();
    // This editor belongs to the newly selected slot at index 1; the module without an editor
    // stays at index 0.
    EXPECT_NE (content->getModuleEditor(), nullptr);
}

// No refresh() is called here: tick() has to notice by itself that the selection, the chain or the
// theme differs from what it last showed.
TEST_F (RackContentTest, TickFollowsCounterSelectionAndTheme)
{
    setChain (rack, { &entryA(), &entryB() });
    makeContent();
    auto* editor = content->getModuleEditor();

    // The selection alone changes.
    rack.getChain().selectSlot (1);
    content->tick();
    EXPECT_EQ (content->getModuleSlotId(), slotIdAt (rack, 1));
    editor = content->getModuleEditor();

    // A chain restored behind the views' back.
    juce::MemoryBlock state;
    rack.getStateInformation (state);
    rack.getChain().clearChain();
    content->tick();
    EXPECT_EQ (content->getHeader().presetBox.presetName, "Empty chain");
    EXPECT_EQ (content->getModuleEditor(), nullptr);

    setChain (rack, { &entryA() });
    content->tick();
    editor = content->getModuleEditor();
    ASSERT_NE (editor, nullptr);

    // A theme switch made elsewhere re-colours without rebuilding the module editor.
    vyr::lightTheme = true;
    content->tick();
    // One callback for each switch: the second tick finds the flag as it left it and stays silent.
    EXPECT_EQ (themeCallbacks, 1);
    EXPECT_EQ (content->getModuleEditor(), editor);
    content->tick();
    EXPECT_EQ (themeCallbacks, 1);

    // The header's own switch rebuilds it.
    const int created = counts().editorsCreated;
    // The toggle acts on mouseUp() alone. The switch is reported at once, so the tick that follows
    // must not report it a second time.
    content->getHeader().themeToggle.mouseUp (mouseEvent (content->getHeader().themeToggle, { 5, 5 }, leftButton()));
    EXPECT_FALSE (vyr::lightTheme.load());
    EXPECT_EQ (themeCallbacks, 2);
    EXPECT_EQ (counts().editorsCreated, created + 1);
    content->tick();
    EXPECT_EQ (themeCallbacks, 2);
}

TEST_F (RackContentTest, MagicTicksOnlyWhileShown)
{
    makeContent();
    auto& panel = content->getMagicPanel();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), content->getModuleArea().getBounds());

    for (int i = 0; i < 5; ++i)
        content->tick();
    EXPECT_EQ (panel.getTickCount(), 0);

    // Stages an old result and message so that opening the panel can be seen to clear both.
    panel.stageView (MagicPanel::result, {}, "Not enough voice.");
    click (content->getModuleArea(), content->getModuleArea().buttonRect (8).getCentre());
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (panel.getMessage().isEmpty());
    EXPECT_EQ (panel.getState(), MagicPanel::ready);
    content->tick();
    EXPECT_EQ (panel.getTickCount(), 1);

    click (content->getChainList(), { 140, 20 });
    EXPECT_TRUE (panel.isVisible()) << "opening an open panel changes nothing";
}

TEST_F (RackContentTest, UpdateBannerAppearsAtTheSlowPollAndOpensOnALeftClick)
{
    juce::StringArray opened;
    // The lambda refers to a local of this test, so it must not be called once the body has ended;
    // the fixture's destructor removes it.
    vyr::externalOpener() = [&opened] (const juce::String& url) { opened.add (url); return true; };

    makeContent();
    const auto pill = content->bannerBounds();
    // Centred in the 1100 width: (1100 - 350) / 2 = 375. The pill covers x 375 to 724 and y 672 to
    // 692.
    EXPECT_EQ (pill, juce::Rectangle<float> (375.0f, 672.0f, 350.0f, 21.0f));

    click (*content, { 400, 680 });
    EXPECT_TRUE (opened.isEmpty()) << "no banner, no link";
    const auto before = render (*content).getPixelAt (390, 682);

    rack.getUpdateChecker().setResult ("9.0.0", "https://example.com/get");
    // The checker's result is picked up on the 30th tick, so 29 leave the banner off.
    for (int i = 0; i < 29; ++i)
        content->tick();
    EXPECT_FALSE (content->isBannerShown());
    content->tick();
    EXPECT_TRUE (content->isBannerShown());
    const auto after = render (*content).getPixelAt (390, 682);
    EXPECT_LT (before.getBrightness(), 0.3f);
    EXPECT_GT (after.getBlue(), 200) << "the pill starts in the first product colour";

    // None of these may open the link: the right button, one pixel left of the pill, and y 693,
    // the first row below it.
    click (*content, { 400, 680 }, rightButton());
    click (*content, { 374, 680 });
    click (*content, { 400, 693 });
    EXPECT_TRUE (opened.isEmpty());
    // The first and the last pixel inside the pill, at opposite corners.
    click (*content, { 375, 672 });
    click (*content, { 724, 692 });
    EXPECT_EQ (opened, juce::StringArray ("https://example.com/get", "https://example.com/get"));

    content->mouseMove (mouseEvent (*content, { 500, 680 }));
    EXPECT_EQ (content->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    content->mouseMove (mouseEvent (*content, { 500, 660 }));
    EXPECT_EQ (content->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}
