/*
 * Checks how the rack's chain of modules reacts to edits: which slot is selected afterwards,
 * whether the change counter moved, and when the modules that left are released. The first tests
 * edit on one thread and read the result back from the chain, or from probe modules that note how
 * they were prepared and released. The later ones put an audio or host thread beside the edits and
 * look for a chain that is too long, wrongly selected or holding released modules. The thread
 * running the tests is the message thread, so a release left for later waits until a test turns
 * the dispatch loop itself.
 */
#include "RackProbe.h"

#include "../TestSignals.h"
#include "rack/RackProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vyr_test;

namespace
{
// Slot ids in chain order. An id stays with its slot through a move, so comparing two of these
// lists shows a change of order even between modules of one type.
std::vector<int> idsOf (const RackProcessor& rack)
{
    std::vector<int> ids;
    for (auto& s : rack.getChain().getSlots())
        ids.push_back (s->id);
    return ids;
}

// Each add selects the slot it made, so the last type listed is the selected one on return.
// ASSERT_TRUE needs a function returning void, and a failure leaves this helper, not the test that
// called it.
void fill (RackProcessor& rack, std::initializer_list<const char*> types)
{
    for (auto t : types)
        ASSERT_TRUE (rack.getChain().addSlot (t)) << t;
}
} // namespace

TEST (RackChainEditing, AddSelectsTheNewSlotAndRefusesAnEleventhOrAnUnknownType)
{
    RackProcessor rack;
    // The type is matched without regard to case: "murle" finds the descriptor whose type is
    // "MURLE".
    EXPECT_TRUE (rack.getChain().addSlot ("murle"));
    EXPECT_STREQ (rack.getChain().getSlots()[0]->descriptor->type, "MURLE");
    for (int i = 1; i < 10; ++i)
    {
        ASSERT_TRUE (rack.getChain().addSlot ("NEBRA"));
        EXPECT_EQ (rack.getChain().getSelectedSlot(), i);
    }
    // Selects a slot in the middle, so a refused add that still moved the selection to the end
    // would show. The counter is read after this, which keeps the selection itself out of the
    // comparison.
    rack.getChain().selectSlot (4);
    const int counter = rack.getChain().getChangeCount();
    EXPECT_FALSE (rack.getChain().addSlot ("NEBRA"));
    EXPECT_FALSE (rack.getChain().addSlot ("NOPE"));
    EXPECT_EQ (rack.getChain().getNumSlots(), 10);
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 4);
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);
}

TEST (RackChainEditing, RemoveKeepsTheSelectionOnTheSameModule)
{
    struct Case
    {
        int selected, removed, expected;
    };
    // Removing a slot at or before the selected one lowers the selection by one, but not below 0;
    // removing a later one leaves it alone. With 2 selected, removing 0 gives 1, the same module
    // at its new index. With 1 selected, removing 1 gives 0, the neighbour before it. With 0
    // selected, removing 0 stays at 0, now the module that followed.
    const Case cases[] = { { 2, 0, 1 }, { 2, 2, 1 }, { 0, 0, 0 }, { 1, 2, 1 }, { 1, 1, 0 } };
    for (const auto& c : cases)
    {
        RackProcessor rack;
        fill (rack, { "MURLE", "CARVO", "NEBRA" });
        rack.getChain().selectSlot (c.selected);
        rack.getChain().removeSlot (c.removed);
        EXPECT_EQ (rack.getChain().getNumSlots(), 2);
        EXPECT_EQ (rack.getChain().getSelectedSlot(), c.expected) << "selected " << c.selected << " removed " << c.removed;
    }

    RackProcessor rack;
    fill (rack, { "MURLE" });
    const int counter = rack.getChain().getChangeCount();
    // With one slot, index 1 is the first past the end and -1 lies before the start; both must
    // leave the counter as it was.
    rack.getChain().removeSlot (1);
    rack.getChain().removeSlot (-1);
    EXPECT_EQ (rack.getChain().getNumSlots(), 1);
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);
}

