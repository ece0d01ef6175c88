/*
 * Checks which name the rack editor proposes for a chain and what saving under a name does. The
 * table test calls proposedChainName alone. The fixture tests call finishSaveChainDialog directly,
 * then compare the chain files on disk, the chain's own name and the name in the header.
 */
#include "rack_editor/RackContent.h"
#include "tests/rack_editor/RackEditorTestSupport.h"

#include <gtest/gtest.h>

TEST (SaveChainDialog, ProposedNames)
{
    // The last four rows bound the rule: ORVEN counts in upper case at the start, and "Empty
    // chain" as the whole name.
    struct Case { const char* chainName; const char* proposed; };
    const Case cases[] = {
        { "ORVEN - Chain Vocal P1", "My chain" },
        { "ORVEN", "My chain" },
        { "Empty chain", "My chain" },
        { "orven - lower case", "orven - lower case" },
        { "Take 3", "Take 3" },
        { "Empty chain 2", "Empty chain 2" },
        { "My ORVEN take", "My ORVEN take" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RackContent::proposedChainName (c.chainName), juce::String (c.proposed)) << c.chainName;
}

class SaveChain : public ::testing::Test
{
protected:
    SaveChain()
    {
        // The file counts below need a folder without leftovers from an earlier test.
        for (auto& f : ChainStore::getUserChainFiles())
            f.deleteFile();
        rack.getChain().addSlot ("MURLE");
        content.setBounds (0, 0, 1100, 700);
    }

    // Declared before content, which takes it by reference, so it is built first and destroyed
    // last.
    RackProcessor rack;
    RackContent content { rack, [] {} };
};

TEST_F (SaveChain, SavingNamesTheChainAndRefreshesTheViews)
{
    EXPECT_TRUE (content.finishSaveChainDialog (1, "Vocal: lead"));
    EXPECT_TRUE (ChainStore::getChainsFolder().getChildFile ("Vocal lead.vyrchain").existsAsFile());
    EXPECT_EQ (rack.getChain().getChainName(), "Vocal lead");
    EXPECT_EQ (content.getHeader().presetBox.presetName, "Vocal lead");
    EXPECT_EQ (RackContent::proposedChainName (rack.getChain().getChainName()), "Vocal lead");

    // Saving again under the loaded name replaces that file.
    rack.getChain().addSlot ("NEBRA");
    EXPECT_TRUE (content.finishSaveChainDialog (1, RackContent::proposedChainName (rack.getChain().getChainName())));
    EXPECT_EQ (ChainStore::getUserChainFiles().size(), 1);
    // Loading into a second rack proves the file holds both slots, not the one saved first.
    RackProcessor other;
    ASSERT_TRUE (other.getChainStore().loadChainFile (ChainStore::getUserChainFiles()[0]));
    EXPECT_EQ (other.getChain().getNumSlots(), 2);
}

TEST_F (SaveChain, CancelAndEmptyNamesSaveNothing)
{
    rack.getChain().setChainName ("Before");
    content.refresh();

    EXPECT_FALSE (content.finishSaveChainDialog (0, "Kept out"));
    EXPECT_FALSE (content.finishSaveChainDialog (2, "Kept out"));
    // Even the accepting result 1 is refused when the name is blank.
    EXPECT_FALSE (content.finishSaveChainDialog (1, "    "));
    EXPECT_FALSE (content.finishSaveChainDialog (1, ""));

    EXPECT_TRUE (ChainStore::getUserChainFiles().isEmpty());
    EXPECT_EQ (rack.getChain().getChainName(), "Before");
    EXPECT_EQ (content.getHeader().presetBox.presetName, "Before");
}
