/*
 * Opens whole RackEditor windows the way a host does and checks their layout, their clean-up and
 * how they get on with a running audio thread. The tests create the editor through the processor,
 * step it with runTimerOnce(), and call editorBeingDeleted() before deleting it, as JUCE requires.
 * The fixture points the update check at a local HTTP server through a file in the maker folder,
 * so it has to be set up before a RackProcessor is made.
 */
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/kit/KitTestModuleEditor.h"
#include "tests/rack/TestHttpServer.h"
#include "tests/rack_editor/RackEditorTestSupport.h"

#include "kit/DataFolder.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace rack_editor_test;

namespace
{
// Every rack here asks a local server, never the real one; the cache starts empty.
class RackEditorWindow : public ::testing::Test
{
protected:
    RackEditorWindow()
    {
        counts() = {};
        nextEditorSize() = { 1100, 700 };
        // The check gets a failure as its answer, so no update turns up while the tests run.
        server.setReply (500, "");
        vyr::getMakerFolder().createDirectory();
        serverUrlFile().replaceWithText (server.getBaseUrl());
        vyr::vyr_default::vyrupd::getCacheFile().deleteFile();
        // A window size saved earlier could change the size the editor opens at, and the layout
        // tests count on 1100 x 700.
        vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
    }

    ~RackEditorWindow() override
    {
        // The file names a server that ends with this fixture, so it must not stay for later
        // tests.
        serverUrlFile().deleteFile();
        vyr::vyr_default::vyrupd::getCacheFile().deleteFile();
    }

    static juce::File serverUrlFile() { return vyr::getMakerFolder().getChildFile ("server_url.txt"); }

    vyr_test::TestHttpServer server;
};
} // namespace

TEST_F (RackEditorWindow, OpensAtTheDesignSizeInTheRackColours)
{
    RackProcessor rack;
    setChain (rack, { &entryA() });
    // The caller owns the returned editor. It is declared after the rack, so it is destroyed
    // before the processor it refers to.
    std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
    auto* rackEditor = dynamic_cast<RackEditor*> (editor.get());
    ASSERT_NE (rackEditor, nullptr);

    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_EQ (vyr::vyr_default::productColours().first, 0xff3fd0ffu);
    EXPECT_EQ (vyr::vyr_default::productColours().second, 0xffa06bffu);

    auto& content = rackEditor->getRackContent();
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 1100, 700));
    EXPECT_EQ (content.getHeader().presetBox.caption, "CHAIN");
    EXPECT_EQ (content.getHeader().presetBoxWidth, 214);
    EXPECT_EQ (content.getChainList().getBounds(), juce::Rectangle<int> (21, 104, 260, 548));
    // The list ends at x 281 and the module area starts at 291. The area ends at 1079, which
    // leaves the same margin of 21 as on the left.
    EXPECT_EQ (content.getModuleArea().getBounds(), juce::Rectangle<int> (291, 104, 788, 548));

    // A chain change outside the views shows at the next tick (the new slot's editor replaces the probe's).
    ASSERT_NE (content.getModuleEditor(), nullptr);
    rack.getChain().addSlot ("VARION");
    rackEditor->runTimerOnce();
    EXPECT_NE (content.getModuleEditor(), nullptr);
    EXPECT_EQ (content.getModuleEditor(), rack.getChain().getSlots().back()->processor->getActiveEditor());
    // The new slot comes from the catalog and its editor is not a TestEditor, so zero shows that
    // the old editor is gone, not that none is open.
    EXPECT_EQ (counts().editorsAlive, 0);

    // Closing deletes the embedded module editor first.
    rack.getChain().selectSlot (0);
    rackEditor->runTimerOnce();
    auto* module = rack.getChain().getSlots()[0]->processor.get();
    ASSERT_NE (module->getActiveEditor(), nullptr);
    // The processor must forget the editor before it is deleted, or it would be left with a
    // dangling pointer.
    rack.editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_EQ (module->getActiveEditor(), nullptr);
    EXPECT_EQ (counts().editorsAlive, 0);
    EXPECT_FALSE (rack.getChain().hasSlotReleasedHandler());
}

