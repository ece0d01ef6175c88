/*
 * Clicks and renders the module area, which shows an empty page while the chain has no slots and
 * otherwise a toolbar with the selected slot. Which buttons can be hit follows the chain itself,
 * so a test that changes the chain gets the other face at once. Toolbar buttons 1 to 5 edit the
 * rack's selected slot and then report through onChanged, while 6 to 8 on the empty page only call
 * the owner's callbacks. Events are collected as strings to check their order and rectangles.
 */
#include "rack_editor/ModuleArea.h"
#include "tests/rack_editor/RackEditorTestSupport.h"

#include <gtest/gtest.h>

using namespace rack_editor_test;

class ModuleAreaTest : public ::testing::Test
{
protected:
    ModuleAreaTest()
    {
        // The rectangles and pixels below are relative to the area and fit this size: the editor
        // frame is 788 - 2 * 12 = 764 wide.
        area.setBounds (291, 104, 788, 548);
        area.onChanged = [this] { events.add ("changed"); };
        area.onAddModule = [this] (juce::Rectangle<int> r) { events.add ("add " + r.toString()); };
        area.onChainMenu = [this] (juce::Rectangle<int> r) { events.add ("chains " + r.toString()); };
        area.onOpenMagic = [this] { events.add ("magic"); };
    }

    void clickButton (int button, juce::ModifierKeys mods = leftButton())
    {
        // Clicks the button's place whether or not the current face shows it, so the chain must be
        // set up first.
        click (area, area.buttonRect (button).getCentre(), mods);
    }

    RackProcessor rack;
    ModuleArea area { rack };
    juce::StringArray events;
};

TEST_F (ModuleAreaTest, ButtonsAndFrameAtTheRackLayout)
{
    const int lefts[] = { 402, 472, 556, 612, 698 };
    for (int b = 1; b <= 5; ++b)
    {
        EXPECT_EQ (area.buttonRect (b).getX(), lefts[b - 1]) << b;
        EXPECT_EQ (area.buttonRect (b).getY(), 11);
        EXPECT_EQ (area.buttonRect (b).getHeight(), 26);
    }
    EXPECT_EQ (area.buttonRect (6), juce::Rectangle<int> (146, 312, 240, 42));
    EXPECT_EQ (area.buttonRect (8), juce::Rectangle<int> (274, 366, 240, 38));
    // Numbers outside 1 to 8 give an empty rectangle.
    EXPECT_TRUE (area.buttonRect (0).isEmpty());
    EXPECT_TRUE (area.buttonRect (9).isEmpty());
    EXPECT_EQ (area.editorHolder.getBounds(), juce::Rectangle<int> (12, 44, 764, 486));
    // Both flags start at the opposite of what is expected, so the call has to set them. The
    // holder lets clicks through itself but passes them on to the editor inside it.
    bool self = true, children = false;
    area.editorHolder.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
}

TEST_F (ModuleAreaTest, TheFaceDecidesWhichButtonsAreHit)
{
    EXPECT_EQ (area.buttonAt ({ 146, 312 }), 6);
    // The right edge is exclusive: 146 + 240 = 386 is already outside.
    EXPECT_EQ (area.buttonAt ({ 386, 312 }), 0);
    EXPECT_EQ (area.buttonAt ({ 300, 20 }), 0);
    EXPECT_EQ (area.buttonAt ({ 420, 20 }), 0) << "toolbar is not tested on the empty page";

    setChain (rack, { &entryA() });
    EXPECT_EQ (area.buttonAt ({ 420, 20 }), 1);
    EXPECT_EQ (area.buttonAt ({ 698, 11 }), 5);
    EXPECT_EQ (area.buttonAt ({ 776, 20 }), 0);
    EXPECT_EQ (area.buttonAt ({ 146, 312 }), 0);
}

TEST_F (ModuleAreaTest, EmptyPageButtonsAskTheOwner)
{
    clickButton (6);
    clickButton (7);
    clickButton (8);
    EXPECT_EQ (events, juce::StringArray ("add " + juce::Rectangle<int> (146, 312, 240, 42).toString(),
                                            "chains " + juce::Rectangle<int> (402, 312, 240, 42).toString(),
                                            juce::String ("magic")));
}

