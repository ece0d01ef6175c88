/*
 * Checks the rack's popup menus without showing them. The build methods return a juce::PopupMenu,
 * which rowsOf() turns into plain rows to compare, and the handle methods are given the id a
 * user's choice would produce. Ids therefore link the two halves: a row's id in a build test must
 * mean the same action in the matching handle test. Several handlers also take what was recorded
 * when the menu opened, because the chain can change while it is on screen.
 */
#include "rack_editor/ChainItem.h"
#include "rack_editor/ModuleItem.h"
#include "rack_editor/RackContent.h"
#include "tests/rack_editor/RackEditorTestSupport.h"

#include "kit/OpenExternal.h"
#include "kit/Theme.h"

#include <gtest/gtest.h>

using namespace rack_editor_test;

namespace
{
// A copy of one menu item that can outlive its menu. rowsOf() fills it by position, so keep the
// order of the fields: two swapped bools would still compile.
struct Row
{
    int id;
    juce::String text;
    bool enabled, ticked, header, separator, hasSubMenu;
    juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomComponent> custom; // keeps the row alive
};

// Lists the top level only. A submenu is reported by hasSubMenu, and its own items need a second
// call on that submenu.
std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader,
                          item.isSeparator, item.subMenu != nullptr, item.customComponent });
    }
    return rows;
}

// Finds the first row that can be chosen with this id; headers and separators are skipped whatever
// id they carry. The result points into rows and is null when nothing matches, so it must not be
// kept beyond the vector, not even one returned as a temporary.
const Row* findId (const std::vector<Row>& rows, int id)
{
    for (const auto& r : rows)
        if (r.id == id && ! r.header && ! r.separator)
            return &r;
    return nullptr;
}

// Separators become "---", so that one comparison covers the texts, their order and the dividers.
juce::StringArray textsOf (const std::vector<Row>& rows)
{
    juce::StringArray texts;
    for (const auto& r : rows)
        texts.add (r.separator ? juce::String ("---") : r.text);
    return texts;
}
} // namespace

class RackMenus : public ::testing::Test
{
protected:
    RackMenus()
    {
        vyr::lightTheme = false;
        // Chains saved by an earlier test would add rows to the chain menu and break the file
        // counts below.
        for (auto& f : ChainStore::getUserChainFiles())
            f.deleteFile();
        vyr::externalOpener() = [this] (const juce::String& target) { opened.add (target); return true; };
        content.setBounds (0, 0, 1100, 700);
    }

    // Removes the opener while the list it writes to still exists.
    ~RackMenus() override { vyr::externalOpener() = nullptr; }

    RackProcessor rack;
    // Built before the constructor's body runs and, being declared after rack, destroyed before
    // it.
    RackContent content { rack, [] {} };
    juce::StringArray opened;
};

TEST_F (RackMenus, RackMenu)
{
    auto rows = rowsOf (content.buildRackMenu());
    EXPECT_EQ (textsOf (rows), juce::StringArray ("VYR-RACK  v1.1.0", "Open chains folder", "Remove all plugins", "---",
                                                 "Visit " + RackContent::makerSiteName()));
    EXPECT_TRUE (rows[0].header);
    // Id 2 removes all plugins, so it is off while the chain is empty.
    EXPECT_FALSE (findId (rows, 2)->enabled);

    rack.getChain().addSlot ("CARVO");
    rows = rowsOf (content.buildRackMenu());
    EXPECT_TRUE (findId (rows, 2)->enabled);

    content.handleRackMenuResult (1);
    content.handleRackMenuResult (3);
    EXPECT_EQ (opened, juce::StringArray (ChainStore::getChainsFolder().getFullPathName(), juce::String (vyr::makerWebSite)));

    // A menu closed without a choice gives 0, which must leave the chain alone.
    content.handleRackMenuResult (0);
    EXPECT_EQ (rack.getChain().getNumSlots(), 1);
    content.handleRackMenuResult (2);
    EXPECT_EQ (rack.getChain().getNumSlots(), 0);
}

