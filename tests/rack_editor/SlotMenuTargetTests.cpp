#include "rack_editor/RackContent.h"
#include "tests/rack_editor/RackEditorTestSupport.h"

#include <gtest/gtest.h>

using namespace rack_editor_test;

// The slot menu stays open while the chain may change under it (a host restore, a drag in the list):
// its choice goes to the slot it was opened on, wherever that slot is now, or nowhere.
TEST (SlotMenuTarget, ActsOnTheSlotItWasOpenedOnOrNotAtAll)
{
    RackProcessor rack;
    RackContent content { rack, [] {} };
    content.setBounds (0, 0, 1100, 700);
    rack.getChain().addSlot ("MURLE");
    rack.getChain().addSlot ("CARVO");
    rack.getChain().addSlot ("NEBRA");
    const int carvo = slotIdAt (rack, 1);
    const int nebra = slotIdAt (rack, 2);

    // Opened on CARVO at row 1; then the first slot went away, so CARVO is row 0 and NEBRA row 1.
    rack.getChain().removeSlot (0);
    content.handleSlotMenuResultForSlotId (9, carvo, false); // Remove
    ASSERT_EQ (rack.getChain().getNumSlots(), 1);
    EXPECT_EQ (slotIdAt (rack, 0), nebra);

    // Opened on CARVO, which has since left the chain: nothing happens.
    const int counter = rack.getChain().getChangeCount();
    for (const int id : { 2, 3, 4, 5, 9, 100 + 13 })
        content.handleSlotMenuResultForSlotId (id, carvo, false);
    EXPECT_EQ (rack.getChain().getNumSlots(), 1);
    EXPECT_EQ (slotIdAt (rack, 0), nebra);
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);

    // Replace and bypass land on the slot that moved.
    rack.getChain().addSlot ("MURLE");
    rack.getChain().moveSlot (1, 0); // NEBRA is now row 1
    content.handleSlotMenuResultForSlotId (4, nebra, false);
    EXPECT_TRUE (rack.getChain().getSlots()[1]->bypassed.load());
    EXPECT_FALSE (rack.getChain().getSlots()[0]->bypassed.load());
    content.handleSlotMenuResultForSlotId (100 + 13, nebra, false);
    EXPECT_EQ (juce::String (rack.getChain().getSlots()[0]->descriptor->type), "MURLE");
    EXPECT_NE (slotIdAt (rack, 1), nebra);
}
