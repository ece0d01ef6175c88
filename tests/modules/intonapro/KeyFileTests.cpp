/*
 * Checks the reader of the key record and how the tuner follows it. The first test feeds
 * readKeyFile a table of texts, and the other two write records and look at what pollKeyFile and
 * construction do with key, scale and toast. Two clocks are involved: the file's modification
 * time, which the fixture moves on at each write, and the time field inside the record, which
 * decides whether a record is new. The file is shared by all tuners in the process, so it is
 * deleted after each test.
 */
#include "modules/common/KeyFile.h"
#include "tests/modules/intonapro/TunerProcessorHelpers.h"

#include <gtest/gtest.h>

using namespace intonapro_test;

namespace
{
class IntonaKeyFile : public testing::Test
{
protected:
    juce::File file = mod_intonapro::keyFilePath();
    // Stamps begin 1000 s in the past and grow by 5 s, so they stay distinct on file systems that
    // keep whole seconds.
    juce::int64 stamp = juce::Time::currentTimeMillis() - 1000000;

    void SetUp() override { file.getParentDirectory().createDirectory(); }
    void TearDown() override { file.deleteFile(); }

    // Writes the record and gives it a fresh modification time, as a new write would.
    void write (const juce::String& text)
    {
        // The null line ending writes the text unchanged, which the cases with a bare \r or \n and
        // the exact byte counts need.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
        stamp += 5000;
        file.setLastModificationTime (juce::Time (stamp));
    }

    // key holds root and mode together, so A minor is 9 + 12 = 21. The name is a dummy, so toast
    // texts cannot come from it.
    static juce::String record (int root, int minor, juce::int64 time)
    {
        return "key=" + juce::String (root + 12 * minor) + "\r\nroot=" + juce::String (root) + "\r\nminor=" + juce::String (minor)
               + "\r\nname=X\r\nbpm=120\r\ntime=" + juce::String (time) + "\r\n";
    }
};
} // namespace

TEST_F (IntonaKeyFile, ReaderTable)
{
    // Taken once for the whole table. The reader's clock is a little later, so the cases near the
    // 12-hour limit (43200000 ms) leave room: 43199000 has one second to spare, and 43205000 ahead
    // stays beyond the limit for five seconds.
    const auto now = juce::Time::currentTimeMillis();
    struct Case
    {
        const char* what;
        juce::String text;
        bool valid;
        int root;
        bool minor;
    };
    const Case cases[] = {
        { "a full record", record (9, 1, now), true, 9, true },
        { "root 12", record (12, 0, now), false, 0, false },
        { "time 0", record (4, 0, 0), false, 0, false },
        { "no time", "root=4\nminor=0\n", false, 0, false },
        { "missing minor is major", "root=5\ntime=" + juce::String (now), true, 5, false },
        { "names ignore case, blanks trimmed", "  ROOT = 4 \rMinor= 1\rTIME=" + juce::String (now), true, 4, true },
        { "a later pair replaces an earlier one", "root=1\nroot=2\ntime=" + juce::String (now), true, 2, false },
        { "a root that is not plain digits", "root=+7abc\nminor=0x\ntime=" + juce::String (now), false, 0, false },
        { "a root named, not numbered", "root=C\ntime=" + juce::String (now), false, 0, false },
        { "a time that is not plain digits", "root=7\ntime=" + juce::String (now) + "ms", false, 0, false },
        { "a sign before the digits", "root=+7\ntime=" + juce::String (now), true, 7, false },
        { "a minor flag that is not a number", "root=7\nminor=yes\ntime=" + juce::String (now), false, 0, false },
        { "just under 12 hours old", record (7, 0, now - 43199000), true, 7, false },
        { "12 hours old", record (7, 0, now - 43200000), false, 0, false },
        { "12 hours ahead of the clock", record (7, 0, now + 43205000), false, 0, false },
        { "an hour ahead of the clock", record (7, 1, now + 3600000), true, 7, true },
        { "4096 bytes is read", (record (3, 0, now) + "x=").paddedRight ('y', 4096), true, 3, false },
        { "4097 bytes is not", (record (3, 0, now) + "x=").paddedRight ('y', 4097), false, 0, false },
    };
    for (const auto& c : cases)
    {
        write (c.text);
        const auto r = mod_intonapro::readKeyFile();
        // A refused record must come back with all fields cleared, not half filled, so root, minor
        // and time are checked for the invalid cases too.
        EXPECT_EQ (r.valid, c.valid) << c.what;
        EXPECT_EQ (r.root, c.root) << c.what;
        EXPECT_EQ (r.minor, c.minor) << c.what;
        // Reads the expected time out of the case's own text, ignoring case so that TIME= is
        // found. The number ends at the first character that is not a digit.
        EXPECT_EQ (r.time, c.valid ? (juce::int64) juce::String (c.text.fromFirstOccurrenceOf ("time=", false, true)).getLargeIntValue() : 0)
            << c.what;
    }
    file.deleteFile();
    EXPECT_FALSE (mod_intonapro::readKeyFile().valid) << "missing file";
}