TEST_F (RackMenus, SlotMenuItemsFollowThePositionAndTheModule)
{
    rack.getChain().addSlot ("INTONAPRO");
    rack.getChain().addSlot ("CARVO");
    rack.getChain().addSlot ("MURLE");
    rack.getChain().setSlotBypassed (2, true);

    // Three slots have the indexes 0 to 2, so 3 and -1 are the nearest ones outside; they give a
    // menu with no rows.
    EXPECT_TRUE (rowsOf (content.buildSlotMenu (3)).empty());
    EXPECT_TRUE (rowsOf (content.buildSlotMenu (-1)).empty());

    auto first = rowsOf (content.buildSlotMenu (0));
    EXPECT_EQ (first[0].text, "VYR-INTONA PRO");
    EXPECT_TRUE (first[0].header);
    EXPECT_EQ (textsOf (first), juce::StringArray ("VYR-INTONA PRO", "Move up", "Move down", "Bypass", "Duplicate",
                                                  "Replace with", "---", "Remove"));
    // Ids 2 and 3 move the slot up and down. The first slot cannot go up and the last cannot go
    // down.
    EXPECT_FALSE (findId (first, 2)->enabled);
    EXPECT_TRUE (findId (first, 3)->enabled);

    auto last = rowsOf (content.buildSlotMenu (2));
    // The title is the name, a space and the edition, so an empty edition leaves the space at the
    // end.
    EXPECT_EQ (last[0].text, "VYR-MURLE ") << "the space stays when there is no edition";
    EXPECT_EQ (findId (last, 4)->text, "Turn on");
    EXPECT_TRUE (findId (last, 2)->enabled);
    EXPECT_FALSE (findId (last, 3)->enabled);

    // The replace submenu: every catalog entry, the slot's own one disabled.
    const auto slotMenu = content.buildSlotMenu (1);
    juce::PopupMenu::MenuItemIterator it (slotMenu);
    const juce::PopupMenu* replace = nullptr;
    while (it.next())
        if (it.getItem().subMenu != nullptr)
            replace = it.getItem().subMenu.get();
    ASSERT_NE (replace, nullptr);
    const auto entries = rowsOf (*replace);
    ASSERT_EQ (entries.size(), ModuleCatalog::getDescriptors().size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Replace ids are 100 plus the catalog index, which keeps them clear of the slot actions
        // below 100.
        EXPECT_EQ (entries[i].id, 100 + (int) i);
        EXPECT_EQ (entries[i].enabled, juce::String (ModuleCatalog::getDescriptors()[i].type) != "CARVO") << i;
    }
    EXPECT_EQ (entries[1].text, "VYR-INTONA PRO");

    // At 10 slots duplicating is off.
    while (rack.getChain().getNumSlots() < 10)
        rack.getChain().addSlot ("NEBRA");
    // The temporary rows last until the end of this statement, so the pointer from findId() is
    // still good when it is read.
    EXPECT_FALSE (findId (rowsOf (content.buildSlotMenu (0)), 5)->enabled);
}