TEST (RackChainEditing, MoveClampsTheTargetAndIgnoresANoOp)
{
    RackProcessor rack;
    fill (rack, { "MURLE", "CARVO", "NEBRA" });
    const auto before = idsOf (rack);

    // Target 99 is clamped to the last index, 2, so the order 0, 1, 2 becomes 1, 2, 0. The
    // selection goes with the moved slot.
    rack.getChain().moveSlot (0, 99);
    EXPECT_EQ (idsOf (rack), (std::vector<int> { before[1], before[2], before[0] }));
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);

    const int counter = rack.getChain().getChangeCount();
    // Moving a slot onto itself and moving from an index that does not exist both count as no
    // edit. Only the target is clamped, not the source.
    rack.getChain().moveSlot (1, 1);
    rack.getChain().moveSlot (5, 0);
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);

    rack.getChain().moveSlot (2, -4);
    EXPECT_EQ (idsOf (rack), before);
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);
}

TEST (RackChainEditing, DuplicateCopiesStateAndBypassIntoANewSlotAfterTheSource)
{
    RackProcessor rack;
    fill (rack, { "MURLE", "VARION", "CAPRO" });
    auto source = rack.getChain().getSlots()[1];
    // Moves a parameter off its starting value before the state is taken, so a copy left at its
    // defaults would not match.
    source->processor->getParameters()[1]->setValueNotifyingHost (0.75f);
    juce::MemoryBlock state;
    source->processor->getStateInformation (state);
    rack.getChain().setSlotBypassed (1, true);

    rack.getChain().duplicateSlot (1);
    auto slots = rack.getChain().getSlots();
    ASSERT_EQ (slots.size(), 4u);
    // The source keeps its index and its slot object; the copy goes in right behind it and pushes
    // the old slot 2 to 3.
    EXPECT_EQ (slots[1], source);
    EXPECT_EQ (slots[2]->descriptor, source->descriptor);
    // The descriptor is shared, but the id must be new, since ids tell slots apart.
    EXPECT_NE (slots[2]->id, source->id);
    EXPECT_TRUE (slots[2]->bypassed.load());
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);
    juce::MemoryBlock copied;
    slots[2]->processor->getStateInformation (copied);
    EXPECT_EQ (copied, state);
}

TEST (RackChainEditing, ReplaceReleasesTheOldModuleEvenForTheSameType)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    auto old = addProbe (rack);
    auto* oldProcessor = old->processor.get();
    // An open editor is needed to check the order of the release: the handler must be told while
    // the editor still exists, and the editor must be gone once replaceChain returns.
    auto* editor = oldProcessor->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);

    std::vector<juce::AudioProcessor*> released;
    bool editorAliveWhenTold = false;
    rack.getChain().setSlotReleasedHandler ([&] (juce::AudioProcessor* p)
    {
        released.push_back (p);
        editorAliveWhenTold = p->getActiveEditor() == editor;
    });

    // A probe descriptor is not in the catalog: replace through a rebuilt list, as the editor does.
    auto list = rack.getChain().getSlots();
    // Overwriting the entry also drops this list's hold on the old slot, which the use_count check
    // below depends on.
    list[0] = rack.getChain().createSlot (probeDescriptor());
    rack.getChain().replaceChain (list);

    ASSERT_EQ (released.size(), 1u);
    EXPECT_EQ (released[0], oldProcessor);
    EXPECT_TRUE (editorAliveWhenTold);
    EXPECT_EQ (oldProcessor->getActiveEditor(), nullptr);
    EXPECT_EQ (probeOf (old).releaseCount, 1);
    EXPECT_EQ (old.use_count(), 1); // only this test still holds it

    fill (rack, { "NEBRA" });
    // The same type in other letters is still a full replacement, so a second module is released.
    // The unknown type further down is refused before anything is released.
    rack.getChain().replaceSlot (1, "nebra");
    EXPECT_EQ (released.size(), 2u);
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 1);
    rack.getChain().replaceSlot (1, "NOPE");
    EXPECT_EQ (released.size(), 2u);
}

