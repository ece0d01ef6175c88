/*
 * Checks how applyMagicChain turns a report into a chain in the rack. The call works on its
 * arguments in place: it may overwrite the report's key, fills the plan, and names the key's
 * origin in source. A confident key finder in the rack wins over the key record on disk, and the
 * record wins over the key of the analysis. The tests then compare the slots and their parameters
 * with the plan. They share the one record file, which the fixture deletes after each test.
 */
#include "magic/PlanApplication.h"
#include "kit/KeyRecord.h"
#include "rack/ModuleCatalog.h"
#include "rack/RackProcessor.h"
#include "tests/rack/RackTestModules.h"

#include <gtest/gtest.h>

namespace
{
class MagicPlanApplication : public testing::Test
{
protected:
    juce::File record = vyr::getKeyRecordFile();

    // The record's folder may not exist yet, and writing the file needs it.
    void SetUp() override { record.getParentDirectory().createDirectory(); }
    // Without this a key written by one test would be picked up by the next, which may expect
    // none.
    void TearDown() override { record.deleteFile(); }

    // The two false arguments write plain UTF-8 without a byte order mark and nullptr leaves line
    // endings as they are, so an ASCII text of 4096 characters is a file of exactly 4096 bytes.
    void writeRecord (const juce::String& text) { ASSERT_TRUE (record.replaceWithText (text, false, false, nullptr)); }

    // The key line packs root and mode into one number, minor keys following the twelve major
    // ones: root 9 minor is 21. The time is in milliseconds.
    static juce::String recordText (int root, bool minor, juce::int64 time)
    {
        return "key=" + juce::String (root + (minor ? 12 : 0)) + "\r\nroot=" + juce::String (root) + "\r\nminor=" + (minor ? "1" : "0")
               + "\r\nname=X\r\nbpm=0.0\r\ntime=" + juce::String (time) + "\r\n";
    }

    // A rack whose key finders report the given results, after a first ordinary slot.
    static void fillRack (RackProcessor& rack, std::initializer_list<KeyResult> keys)
    {
        // The ordinary slot takes index 0, so key finders start at 1 and a test can see them move
        // to the front.
        RackChain::SlotList list { rack.getChain().createSlot (*ModuleCatalog::findByType ("EMBRA")) };
        for (const auto& k : keys)
        {
            auto slot = rack.getChain().createSlot (vyr_test::testKeyFinder());
            // The cast is valid because the test descriptor creates a ParamModule. The result is
            // planted before the chain goes live.
            static_cast<vyr_test::ParamModule*> (slot->processor.get())->key = k;
            list.push_back (slot);
        }
        rack.getChain().replaceChain (list);
    }

    // A sung take with a key of its own, root 2. No record or key finder that is expected to win
    // uses this root, so a test can tell when the analysis's key was kept.
    static magic::Report sungReport()
    {
        magic::Report r;
        r.valid = r.pitched = r.sung = true;
        r.pitchMedianHz = 220.0f;
        r.keyRoot = 2;
        r.keyConfidence = 0.7f;
        r.dynamicsDb = 12.0f;
        return r;
    }
};

// Gives the first item of that type, or nullptr. The pointer refers into the plan's list and holds
// as long as the list is not changed.
const magic::PlanItem* itemOf (const magic::ChainPlan& plan, const char* type)
{
    for (const auto& item : plan.items)
        if (item.type == type)
            return &item;
    return nullptr;
}
} // namespace

TEST_F (MagicPlanApplication, AKeyFinderAtConfidence045GivesTheKeyElseTheRecordDoes)
{
    // A fresh record with another key, 4 major, stands ready as the fallback, so each case shows
    // which source was used.
    writeRecord (recordText (4, false, juce::Time::currentTimeMillis() - 1000));
    struct Case
    {
        float confidence;
        int root;
        bool minor;
    };
    // The limit is inclusive: 0.45 takes the finder's 9 minor, 0.44 falls through to the record's
    // 4 major.
    for (const auto& c : { Case { 0.45f, 9, true }, Case { 0.44f, 4, false } })
    {
        RackProcessor rack;
        fillRack (rack, { { true, 9, true, c.confidence } });
        auto report = sungReport();
        magic::ChainPlan plan;
        juce::String source;
        magic::applyMagicChain (rack, report, 1, 0.7f, plan, source);
        EXPECT_EQ (report.keyRoot, c.root) << c.confidence;
        EXPECT_EQ (report.keyMinor, c.minor) << c.confidence;
        // A key from either source replaces the analysis's confidence of 0.7 with full confidence.
        EXPECT_EQ (report.keyConfidence, 1.0f);
        EXPECT_EQ (source, "VYR-TONIQ");
        ASSERT_NE (itemOf (plan, "INTONACADRA"), nullptr);
        EXPECT_EQ (itemOf (plan, "INTONACADRA")->detail, magic::keyName (c.root, c.minor) + "  (VYR-TONIQ)");
        // The key finder's card comes first with what it found, whatever its confidence.
        EXPECT_EQ (plan.items.front().type, "TONIQ");
        EXPECT_EQ (plan.items.front().detail, "A MINOR");
        EXPECT_EQ (plan.items.front().reason, "key for VYR-INTONA");
    }
}

