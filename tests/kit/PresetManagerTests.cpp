/*
 * Exercises the preset manager of a small test module against real files: applying factory
 * presets, saving and loading XML, stepping, and the results of the menu and the save dialog.
 * Factory presets and sorted user files form one combined list, and currentName alone marks the
 * position in it, so many checks set that name directly. The fixture empties the module's preset
 * folder before and after each test. Refused operations are checked by setting a known value and
 * name first and finding both untouched afterwards.
 */
#include "tests/kit/KitTestModule.h"

#include "kit/OpenExternal.h"

#include <gtest/gtest.h>

namespace
{
// Works in the real folder below the user's documents, so tests of this fixture must not run in
// parallel processes: each would delete the files of the other.
class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = processor.presets.getPresetsFolder();
        // Files left behind by an interrupted run would change the file counts and the stepping
        // order, so the folder is emptied here as well as in TearDown.
        folder.deleteRecursively();
        folder.createDirectory();
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        // A test may install a lambda that captures its locals by reference; it must not outlive
        // that test.
        vyr::externalOpener() = {};
    }

    juce::File writePreset (const juce::String& fileName, const juce::String& xml)
    {
        auto file = folder.getChildFile (fileName);
        // A fatal assertion needs a function returning void, so a failed write is reported here
        // and the test carries on.
        EXPECT_TRUE (file.replaceWithText (xml));
        return file;
    }

    kit_test::TestModuleProcessor processor;
    // Members are initialised in order of declaration, so processor has to stay above this
    // reference into it.
    vyr::PresetManager& presets = processor.presets;
    juce::File folder;
};

TEST_F (PresetManagerTest, PresetsFolderIsUnderDocumentsPerProduct)
{
    const auto docs = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    EXPECT_EQ (folder, docs.getChildFile ("QUINTAR").getChildFile ("VYR-TESTMOD").getChildFile ("Presets"));
    // Asking for the folder creates it again when it has gone, so callers need not check for it.
    folder.deleteRecursively();
    EXPECT_TRUE (presets.getPresetsFolder().isDirectory());
}

TEST_F (PresetManagerTest, FactoryPresetResetsPresettableParametersAndAppliesItsPairs)
{
    // Moves values away from where the preset should put them, so that each reset can be told from
    // a parameter that was never touched.
    processor.set ("gain", 9.0f);
    processor.set ("freq", 5000.0f);
    processor.set ("hpf", 1.0f);
    processor.set ("out", -4.0f);
    processor.set ("mute", 1.0f);

    presets.applyFactoryPreset (0);
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 3.0f);
    EXPECT_NEAR (processor.plain ("freq"), 250.0f, 0.05f);
    EXPECT_FLOAT_EQ (processor.plain ("mode"), 1.0f);  // back to its default
    EXPECT_FLOAT_EQ (processor.plain ("hpf"), 0.0f);
    EXPECT_FLOAT_EQ (processor.plain ("out"), -4.0f);  // excluded: never reset
    EXPECT_FLOAT_EQ (processor.plain ("mute"), 1.0f);
    EXPECT_EQ (presets.currentName, "Warm");

    presets.applyFactoryPreset (2);  // lists the excluded "out": a factory preset still sets it
    EXPECT_FLOAT_EQ (processor.plain ("out"), 6.0f);
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 12.0f);

    // The table has three entries, so these are the nearest indices outside it on either side.
    // They are ignored and the state of preset 2 remains.
    for (int bad : { -1, 3 })
    {
        presets.applyFactoryPreset (bad);
        EXPECT_EQ (presets.currentName, "Loud");
        EXPECT_FLOAT_EQ (processor.plain ("gain"), 12.0f);
    }
}