// The time field makes a record new, even when it names the key already followed before.
TEST_F (IntonaKeyFile, PollAppliesEachNewRecordOnce)
{
    auto tuner = makeTuner();
    const auto now = juce::Time::currentTimeMillis();

    write (record (9, 1, now));
    tuner->pollKeyFile (false);
    EXPECT_EQ (getPlain (*tuner, "key"), 9.0f);
    EXPECT_EQ (getPlain (*tuner, "scale"), 2.0f);
    EXPECT_EQ (tuner->toastText, "A Minor");
    EXPECT_EQ (tuner->toastCounter.load(), 1);
    tuner->handlePendingChanges();
    // The switches are read after handlePendingChanges, which turns the followed key and scale
    // into notes. C belongs to A minor and C# does not.
    EXPECT_EQ (getPlain (*tuner, "n0"), 1.0f);
    EXPECT_EQ (getPlain (*tuner, "n1"), 0.0f) << "A minor has no A#";

    // Moves the key away, so that applying the record a second time would be visible.
    setPlain (*tuner, "key", 0.0f);
    write (record (9, 1, now)); // same time stamp, new modification time
    tuner->pollKeyFile (false);
    EXPECT_EQ (getPlain (*tuner, "key"), 0.0f);
    EXPECT_EQ (tuner->toastCounter.load(), 1);

    write (record (9, 1, now + 1)); // same key, new time stamp
    tuner->pollKeyFile (false);
    EXPECT_EQ (getPlain (*tuner, "key"), 9.0f);
    EXPECT_EQ (tuner->toastCounter.load(), 2);

    // Newer, but root 12 is outside 0 to 11, so the toast count must not move.
    write (record (12, 0, now + 2));
    tuner->pollKeyFile (false);
    EXPECT_EQ (tuner->toastCounter.load(), 2);

    write (record (4, 0, now + 3));
    tuner->pollKeyFile (false);
    EXPECT_EQ (tuner->toastText, "E Major");
    // Major selects scale 1 and minor scale 2.
    EXPECT_EQ (getPlain (*tuner, "scale"), 1.0f);
}

// A new tuner applies a record 30 seconds old but not one two minutes old. The old one still
// counts as seen.
TEST_F (IntonaKeyFile, StartUpTakesOnlyRecentRecords)
{
    const auto now = juce::Time::currentTimeMillis();
    {
        write (record (7, 0, now - 120000)); // two minutes old
        auto tuner = makeTuner();
        EXPECT_EQ (getPlain (*tuner, "key"), 0.0f);
        EXPECT_EQ (tuner->toastCounter.load(), 0);
        // With a new modification time but the same time field, the poll must not take the record
        // for a new one.
        file.setLastModificationTime (juce::Time (stamp += 5000));
        tuner->pollKeyFile (false);
        EXPECT_EQ (getPlain (*tuner, "key"), 0.0f) << "seen at start, never applied later";
    }
    {
        write (record (7, 0, now - 30000));
        auto tuner = makeTuner();
        EXPECT_EQ (getPlain (*tuner, "key"), 7.0f);
        EXPECT_EQ (tuner->toastText, "G Major");
    }
}
