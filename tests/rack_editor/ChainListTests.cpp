/*
 * Tests the chain list in two parts: the static functions that turn points into row codes, drop
 * indexes and switch hits, and the mouse gestures built on them. The gesture fixture holds a rack
 * with three slots and sends the list's four callbacks into one string list, so a test sees both
 * what happened to the chain and what was reported, in order. Gestures call the mouse handlers
 * directly as press, moves and release; the last tests render the list and sample single pixels.
 */
#include "rack_editor/ChainList.h"
#include "tests/rack_editor/RackEditorTestSupport.h"

#include "kit/Theme.h"

#include <gtest/gtest.h>

using namespace rack_editor_test;

TEST (ChainListGeometry, RowAtTable)
{
    struct Case { int x, y, code; };
    // Codes 0 to 9 are slot rows, 100 is the add button, 200 the magic button at the top and -1 is
    // nothing. Row r covers x 12 to 247 and 36 pixels from y = 64 + 42 * r; the 6 pixels up to the
    // next row hit nothing. Row 0 therefore ends at y 99 and row 1 starts at 106.
    const Case cases[] = {
        { 130, 8, 200 },  { 247, 35, 200 }, { 248, 8, -1 },  { 129, 20, -1 },
        { 11, 70, -1 },   { 12, 64, 0 },    { 247, 99, 0 },  { 248, 70, -1 },
        { 12, 100, -1 },  { 12, 105, -1 },  { 12, 106, 1 },  { 100, 441, -1 }, { 100, 442, 9 }, { 100, 477, 9 },
        { 100, 478, -1 }, { 100, 490, 100 }, { 247, 525, 100 }, { 100, 526, -1 },
        { 100, 50, -1 },  { 100, 0, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ChainList::rowAt ({ c.x, c.y }), c.code) << c.x << ", " << c.y;
}

TEST (ChainListGeometry, DropIndexAtTable)
{
    struct Case { int y, n, index; };
    // Index k begins at y = 43 + 42 * k, half a row step above the top of row k: 84 still gives 0,
    // 85 gives 1 and 127 gives 2. The result is held between 0 and n, so 500 with three slots
    // gives 3, the place after the last slot, and an empty chain gives 0.
    const Case cases[] = {
        { 0, 3, 0 },    { 42, 3, 0 },   { 43, 3, 0 },   { 84, 3, 0 },  { 85, 3, 1 },
        { 126, 3, 1 },  { 127, 3, 2 },  { 169, 3, 3 },  { 500, 3, 3 }, { 500, 10, 10 },
        { 300, 0, 0 },  { 211, 10, 4 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ChainList::dropIndexAt (c.y, c.n), c.index) << c.y << " with " << c.n;
}

TEST (ChainListGeometry, SwitchAreaIsInclusive)
{
    // In row 0 the switch spans x 191 to 222 and y 71 to 92, both ends included, and it moves down
    // by 42 for each row. In row 3 it starts at y 197, and y 219 is already outside.
    EXPECT_TRUE (ChainList::isInSwitch ({ 191, 71 }, 0));
    EXPECT_TRUE (ChainList::isInSwitch ({ 222, 92 }, 0));
    EXPECT_FALSE (ChainList::isInSwitch ({ 190, 80 }, 0));
    EXPECT_FALSE (ChainList::isInSwitch ({ 223, 80 }, 0));
    EXPECT_TRUE (ChainList::isInSwitch ({ 200, 71 + 42 * 3 }, 3));
    EXPECT_FALSE (ChainList::isInSwitch ({ 200, 93 + 42 * 3 }, 3));
}

//==============================================================================
class ChainListGestures : public ::testing::Test
{
protected:
    ChainListGestures()
    {
        // The same module sits in slots 0 and 2, so only the slot ids can tell whether those two
        // have changed places.
        setChain (rack, { &entryA(), &entryB(), &entryA() });
        ids = { slotIdAt (rack, 0), slotIdAt (rack, 1), slotIdAt (rack, 2) };
        list.setBounds (0, 0, 260, 548);
        list.onChanged = [this] { events.add ("changed"); };
        list.onSlotMenu = [this] (int slot) { events.add ("menu " + juce::String (slot)); };
        list.onOpenMagic = [this] { events.add ("magic"); };
        list.onAddModule = [this] (juce::Rectangle<int> r) { events.add ("add " + r.toString()); };
    }

    // The order of the slots now, to compare with ids, which keeps the order from before the
    // gesture.
    juce::Array<int> currentIds()
    {
        juce::Array<int> out;
        for (auto& s : rack.getChain().getSlots())
            out.add (s->id);
        return out;
    }

    // The vertical middle of a row: row 2 gives 64 + 84 + 18 = 166. The default x of 100 lies left
    // of the switch, so a press there selects or drags.
    static juce::Point<int> inRow (int row, int x = 100) { return { x, 64 + 42 * row + 18 }; }
    static juce::Point<int> inSwitch (int row) { return { 205, 64 + 42 * row + 18 }; }

    // Must be declared before the list, which is built on it and has to be destroyed first.
    RackProcessor rack;
    ChainList list { rack };
    juce::Array<int> ids;
    juce::StringArray events;
};

TEST_F (ChainListGestures, RightDownSelectsAndAsksForTheSlotMenuEmptyRowsDoNothing)
{
    rack.getChain().selectSlot (0);
    // The menu is asked for on the press, after the selection has changed, so its owner already
    // finds the clicked slot selected. The release adds nothing.
    list.mouseDown (mouseEvent (list, inRow (2), rightButton()));
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);
    EXPECT_EQ (events, juce::StringArray ("changed", "menu 2"));
    list.mouseUp (mouseEvent (list, inRow (2), rightButton()));
    EXPECT_EQ (events.size(), 2);

    events.clear();
    list.mouseDown (mouseEvent (list, inRow (5), rightButton()));
    list.mouseUp (mouseEvent (list, inRow (5), rightButton()));
    EXPECT_TRUE (events.isEmpty());
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);
}