TEST_F (PresetManagerTest, SteppingWrapsThroughFactoryThenUserPresets)
{
    presets.applyFactoryPreset (0);
    // Index 0 minus one wraps to the last of three entries, "Loud".
    presets.step (-1);
    EXPECT_EQ (presets.currentName, "Loud");
    presets.step (1);
    EXPECT_EQ (presets.currentName, "Warm");

    // A name that is not in the list has no position, and both directions then go to the first
    // entry. Plain arithmetic from an index of -1 would give -2 for a step back, which wraps to
    // "Bright".
    presets.currentName = "Moved away";
    presets.step (-1);
    EXPECT_EQ (presets.currentName, "Warm");
    presets.currentName = "Moved away";
    presets.step (1);
    EXPECT_EQ (presets.currentName, "Warm");

    // Each saved preset has its own gain, so the checks below can tell that the file was loaded
    // and not just named. They are saved in reverse order, so creation order cannot pass for
    // sorting.
    processor.set ("gain", -6.0f);
    ASSERT_TRUE (presets.savePreset ("b mine"));
    processor.set ("gain", -7.0f);
    ASSERT_TRUE (presets.savePreset ("A mine"));

    presets.applyFactoryPreset (2);
    presets.step (1);  // user files come after the factory table, sorted ignoring case
    EXPECT_EQ (presets.currentName, "A mine");
    EXPECT_FLOAT_EQ (processor.plain ("gain"), -7.0f);
    presets.step (1);
    EXPECT_EQ (presets.currentName, "b mine");
    EXPECT_FLOAT_EQ (processor.plain ("gain"), -6.0f);
    // The list now holds five entries; from the last, index 4, the step wraps to the factory table
    // and the step back returns to the user files.
    presets.step (1);
    EXPECT_EQ (presets.currentName, "Warm");
    presets.step (-1);
    EXPECT_EQ (presets.currentName, "b mine");
}

TEST_F (PresetManagerTest, SteppingWithAnEmptyListDoesNothing)
{
    // With no user files either, the combined list has length zero, so wrapping by its length must
    // not be attempted.
    presets.factory.clear();
    processor.set ("gain", 2.0f);
    presets.step (1);
    presets.step (-1);
    EXPECT_EQ (presets.currentName, "Default");
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 2.0f);
}

TEST_F (PresetManagerTest, SavedFileHasTheFrameworkTextFormatAndPlainValues)
{
    processor.set ("gain", 3.0f);
    processor.set ("freq", 0.5f);  // snapped up to the range start
    processor.set ("mode", 2.0f);
    processor.set ("out", 5.0f);
    // The hook receives the root element and can add children of its own, which are written beside
    // the P elements.
    presets.onSaveExtra = [] (juce::XmlElement& root) { root.createNewChildElement ("EXTRA")->setAttribute ("k", "x"); };

    ASSERT_TRUE (presets.savePreset ("Lead"));
    const auto file = folder.getChildFile ("Lead.vyrp");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (presets.currentName, "Lead");

    const auto text = file.loadFileAsString();
    // The framework's XML writer ends lines with a carriage return and a line feed by default, on
    // every platform.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<VYRPRESET product=\"VYR-TESTMOD\">\r\n"));
    EXPECT_TRUE (text.contains ("<P id=\"gain\" v=\"3.0\"/>"));
    EXPECT_TRUE (text.contains ("<P id=\"freq\" v=\"20.0\"/>"));
    EXPECT_TRUE (text.contains ("<P id=\"mode\" v=\"2.0\"/>"));
    EXPECT_TRUE (text.contains ("<P id=\"hpf\" v=\"0.0\"/>"));
    EXPECT_TRUE (text.contains ("<EXTRA k=\"x\"/>"));
    // Excluded parameters are left out of the file altogether, so loading it cannot change them.
    EXPECT_FALSE (text.contains ("\"out\""));
    EXPECT_FALSE (text.contains ("\"mute\""));
    EXPECT_LT (text.indexOf ("\"gain\""), text.indexOf ("\"freq\""));
    EXPECT_LT (text.indexOf ("\"mode\""), text.indexOf ("\"hpf\""));

    processor.set ("gain", 0.5f);
    // The attribute holds the plain value 0.5, not its normalised position in the gain range.
    EXPECT_EQ (presets.createPresetXml()->getChildByAttribute ("id", "gain")->getStringAttribute ("v"), "0.5");
}