TEST_F (MagicPlanApplication, TheKeyRecordIsTakenOnlyWhenWellFormedAndWithinTwelveHours)
{
    const auto now = juce::Time::currentTimeMillis();
    struct Case
    {
        const char* what;
        juce::String text;
        bool taken;
        int root;
        bool minor;
    };
    // Twelve hours are 43200000 ms, and the clock runs on while the cases are tried. So the case
    // just inside the limit keeps a second in hand, the one ahead of time lies 5 s beyond it, and
    // the old one needs a single millisecond, as it can only get older. Text that is no number
    // must be refused, not read as root 0. Any of the first 4096 bytes may count, one more spoils
    // the file.
    const Case cases[] = {
        { "just under 12 hours old", recordText (7, true, now - 43199000), true, 7, true },
        { "12 hours old", recordText (7, true, now - 43200001), false, 0, false },
        { "12 hours ahead", recordText (7, true, now + 43205000), false, 0, false },
        { "an hour ahead", recordText (7, false, now + 3600000), true, 7, false },
        { "root 12", recordText (12, false, now), false, 0, false },
        { "root -1", "root=-1\ntime=" + juce::String (now), false, 0, false },
        { "time 0", recordText (3, false, 0), false, 0, false },
        { "no time line", "root=3\nminor=0\n", false, 0, false },
        { "names ignore case", "ROOT=5\nTime=" + juce::String (now), true, 5, false },
        { "minor 2 is minor", "root=5\nminor=2\ntime=" + juce::String (now), true, 5, true },
        { "a sign before the digits", "root=+5\ntime=" + juce::String (now), true, 5, false },
        { "a root that is not a number", "root=abc\ntime=" + juce::String (now), false, 0, false },
        { "4096 bytes", (recordText (8, false, now) + "x=").paddedRight ('y', 4096), true, 8, false },
        { "4097 bytes", (recordText (8, false, now) + "x=").paddedRight ('y', 4097), false, 0, false },
    };
    for (const auto& c : cases)
    {
        writeRecord (c.text);
        // No key finder is put in this rack, which leaves the record as the one source that can
        // replace the key.
        RackProcessor rack;
        auto report = sungReport();
        magic::ChainPlan plan;
        juce::String source;
        magic::applyMagicChain (rack, report, 3, 0.5f, plan, source);
        EXPECT_EQ (source.isNotEmpty(), c.taken) << c.what;
        EXPECT_EQ (report.keyRoot, c.taken ? c.root : 2) << c.what << ": the analysis's key stays when none is taken";
        EXPECT_EQ (report.keyMinor, c.taken && c.minor) << c.what;
        EXPECT_EQ (report.keyConfidence, c.taken ? 1.0f : 0.7f) << c.what;
    }
}

TEST_F (MagicPlanApplication, KeyFindersStayFirstTheRestIsNewAndNamedAfterTheStyle)
{
    RackProcessor rack;
    fillRack (rack, { { true, 2, false, 0.5f }, { true, 5, true, 0.8f } });
    // The old slots are kept to compare by identity: key finders must remain the same objects, not
    // new ones of the same type.
    const auto before = rack.getChain().getSlots();
    // Selecting the last slot first makes the later check for 0 meaningful.
    rack.getChain().selectSlot (2);
    std::vector<juce::AudioProcessor*> released;
    rack.getChain().setSlotReleasedHandler ([&] (juce::AudioProcessor* p) { released.push_back (p); });

    auto report = sungReport();
    magic::ChainPlan plan;
    juce::String source;
    magic::applyMagicChain (rack, report, 1, 0.7f, plan, source);
    const auto after = rack.getChain().getSlots();
    ASSERT_GE (after.size(), 3u);
    EXPECT_EQ (after[0], before[1]);
    EXPECT_EQ (after[1], before[2]);
    // The winner stands second, so confidence decides (0.8 over 0.5) and not the order in the
    // chain.
    EXPECT_EQ (report.keyRoot, 5) << "the more confident key finder";
    EXPECT_EQ (rack.getChain().getChainName(), juce::String (juce::CharPointer_UTF8 ("MAGIC \xc2\xb7 TRAP")));
    EXPECT_EQ (rack.getChain().getSelectedSlot(), 0);
    // Just the ordinary slot may be let go; a release of a kept key finder would show up as a
    // second entry.
    ASSERT_EQ (released.size(), 1u);
    EXPECT_EQ (released[0], before[0]->processor.get());
    // One slot per planned module after the key finders, in plan order.
    juce::StringArray types;
    for (size_t i = 2; i < after.size(); ++i)
        types.add (after[i]->descriptor->type);
    // Cards of key finders are left out, as their slots were skipped above by starting at index 2.
    juce::StringArray planned;
    for (const auto& item : plan.items)
        if (item.type != "TONIQ")
            planned.add (item.type);
    EXPECT_EQ (types, planned);

    EXPECT_EQ (magic::chainNameForStyle (0), juce::String (juce::CharPointer_UTF8 ("MAGIC \xc2\xb7 RAP")));
    EXPECT_EQ (magic::chainNameForStyle (4), juce::String (juce::CharPointer_UTF8 ("MAGIC \xc2\xb7 R&B")));
}