// The third argument is the bypass state recorded when the menu opened. The handler sets the
// opposite of that value instead of flipping the current one, so the slot ends up as the row's
// text promised.
TEST_F (RackMenus, SlotMenuActsOnWhatItRecordedWhenItOpened)
{
    rack.getChain().addSlot ("MURLE");
    rack.getChain().addSlot ("CARVO");
    rack.getChain().addSlot ("NEBRA");
    rack.getChain().setSlotBypassed (1, true);
    const int carvo = slotIdAt (rack, 1);

    // Opened on a bypassed slot ("Turn on"), then another view turned it on already.
    rack.getChain().setSlotBypassed (1, false);
    // The slot is already on. Recorded as bypassed, it is set to on again; flipping the current
    // state would have bypassed it.
    content.handleSlotMenuResult (4, 1, true);
    EXPECT_FALSE (rack.getChain().getSlots()[1]->bypassed.load());
    content.handleSlotMenuResult (4, 1, false);
    EXPECT_TRUE (rack.getChain().getSlots()[1]->bypassed.load());

    // Up from 1 to 0, then down from 0 to 1: the id travels with the slot, so both steps can be
    // followed.
    content.handleSlotMenuResult (2, 1, true);
    EXPECT_EQ (slotIdAt (rack, 0), carvo);
    content.handleSlotMenuResult (3, 0, true);
    EXPECT_EQ (slotIdAt (rack, 1), carvo);

    content.handleSlotMenuResult (100 + 13, 1, true); // NEBRA in place of CARVO
    EXPECT_EQ (juce::String (rack.getChain().getSlots()[1]->descriptor->type), "NEBRA");
    // A replacement is a new slot with its own id, even though it takes over the index and the
    // selection.
    EXPECT_NE (slotIdAt (rack, 1), carvo);
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 1);

    content.handleSlotMenuResult (5, 1, true);
    EXPECT_EQ (rack.getChain().getNumSlots(), 4);
    // The copy of slot 1 sits at index 2 and is selected.
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 2);

    content.handleSlotMenuResult (9, 0, true);
    EXPECT_EQ (rack.getChain().getNumSlots(), 3);

    // No choice, and a slot index past the end, must not even count as a change, because tick()
    // would answer a change by refreshing the views.
    const int counter = rack.getChain().getChangeCount();
    content.handleSlotMenuResult (0, 0, true);
    content.handleSlotMenuResult (9, 7, true);
    EXPECT_EQ (rack.getChain().getChangeCount(), counter);
}

// Ids run from 1 for factory chains and from 1000 for saved ones; 999 is the disabled placeholder
// and 5000 upwards are the actions.
TEST_F (RackMenus, ChainMenuWithAndWithoutSavedChains)
{
    const auto factory = ChainStore::getFactoryChains();
    ASSERT_FALSE (factory.empty());

    auto rows = rowsOf (content.buildChainMenu (factory, {}));
    // The literal holds UTF-8 bytes, which juce::String does not accept through its plain const
    // char* constructor.
    EXPECT_EQ (rows[0].text, juce::String (juce::CharPointer_UTF8 ("FACTORY \xc2\xb7 ORVEN")));
    for (size_t i = 0; i < factory.size(); ++i)
    {
        EXPECT_EQ (rows[i + 1].id, (int) i + 1);
        EXPECT_NE (dynamic_cast<ChainItem*> (rows[i + 1].custom.get()), nullptr);
    }
    // Row 0 is the factory header and the factory chains follow it, so the next header is at size
    // + 1.
    const size_t mine = factory.size() + 1;
    EXPECT_TRUE (rows[mine].header);
    EXPECT_EQ (rows[mine].text, "MY CHAINS");
    EXPECT_EQ (rows[mine + 1].id, 999);
    EXPECT_FALSE (rows[mine + 1].enabled);
    EXPECT_EQ (rows[mine + 1].text, "(your saved chains appear here)");
    EXPECT_FALSE (findId (rows, 5001)->enabled) << "an empty chain cannot be saved";
    // Compares only what follows the placeholder, so the number of factory chains does not matter
    // here.
    EXPECT_EQ (textsOf (rows).joinIntoString ("|").fromLastOccurrenceOf ("(your saved chains appear here)|", false, false),
               "---|Save chain...|Open chains folder|New empty chain");

    // One saved chain, named like the rack's chain.
    rack.getChain().addSlot ("MURLE");
    ASSERT_TRUE (rack.getChainStore().saveChainFile ("My take"));
    const auto files = ChainStore::getUserChainFiles();
    ASSERT_EQ (files.size(), 1);
    rows = rowsOf (content.buildChainMenu (factory, files));
    EXPECT_EQ (findId (rows, 999), nullptr);
    ASSERT_NE (findId (rows, 1000), nullptr);
    EXPECT_EQ (findId (rows, 1000)->text, "My take");
    // The tick compares the file's title with the chain's name; renaming the chain below takes it
    // away although the file is unchanged.
    EXPECT_TRUE (findId (rows, 1000)->ticked);
    EXPECT_TRUE (findId (rows, 5001)->enabled);

    rack.getChain().setChainName ("Something else");
    EXPECT_FALSE (findId (rowsOf (content.buildChainMenu (factory, files)), 1000)->ticked);

    // The loaded factory chain's row knows it is current.
    rack.getChainStore().loadFactoryChain (1);
    rows = rowsOf (content.buildChainMenu (factory, files));
    // Index 1 was loaded, so only rows[2] may be marked.
    for (size_t i = 0; i < factory.size(); ++i)
        EXPECT_EQ (dynamic_cast<ChainItem*> (rows[i + 1].custom.get())->isCurrent, i == 1);
}