TEST_F (PresetManagerTest, SaveMakesALegalNameAndReplacesWithoutAsking)
{
    // Outer spaces are trimmed and the characters not allowed in file names are dropped, which
    // leaves "abc" for both the file and the current name.
    ASSERT_TRUE (presets.savePreset ("  a/b?c  "));
    EXPECT_TRUE (folder.getChildFile ("abc.vyrp").existsAsFile());
    EXPECT_EQ (presets.currentName, "abc");

    presets.currentName = "Kept";
    // Nothing is left of these names after cleaning, so the save is refused, no file appears and
    // the current name stays.
    EXPECT_FALSE (presets.savePreset ("    "));
    EXPECT_FALSE (presets.savePreset ("/?"));
    EXPECT_EQ (presets.currentName, "Kept");
    EXPECT_EQ (presets.getUserPresetFiles().size(), 1);

    processor.set ("gain", 7.0f);
    ASSERT_TRUE (presets.savePreset ("abc"));
    // Changed after the second save, so that reading 7 back proves the file was replaced and then
    // loaded.
    processor.set ("gain", 0.0f);
    ASSERT_TRUE (presets.loadFile (folder.getChildFile ("abc.vyrp")));
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 7.0f);
}

TEST_F (PresetManagerTest, FailedWriteChangesNothing)
{
    // A non-empty folder where the file should go cannot be replaced.
    folder.getChildFile ("Blocked.vyrp").getChildFile ("inside.txt").create();
    presets.currentName = "Before";
    EXPECT_FALSE (presets.savePreset ("Blocked"));
    // The current name follows a successful write, so a failed save does not show a preset that
    // does not exist.
    EXPECT_EQ (presets.currentName, "Before");
}

TEST_F (PresetManagerTest, LoadAppliesKnownIdsIgnoresCaseOfTagsAndSkipsTheRest)
{
    processor.set ("freq", 3000.0f);
    processor.set ("out", -2.0f);
    bool extraRan = false;
    // Records that the hook ran and that it was given the root element itself, with the tag as
    // written in the file.
    presets.onLoadExtra = [&] (juce::XmlElement& root) { extraRan = root.hasTagName ("vyrpreset"); };

    // The product attribute names another product and the file still loads, so it is not used to
    // refuse files. The Q element carries a valid id and value but has the wrong tag; if it were
    // read, mode would end at 2 instead of 0.
    const auto file = writePreset ("Take.vyrp",
                                   "<vyrpreset product=\"SOMETHING ELSE\">"
                                   "<p id=\"gain\" v=\"99\"/>"           // snapped into range
                                   "<P id=\"mode\" v=\"0\"/>"
                                   "<P id=\"hpf\"/>"                      // missing v reads as 0
                                   "<P id=\"out\" v=\"9\"/>"              // excluded: skipped
                                   "<P id=\"nothere\" v=\"1\"/>"
                                   "<P v=\"1\"/>"
                                   "<Q id=\"mode\" v=\"2\"/>"
                                   "</vyrpreset>");
    // Set to 1 beforehand, because a value already at 0 could not show that the missing attribute
    // was applied as 0.
    processor.set ("hpf", 1.0f);

    ASSERT_TRUE (presets.loadFile (file));
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 24.0f);
    EXPECT_FLOAT_EQ (processor.plain ("mode"), 0.0f);
    EXPECT_FLOAT_EQ (processor.plain ("hpf"), 0.0f);
    EXPECT_FLOAT_EQ (processor.plain ("out"), -2.0f);
    EXPECT_NEAR (processor.plain ("freq"), 3000.0f, 0.5f);  // not mentioned: kept
    EXPECT_TRUE (extraRan);
    EXPECT_EQ (presets.currentName, "Take");
}