TEST_F (MagicPlanApplication, TenKeyFindersLeaveNoRoomAndANewKeyFinderSaysItIsListening)
{
    RackProcessor rack;
    RackChain::SlotList list;
    // Ten slots fill the chain. The finders hold no result yet and no record was written, so there
    // is no key to name either.
    for (int i = 0; i < 10; ++i)
        list.push_back (rack.getChain().createSlot (vyr_test::testKeyFinder()));
    rack.getChain().replaceChain (list);
    auto report = sungReport();
    magic::ChainPlan plan;
    juce::String source;
    magic::applyMagicChain (rack, report, 2, 0.7f, plan, source);
    EXPECT_EQ (rack.getChain().getSlots(), list);
    EXPECT_EQ (plan.items.front().detail, "Listening...");
    EXPECT_TRUE (source.isEmpty());
}

TEST_F (MagicPlanApplication, ThePlannedValuesReachTheRealModules)
{
    RackProcessor rack;
    magic::Report report;
    report.airLackDb = 8.0f;
    report.micTiltDb = -5.0f;
    report.dynamicsDb = 12.6f;
    report.essDb = -10.0f;
    magic::ChainPlan plan;
    juce::String source;
    magic::applyMagicChain (rack, report, 1, 0.9f, plan, source);
    int checked = 0;
    for (const auto& slot : rack.getChain().getSlots())
    {
        const auto* item = itemOf (plan, slot->descriptor->type);
        ASSERT_NE (item, nullptr) << slot->descriptor->type;
        for (const auto& p : item->params)
            for (auto* parameter : slot->processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == p.id)
                {
                    const auto& range = ranged->getNormalisableRange();
                    // getValue is normalised to 0..1, so it is turned back into real units and
                    // compared with the planned value as the range would snap it, within a
                    // thousandth of the range.
                    EXPECT_NEAR (range.convertFrom0to1 (ranged->getValue()), range.snapToLegalValue (p.value), 1e-3 * (range.end - range.start))
                        << slot->descriptor->type << " " << p.id;
                    ++checked;
                }
    }
    // The loops pass over whatever does not match, so without this count the test could succeed
    // having compared nothing.
    EXPECT_GT (checked, 0) << "at least one real module took the plan";
}

TEST_F (MagicPlanApplication, AValueBetweenStepsGoesToTheNearestStep)
{
    RackProcessor rack;
    magic::Report report;
    report.dynamicsDb = 13.2f; // the leveler's range comes out at 4.3 dB with AMOUNT 0.5
    magic::ChainPlan plan;
    juce::String source;
    magic::applyMagicChain (rack, report, 3, 0.5f, plan, source);
    const auto* levraItem = itemOf (plan, "LEVRA");
    ASSERT_NE (levraItem, nullptr);
    for (const auto& p : levraItem->params)
        if (p.id == "range")
        {
            EXPECT_NEAR (p.value, 4.3f, 1e-4) << "the plan keeps the exact value";
        }
    // The type is a plain char pointer; wrapping it compares the text and not the address.
    for (const auto& slot : rack.getChain().getSlots())
        if (juce::String (slot->descriptor->type) == "LEVRA")
            for (auto* parameter : slot->processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == "range")
                {
                    // 4.3 lies between two steps of the real parameter and is moved to 4.5, while
                    // the plan above still holds 4.3.
                    EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), 4.5f);
                    return;
                }
    // Reached when the module or its range parameter was not found, since a successful check
    // returns from inside the loop.
    FAIL() << "no leveler in the chain";
}