TEST_F (ChainListGestures, LeftDownSelectsAtOnceButNotOnTheSwitch)
{
    rack.getChain().selectSlot (0);
    // A press on the switch is only held; the selection stays at slot 0 and the outcome waits for
    // the release.
    list.mouseDown (mouseEvent (list, inSwitch (1), leftButton()));
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);
    EXPECT_TRUE (list.isSwitchHeld());
    EXPECT_TRUE (events.isEmpty());
    list.mouseUp (mouseEvent (list, inRow (2), leftButton()));
    EXPECT_FALSE (rack.getChain().getSlots()[1]->bypassed.load()) << "released on another row: no toggle";

    list.mouseDown (mouseEvent (list, inRow (1), leftButton()));
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 1);
    EXPECT_EQ (events, juce::StringArray ("changed"));

    events.clear();
    list.mouseDown (mouseEvent (list, inRow (1), leftButton()));
    EXPECT_TRUE (events.isEmpty()) << "re-selecting the selected row reports nothing";
}

TEST_F (ChainListGestures, SwitchTogglesOnReleaseInTheSameRowAndNeverDrags)
{
    // The path dips to y 154, inside row 2, and ends at x 40, off the switch but back in row 1.
    // Only the row at release counts, and a gesture begun on the switch does not turn into a drag
    // however far it moves.
    drag (list, inSwitch (1), { inSwitch (1) + juce::Point<int> (0, 30), inRow (1, 40) });
    EXPECT_FALSE (list.isDragging());
    EXPECT_TRUE (rack.getChain().getSlots()[1]->bypassed.load());
    EXPECT_EQ (currentIds(), ids);
    EXPECT_EQ (events, juce::StringArray ("changed"));

    click (list, inSwitch (1));
    EXPECT_FALSE (rack.getChain().getSlots()[1]->bypassed.load());
}

TEST_F (ChainListGestures, DragsMoveSlotsByTheirDropIndex)
{
    // Slot 0 to below the last slot: drop index 3, target 2.
    list.mouseDown (mouseEvent (list, inRow (0), leftButton()));
    list.mouseDrag (mouseEvent (list, inRow (0) + juce::Point<int> (0, 4), leftButton(), inRow (0), true));
    EXPECT_FALSE (list.isDragging()) << "4 px is not yet a drag";
    // y 200 gives (200 - 43) / 42 = 3, the place after the last slot. Taking slot 0 out moves the
    // others up by one, so it lands at 2, and the selection goes with it.
    list.mouseDrag (mouseEvent (list, { 100, 200 }, leftButton(), inRow (0), true));
    EXPECT_TRUE (list.isDragging());
    EXPECT_EQ (list.getDropIndex(), 3);
    EXPECT_EQ (list.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    list.mouseUp (mouseEvent (list, { 100, 200 }, leftButton(), inRow (0), true));
    EXPECT_EQ (currentIds(), juce::Array<int> ({ ids[1], ids[2], ids[0] }));
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);

    // Back from the bottom to the top.
    drag (list, inRow (2), { { 100, 60 }, { 100, 20 } });
    // y 20 lies above the first boundary and is held at index 0, which restores the original
    // order.
    EXPECT_EQ (currentIds(), ids);
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);
    // After the release, -1 stands for no drop place and no held row.
    EXPECT_EQ (list.getDropIndex(), -1);
    EXPECT_EQ (list.getHeldRow(), -1);
}