TEST_F (PresetManagerTest, LoadRefusesForeignAndDamagedFiles)
{
    processor.set ("gain", 4.0f);
    presets.currentName = "Mine";

    // Several of these carry gain 1, so a file that was applied in part before being refused would
    // move the gain away from 4. The last two are a path with no file and a File without any path.
    const juce::File refused[] = {
        writePreset ("Chain.vyrp", "<VYRCHAIN version=\"1.1.0\"><P id=\"gain\" v=\"1\"/></VYRCHAIN>"),
        writePreset ("Broken.vyrp", "<VYRPRESET><P id=\"gain\" v=\"1\"/"),
        writePreset ("Empty.vyrp", ""),
        // Crafted files: nesting deep enough to overflow the parser's stack, and a processing
        // instruction before text inside an element, on which the framework's parser never returns.
        writePreset ("Deep.vyrp", "<VYRPRESET>" + juce::String::repeatedString ("<a>", 100000) + "</VYRPRESET>"),
        writePreset ("Loop.vyrp", "<VYRPRESET><?x?>t</VYRPRESET>"),
        folder.getChildFile ("Missing.vyrp"),
        juce::File(),
    };

    for (const auto& file : refused)
    {
        EXPECT_FALSE (presets.loadFile (file)) << file.getFullPathName();
        EXPECT_FLOAT_EQ (processor.plain ("gain"), 4.0f);
        EXPECT_EQ (presets.currentName, "Mine");
    }
}

// A preset file chosen by mistake may be of any size: past what any preset reaches it is not read,
// although this one would parse (a valid preset padded with white space).
TEST_F (PresetManagerTest, FileTooLargeToBeAPresetIsRefusedWithAMessage)
{
    processor.set ("gain", 4.0f);
    presets.currentName = "Mine";

    const auto file = folder.getChildFile ("Huge.vyrp");
    {
        // The inner scope closes the stream and so flushes it, before the size is read and the
        // file is loaded.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out << "<VYRPRESET><P id=\"gain\" v=\"1\"/>";
        const juce::String blanks = juce::String::repeatedString (" ", 1 << 20);
        // Seventeen blocks of 1,048,576 blanks make 17,825,792 bytes, just past the limit of 16
        // MB.
        for (int i = 0; i < 17; ++i)
            out << blanks;
        out << "</VYRPRESET>";
    }
    ASSERT_GT (file.getSize(), 17 * (1 << 20));

    EXPECT_FALSE (presets.loadFile (file));
    // The message is kept beside the false result, so the interface can tell the user why nothing
    // happened.
    EXPECT_EQ (presets.lastLoadProblem,
               "This file is larger than 16 MB, far larger than any preset, and was not read. Nothing was changed.");
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 4.0f);
    EXPECT_EQ (presets.currentName, "Mine");

    // The next file that loads leaves nothing to say.
    ASSERT_TRUE (presets.loadFile (writePreset ("Small.vyrp", "<VYRPRESET><P id=\"gain\" v=\"1\"/></VYRPRESET>")));
    EXPECT_TRUE (presets.lastLoadProblem.isEmpty());
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 1.0f);
}

TEST_F (PresetManagerTest, NonFiniteValueIsSkippedNotStored)
{
    processor.set ("gain", 4.0f);
    // 1e300 is finite as a double but overflows a float to infinity, which would be refused. It
    // has to be limited to the range while still a double to arrive at 20000.
    const auto file = writePreset ("Odd.vyrp", "<VYRPRESET><P id=\"gain\" v=\"nan\"/><P id=\"freq\" v=\"1e300\"/></VYRPRESET>");
    ASSERT_TRUE (presets.loadFile (file));
    EXPECT_FLOAT_EQ (processor.plain ("gain"), 4.0f);
    EXPECT_FLOAT_EQ (processor.plain ("freq"), 20000.0f);
    // A NaN that got through would also sit in the normalised value, which is what a host reads.
    EXPECT_TRUE (std::isfinite (processor.parameters.getParameter ("gain")->getValue()));
}