TEST_F (RackMenus, ChainMenuResults)
{
    const auto factory = ChainStore::getFactoryChains();
    rack.getChain().addSlot ("MURLE");
    rack.getChain().addSlot ("NEBRA");
    ASSERT_TRUE (rack.getChainStore().saveChainFile ("Take 3"));
    // The handler gets the list the menu was built from, so an id keeps meaning the same file even
    // if the folder changes meanwhile.
    const auto files = ChainStore::getUserChainFiles();

    // Id 2 is the second factory chain, index 1. The header is checked too, because the handler
    // has to refresh the views itself.
    content.handleChainMenuResult (2, files);
    EXPECT_EQ (rack.getChain().getChainName(), factory[1].name);
    EXPECT_EQ (content.getHeader().presetBox.presetName, factory[1].name);

    // Id 1000 is the first file in the list; 1001 below is one past the end of a list of one.
    content.handleChainMenuResult (1000, files);
    EXPECT_EQ (rack.getChain().getChainName(), "Take 3");
    EXPECT_EQ (rack.getChain().getNumSlots(), 2);

    // An index outside the recorded list loads nothing, but the views still refresh.
    rack.getChain().setChainName ("Renamed");
    content.handleChainMenuResult (1001, files);
    EXPECT_EQ (rack.getChain().getNumSlots(), 2);
    EXPECT_EQ (content.getHeader().presetBox.presetName, "Renamed");

    // Opening the folder does not refresh.
    rack.getChain().setChainName ("Not shown");
    content.handleChainMenuResult (5002, files);
    EXPECT_EQ (opened, juce::StringArray (ChainStore::getChainsFolder().getFullPathName()));
    // The chain's name has changed but the header still shows the old one, which is how the
    // missing refresh becomes visible.
    EXPECT_EQ (content.getHeader().presetBox.presetName, "Renamed");

    content.handleChainMenuResult (0, files);
    EXPECT_EQ (content.getHeader().presetBox.presetName, "Renamed");

    content.handleChainMenuResult (5000, files);
    EXPECT_EQ (rack.getChain().getNumSlots(), 0);
    EXPECT_EQ (content.getHeader().presetBox.presetName, "Empty chain");
}

TEST_F (RackMenus, ChainFilesAreListedByName)
{
    EXPECT_EQ (RackContent::chainFileTitle (juce::File ("/home/someone/Documents/QUINTAR/VYR-RACK/Chains/My take.vyrchain")),
               "My take");
    // Only the last extension is cut, so a dot within the name survives.
    EXPECT_EQ (RackContent::chainFileTitle (juce::File ("/tmp/a.b.vyrchain")), "a.b");
}

TEST_F (RackMenus, MenusOpenedAtAScreenAreaScaleWithTheWindow)
{
    // The slot and add-module menus open at a point or an area, not at a component, yet must be
    // drawn at the window's scale like the chain and rack menus.
    const juce::Rectangle<int> area (300, 200, 236, 36);
    content.setTransform (juce::AffineTransform::scale (1.6f));
    const auto options = content.menuOptionsAt (area);
    EXPECT_EQ (options.getTargetScreenArea(), area);
    // JUCE takes a menu's scale from its target component, so the options need one in addition to
    // the area.
    ASSERT_EQ (options.getTargetComponent(), &content);
    EXPECT_NEAR (juce::Component::getApproximateScaleFactorForComponent (options.getTargetComponent()), 1.6f, 1.0e-4f);
    content.setTransform ({});
}

