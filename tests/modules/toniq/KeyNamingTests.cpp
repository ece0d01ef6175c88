/*
 * Checks how a key number turns into text: its names, Camelot code and scale, the clipboard line,
 * and the record written to disk. Numbers 0 to 11 are major keys from C upwards, 12 to 23 minor,
 * and -1 stands for no key, which names show as a dash and the record refuses. The record test
 * works on vyr-toniq.txt in the data folder and deletes it at the start and the end, so nothing
 * else should use that file meanwhile.
 */
#include "modules/toniq/KeyNaming.h"
#include "kit/DataFolder.h"

#include <gtest/gtest.h>

TEST (ToniqKeyNaming, NamesTheTwentyFourKeys)
{
    struct Row
    {
        const char *name, *spanish, *camelot;
        int relative;
        const char* scale;
    };
    // The row number is the key number, so rows cannot be reordered. The relative minor lies 9
    // semitones up, wrapped within the octave, plus 12: Eb major, 3, gives 12, C minor. Relative
    // keys share their Camelot number, as 8B and 8A do. Spelling stays with simple names, so F#
    // major ends on F and not on E#.
    const Row rows[24] = {
        { "C MAJOR", "DO MAYOR", "8B", 21, "C D E F G A B" },       { "Db MAJOR", "REb MAYOR", "3B", 22, "Db Eb F Gb Ab Bb C" },
        { "D MAJOR", "RE MAYOR", "10B", 23, "D E F# G A B C#" },    { "Eb MAJOR", "MIb MAYOR", "5B", 12, "Eb F G Ab Bb C D" },
        { "E MAJOR", "MI MAYOR", "12B", 13, "E F# G# A B C# D#" },  { "F MAJOR", "FA MAYOR", "7B", 14, "F G A Bb C D E" },
        { "F# MAJOR", "FA# MAYOR", "2B", 15, "F# G# A# B C# D# F" }, { "G MAJOR", "SOL MAYOR", "9B", 16, "G A B C D E F#" },
        { "Ab MAJOR", "LAb MAYOR", "4B", 17, "Ab Bb C Db Eb F G" }, { "A MAJOR", "LA MAYOR", "11B", 18, "A B C# D E F# G#" },
        { "Bb MAJOR", "SIb MAYOR", "6B", 19, "Bb C D Eb F G A" },   { "B MAJOR", "SI MAYOR", "1B", 20, "B C# D# E F# G# A#" },
        { "C MINOR", "DO MENOR", "5A", 3, "C D Eb F G Ab Bb" },     { "C# MINOR", "DO# MENOR", "12A", 4, "C# D# E F# G# A B" },
        { "D MINOR", "RE MENOR", "7A", 5, "D E F G A Bb C" },       { "Eb MINOR", "MIb MENOR", "2A", 6, "Eb F Gb Ab Bb B Db" },
        { "E MINOR", "MI MENOR", "9A", 7, "E F# G A B C D" },       { "F MINOR", "FA MENOR", "4A", 8, "F G Ab Bb C Db Eb" },
        { "F# MINOR", "FA# MENOR", "11A", 9, "F# G# A B C# D E" },  { "G MINOR", "SOL MENOR", "6A", 10, "G A Bb C D Eb F" },
        { "G# MINOR", "SOL# MENOR", "1A", 11, "G# A# B C# D# E F#" }, { "A MINOR", "LA MENOR", "8A", 0, "A B C D E F G" },
        { "Bb MINOR", "SIb MENOR", "3A", 1, "Bb C Db Eb F Gb Ab" }, { "B MINOR", "SI MENOR", "10A", 2, "B C# D E F# G A" },
    };
    for (int key = 0; key < 24; ++key)
    {
        const auto& r = rows[key];
        EXPECT_EQ (mod_toniq::keyName (key), r.name);
        EXPECT_EQ (mod_toniq::keyNameSpanish (key), r.spanish) << key;
        EXPECT_EQ (mod_toniq::camelotCode (key), r.camelot) << key;
        EXPECT_EQ (mod_toniq::relativeKey (key), r.relative) << key;
        juce::StringArray notes;
        // noteName needs the key as well as the note, because pitch class 1 is Db in Db major but
        // C# in D major.
        for (int n : mod_toniq::scaleNotes (key))
            notes.add (mod_toniq::noteName (n, key));
        EXPECT_EQ (notes.joinIntoString (" "), r.scale) << key;
    }
    EXPECT_EQ (mod_toniq::keyName (-1), "-");
    EXPECT_EQ (mod_toniq::keyNameSpanish (-1), "-");
    EXPECT_EQ (mod_toniq::camelotCode (-1), "-");
}