TEST_F (PresetManagerTest, PresetNameIsTheFileNameWithoutExtension)
{
    // Dots and backslashes are ordinary name characters here; only the last extension goes.
    for (const juce::String name : { "Verse.Take 2", "Intro\\Soft", "plain" })
    {
        // "Verse.Take 2.vyrp" must give "Verse.Take 2"; cutting at the first dot would leave
        // "Verse".
        const auto file = writePreset (name + ".vyrp", "<VYRPRESET/>");
        ASSERT_TRUE (presets.loadFile (file));
        EXPECT_EQ (presets.currentName, name);
    }

    // User files are numbered after the three factory presets. Here "plain" sorts between the
    // other two names, at position 1, so its combined index is 4.
    EXPECT_EQ (presets.indexOfCurrent (presets.getUserPresetFiles()), 3 + presets.getUserPresetFiles().indexOf (folder.getChildFile ("plain.vyrp")));
}

TEST_F (PresetManagerTest, UserFilesAreTopLevelVyrpFilesSortedIgnoringCase)
{
    writePreset ("beta.vyrp", "<VYRPRESET/>");
    writePreset ("Alpha.vyrp", "<VYRPRESET/>");
    writePreset ("Gamma.vyrp", "<VYRPRESET/>");
    writePreset ("notes.txt", "x");
    folder.getChildFile ("Sub").createDirectory();
    folder.getChildFile ("Sub").getChildFile ("Deep.vyrp").replaceWithText ("<VYRPRESET/>");

    const auto files = presets.getUserPresetFiles();
    // The text file and the preset inside Sub are left out. Sorting by character code would put
    // "beta" last, since capitals come before small letters.
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (files[0].getFileName(), "Alpha.vyrp");
    EXPECT_EQ (files[1].getFileName(), "beta.vyrp");
    EXPECT_EQ (files[2].getFileName(), "Gamma.vyrp");

    presets.currentName = "Bright";
    // The index counts through the combined list: "Bright" is factory entry 1 and "Gamma" is 3 + 2
    // = 5. Names are matched with their case although the files are sorted without it, so "gamma"
    // is not found.
    EXPECT_EQ (presets.indexOfCurrent (files), 1);
    presets.currentName = "Gamma";
    EXPECT_EQ (presets.indexOfCurrent (files), 5);
    presets.currentName = "gamma";
    EXPECT_EQ (presets.indexOfCurrent (files), -1);
}

// A copy of the item fields the tests look at, which stays usable after the menu itself is gone.
struct MenuEntry
{
    int id;
    juce::String text;
    bool ticked;
    bool header;
    bool separator;
};

// Callers pass a temporary menu that ends with the calling statement, so the texts are copied
// rather than referred to.
std::vector<MenuEntry> readMenu (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.itemID, item.text, item.isTicked, item.isSectionHeader, item.isSeparator });
    }
    return entries;
}

TEST_F (PresetManagerTest, MenuListsFactoryAndUserPresetsWithTheCurrentOneTicked)
{
    presets.currentName = "Bright";
    auto entries = readMenu (presets.buildMenu ({}));
    // One header, three factory presets, a separator and two commands. Without user files there is
    // no second header.
    ASSERT_EQ (entries.size(), 7u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "FACTORY");
    // Factory ids are the index plus one, because a popup menu returns 0 when it is dismissed.
    EXPECT_EQ (entries[1].id, 1);
    EXPECT_EQ (entries[1].text, "Warm");
    EXPECT_FALSE (entries[1].ticked);
    EXPECT_EQ (entries[2].id, 2);
    EXPECT_TRUE (entries[2].ticked);
    EXPECT_EQ (entries[3].id, 3);
    EXPECT_TRUE (entries[4].separator);
    EXPECT_EQ (entries[5].id, 5000);
    EXPECT_EQ (entries[5].text, "Save preset...");
    EXPECT_EQ (entries[6].id, 5001);
    EXPECT_EQ (entries[6].text, "Open presets folder");

    writePreset ("Mine.vyrp", "<VYRPRESET/>");
    writePreset ("Other.vyrp", "<VYRPRESET/>");
    presets.currentName = "Other";
    entries = readMenu (presets.buildMenu (presets.getUserPresetFiles()));
    // Two user files add their own header and two items to the seven entries. Their ids are 1000
    // plus the position in the file list that was passed in.
    ASSERT_EQ (entries.size(), 10u);
    EXPECT_TRUE (entries[7].separator);
    EXPECT_EQ (entries[9].id, 5001);
    EXPECT_TRUE (entries[4].header);
    EXPECT_EQ (entries[4].text, "MY PRESETS");
    EXPECT_EQ (entries[5].id, 1000);
    EXPECT_EQ (entries[5].text, "Mine");
    EXPECT_FALSE (entries[5].ticked);
    EXPECT_EQ (entries[6].id, 1001);
    EXPECT_TRUE (entries[6].ticked);
    // The factory entry ticked before is clear again: the tick is worked out from the current name
    // at each build.
    EXPECT_FALSE (entries[2].ticked);
}