TEST_F (ModuleAreaTest, ToolbarEditsTheSelectedSlot)
{
    setChain (rack, { &entryA(), &entryB(), &entryA() });
    const int first = slotIdAt (rack, 0), second = slotIdAt (rack, 1);
    rack.getChain().selectSlot (1);

    // Button 1 moves the selected slot up and button 2 moves it down; the selection follows the
    // slot.
    clickButton (1);
    EXPECT_EQ (slotIdAt (rack, 0), second);
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);

    const int before = rack.getChain().getChangeCount();
    clickButton (1);
    EXPECT_EQ (rack.getChain().getChangeCount(), before) << "up at the first slot moves nothing";

    clickButton (2);
    EXPECT_EQ (slotIdAt (rack, 0), first);
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 1);

    // Button 4 sets bypass rather than toggling it, so a second click changes nothing; button 3
    // clears it.
    clickButton (4);
    EXPECT_TRUE (rack.getChain().getSlots()[1]->bypassed.load());
    clickButton (4);
    EXPECT_TRUE (rack.getChain().getSlots()[1]->bypassed.load());
    clickButton (3);
    EXPECT_FALSE (rack.getChain().getSlots()[1]->bypassed.load());

    // Clicks on 1, 1, 2, 4, 4 and 3 make six reports, including the two that changed nothing.
    EXPECT_EQ (events.size(), 6) << "every toolbar click reports, also when nothing moved";
}

TEST_F (ModuleAreaTest, OnlyALeftReleasePressesAButton)
{
    setChain (rack, { &entryA() });

    clickButton (5, rightButton());
    clickButton (4, rightButton());
    EXPECT_EQ (rack.getChain().getNumSlots(), 1) << "a right click on REMOVE must not remove";
    EXPECT_FALSE (rack.getChain().getSlots()[0]->bypassed.load());
    EXPECT_TRUE (events.isEmpty());

    clickButton (5);
    EXPECT_EQ (rack.getChain().getNumSlots(), 0);
    EXPECT_EQ (events, juce::StringArray ("changed"));
    EXPECT_EQ (area.buttonAt ({ 146, 312 }), 6) << "the next paint shows the empty page";
}

TEST_F (ModuleAreaTest, FacesRender)
{
    const auto empty = render (area);
    setChain (rack, { &entryA(), &entryB() });
    // The page shows the selected slot, so the bypassed one has to be selected for its status line
    // to appear.
    rack.getChain().selectSlot (1);
    rack.getChain().setSlotBypassed (1, true);
    const auto slotPage = render (area);

    // The empty page's add button is a product-colour gradient; the slot page has none there.
    const auto addPixel = empty.getPixelAt (150, 333);
    EXPECT_GT (addPixel.getBlue(), 200) << juce::String::toHexString ((int) addPixel.getARGB());
    EXPECT_NE (slotPage.getPixelAt (150, 333), addPixel);

    // The bypassed slot's status line is amber.
    bool amberFound = false;
    // Searches the strip below the editor frame, which ends at y 530, because the exact pixels
    // covered by text depend on the font.
    for (int x = 12; x < 776 && ! amberFound; ++x)
        for (int y = 532; y < 546 && ! amberFound; ++y)
        {
            const auto c = slotPage.getPixelAt (x, y);
            amberFound = c.getRed() > 200 && c.getGreen() > 140 && c.getBlue() < 120;
        }
    EXPECT_TRUE (amberFound);
}

// A placeholder has no editor: the frame says which module this version lacks instead of staying blank.
TEST_F (ModuleAreaTest, APlaceholderSaysWhatThisVersionLacks)
{
    setChain (rack, { &entryWithoutEditor() });
    // The same frame without an editor or a message, as the baseline for the comparison below.
    const auto blank = render (area);

    // An unknown module type does not make loading fail; the slot becomes a placeholder.
    ASSERT_TRUE (rack.getChainStore().applyChainXml (*juce::parseXML ("<VYRCHAIN><SLOT type=\"NEWMOD\"/></VYRCHAIN>")));
    const auto placeholder = render (area);

    // Counts the pixels that differ in a band across the middle of the frame, so the check needs
    // neither the wording nor the font.
    int changed = 0;
    for (int y = 250; y < 302; ++y)
        for (int x = 12; x < 776; ++x)
            changed += placeholder.getPixelAt (x, y) != blank.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 500);
}