TEST_F (ChainListGestures, ADragBackOntoItsOwnRowMovesNothingButReports)
{
    const int before = rack.getChain().getChangeCount();
    events.clear();
    // Six pixels are enough for a drag, but y 76 still gives drop index 0, the slot's own place.
    // The unchanged count shows that the chain was not touched.
    drag (list, inRow (0), { inRow (0) - juce::Point<int> (0, 6) });
    EXPECT_EQ (currentIds(), ids);
    EXPECT_EQ (rack.getChain().getChangeCount(), before);
    EXPECT_TRUE (events.contains ("changed"));
    EXPECT_EQ (list.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_FALSE (list.isDragging());
}

TEST_F (ChainListGestures, EmptyRowsTheAddButtonAndMagic)
{
    click (list, inRow (4));
    click (list, { 100, 500 });
    click (list, { 140, 20 });
    click (list, inRow (4), rightButton());
    // An empty row acts as an add button and hands over its own rectangle, not that of the button
    // below. The fourth click, with the right button, leaves no event.
    EXPECT_EQ (events, juce::StringArray ("add " + juce::Rectangle<int> (12, 64 + 42 * 4, 236, 36).toString(),
                                            "add " + juce::Rectangle<int> (12, 490, 236, 36).toString(),
                                            juce::String ("magic")));

    // Ten slots fill every row, so the add button has no place left to offer.
    RackChain::SlotList full;
    for (int i = 0; i < 10; ++i)
        full.push_back (rack.getChain().createSlot (entryA()));
    rack.getChain().replaceChain (std::move (full));
    events.clear();
    click (list, { 100, 500 });
    EXPECT_TRUE (events.isEmpty()) << "RACK FULL does nothing";
}

TEST_F (ChainListGestures, HoverFollowsTheMouse)
{
    list.mouseMove (mouseEvent (list, { 140, 20 }));
    EXPECT_EQ (list.getHoverRow(), 200);
    EXPECT_EQ (list.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    list.mouseMove (mouseEvent (list, { 5, 5 }));
    // -1 means the mouse is over the list but on nothing that can be clicked; -2 means it has left
    // the list.
    EXPECT_EQ (list.getHoverRow(), -1);
    EXPECT_EQ (list.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    list.mouseExit (mouseEvent (list, { 5, 5 }));
    EXPECT_EQ (list.getHoverRow(), -2);
}

TEST_F (ChainListGestures, BypassedRowShowsItsSwitchOff)
{
    // The theme is a global flag, so it is set here before rendering: the exact colours below
    // would not hold in the other theme.
    vyr::lightTheme = false;
    rack.getChain().setSlotBypassed (1, true);
    const auto image = render (list);

    // Knob centre: running rows at x 212 (white), bypassed rows at x 202 (not white).
    const auto knobRunning = image.getPixelAt (212, 64 + 18);
    const auto knobBypassedRight = image.getPixelAt (212, 64 + 42 + 18);
    const auto knobBypassedLeft = image.getPixelAt (202, 64 + 42 + 18);
    EXPECT_EQ (knobRunning.getARGB(), 0xffffffffu);
    EXPECT_EQ (knobBypassedRight.getARGB(), 0xff2a3242u) << "grey track without the knob";
    EXPECT_NE (knobBypassedLeft.getARGB(), 0xff2a3242u);
}

TEST_F (ChainListGestures, DropMarkerShowsWhereTheSlotWillLand)
{
    vyr::lightTheme = false;
    list.mouseDown (mouseEvent (list, inRow (0), leftButton()));
    list.mouseDrag (mouseEvent (list, { 100, 200 }, leftButton(), inRow (0), true));
    // The pixel positions below are right only for drop index 3, so the test stops here if it
    // differs.
    ASSERT_EQ (list.getDropIndex(), 3);

    const auto image = render (list);
    // Row 3 would begin at y 190, so 187 lies in the gap above it. The second sample, at 145, is
    // the same spot above row 2.
    const auto marker = image.getPixelAt (130, 187);
    EXPECT_GT (marker.getBrightness(), 0.8f) << "a 3-pixel bar above row 3";
    EXPECT_LT (image.getPixelAt (130, 187 - 42).getBrightness(), 0.5f) << "and nowhere else";

    list.mouseUp (mouseEvent (list, { 100, 200 }, leftButton(), inRow (0), true));
    EXPECT_LT (render (list).getPixelAt (130, 187).getBrightness(), 0.5f);
}