TEST (RackChainEditing, ClearReleasesEverythingAndResetsName)
{
    RackProcessor rack;
    fill (rack, { "MURLE", "CARVO", "NEBRA" });
    rack.getChain().setChainName ("Mine");
    rack.getChain().selectSlot (2);
    int released = 0;
    rack.getChain().setSlotReleasedHandler ([&] (juce::AudioProcessor*) { ++released; });
    rack.getChain().clearChain();
    EXPECT_EQ (released, 3);
    EXPECT_EQ (rack.getChain().getNumSlots(), 0);
    EXPECT_EQ (rack.getChain().getChainName(), "Empty chain");
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);
}

TEST (RackChainEditing, SlotsAddedBeforePrepareGetDelayLinesAndArePreparedLater)
{
    RackProcessor rack;
    auto slot = addProbe (rack);
    // The delay line has its full length from the moment the slot is made, without waiting for a
    // sample rate; preparedBlock at 0 shows that the module itself has not been prepared yet.
    EXPECT_EQ (slot->delayLine.getNumSamples(), RackChain::delayLength);
    EXPECT_EQ (probeOf (slot).preparedBlock, 0);
    rack.prepareToPlay (44100.0, 256);
    EXPECT_EQ (probeOf (slot).preparedRate, 44100.0);
    EXPECT_EQ (probeOf (slot).preparedBlock, 256);

    // Once prepared, a new slot is prepared as it enters.
    auto second = addProbe (rack);
    EXPECT_EQ (probeOf (second).preparedRate, 44100.0);
}

TEST (RackChainEditing, BypassOutOfRangeDoesNothing)
{
    RackProcessor rack;
    fill (rack, { "MURLE" });
    const int counter = rack.getChain().getChangeCount();
    rack.getChain().setSlotBypassed (3, true);
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);
    rack.getChain().setSlotBypassed (0, true);
    // Exactly one step: a valid bypass counts as a single change.
    EXPECT_EQ (rack.getChain().getChangeCount(), counter + 1);
    EXPECT_TRUE (rack.getChain().getSlots()[0]->bypassed.load());
}

// A host may restore state off the message thread: the removed modules must then be released
// (and their editors deleted) on the message thread, later.
TEST (RackChainEditing, AnEditFromAnotherThreadReleasesOnTheMessageThread)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 512);
    addProbe (rack, 0);
    std::thread::id releasedOn;
    int released = 0;
    rack.getChain().setSlotReleasedHandler ([&] (juce::AudioProcessor*)
    {
        releasedOn = std::this_thread::get_id();
        ++released;
    });

    // Both the making of the new slot and the swap run on the other thread. The join comes before
    // the counter is read, so the plain int needs no lock.
    std::thread editor ([&] { rack.getChain().replaceChain (RackChain::SlotList { rack.getChain().createSlot (probeDescriptor()) }); });
    editor.join();
    // Nothing may have been released yet, as the message loop has not turned since the edit.
    EXPECT_EQ (released, 0);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (released, 1);
    EXPECT_EQ (releasedOn, std::this_thread::get_id());
}

