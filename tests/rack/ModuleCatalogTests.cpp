#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

TEST (ModuleCatalog, ListsTheSixteenModulesInCatalogOrder)
{
    const char* expected[] = { "MURLE", "INTONAPRO", "INTONACADRA", "CARVO", "EMBRA", "DENSO", "CAPRO", "BRAXE",
                               "LISSO", "LEVRA", "NIMBRA", "TWINA", "REPLO", "NEBRA", "VARION", "TONIQ" };
    const auto& all = ModuleCatalog::getDescriptors();
    ASSERT_EQ (all.size(), 16u);
    for (size_t i = 0; i < all.size(); ++i)
    {
        EXPECT_STREQ (all[i].type, expected[i]);
        EXPECT_NE (all[i].createProcessor, nullptr);
        // Comparing two booleans checks both directions: TONIQ must have a key result function and
        // the other fifteen must not.
        EXPECT_EQ (all[i].getKeyResult != nullptr, juce::String (all[i].type) == "TONIQ") << all[i].type;
    }
    // The same address on a second call shows the table is not rebuilt, so pointers into it can be
    // compared, as the lookup test does.
    EXPECT_EQ (&ModuleCatalog::getDescriptors()[5], &all[5]);
    EXPECT_STREQ (all[1].edition, "PRO");
    EXPECT_STREQ (all[2].edition, "CADRA");
    EXPECT_EQ (all[0].colourA, 0xff1fe0a6u);
}

TEST (ModuleCatalog, FindsTypesWithoutRegardToCaseButNotWithBlanks)
{
    const auto* murle = &ModuleCatalog::getDescriptors()[0];
    for (auto key : { "MURLE", "murle", "Murle" })
        EXPECT_EQ (ModuleCatalog::findByType (key), murle) << key;

    // Blanks around a type are not trimmed, and an empty key finds nothing.
    for (auto key : { "", "NOPE", " MURLE", "MURLE " })
        EXPECT_EQ (ModuleCatalog::findByType (key), nullptr) << "'" << key << "'";

    EXPECT_STREQ (ModuleCatalog::findByType ("carvo")->type, "CARVO");
}

// Every entry creates a processor with the buses the rack expects: stereo main in and out, and the
// leveler's and the compressor's sidechain input disabled.
TEST (ModuleCatalog, EveryEntryCreatesAProcessorWithStereoMainBuses)
{
    for (const auto& entry : ModuleCatalog::getDescriptors())
    {
        std::unique_ptr<juce::AudioProcessor> p (entry.createProcessor());
        ASSERT_NE (p, nullptr) << entry.type;
        EXPECT_EQ (p->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo()) << entry.type;
        EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo()) << entry.type;

        const bool hasSidechain = juce::String (entry.type) == "LEVRA" || juce::String (entry.type) == "DENSO" || juce::String (entry.type) == "CARVO";
        ASSERT_EQ (p->getBusCount (true), hasSidechain ? 2 : 1) << entry.type;
        if (hasSidechain)
        {
            EXPECT_EQ (p->getBus (true, 1)->getName(), "Sidechain");
            EXPECT_FALSE (p->getBus (true, 1)->isEnabled());
        }
    }
}

TEST (ModuleStandIns, KeepTheirStateByteForByte)
{
    const auto& entry = rack_standin::descriptorForUnknownType ("NEWMOD");
    EXPECT_EQ (&rack_standin::descriptorForUnknownType ("NEWMOD"), &entry);
    // Unlike the catalog's lookup, this one tells upper from lower case.
    EXPECT_NE (&rack_standin::descriptorForUnknownType ("newmod"), &entry);
    EXPECT_EQ (ModuleCatalog::findByType ("NEWMOD"), nullptr);

    std::unique_ptr<juce::AudioProcessor> p (entry.createProcessor());
    ASSERT_TRUE (rack_standin::isStandIn (p.get()));
    EXPECT_FALSE (p->hasEditor());

    // Nine bytes with a zero at index 4: handling them as text would stop after four, so the
    // comparison also covers the length.
    const char block[] = { 'V', 'C', '2', '!', 0, 1, 2, 3, (char) 0xff };
    p->setStateInformation (block, (int) sizeof (block));
    juce::MemoryBlock out;
    p->getStateInformation (out);
    EXPECT_EQ (out, juce::MemoryBlock (block, sizeof (block)));
}