TEST_F (PresetManagerTest, MenuResultsApplyLoadOrOpenTheFolder)
{
    const auto mine = writePreset ("Mine.vyrp", "<VYRPRESET><P id=\"gain\" v=\"-9\"/></VYRPRESET>");
    // The list taken when the menu was built is passed on with the result, since ids from 1000 up
    // are positions in exactly that list.
    const auto files = presets.getUserPresetFiles();
    int changes = 0;
    const std::function<void()> onChange = [&] { ++changes; };
    juce::StringArray opened;
    vyr::externalOpener() = [&] (const juce::String& what) { opened.add (what); return true; };

    // Zero means the menu was dismissed: nothing is applied and no refresh runs.
    presets.handleMenuResult (0, files, nullptr, onChange);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (presets.currentName, "Default");

    // Id 2 is factory index 1, "Bright".
    presets.handleMenuResult (2, files, nullptr, onChange);
    EXPECT_EQ (presets.currentName, "Bright");
    EXPECT_EQ (changes, 1);

    presets.handleMenuResult (1000, files, nullptr, onChange);
    EXPECT_EQ (presets.currentName, "Mine");
    EXPECT_FLOAT_EQ (processor.plain ("gain"), -9.0f);
    EXPECT_EQ (changes, 2);

    mine.deleteFile();  // gone since the menu opened: the load fails, the refresh still runs
    presets.currentName = "Bright";
    presets.handleMenuResult (1000, files, nullptr, onChange);
    // Position 5 is past the end of a list of one file. It must not be read, but the refresh runs
    // as it does for the failed load, taking the count from 2 to 4.
    presets.handleMenuResult (1005, files, nullptr, onChange);
    EXPECT_EQ (presets.currentName, "Bright");
    EXPECT_EQ (changes, 4);

    // Opening the folder changes no preset, so it goes to the opener and leaves the refresh count
    // alone.
    presets.handleMenuResult (5001, files, nullptr, onChange);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (juce::File (opened[0]), folder);
    presets.handleMenuResult (5000, files, nullptr, onChange);  // no target: no dialog
    presets.handleMenuResult (6000, files, nullptr, onChange);
    EXPECT_EQ (changes, 4);
}

TEST_F (PresetManagerTest, SaveDialogOffersTheCurrentNameAndSavesOnlyOnSave)
{
    // The dialog window itself needs a display; its field text and its result handling do not.
    EXPECT_EQ (presets.getSaveDialogName(), "My preset");
    presets.currentName = "Bright";
    EXPECT_EQ (presets.getSaveDialogName(), "Bright");

    int changes = 0;
    const std::function<void()> onChange = [&] { ++changes; };
    // Result 0 is a cancel and drops even a usable name. Result 1 with a blank name gets as far as
    // saving, which refuses it, so neither one calls for a refresh.
    presets.handleSaveDialogResult (0, "Cancelled", onChange);
    presets.handleSaveDialogResult (1, "   ", onChange);
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (presets.getUserPresetFiles().isEmpty());

    // A successful save runs the refresh once, after which the new name is current and its file
    // exists.
    presets.handleSaveDialogResult (1, "Chorus", onChange);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (presets.currentName, "Chorus");
    EXPECT_TRUE (folder.getChildFile ("Chorus.vyrp").existsAsFile());
}
} // namespace