// Random edits on the message thread while audio runs on another: nothing crashes and every block
// sees a whole chain.
TEST (RackChainEditing, RandomEditsWhileAudioRuns)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        // 300 samples is more than the 256 prepared for, so each block is split into chunks of 256
        // and 44 and the edits also meet the chunked path.
        juce::AudioBuffer<float> b (2, 300);
        juce::MidiBuffer m;
        while (running)
        {
            b.clear();
            rack.processBlock (b, m);
        }
    });

    // The fixed seed gives the same sequence of edits on each run; only their timing against the
    // audio thread varies.
    juce::Random random (42);
    const auto& all = ModuleCatalog::getDescriptors();
    for (int i = 0; i < 400; ++i)
    {
        const int n = rack.getChain().getNumSlots();
        switch (random.nextInt (7))
        {
            case 0: case 1: rack.getChain().addSlot (all[(size_t) random.nextInt ((int) all.size())].type); break;
            // nextInt (n + 1) yields 0 to n, so the index just past the end is tried too, and the
            // argument stays positive when the chain is empty.
            case 2: rack.getChain().removeSlot (random.nextInt (n + 1)); break;
            // The target runs from -1 to 10, past both ends of a chain of ten slots, so clamping
            // is exercised as well.
            case 3: rack.getChain().moveSlot (random.nextInt (n + 1), random.nextInt (12) - 1); break;
            case 4: rack.getChain().duplicateSlot (random.nextInt (n + 1)); break;
            case 5: rack.getChain().setSlotBypassed (random.nextInt (n + 1), random.nextBool()); break;
            default: rack.getChain().replaceSlot (random.nextInt (n + 1), all[(size_t) random.nextInt ((int) all.size())].type); break;
        }
        ASSERT_LE (rack.getChain().getNumSlots(), 10);
        // An empty chain still reports selection 0, hence the max: without it the limit would be
        // -1.
        ASSERT_LE (rack.getChain().getSelectedSlot(), std::max (0, rack.getChain().getNumSlots() - 1));
    }
    running = false;
    audio.join();
}

// Hosts may save the rack's state on their own thread while the editor renames the chain.
TEST (RackChainEditing, TheNameCanBeReadOnAHostThreadWhileItIsRenamed)
{
    RackProcessor rack;
    std::atomic<bool> running { true };
    std::thread host ([&] {
        juce::MemoryBlock state;
        while (running)
        {
            rack.getStateInformation (state);
            ASSERT_GT (state.getSize(), 0u);
        }
    });
    for (int i = 0; i < 20000; ++i)
        rack.getChain().setChainName ("Take " + juce::String (i));
    // The host thread works on the rack by reference, so it must be stopped and joined before the
    // rack goes out of scope.
    running = false;
    host.join();
    EXPECT_EQ (rack.getChain().getChainName(), "Take 19999");
}

// A host restoring state on its own thread while the user edits: an edit must never swap in a list
// built from a chain that the restore has meanwhile replaced (its modules are already released).
TEST (RackChainEditing, AHostRestoreDuringEditsNeverBringsBackReleasedModules)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 256);
    // Released modules are marked on the module itself (addresses are reused once they are deleted).
    rack.getChain().setSlotReleasedHandler ([] (juce::AudioProcessor* p) { p->suspendProcessing (true); });

    RackProcessor source;
    source.getChain().addSlot ("MURLE");
    source.getChain().addSlot ("NEBRA");
    juce::MemoryBlock state;
    // Saved once before the host thread starts; from then on the block is only read, so each
    // restore brings in the same two modules.
    source.getStateInformation (state);

    std::atomic<bool> running { true };
    std::thread host ([&] {
        while (running)
            rack.setStateInformation (state.getData(), (int) state.getSize());
    });
    int releasedInChain = 0;
    for (int i = 0; i < 3000 && releasedInChain == 0; ++i)
    {
        // Stays below the limit of ten slots, so that the add that follows has room and really
        // edits the chain.
        if (rack.getChain().getNumSlots() >= 9)
            rack.getChain().removeSlot (0);
        rack.getChain().addSlot ("CAPRO");
        if (i % 20 == 0)
        {
            // Releases left by restores on the host thread run here and mark their modules.
            // Scanning the chain straight afterwards finds a marked module if an edit has put an
            // outdated list back.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            for (const auto& slot : rack.getChain().getSlots())
                releasedInChain += slot->processor->isSuspended() ? 1 : 0;
        }
    }
    running = false;
    host.join();
    EXPECT_EQ (releasedInChain, 0);
}