TEST_F (RackMenus, AddModuleMenu)
{
    auto rows = rowsOf (content.buildAddModuleMenu());
    const auto& catalog = ModuleCatalog::getDescriptors();
    // One row for the header, which is why catalog entry i is row i + 1 and has id i + 1.
    ASSERT_EQ (rows.size(), catalog.size() + 1);
    EXPECT_EQ (rows[0].text, "ADD A VYR PLUGIN");
    EXPECT_TRUE (rows[0].header);
    for (size_t i = 0; i < catalog.size(); ++i)
    {
        EXPECT_EQ (rows[i + 1].id, (int) i + 1);
        EXPECT_TRUE (rows[i + 1].enabled);
        ASSERT_NE (dynamic_cast<ModuleItem*> (rows[i + 1].custom.get()), nullptr);
        // Compares addresses: the row refers to the catalog's own descriptor, not to a copy.
        EXPECT_EQ (&dynamic_cast<ModuleItem*> (rows[i + 1].custom.get())->entry, &catalog[i]);
    }

    // Id 4 adds catalog index 3.
    content.handleAddModuleResult (4);
    EXPECT_EQ (juce::String (rack.getChain().getSlots()[0]->descriptor->type), juce::String (catalog[3].type));
    EXPECT_EQ (content.getModuleArea().buttonAt ({ 146, 312 }), 0);

    while (rack.getChain().getNumSlots() < 10)
        content.handleAddModuleResult (1);
    rows = rowsOf (content.buildAddModuleMenu());
    for (size_t i = 1; i < rows.size(); ++i)
    {
        EXPECT_FALSE (rows[i].enabled);
        EXPECT_FALSE (dynamic_cast<ModuleItem*> (rows[i].custom.get())->enabled);
    }
    // The handler checks the limit of 10 itself and does not rely on the rows being disabled.
    content.handleAddModuleResult (1);
    EXPECT_EQ (rack.getChain().getNumSlots(), 10);
}

TEST_F (RackMenus, CustomRowsPaint)
{
    const auto factory = ChainStore::getFactoryChains();
    ASSERT_FALSE (factory.empty());

    // Menu items are reference-counted, so these local ones must not be given to a menu or a
    // counting pointer, which would try to delete them.
    ChainItem current (factory[0], true);
    ChainItem other (factory[0], false);
    for (auto* item : { &current, &other })
    {
        int w = 0, h = 0;
        item->getIdealSize (w, h);
        EXPECT_EQ (w, 430);
        EXPECT_EQ (h, 52);
        item->setSize (w, h);
    }

    // The current chain's row has its own background even when not highlighted.
    const auto currentImage = render (current);
    const auto otherImage = render (other);
    // The point is just above the chips' top edge at y 31, so it shows the row's background and
    // not a chip.
    EXPECT_EQ (currentImage.getPixelAt (300, 28).getARGB(), 0xff151d2bu);
    EXPECT_EQ (otherImage.getPixelAt (300, 28).getAlpha(), 0);

    // One outlined chip per module: the chips' top edges (y 31) are separate runs from x 14 on.
    int chips = 0, firstLit = -1;
    bool inside = false;
    // Counts the steps from unlit to lit along the chips' top edge. It needs the row that is not
    // current: its background is transparent, while the current row's filled one would read as a
    // single long run.
    for (int x = 0; x < 430; ++x)
    {
        const bool lit = otherImage.getPixelAt (x, 31).getAlpha() > 40;
        if (lit && ! inside)
        {
            ++chips;
            if (firstLit < 0)
                firstLit = x;
        }
        inside = lit;
    }
    // One run for each slot of the factory chain, so a chip that is missing or touches its
    // neighbour changes the count.
    EXPECT_EQ (chips, factory[0].slots.size());
    EXPECT_NEAR (firstLit, 15, 2);

    ModuleItem enabled (ModuleCatalog::getDescriptors()[0], true);
    ModuleItem disabled (ModuleCatalog::getDescriptors()[0], false);
    enabled.setSize (320, 34);
    disabled.setSize (320, 34);
    const auto dotOn = render (enabled).getPixelAt (19, 17);
    const auto dotOff = render (disabled).getPixelAt (19, 17);
    EXPECT_EQ (dotOn.getAlpha(), 255);
    // 0.4 x 255 = 102.
    EXPECT_NEAR (dotOff.getAlpha(), 102, 3) << "0.4 opacity at a full rack";
}