TEST (ToniqKeyNaming, ClipboardLines)
{
    mod_toniq::KeySnapshot s;
    EXPECT_EQ (mod_toniq::makeKeyClipboardText (s), "");
    // 18 is 12 + 6, F# minor. A whole tempo is written without decimals, 96, and a fractional one
    // with a single decimal, 96.5.
    s.key = 18;
    s.bpm = 96.0f;
    EXPECT_EQ (mod_toniq::makeKeyClipboardText (s), "F# minor (fa# menor) - Camelot 11A - 96 BPM - escala: F# G# A B C# D E");
    s.key = 10;
    // A tempo of 0 means unknown, and the BPM part then disappears from the line.
    s.bpm = 0.0f;
    EXPECT_EQ (mod_toniq::makeKeyClipboardText (s), "Bb major (sib mayor) - Camelot 6B - escala: Bb C D Eb F G A");
    s.key = 21;
    s.bpm = 96.5f;
    EXPECT_EQ (mod_toniq::makeKeyClipboardText (s), "A minor (la menor) - Camelot 8A - 96.5 BPM - escala: A B C D E F G");
}

TEST (ToniqKeyRecord, IsWrittenWholeAndOnlyForAKey)
{
    const auto file = vyr::getDataFolder().getChildFile ("vyr-toniq.txt");
    // A record from an earlier run would make the check that no file is created fail.
    file.deleteFile();
    mod_toniq::KeySnapshot s;
    EXPECT_FALSE (mod_toniq::writeKeyRecord (s)) << "no key";
    EXPECT_FALSE (file.exists());

    s.key = 0;
    const auto before = juce::Time::currentTimeMillis();
    ASSERT_TRUE (mod_toniq::writeKeyRecord (s));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    // The time cannot be predicted, so it is cut out and put back into the expected text.
    // Everything else, including the CRLF line ends, is then compared exactly, and the time only
    // has to lie between the two clock readings.
    const auto time = text.fromFirstOccurrenceOf ("time=", false, false).upToFirstOccurrenceOf ("\r\n", false, false);
    EXPECT_EQ (text, "key=0\r\nroot=0\r\nminor=0\r\nname=C MAJOR\r\nbpm=0.0\r\ntime=" + time + "\r\n");
    EXPECT_GE (time.getLargeIntValue(), before);
    EXPECT_LE (time.getLargeIntValue(), juce::Time::currentTimeMillis());

    // No key: the record already there stays as it is.
    s.key = -1;
    EXPECT_FALSE (mod_toniq::writeKeyRecord (s));
    juce::MemoryBlock still;
    ASSERT_TRUE (file.loadFileAsData (still));
    // Equal bytes include the time, so even rewriting the same key would be noticed.
    EXPECT_EQ (still, bytes);

    // A second send replaces it, with a later time; nothing is left beside it.
    juce::Thread::sleep (5);
    s.key = 21;
    s.bpm = 120.0f;
    ASSERT_TRUE (mod_toniq::writeKeyRecord (s));
    const auto second = file.loadFileAsString();
    // Key 21 splits into root 21 - 12 = 9 and minor 1. Unlike the clipboard line, the record keeps
    // one decimal for whole tempos.
    EXPECT_TRUE (second.startsWith ("key=21\r\nroot=9\r\nminor=1\r\nname=A MINOR\r\nbpm=120.0\r\ntime="));
    // The strict comparison depends on the short sleep above, since the time counts in
    // milliseconds and two quick writes could share one.
    EXPECT_GT (second.fromFirstOccurrenceOf ("time=", false, false).getLargeIntValue(), time.getLargeIntValue());
    // The two counts differ as soon as the folder holds a hidden file, whoever put it there.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"),
               file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"))
        << "no temporary file left";
    file.deleteFile();
}