// Opens and closes the window twenty times while another thread keeps calling processBlock(), and
// moves the selection and bypass in between. An opening starts on the slot the previous one
// selected, so the first timer step usually has an editor to replace.
TEST_F (RackEditorWindow, TwentyOpeningsWhileAudioRunsLeakNothingAndCheckOnce)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    setChain (rack, { &entryA(), &entryB(), &entryA() });

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (running.load())
        {
            // The block is processed in place; without this the rack would be fed its own output
            // again.
            buffer.clear();
            rack.processBlock (buffer, midi);
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
        auto* rackEditor = dynamic_cast<RackEditor*> (editor.get());
        ASSERT_NE (rackEditor, nullptr);
        rack.getChain().selectSlot (i % 3);
        // Runs at i = 1, 5, 9, 13 and 17. It bypasses slots 1, 0 and 2 at 1, 9 and 17, and turns
        // slots 2 and 1 on at 5 and 13.
        if (i % 4 == 1)
            rack.getChain().setSlotBypassed (i % 3, i % 8 == 1);
        for (int t = 0; t < 3; ++t)
            rackEditor->runTimerOnce();
        EXPECT_EQ (counts().editorsAlive, 1);
        // Needed before the end of the loop body, where the unique_ptr deletes the editor.
        rack.editorBeingDeleted (editor.get());
    }

    running = false;
    // The thread uses the rack and the flag by reference, so it has to end before they go out of
    // scope.
    audio.join();

    EXPECT_EQ (counts().editorsAlive, 0);
    EXPECT_EQ (counts().editorsDeletedWhileActive, 0);
    for (auto& slot : rack.getChain().getSlots())
        EXPECT_EQ (slot->processor->getActiveEditor(), nullptr);

    ASSERT_TRUE (server.waitForRequests (1, 4000));
    // The request is made on the checker's thread; counting before that thread has ended could
    // miss a second request.
    ASSERT_TRUE (rack.getUpdateChecker().waitForThreadToExit (4000));
    EXPECT_EQ (server.getRequests().size(), 1);
}

namespace
{
juce::AudioProcessor* createKitModule() { return new kit_test::TestModuleProcessor(); }

const ModuleDescriptor& kitModuleEntry()
{
    // Static, so the address that setChain() takes stays good for the rest of the run.
    static const ModuleDescriptor e { "TESTMOD", "VYR-TESTMOD", "", "TEST MODULE", kit_test::TestModuleEditor::colourA,
                                      kit_test::TestModuleEditor::colourB, &createKitModule, nullptr };
    return e;
}
} // namespace

TEST_F (RackEditorWindow, AKitModuleEditorIsScaledIntoTheFrameAndItsThemeSwitchRecoloursTheRack)
{
    vyr::lightTheme = false;
    RackProcessor rack;
    setChain (rack, { &kitModuleEntry() });
    std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
    auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
    auto& content = rackEditor.getRackContent();

    auto* module = dynamic_cast<kit_test::TestModuleEditor*> (content.getModuleEditor());
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->getBounds(), juce::Rectangle<int> (0, 0, 764, 486));
    ASSERT_NE (module->getContent(), nullptr);
    // The width sets the scale: 764 / 1100 = 0.69455, while 486 / 700 = 0.69429. The tolerance is
    // narrow enough to tell them apart.
    EXPECT_NEAR (module->getContent()->getTransform().mat00, 764.0f / 1100.0f, 1.0e-4f);
    EXPECT_EQ (vyr::vyr_default::productColours().first, 0xff3fd0ffu) << "the module keeps its own colours";

    // The module's own header switch flips the shared flag; the rack follows at its next tick
    // and keeps the module editor.
    auto* moduleContent = dynamic_cast<kit_test::TestModuleContent*> (module->getContent());
    ASSERT_NE (moduleContent, nullptr);
    auto& toggle = moduleContent->header.themeToggle;
    toggle.mouseUp (mouseEvent (toggle, { 3, 3 }, leftButton()));
    EXPECT_TRUE (vyr::lightTheme.load());
    rackEditor.runTimerOnce();
    // The pointer is only compared here; an equal address means the theme change did not replace
    // the embedded editor.
    EXPECT_EQ (content.getModuleEditor(), module);

    const auto image = editor->createComponentSnapshot ({ 0, 0, 1100, 700 }, true, 1.0f);
    // The point lies below the chain list, which ends at y 652, so it shows the window's
    // background.
    EXPECT_EQ (image.getPixelAt (250, 690).getBrightness() > 0.7f, true) << "the rack is drawn in the light theme";

    vyr::lightTheme = false;
    // Saved after the reset, so the light theme does not carry over to later tests.
    vyr::saveTheme();
    rack.editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_EQ (rack.getChain().getSlots()[0]->processor->getActiveEditor(), nullptr);
}
