/*
 * Turns a key number into names, scale notes, Camelot codes, a record file and a clipboard line.
 * Keys 0 to 11 are major and 12 to 23 minor, with key % 12 as the root counted up from C; a
 * negative key means none. The spelling of sharps or flats is decided in one place, so that key
 * names and scale notes agree. The record and the clipboard line are built from these same
 * helpers.
 */
#include "modules/toniq/KeyNaming.h"

#include "kit/DataFolder.h"

namespace mod_toniq
{
namespace
{
const char* const sharpNames[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
const char* const flatNames[12] { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
const char* const sharpNamesSpanish[12] { "DO", "DO#", "RE", "RE#", "MI", "FA", "FA#", "SOL", "SOL#", "LA", "LA#", "SI" };
const char* const flatNamesSpanish[12] { "DO", "REb", "RE", "MIb", "MI", "FA", "SOLb", "SOL", "LAb", "LA", "SIb", "SI" };
constexpr int camelotOfMajorRoot[12] { 8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1 };

// The second modulo folds negatives too: -1 gives 11, where a plain % would give an index below
// the table.
int pitchClassOf (int value) { return ((value % 12) + 12) % 12; }

bool isFlatKey (int key)
{
    if (key < 0 || key > 23)
        return false;
    const int root = key % 12;
    if (key < 12)
        return root == 1 || root == 3 || root == 5 || root == 8 || root == 10;
    // Minor roots that take flats: D minor (14) has root 2 and so spells its sixth note Bb, not
    // A#.
    return root == 0 || root == 2 || root == 3 || root == 5 || root == 7 || root == 10;
}
} // namespace

juce::String noteName (int pitchClass, int key)
{
    const char* const* names = isFlatKey (key) ? flatNames : sharpNames;
    return names[pitchClassOf (pitchClass)];
}

juce::String keyName (int key)
{
    if (key < 0)
        return "-";
    return noteName (key % 12, key) + (key < 12 ? " MAJOR" : " MINOR");
}

juce::String keyNameSpanish (int key)
{
    if (key < 0)
        return "-";
    const char* const* names = isFlatKey (key) ? flatNamesSpanish : sharpNamesSpanish;
    return juce::String (names[key % 12]) + (key < 12 ? " MAYOR" : " MENOR");
}

juce::String camelotCode (int key)
{
    if (key < 0)
        return "-";
    if (key < 12)
        return juce::String (camelotOfMajorRoot[key % 12]) + "B";
    // A minor key shares the number of its relative major, three semitones up: A minor (21) has
    // root 9, (9 + 3) % 12 is 0, giving "8A".
    return juce::String (camelotOfMajorRoot[(key % 12 + 3) % 12]) + "A";
}

std::array<int, 7> scaleNotes (int key)
{
    static constexpr int major[7] { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int minor[7] { 0, 2, 3, 5, 7, 8, 10 };
    const int root = pitchClassOf (key);
    std::array<int, 7> notes {};
    for (int i = 0; i < 7; ++i)
        notes[(size_t) i] = (root + (key > 11 ? minor : major)[i]) % 12;
    return notes;
}

// Minor lies nine semitones above its relative major, so C major (0) gives 21 and 21 gives 0
// again.
int relativeKey (int key)
{
    return key < 12 ? 12 + (key + 9) % 12 : (key % 12 + 3) % 12;
}

bool writeKeyRecord (const KeySnapshot& snapshot)
{
    const int key = snapshot.key;
    if (key < 0 || key > 23)
        return false;
    const juce::String text = "key=" + juce::String (key) + "\nroot=" + juce::String (key % 12) + "\nminor=" + (key > 11 ? "1" : "0")
                              + "\nname=" + keyName (key) + "\nbpm=" + juce::String (snapshot.bpm, 1)
                              + "\ntime=" + juce::String (juce::Time::currentTimeMillis()) + "\n";

    // Written beside the record and moved over it, so a tuner polling it never reads half a file.
    const auto target = vyr::getDataFolder().getChildFile ("vyr-toniq.txt");
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);
        if (! stream->openedOk())
            return false;
        if (! stream->writeText (text.replace ("\n", "\r\n"), false, false, nullptr))
            return false;
        // Buffered text may reach the disk only here, so the status is checked after the flush.
        // The block then closes the stream before the file is moved.
        stream->flush();
        if (stream->getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

juce::String makeKeyClipboardText (const KeySnapshot& snapshot)
{
    const int key = snapshot.key;
    if (key < 0 || key > 23)
        return {};
    // Lowering all but the first letter keeps the flat sign small: "Eb MAJOR" becomes "Eb major".
    const auto lower = keyName (key).toLowerCase();
    auto text = lower.substring (0, 1).toUpperCase() + lower.substring (1) + " (" + keyNameSpanish (key).toLowerCase()
                + ") - Camelot " + camelotCode (key);
    if (snapshot.bpm > 0.0f)
    {
        // A tempo within 0.0001 of a whole number drops its decimal: 128 gives "128", 127.5 stays
        // "127.5".
        const bool whole = std::abs (snapshot.bpm - std::round (snapshot.bpm)) < 1.0e-4f;
        text << " - " << (whole ? juce::String ((int) std::round (snapshot.bpm)) : juce::String (snapshot.bpm, 1)) << " BPM";
    }
    text << " - escala:";
    for (int note : scaleNotes (key))
        text << " " << noteName (note, key);
    return text;
}
} // namespace mod_toniq
